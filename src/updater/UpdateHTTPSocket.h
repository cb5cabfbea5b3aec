#pragma once
// The socket of one feed check: follows up to four redirects, reads the feed off the event loop
// and hands it to the engine.
#include "platform/HttpSocket.h"
#include "updater/UpdaterEngine.h"

class UpdateHTTPSocket : public HttpSocket
{
    Q_OBJECT
public:
    explicit UpdateHTTPSocket(bool userAsked = false, QObject *parent = nullptr);

    // Starts the check's first request.
    void start(const QString &url);
    bool isUserAsked() const { return userAsked; }
    bool hasEnded() const { return ended; }

signals:
    // The check ended: offered (an item went to the update window) or not.
    void checkEnded(bool offered);

protected:
    int RedirectCount = 0;

private:
    void request(const QString &url);
    void PageReceived_(const QString &url, int status, const HttpSocket::Headers &headers, const QByteArray &body);
    void Error_(int code);
    void finish(UpdaterEngine::FeedOutcome outcome);
    void end(bool offered);

    bool userAsked = false;
    bool allHttps = true;
    bool ended = false;
};
