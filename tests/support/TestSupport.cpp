#include "support/TestSupport.h"

#include "platform/CurlLoop.h"
#include "platform/NetworkInfo.h"

#include <QCoreApplication>
#include <QTest>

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

bool requestsSettle()
{
    return QTest::qWaitFor([] {
        QCoreApplication::sendPostedEvents();
        return CurlLoop::instance()->activeCount() == 0;
    }, kSlowStepMs);
}
