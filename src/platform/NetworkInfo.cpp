#include "platform/NetworkInfo.h"

#include <QHostInfo>
#include <QTimer>

#include <memory>

namespace NetworkInfo {

void lookupHost(const QString &host, int timeoutMs, QObject *context,
                std::function<void(bool resolved)> done)
{
    // Shared by the answer and the time limit; whichever comes first calls done.
    struct Pending {
        std::function<void(bool)> done;
        int lookupId = -1;
        void finish(bool resolved)
        {
            if (!done)
                return;
            auto call = std::move(done);
            done = nullptr;
            if (lookupId >= 0)
                QHostInfo::abortHostLookup(lookupId);
            call(resolved);
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);

    if (host.isEmpty()) {
        QTimer::singleShot(0, context, [pending] { pending->finish(false); });
        return;
    }
    QTimer::singleShot(timeoutMs, context, [pending] { pending->finish(false); });
    pending->lookupId = QHostInfo::lookupHost(host, context, [pending](const QHostInfo &info) {
        pending->lookupId = -1;
        pending->finish(info.error() == QHostInfo::NoError && !info.addresses().isEmpty());
    });
}

} // namespace NetworkInfo
