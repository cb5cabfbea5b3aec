#pragma once
// One file transfer (a download). start() returns at once. An exception from a
// hook stops the transfer; after Finished it is raised again on the loop, where
// the application's unhandled-error path takes it. Redirects are followed, http
// and https only; TLS is verified.
// On the event loop (the default), the hooks run from inside libcurl: they must
// not spin a nested loop or delete the transfer (cancel() is fine).
// Into a file (setBodyToFile): libcurl's socket work runs on the transfers' own
// thread and the body goes straight into a file on a writer thread; the hooks
// (HeadersReceived, BodyStarts, Progress) run on the event loop, from queued
// calls, and Progress sees only the latest counts, at most twenty times a second and once more
// before the end. Finished comes once every byte taken is on disk.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

#include "platform/ByteDigest.h"
#include "platform/CurlLoop.h"
#include "platform/ProxyDecision.h"

struct curl_slist;

class CurlTransfer : public QObject, private CurlLoop::Client
{
    Q_OBJECT
public:
    // libcurl result codes that callers tell apart.
    enum Result { Ok = 0, UnsupportedProtocol = 1, WriteError = 23, AbortedByCallback = 42 };

    explicit CurlTransfer(QObject *parent = nullptr);
    ~CurlTransfer() override;

    void setUrl(const QString &url) { m_url = url; }
    QString url() const { return m_url; }
    // Ask the server for the file from this byte on (a Range request).
    void setResumeFrom(qint64 offset) { m_resumeFrom = offset; }
    qint64 resumeFrom() const { return m_resumeFrom; }
    // With a resume: the last byte asked for (a closed range); -1 (the default) to the end.
    void setResumeTo(qint64 last) { m_resumeTo = last; }
    // With a resume: the validator (an ETag or a Last-Modified date) of the version whose rest is
    // wanted, sent as If-Range. Empty: none is sent.
    void setIfRange(const QByteArray &validator) { m_ifRange = validator; }
    // false: a redirect reply ends the transfer as it is; redirectUrl() then names its target.
    void setFollowRedirects(bool on) { m_followRedirects = on; }
    // The proxy for later transfers (ProxyDecision::systemProxy()).
    void setProxy(const ProxyDecision::Proxy &proxy) { m_proxy = proxy; }
    // The body goes into a file off the event loop (see above); set before start().
    void setBodyToFile(bool on) { m_toFile = on; }
    // Bytes received but not yet on disk above which the body is held back until the disk has
    // caught up by half (the tests make it tiny). Enough to ride out a short stall of the disk;
    // more only costs memory, four times over with four files.
    static inline qint64 MaxUnwritten = 4 * 1024 * 1024;
    // Seconds without a byte after which a transfer fails rather than holding its job (and its
    // place among the server's transfers) forever; read at start() (the tests shorten it).
    static inline int StallSeconds = 60;

    // Where the desktop's settings decide the proxy and have not answered for this address yet,
    // the transfer waits for them (within their time limit) without holding the event loop.
    void start();
    // Stops the transfer; it ends with AbortedByCallback and Finished is emitted.
    void cancel();
    bool isRunning() const { return m_easy != nullptr || m_awaitingProxy; }

    // The proxy address the last start() went through ("" direct) and the login of the session
    // it gave the proxy ("user:password"; "" none).
    QString proxyUsed() const { return m_proxyUsed; }
    QString proxySessionLogin() const { return m_proxySessionLogin; }

    int result() const { return m_result; }
    // The final reply was the proxy's own answer, not the server's passed on (ProxyAnswer).
    bool replyMadeByProxy() const { return m_madeByProxy; }
    // Why the proxy's handshake failed, in libcurl's terms (ProxyAnswer::proxyError); 0 none.
    int proxyError() const { return m_proxyError; }
    int httpStatus() const { return m_httpStatus; }
    QString errorText() const { return m_errorText; }
    // The Location of the last reply when it was a redirect that was not followed; "" when none.
    QString redirectUrl() const { return m_redirectUrl; }
    // The address last asked for, after the redirects followed; "" before the end.
    QString effectiveUrl() const { return m_effectiveUrl; }
    // The whole length a Content-Range of the final reply names ("bytes 0-9/10", "bytes */10"); -1 none.
    qint64 contentRangeTotal() const { return m_rangeTotal; }
    // The last byte a Content-Range of the final reply names ("bytes 0-9/*": 9); -1 none.
    qint64 contentRangeEnd() const { return m_rangeEnd; }
    // The final reply's ETag and Last-Modified, as sent; empty when it named none.
    QByteArray replyETag() const { return m_etag; }
    QByteArray replyLastModified() const { return m_lastModified; }
    // The final reply's Date (when the server made it), as sent; empty when it named none.
    QByteArray replyDate() const { return m_date; }
    // An HTTP-date (IMF-fixdate, or the obsolete RFC 850 and asctime forms) in seconds since the
    // epoch, UTC; nullopt for anything else. A two-digit year is the latest one not over 50 years
    // ahead of now.
    static std::optional<qint64> httpDate(const QByteArray &text);
    // The final reply's body came chunked: a transfer that then ends without an error had its
    // last chunk (libcurl fails one that was cut).
    bool bodyChunked() const { return m_chunked; }
    // Into a file: the body of a 206 ran on past the range it names. What lay past the range's end
    // was refused, and the transfer failed (WriteError).
    bool bodyOverran() const { return m_overran; }
    // Into a file: why the body could not be written there (the system's text); "" when it could.
    QString fileError() const { return m_fileError; }
    // Into a file: bytes of the body handed to the file's writer (all on disk unless fileError()).
    qint64 bodyBytesTaken() const { return m_bodyTaken; }
    // Into a file: the digest BodyStarts gave, carried on over the bytes that reached the disk.
    const ByteDigest &bodyDigest() const { return m_bodyDigest; }

signals:
    void Finished(int result);

protected:
    // Received bytes of the body; false aborts the transfer (WriteError).
    virtual bool Write(const char *data, qint64 size);
    // Byte counts of this transfer (not counting the resume offset); true aborts it.
    virtual bool Progress(qint64 dlTotal, qint64 dlNow, qint64 ulTotal, qint64 ulNow);
    // Once per transfer, before the first Write: the final reply's status, its
    // Content-Length (-1 unknown) and the first byte of its Content-Range (-1 none).
    virtual void HeadersReceived(int status, qint64 contentLength, qint64 contentRangeStart);
    struct BodyFile
    {
        int fd = -1; // duplicated by the writer; the caller keeps its own
        qint64 position = 0;
        ByteDigest digest = ByteDigest::none(); // of the file's bytes before position, to go on with
    };
    // Into a file: the first bytes of the body arrived (after HeadersReceived). Answers where they
    // go; no descriptor refuses the body (WriteError).
    virtual BodyFile BodyStarts();

private:
    struct Run;
    struct Reply;
    void setUp(void *easy, void *callbackData, bool toFile);
    void release();
    void runBodyStarts(const std::shared_ptr<Run> &run, const Reply &reply);
    void runProgress(const std::shared_ptr<Run> &run);
    void runEnded(const std::shared_ptr<Run> &run, const Reply &end);
    void runDrained(const std::shared_ptr<Run> &run);
    void reportHeaders();
    template<typename F>
    bool callHook(F hook);
    void curlDone(int code) override;

    static size_t writeCallback(char *data, size_t size, size_t n, void *userp);
    static size_t headerCallback(char *data, size_t size, size_t n, void *userp);
    static int progressCallback(void *userp, qint64 dlTotal, qint64 dlNow, qint64 ulTotal, qint64 ulNow);

    QString m_url;
    qint64 m_resumeFrom = 0;
    qint64 m_resumeTo = -1;
    QByteArray m_ifRange;
    std::shared_ptr<curl_slist> m_headers;
    bool m_followRedirects = true;
    ProxyDecision::Proxy m_proxy;
    QString m_proxyUsed;
    QString m_proxySessionLogin;
    QString m_redirectUrl;
    void *m_easy = nullptr;
    bool m_awaitingProxy = false;
    quint64 m_startCount = 0; // a wait for the proxy serves only the start that began it
    QByteArray m_errorBuffer;
    bool m_cancelled = false;
    int m_inHook = 0;
    std::exception_ptr m_hookError;
    bool m_headersReported = false;
    bool m_toFile = false;
    std::shared_ptr<Run> m_run; // into a file: the transfer's state shared with its threads
    QString m_fileError;
    ByteDigest m_bodyDigest = ByteDigest::none();
    qint64 m_rangeStart = -1;
    qint64 m_rangeEnd = -1;
    qint64 m_rangeTotal = -1;
    qint64 m_bodyTaken = 0;
    QByteArray m_etag;
    QByteArray m_lastModified;
    QByteArray m_date;
    bool m_chunked = false;
    bool m_inHeaderBlock = false;
    bool m_overran = false;
    QString m_effectiveUrl;
    int m_result = -1;
    int m_httpStatus = 0;
    bool m_madeByProxy = false;
    int m_proxyError = 0;
    QString m_errorText;
};
