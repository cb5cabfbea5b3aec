#include "platform/TlsTrust.h"

#include <QFile>
#include <QMutex>

#include <curl/curl.h>

namespace TlsTrust {

namespace {
QMutex mutex; // transfers are set up on the transfers' thread too
QByteArray path;
} // namespace

void setCaFile(const QString &file)
{
    QMutexLocker lock(&mutex);
    path = QFile::encodeName(file);
}

QString caFile()
{
    QMutexLocker lock(&mutex);
    return QFile::decodeName(path);
}

void apply(void *easy)
{
    QMutexLocker lock(&mutex);
    if (!easy || path.isEmpty())
        return;
    curl_easy_setopt(static_cast<CURL *>(easy), CURLOPT_CAINFO, path.constData());
    curl_easy_setopt(static_cast<CURL *>(easy), CURLOPT_CAPATH, nullptr);
}

} // namespace TlsTrust
