#include "platform/NetworkInfo.h"

#include <QHostInfo>
#include <QTimer>

#include <curl/curl.h>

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

namespace {
QString env(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name)).trimmed();
}
QString firstEnv(std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        const QString v = env(n);
        if (!v.isEmpty())
            return v;
    }
    return {};
}
} // namespace

Proxy systemProxy()
{
    Proxy p;
    p.applied = true;
    const QString all = firstEnv({"all_proxy", "ALL_PROXY"});
    // HTTP_PROXY in upper case is not read: a web server's CGI environment can set it.
    p.http = firstEnv({"http_proxy"});
    if (p.http.isEmpty())
        p.http = all;
    p.https = firstEnv({"https_proxy", "HTTPS_PROXY"});
    if (p.https.isEmpty())
        p.https = all;
    p.noProxy = firstEnv({"no_proxy", "NO_PROXY"});
    return p;
}

void applyProxy(void *easy, const Proxy &proxy, const QString &url)
{
    if (!proxy.applied || !easy)
        return;
    const bool secure = url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    const QString chosen = secure ? proxy.https : proxy.http;
    curl_easy_setopt(easy, CURLOPT_PROXY, chosen.toUtf8().constData()); // "" = direct
    curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.noProxy.isEmpty() ? nullptr : proxy.noProxy.toUtf8().constData());
}

} // namespace NetworkInfo
