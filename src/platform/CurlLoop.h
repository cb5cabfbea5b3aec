#pragma once
// The one libcurl multi handle of the process, driven by the Qt event loop.
// Only HttpSocket and CurlTransfer use it. Handles are libcurl easy handles,
// passed as void* so that this header stays free of curl.h.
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
