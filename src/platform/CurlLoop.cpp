#include "platform/CurlLoop.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <curl/curl.h>

namespace {

struct SockInfo
{
    QPointer<QSocketNotifier> read;
    QPointer<QSocketNotifier> write;
};

void dropNotifier(QPointer<QSocketNotifier> &n)
{
    if (n) {
        // The notifier may be the one whose signal is being delivered right now.
        n->setEnabled(false);
        n->deleteLater();
    }
    n = nullptr;
}

} // namespace

CurlLoop *CurlLoop::instance()
{
    static CurlLoop *loop = new CurlLoop; // lives as long as the process
    return loop;
}

CurlLoop *CurlLoop::transfers()
{
    static CurlLoop *loop = [] {
        instance(); // libcurl's global set-up happens here, on the event loop's thread
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("curl transfers"));
        auto *l = new CurlLoop;
        l->moveToThread(thread);
        thread->start();
        return l;
    }();
    return loop;
}

CurlLoop::CurlLoop()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_multi = curl_multi_init();
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { socketAction(CURL_SOCKET_TIMEOUT, 0); });
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlLoop::socketCallback);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlLoop::timerCallback);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
}

void CurlLoop::start(void *easy, Client *client)
{
    curl_easy_setopt(easy, CURLOPT_PRIVATE, static_cast<void *>(client));
    m_active.insert(easy);
    // Adding the handle arms the timer through timerCallback; the transfer starts from the loop.
    curl_multi_add_handle(m_multi, easy);
}

void CurlLoop::stop(void *easy)
{
    if (m_finishing.remove(easy))
        return; // already out of the multi handle; its owner dropped it
    if (!m_active.remove(easy))
        return;
    m_dirty.removeAll(easy);
    curl_multi_remove_handle(m_multi, easy);
}

void CurlLoop::markDirty(void *easy)
{
    if (!m_dirty.contains(easy))
        m_dirty.append(easy);
}

int CurlLoop::socketCallback(void *, int s, int what, void *userp, void *socketp)
{
    auto *self = static_cast<CurlLoop *>(userp);
    auto *info = static_cast<SockInfo *>(socketp);
    if (what == CURL_POLL_REMOVE) {
        if (info) {
            dropNotifier(info->read);
            dropNotifier(info->write);
            delete info;
        }
        curl_multi_assign(self->m_multi, s, nullptr);
        return 0;
    }
    if (!info) {
        info = new SockInfo;
        curl_multi_assign(self->m_multi, s, info);
    }
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !info->read) {
        info->read = new QSocketNotifier(s, QSocketNotifier::Read, self);
        connect(info->read, &QSocketNotifier::activated, self,
                [self, s] { self->socketAction(s, CURL_CSELECT_IN); });
    }
    if (wantWrite && !info->write) {
        info->write = new QSocketNotifier(s, QSocketNotifier::Write, self);
        connect(info->write, &QSocketNotifier::activated, self,
                [self, s] { self->socketAction(s, CURL_CSELECT_OUT); });
    }
    if (info->read)
        info->read->setEnabled(wantRead);
    if (info->write)
        info->write->setEnabled(wantWrite);
    return 0;
}

int CurlLoop::timerCallback(Curl_multi *, long timeoutMs, void *userp)
{
    auto *self = static_cast<CurlLoop *>(userp);
    if (timeoutMs < 0)
        self->m_timer->stop();
    else
        self->m_timer->start(int(timeoutMs)); // 0: at the next pass of the loop, never from inside libcurl
    return 0;
}

void CurlLoop::socketAction(int fd, int evBitmask)
{
    if (m_inCurl) {
        // A hook spun a nested loop from inside libcurl, which must not be
        // re-entered. Socket notifiers fire again by themselves; the timer is re-armed.
        if (fd == CURL_SOCKET_TIMEOUT)
            m_timer->start(10);
        return;
    }
    int running = 0;
    ++m_inCurl;
    curl_multi_socket_action(m_multi, curl_socket_t(fd), evBitmask, &running);
    --m_inCurl;
    afterAction();
}

void CurlLoop::afterAction()
{
    while (!m_dirty.isEmpty()) {
        void *easy = m_dirty.takeFirst();
        if (!m_active.contains(easy))
            continue;
        Client *client = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char **>(&client));
        if (client) {
            try {
                client->curlFlush();
            } catch (...) {
                QTimer::singleShot(0, this, [this] { afterAction(); });
                throw;
            }
        }
    }
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        CURL *easy = msg->easy_handle;
        const int code = msg->data.result;
        Client *client = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char **>(&client));
        m_dirty.removeAll(easy);
        m_active.remove(easy);
        curl_multi_remove_handle(m_multi, easy);
        if (!client)
            continue;
        // A handler of the flushed events may drop or delete the owner.
        m_finishing.insert(easy);
        try {
            client->curlFlush();
            if (m_finishing.remove(easy))
                client->curlDone(code);
        } catch (...) {
            // A handler's error goes on to the application; the other ended
            // transfers are delivered at the next pass of the loop.
            m_finishing.remove(easy);
            QTimer::singleShot(0, this, [this] { afterAction(); });
            throw;
        }
    }
}

// Its meta-object in this object rather than the shared one, so the downloads link alone.
#include "moc_CurlLoop.cpp"
