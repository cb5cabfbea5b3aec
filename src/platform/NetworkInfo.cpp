#include "platform/NetworkInfo.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>

namespace NetworkInfo {

namespace {

std::mutex g_resolverMutex;
std::function<bool(const QByteArray &)> g_resolver;

bool systemResolves(const QByteArray &host)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const bool ok = ::getaddrinfo(host.constData(), nullptr, &hints, &found) == 0 && found;
    if (found)
        ::freeaddrinfo(found);
    return ok;
}

// What a lookup's thread shares with the loop. target is the watch on the loop, cleared under the
// mutex when it goes, so the thread never posts to a deleted object.
struct LookupState
{
    QMutex mutex;
    QObject *target = nullptr;
    std::atomic<qint64> startedMs{-1}; // when the resolver was really asked
    std::atomic<int> answer{-1};       // -1 pending, 0 not resolved, 1 resolved
};

qint64 nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

class LookupWatch : public QObject
{
public:
    LookupWatch(QObject *context, std::shared_ptr<LookupState> state, int limitMs, std::function<void(bool)> done)
        : QObject(context), state(std::move(state)), limitMs(limitMs), done(std::move(done))
    {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, &LookupWatch::limitReached);
        timer.start(limitMs);
    }
    ~LookupWatch() override
    {
        QMutexLocker lock(&state->mutex);
        state->target = nullptr;
    }
    void finish(bool resolved)
    {
        if (!done)
            return;
        timer.stop();
        auto call = std::move(done);
        done = nullptr;
        QPointer<LookupWatch> self(this);
        call(resolved); // may delete the context, and this with it
        if (self)
            self->deleteLater();
    }

private:
    // The limit counts the lookup's own time: a loop held by a busy start, or a resolver thread
    // that has not started yet, does not use it up.
    void limitReached()
    {
        const int answer = state->answer;
        if (answer >= 0) {
            finish(answer == 1);
            return;
        }
        const qint64 started = state->startedMs;
        if (started < 0) {
            timer.start(limitMs);
            return;
        }
        const qint64 left = limitMs - (nowMs() - started);
        if (left <= 0)
            finish(false);
        else
            timer.start(int(left));
    }

    std::shared_ptr<LookupState> state;
    int limitMs;
    std::function<void(bool)> done;
    QTimer timer;
};

} // namespace

void setResolverForTests(std::function<bool(const QByteArray &host)> resolver)
{
    std::lock_guard<std::mutex> lock(g_resolverMutex);
    g_resolver = std::move(resolver);
}

void applyResolver(void *easy)
{
    std::lock_guard<std::mutex> lock(g_resolverMutex);
    if (!easy || !g_resolver)
        return;
    // Name lookups go to a resolver at an address where nothing listens: each fails at once.
    curl_easy_setopt(static_cast<CURL *>(easy), CURLOPT_DOH_URL, "http://127.0.0.1:0/");
}

void lookupHost(const QString &host, int timeoutMs, QObject *context,
                std::function<void(bool resolved)> done)
{
    if (host.isEmpty()) {
        QTimer::singleShot(0, context, [done = std::move(done)] { done(false); });
        return;
    }
    auto state = std::make_shared<LookupState>();
    auto *watch = new LookupWatch(context, state, timeoutMs, std::move(done));
    state->target = watch;
    const QByteArray name = QUrl::toAce(host);
    nowMs();
    // A thread of its own: the resolver cannot be interrupted, and nothing waits for it.
    std::function<bool(const QByteArray &)> resolve;
    {
        std::lock_guard<std::mutex> lock(g_resolverMutex);
        resolve = g_resolver ? g_resolver : systemResolves;
    }
    std::thread([state, name, resolve] {
        state->startedMs = nowMs();
        const bool resolved = !name.isEmpty() && resolve(name);
        state->answer = resolved ? 1 : 0;
        QMutexLocker lock(&state->mutex);
        if (auto *target = static_cast<LookupWatch *>(state->target))
            QMetaObject::invokeMethod(target, [target, resolved] { target->finish(resolved); }, Qt::QueuedConnection);
    }).detach();
}

} // namespace NetworkInfo
