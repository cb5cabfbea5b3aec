#include "support/TestSupport.h"

#include "platform/NetworkInfo.h"

#include <QHostAddress>
#include <QMutex>

namespace {
QMutex mutex;
QStringList asked;
} // namespace

void useTestResolver()
{
    NetworkInfo::setResolverForTests([](const QByteArray &host) {
        {
            QMutexLocker lock(&mutex);
            asked << QString::fromLatin1(host);
        }
        return host == "localhost" || !QHostAddress(QString::fromLatin1(host)).isNull();
    });
}

QStringList namesLookedUp()
{
    QMutexLocker lock(&mutex);
    return asked;
}
