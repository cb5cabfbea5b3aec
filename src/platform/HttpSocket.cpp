#include "platform/HttpSocket.h"

#include "platform/ProxyAnswer.h"
#include "platform/NetworkInfo.h"
#include "platform/ProxyLogin.h"
#include "platform/TlsTrust.h"

#include <QPointer>
#include <QUrl>

#include <curl/curl.h>
#include <new>

namespace {

const char *const kProtocols = "http,https";
// What one read of a reply may bring: large enough that a big reply reaches the loop in a few
// hundred pieces, small enough that a read is a moment's copy.
constexpr long kReceiveBufferBytes = 256L * 1024;

bool sameName(const QByteArray &a, const char *b)
{
    return a.compare(QByteArray(b), Qt::CaseInsensitive) == 0;
}

bool hasHeader(const HttpSocket::Headers &list, const char *name)
{
    for (const auto &h : list)
        if (sameName(h.first, name))
            return true;
    return false;
}

QByteArray hostHeaderValue(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    return host;
}

} // namespace

HttpSocket::HttpSocket(QObject *parent) : QObject(parent)
{
    static const int registered = qRegisterMetaType<HttpSocket::Headers>("HttpSocket::Headers");
    Q_UNUSED(registered);
}

HttpSocket::~HttpSocket()
{
    release();
}

void HttpSocket::setRequestHeader(const QString &name, const QString &value)
{
    const QByteArray n = name.toUtf8();
    for (auto &h : m_headers) {
        if (sameName(h.first, n.constData())) {
            h = {n, value.toUtf8()};
            return;
        }
    }
    m_headers.append({n, value.toUtf8()});
}

void HttpSocket::clearRequestHeaders()
{
    m_headers.clear();
}

void HttpSocket::setRequestContent(const QByteArray &body, const QString &contentType)
{
    m_content = body;
    m_contentType = contentType;
}

void HttpSocket::post(const QString &url)
{
    startRequest(url, true);
}

void HttpSocket::get(const QString &url)
{
    startRequest(url, false);
}

void HttpSocket::abort()
{
    release();
}

void HttpSocket::release()
{
    if (m_easy) {
        CurlLoop::instance()->stop(m_easy);
        ProxyDecision::noteProxySchemes(m_easy, m_usedProxy);
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    if (m_headerList) {
        curl_slist_free_all(static_cast<curl_slist *>(m_headerList));
        m_headerList = nullptr;
    }
    m_body.clear();
    m_received = 0;
    m_paused = false;
    m_overCap = false;
    m_headersDone = false;
    m_usedProxy.clear();
    m_sessionLogin.clear();
    m_awaitingLogin = false;
    m_awaitingProxy = false;
    ++m_request;
    m_replyHeaders.clear();
    m_connectedPending = m_progressPending = false;
}

void HttpSocket::prepare()
{
    CurlLoop::instance();
}

void HttpSocket::startRequest(const QString &url, bool isPost, bool loginRetry)
{
    release();
    if (!ProxyDecision::decided(m_proxy, url)) {
        // The desktop has not said yet which proxy this address takes: the request waits for it
        // (within its time limit) while the loop goes on.
        m_awaitingProxy = true;
        const quint64 waiting = m_request;
        ProxyDecision::whenDecided(url, this, [this, waiting, url, isPost, loginRetry] {
            if (!m_awaitingProxy || m_request != waiting)
                return; // aborted, or another request started meanwhile
            m_awaitingProxy = false;
            startRequest(url, isPost, loginRetry);
        });
        return;
    }
    m_url = url;
    m_isPost = isPost;
    m_loginRetried = loginRetry;
    m_dlNow = m_dlTotal = 0;
    m_reportedNow = m_reportedTotal = -1;
    m_errorBuffer = QByteArray(CURL_ERROR_SIZE + 1, '\0');

    CURL *easy = curl_easy_init();
    m_easy = easy;
    const QUrl parsed(url);

    // The exact header lines, in the order they go out.
    Headers lines;
    if (!hasHeader(m_headers, "Host"))
        lines.append({"Host", hostHeaderValue(parsed)});
    if (m_standardHeaders) {
        const Headers standard = {{"Accept", "*/*"}, {"Accept-Language", "en"}, {"Connection", "close"}};
        for (const auto &h : standard)
            if (!hasHeader(m_headers, h.first.constData()))
                lines.append(h);
    }
    lines += m_headers;
    if (isPost) {
        if (!m_contentType.isEmpty() && !hasHeader(m_headers, "Content-type"))
            lines.append({"Content-type", m_contentType.toUtf8()});
        if (!hasHeader(m_headers, "Content-length"))
            lines.append({"Content-length", QByteArray::number(m_content.size())});
    }

    curl_slist *list = nullptr;
    for (const auto &h : lines) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        const QByteArray line = h.second.isEmpty() ? h.first + ';' : h.first + ": " + h.second;
        list = curl_slist_append(list, line.constData());
    }
    // Keep libcurl from adding headers of its own the caller did not ask for.
    for (const char *own : {"Accept", "Expect", "Content-Type", "Transfer-Encoding", "User-Agent"}) {
        if (!hasHeader(lines, own))
            list = curl_slist_append(list, (QByteArray(own) + ':').constData());
    }
    m_headerList = list;

    curl_easy_setopt(easy, CURLOPT_URL, url.toUtf8().constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L); // redirects reach the caller as pages
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    TlsTrust::apply(easy);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Every buffer libcurl fills is one call back on the event loop: a big reply read 4 KiB at a
    // time cost the loop thousands of turns. One read takes what the socket holds, up to this.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                     m_http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer.data());
    if (m_timeout > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, long(m_timeout));
    m_usedProxy = ProxyDecision::applyProxy(easy, m_proxy, url, &m_sessionLogin);
    NetworkInfo::applyResolver(easy);
    if (isPost) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_content.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, m_content.constData());
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpSocket::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpSocket::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpSocket::progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &HttpSocket::prereqCallback);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);

    CurlLoop::instance()->start(easy, this);
}

void HttpSocket::resumeBody()
{
    if (!m_easy || !m_paused)
        return;
    m_paused = false;
    // May hand the held bytes to the receiver at once, which may pause again.
    curl_easy_pause(static_cast<CURL *>(m_easy), CURLPAUSE_CONT);
}

size_t HttpSocket::writeCallback(char *data, size_t size, size_t n, void *userp)
{
    auto *self = static_cast<HttpSocket *>(userp);
    const qsizetype len = qsizetype(size * n);
    if (!self->m_usedProxy.isEmpty()) {
        // The proxy's page asking for a login is no reply of the server's: the request may go
        // again, and its receiver must see only the server's reply.
        long status = 0;
        curl_easy_getinfo(static_cast<CURL *>(self->m_easy), CURLINFO_RESPONSE_CODE, &status);
        if (status == 407)
            return size * n;
    }
    if (self->m_receiver) {
        try {
            if (self->m_maxBody > 0 && self->m_received + len > self->m_maxBody) {
                // Over the cap: one byte more than it allows, so the receiver sees it, and stop.
                self->m_receiver(QByteArrayView(data, self->m_maxBody + 1 - self->m_received));
                self->m_received = self->m_maxBody + 1;
                self->m_overCap = true;
                return 0;
            }
            if (!self->m_receiver(QByteArrayView(data, len))) {
                self->m_paused = true;
                return CURL_WRITEFUNC_PAUSE;
            }
        } catch (const std::bad_alloc &) {
            return 0;
        }
        self->m_received += len;
        return size * n;
    }
    try {
        if (self->m_maxBody > 0 && self->m_body.size() + len > self->m_maxBody) {
            // Over the cap: keep one byte more than it allows and stop the transfer.
            self->m_body.append(data, self->m_maxBody + 1 - self->m_body.size());
            self->m_overCap = true;
            return 0;
        }
        if (self->m_body.isEmpty()) {
            // Room for the announced length at once, not a copy at every doubling of a big reply;
            // a length the server only claims never reserves more than a moderate block.
            curl_off_t announced = -1;
            curl_easy_getinfo(static_cast<CURL *>(self->m_easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            qint64 most = qint64(64) * 1024 * 1024;
            if (self->m_maxBody > 0)
                most = std::min(most, self->m_maxBody + 1);
            if (announced > len)
                self->m_body.reserve(qsizetype(std::min<qint64>(announced, most)));
        }
        self->m_body.append(data, len);
    } catch (const std::bad_alloc &) {
        return 0; // no memory for the reply: the request fails, nothing unwinds through libcurl
    }
    return size * n;
}

size_t HttpSocket::headerCallback(char *data, size_t size, size_t n, void *userp)
{
    auto *self = static_cast<HttpSocket *>(userp);
    QByteArray line(data, qsizetype(size * n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        self->m_replyHeaders.clear(); // a new reply (after 1xx)
    } else if (line.isEmpty()) {
        long status = 0;
        curl_easy_getinfo(static_cast<CURL *>(self->m_easy), CURLINFO_RESPONSE_CODE, &status);
        if (self->m_headersOnly && status >= 200) {
            self->m_headersDone = true;
            return 0; // stops the transfer here
        }
    } else {
        const int colon = line.indexOf(':');
        if (colon > 0)
            self->m_replyHeaders.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return size * n;
}

int HttpSocket::progressCallback(void *userp, qint64 dlTotal, qint64 dlNow, qint64, qint64)
{
    auto *self = static_cast<HttpSocket *>(userp);
    if (dlNow != self->m_dlNow || dlTotal != self->m_dlTotal) {
        self->m_dlNow = dlNow;
        self->m_dlTotal = dlTotal;
        self->m_progressPending = true;
        CurlLoop::instance()->markDirty(self->m_easy);
    }
    return 0;
}

int HttpSocket::prereqCallback(void *userp, char *, char *, int, int)
{
    auto *self = static_cast<HttpSocket *>(userp);
    self->m_connectedPending = true;
    CurlLoop::instance()->markDirty(self->m_easy);
    return CURL_PREREQFUNC_OK;
}

void HttpSocket::curlFlush()
{
    void *const request = m_easy;
    if (m_connectedPending) {
        m_connectedPending = false;
        QPointer<HttpSocket> alive(this);
        emit Connected();
        if (!alive || m_easy != request) // a handler deleted the socket, started another request or aborted
            return;
    }
    if (m_progressPending) {
        m_progressPending = false;
        if (m_dlNow != m_reportedNow || m_dlTotal != m_reportedTotal) {
            m_reportedNow = m_dlNow;
            m_reportedTotal = m_dlTotal;
            emit ReceiveProgress(m_dlNow, m_dlTotal);
        }
    }
}

QString HttpSocket::proxyRefusal(int code) const
{
    if (m_usedProxy.isEmpty())
        return {};
    if (code == CURLE_PROXY) {
        const QString socks = ProxyAnswer::socksRefusal(m_usedProxy, code, ProxyAnswer::proxyError(m_easy),
                                                       QUrl(m_url).host());
        if (!socks.isEmpty())
            return socks;
    }
    long status = 0;
    curl_easy_getinfo(static_cast<CURL *>(m_easy), CURLINFO_RESPONSE_CODE, &status);
    // Over https the proxy's refusal comes to the tunnel's request instead; a plain request's
    // refusal is the proxy's only where the proxy made the reply itself.
    const bool plain = m_url.startsWith(QLatin1String("http:"), Qt::CaseInsensitive);
    return ProxyDecision::proxyRefusal(m_usedProxy, code, int(status), QString::fromUtf8(m_errorBuffer.constData()),
                                     plain && ProxyAnswer::madeByProxy(m_easy));
}

void HttpSocket::curlDone(int code)
{
    void *const request = m_easy;
    m_proxyError = code == CURLE_PROXY ? ProxyAnswer::proxyError(m_easy) : 0;
    // A proxy's refusal page is no reply of the server's.
    const QString refusal = proxyRefusal(code);
    if (!refusal.isEmpty()) {
        long status = 0;
        curl_easy_getinfo(static_cast<CURL *>(m_easy), CURLINFO_RESPONSE_CODE, &status);
        if (!m_loginRetried
            && ProxyDecision::proxyAsksLogin(m_usedProxy, code, int(status), QString::fromUtf8(m_errorBuffer.constData()))) {
            // Asked of the user (once a session), then the same request once more.
            const QString proxy = m_usedProxy;
            const QString offered = m_sessionLogin;
            const QString url = m_url;
            const bool isPost = m_isPost;
            release();
            m_awaitingLogin = true;
            const quint64 waiting = m_request;
            ProxyLogin::whenLoginKnown(proxy, offered, this, [this, waiting, url, isPost, refusal](bool tryAgain) {
                if (!m_awaitingLogin || m_request != waiting)
                    return; // aborted, or another request started meanwhile
                m_awaitingLogin = false;
                if (tryAgain)
                    startRequest(url, isPost, true);
                else
                    emit Error(ProxyRefused, refusal);
            });
            return;
        }
        release();
        emit Error(ProxyRefused, refusal);
        return;
    }
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && (m_overCap || m_headersDone))) {
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        const QString url = m_url;
        const Headers headers = m_replyHeaders;
        const QByteArray body = m_headersDone ? QByteArray() : m_body;
        if (m_easy == request)
            release();
        emit PageReceived(url, int(status), headers, body);
        return;
    }
    QString message = QString::fromUtf8(m_errorBuffer.constData());
    if (message.isEmpty())
        message = QString::fromUtf8(curl_easy_strerror(CURLcode(code)));
    // A name only the proxy could have found.
    if (const QString socks = ProxyAnswer::socksRefusal(m_usedProxy, code, 0, QUrl(m_url).host()); !socks.isEmpty())
        message = socks;
    const int err = (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY)
                        ? NameResolutionFailed
                        : LostConnection;
    release();
    emit Error(err, message);
}
