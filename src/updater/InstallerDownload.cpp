#include "updater/InstallerDownload.h"

#include "downloads/WorkThread.h"

#include <QFile>

InstallerDownload::InstallerDownload(QObject *parent) : CurlTransfer(parent)
{
    setFollowRedirects(false);
}

InstallerDownload::~InstallerDownload()
{
    delete m_file;
}

void InstallerDownload::setTarget(const QString &folder, const QString &name, qint64 announcedLength)
{
    m_folder = folder;
    m_name = name;
    m_limit = announcedLength;
}

void InstallerDownload::HeadersReceived(int status, qint64, qint64)
{
    m_bodyWanted = status >= 200 && status <= 299;
    m_received = 0;
    m_md5.reset();
}

bool InstallerDownload::ensureFile()
{
    if (m_file)
        return true;
    if (m_folder.isEmpty())
        return false;
    QString chosen;
    QString error;
    m_file = WorkThread::createUniqueFile(m_folder, m_name, &chosen, &error);
    if (!m_file)
        return false;
    m_path = m_folder + QLatin1Char('/') + chosen;
    return true;
}

bool InstallerDownload::Write(const char *data, qint64 size)
{
    if (!m_bodyWanted)
        return true; // the body of a redirect or an error page is not the installer
    if (m_received + size > m_limit) {
        m_failure = TooLong;
        return false;
    }
    if (!ensureFile() || m_file->write(data, size) != size) {
        m_failure = WriteFailed;
        return false;
    }
    m_received += size;
    m_md5.addData(QByteArrayView(data, size));
    return true;
}

bool InstallerDownload::Progress(qint64 dlTotal, qint64 dlNow, qint64, qint64)
{
    emit progress(dlNow, dlTotal);
    return false;
}

bool InstallerDownload::closeFile()
{
    if (!m_file)
        return false;
    const bool ok = m_file->flush() && m_file->error() == QFileDevice::NoError;
    m_file->close();
    return ok && m_file->error() == QFileDevice::NoError;
}

void InstallerDownload::discardFile()
{
    if (!m_file)
        return;
    m_file->close();
    QFile::remove(m_path);
    delete m_file;
    m_file = nullptr;
    m_path.clear();
}
