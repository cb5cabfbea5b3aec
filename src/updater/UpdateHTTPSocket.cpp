/*
 * Runs one update-feed check. Each reply is one of three things: a redirect, followed with a fresh
 * get on the same socket; an error page; or a feed, parsed on a pool thread and turned into an
 * offer by UpdaterEngine. The ended flag is set by end(), which emits checkEnded; from then on
 * every reply, error or parsed result is ignored.
 */
#include "updater/UpdateHTTPSocket.h"

#include "updater/UpdaterEngine.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

UpdateHTTPSocket::UpdateHTTPSocket(bool userAsked, QObject *parent) : HttpSocket(parent), userAsked(userAsked)
{
    connect(this, &HttpSocket::PageReceived, this, &UpdateHTTPSocket::PageReceived_);
    connect(this, &HttpSocket::Error, this, [this](int code, const QString &) { Error_(code); });
}

void UpdateHTTPSocket::start(const QString &url)
{
    request(url);
}

void UpdateHTTPSocket::request(const QString &url)
{
    // Any hop, first request or redirect, that is not https clears allHttps for good, and
    // offerFrom later receives it.
    if (!url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        allHttps = false;
    get(url);
}

void UpdateHTTPSocket::PageReceived_(const QString &url, int status, const HttpSocket::Headers &headers,
                                     const QByteArray &body)
{
    if (ended)
        return;
    if (status >= 300 && status <= 399) {
        ++RedirectCount;
        // The count reaches 5 on the fifth redirect reply, so four redirects are followed.
        if (RedirectCount >= 5) {
            end(false);
            UpdaterEngine::DisplayError(QStringLiteral("Too many redirects."));
            return;
        }
        QString location;
        for (const auto &h : headers) {
            if (h.first.compare("Location", Qt::CaseInsensitive) == 0) {
                location = QString::fromUtf8(h.second).trimmed();
                break;
            }
        }
        if (!location.isEmpty()) {
            // A relative address is taken against the address that answered.
            request(QUrl(url).resolved(QUrl(location)).toString(QUrl::FullyEncoded));
            return;
        }
    }
    if (status >= 400 || status < 200) {
        // An error page is no feed, whatever it holds.
        finish(UpdaterEngine::FeedOutcome::Unreadable);
        return;
    }
    // Read on a worker: even a feed at the size cap never holds the windows.
    QPointer<UpdateHTTPSocket> guard(this);
    // The worker captures the body by value and a guard. The feed is shared, so the result posted
    // back to the main thread outlives the worker, and a deleted or ended socket drops it.
    QThreadPool::globalInstance()->start([guard, body] {
        auto feed = std::make_shared<UpdaterEngine::Feed>();
        try {
            *feed = UpdaterEngine::readFeed(body);
        } catch (...) {
            *feed = {}; // out of memory, say: a feed that could not be read
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, feed] {
            if (guard && !guard->ended)
                guard->finish(UpdaterEngine::offerFrom(*feed, guard->userAsked, guard->allHttps));
        }, Qt::QueuedConnection);
    });
}

void UpdateHTTPSocket::finish(UpdaterEngine::FeedOutcome outcome)
{
    // Ending comes first, so the socket is marked ended before any report is shown.
    end(outcome == UpdaterEngine::FeedOutcome::Offered);
    if (!userAsked)
        return; // the check at start stays silent
    if (outcome == UpdaterEngine::FeedOutcome::Unreadable)
        UpdaterEngine::ReportUnreadable();
    else if (outcome == UpdaterEngine::FeedOutcome::NothingNewer)
        UpdaterEngine::ReportNothingNewer();
}

void UpdateHTTPSocket::Error_(int)
{
    if (ended)
        return;
    end(false);
    if (userAsked)
        UpdaterEngine::ReportUnreachable();
}

void UpdateHTTPSocket::end(bool offered)
{
    ended = true;
    emit checkEnded(offered);
}
