#include "platform/NetworkInfo.h"

#include <QTimer>
#include <QUrl>

#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

#include <curl/curl.h>

#include <memory>

namespace NetworkInfo {

namespace {

std::mutex g_resolverMutex;
std::function<bool(const QByteArray &)> g_resolver;

bool systemResolves(const QByteArray &host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const bool ok = getaddrinfo(host.constData(), nullptr, &hints, &found) == 0 && found;
    if (found)
        freeaddrinfo(found);
    return ok;
}

// Lives on the caller's thread as a child of its context, so the answer dies with the context.
class Answer : public QObject
{
public:
    struct Shared {
        std::mutex mutex;
        bool alive = true;
    };
    const std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    Answer(QObject *context, std::function<void(bool)> done) : QObject(context), m_done(std::move(done)) {}
    ~Answer() override
    {
        // From here on the lookup's thread no longer reaches this object.
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->alive = false;
    }
    void finish(bool resolved)
    {
        if (!m_done)
            return;
        auto call = std::move(m_done);
        m_done = nullptr;
        deleteLater();
        call(resolved);
    }

private:
    std::function<void(bool)> m_done;
};

} // namespace

void setResolverForTests(std::function<bool(const QByteArray &host)> resolver)
{
    std::lock_guard<std::mutex> lock(g_resolverMutex);
    g_resolver = std::move(resolver);
}

void lookupHost(const QString &host, int timeoutMs, QObject *context,
                std::function<void(bool resolved)> done)
{
    auto *answer = new Answer(context, std::move(done));
    if (host.isEmpty()) {
        QTimer::singleShot(0, answer, [answer] { answer->finish(false); });
        return;
    }
    QTimer::singleShot(timeoutMs, answer, [answer] { answer->finish(false); });
    std::function<bool(const QByteArray &)> resolve;
    {
        std::lock_guard<std::mutex> lock(g_resolverMutex);
        resolve = g_resolver ? g_resolver : systemResolves;
    }
    // A thread of its own that nobody waits for: a resolver that never answers holds neither
    // the event loop nor the program's exit.
    std::thread([resolve, name = QUrl::toAce(host), shared = answer->shared, answer] {
        const bool resolved = !name.isEmpty() && resolve(name);
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->alive)
            QMetaObject::invokeMethod(answer, [answer, resolved] { answer->finish(resolved); }, Qt::QueuedConnection);
    }).detach();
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
