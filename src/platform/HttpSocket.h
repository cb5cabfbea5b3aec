#pragma once
// Asynchronous HTTP client socket on the shared libcurl loop.
// By default it speaks HTTP/1.0 and sends the standard headers
// "Accept: */*", "Accept-Language: en" and "Connection: close" beside "Host"
// and, for a post, "Content-type" and "Content-length" (bytes). Header names
// go out spelled exactly as given; a caller's header replaces a standard one
// of the same name (letter case ignored). libcurl adds nothing of its own.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

#include "platform/CurlLoop.h"
#include "platform/ProxyDecision.h"

class HttpSocket : public QObject, private CurlLoop::Client
{
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // Error codes, as the framework's sockets report them.
    // ProxyRefused: the proxy did not pass the request on (it cannot be reached, asks for a login
    // or refused it); the message names the proxy and what it said.
    enum ErrorCode { LostConnection = 102, NameResolutionFailed = 103, ProxyRefused = 104 };

    explicit HttpSocket(QObject *parent = nullptr);
    ~HttpSocket() override;

    // libcurl's one-time set-up (its TLS library's with it) on the calling thread, the event
    // loop's: done at a quiet moment, it is not the first request's cost. Later calls do nothing.
    static void prepare();

    void setRequestHeader(const QString &name, const QString &value);
    void clearRequestHeaders();
    Headers requestHeaders() const { return m_headers; }
    // false: send only Host, the caller's headers and the content headers.
    void setSendStandardHeaders(bool on) { m_standardHeaders = on; }
    void setRequestContent(const QByteArray &body, const QString &contentType);
    QByteArray requestContent() const { return m_content; }
    void setHttpVersion10(bool on) { m_http10 = on; }
    // Whole-request limit in seconds; 0 (the default) means none.
    void setTimeout(int seconds) { m_timeout = seconds; }
    // Most body bytes a reply may bring; 0 (the default) means no cap. Past it the socket stops
    // reading and PageReceived hands over the first bytes + 1, so the reader sees it is over.
    void setMaxBodyBytes(qint64 bytes) { m_maxBody = bytes; }
    // true: the reply's body is not read; PageReceived comes as soon as the final reply's headers
    // are in, with an empty body.
    void setHeadersOnly(bool on) { m_headersOnly = on; }
    // Hands the reply's body to the receiver as it arrives instead of collecting it; PageReceived
    // then comes with an empty content. It is called on the socket's thread from inside the
    // transfer, so it must not start, stop or delete a request. Answering false pauses the
    // transfer, those bytes not taken, until resumeBody(). The size cap holds as before: the
    // receiver gets at most the cap + 1 bytes. Kept for later requests; empty: collect again.
    using BodyReceiver = std::function<bool(QByteArrayView bytes)>;
    void setBodyReceiver(BodyReceiver receiver) { m_receiver = std::move(receiver); }
    // Goes on with a transfer that the receiver paused; nothing otherwise.
    void resumeBody();
    // The proxy for this socket's later requests; unset, the program's (ProxyDecision::systemProxy()).
    void setProxy(const ProxyDecision::Proxy &proxy) { m_proxy = proxy; }

    // Start a request and return at once. A pending request on this socket is
    // dropped first, without any event. Only http and https addresses. A proxy that asks for a
    // login it was not given has the user asked (ProxyLogin), and the request goes once more with
    // the answer.
    void post(const QString &url);
    void get(const QString &url);
    // Drop the pending request without any event.
    void abort();
    bool isBusy() const { return m_easy != nullptr || m_awaitingLogin || m_awaitingProxy; }
    // Why the last request's proxy handshake failed, in libcurl's terms (ProxyAnswer::proxyError);
    // 0 none.
    int proxyError() const { return m_proxyError; }

signals:
    // Signals come from the event loop, never from inside libcurl: a handler may
    // start another request on this socket, abort it or delete it.
    void Connected(); // connected (for https: after the TLS handshake)
    void PageReceived(const QString &url, int httpStatus, const HttpSocket::Headers &headers,
                      const QByteArray &content);
    void ReceiveProgress(qint64 received, qint64 total); // total 0 while unknown
    void Error(int code, const QString &message);

private:
    void startRequest(const QString &url, bool isPost, bool loginRetry = false);
    void release();
    void curlFlush() override;
    void curlDone(int code) override;

    static size_t writeCallback(char *data, size_t size, size_t n, void *userp);
    static size_t headerCallback(char *data, size_t size, size_t n, void *userp);
    static int progressCallback(void *userp, qint64 dlTotal, qint64 dlNow, qint64, qint64);
    static int prereqCallback(void *userp, char *, char *, int, int);
    QString proxyRefusal(int code) const;

    Headers m_headers;
    QByteArray m_content;
    QString m_contentType;
    bool m_http10 = true;
    bool m_standardHeaders = true;
    int m_timeout = 0;
    qint64 m_maxBody = 0;
    bool m_overCap = false;
    bool m_headersOnly = false;
    bool m_headersDone = false;
    BodyReceiver m_receiver;
    bool m_paused = false;
    qint64 m_received = 0;
    ProxyDecision::Proxy m_proxy;
    QString m_usedProxy; // the proxy address of the pending request, "" direct
    int m_proxyError = 0;
    QString m_sessionLogin; // the login of the session it was given, "" none
    bool m_isPost = false;
    bool m_loginRetried = false;  // the request already went again with a login the user gave
    bool m_awaitingLogin = false; // the request waits for the user's answer to the proxy's login
    bool m_awaitingProxy = false; // the request waits for the desktop to name its proxy
    quint64 m_request = 0;        // counts the requests, so that a late answer finds its own

    // State of the pending request.
    void *m_easy = nullptr;
    void *m_headerList = nullptr;
    QString m_url;
    QByteArray m_body;
    Headers m_replyHeaders;
    QByteArray m_errorBuffer;
    bool m_connectedPending = false;
    bool m_progressPending = false;
    qint64 m_dlNow = 0;
    qint64 m_dlTotal = 0;
    qint64 m_reportedNow = -1;
    qint64 m_reportedTotal = -1;
};

Q_DECLARE_METATYPE(HttpSocket::Headers)
