#pragma once
// A libcurl multi handle driven by the Qt event loop of the thread it lives on: instance() on the
// program's event loop (store requests), transfers() on a thread of its own (file transfers, whose
// socket work must never hold the windows). Only HttpSocket and CurlTransfer use them; a loop's
// calls come from its own thread. Handles are libcurl easy handles, passed as void* so that this
// header stays free of curl.h.
#include <QList>
#include <QObject>
#include <QSet>

class QTimer;
struct Curl_multi;

class CurlLoop : public QObject
{
    Q_OBJECT
public:
    // Owner of an easy handle. Its calls always come from the event loop,
    // never from inside libcurl, so it may start, stop or delete transfers.
    class Client
    {
    public:
        virtual ~Client() = default;
        // Deliver events gathered by libcurl callbacks (connected, progress).
        virtual void curlFlush() {}
        // The transfer ended; the handle has already left the multi handle.
        virtual void curlDone(int code) = 0;
    };

    static CurlLoop *instance();
    // Made on the event loop's thread, and lives as long as the process.
    static CurlLoop *transfers();

    void start(void *easy, Client *client);
    // Removes the handle without any callback; safe for a handle not running.
    void stop(void *easy);
    bool isRunning(void *easy) const { return m_active.contains(easy); }
    // Called from inside a libcurl callback to have curlFlush run afterwards.
    void markDirty(void *easy);
    int activeCount() const { return int(m_active.size()); }

private:
    CurlLoop();
    static int socketCallback(void *easy, int s, int what, void *userp, void *socketp);
    static int timerCallback(Curl_multi *multi, long timeoutMs, void *userp);
    void socketAction(int fd, int evBitmask);
    void afterAction();

    void *m_multi = nullptr;
    QTimer *m_timer = nullptr;
    QSet<void *> m_active;
    QList<void *> m_dirty;
    QSet<void *> m_finishing; // done, being delivered; stop() cancels the delivery
    int m_inCurl = 0;
};
