#pragma once
// One file transfer (a download) on the shared libcurl loop. start() returns
// at once; the hooks run on the event loop, from inside libcurl: they must
// not spin a nested loop or delete the transfer (cancel() is fine). An
// exception from a hook stops the transfer; after Finished it is raised again
// on the loop, where the application's unhandled-error path takes it.
// Redirects are followed, http and https only; TLS is verified.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <exception>

#include "platform/CurlLoop.h"
#include "platform/NetworkInfo.h"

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
    // false: a redirect reply ends the transfer as it is; redirectUrl() then names its target.
    void setFollowRedirects(bool on) { m_followRedirects = on; }
    // The proxy for later transfers (NetworkInfo::systemProxy()).
    void setProxy(const NetworkInfo::Proxy &proxy) { m_proxy = proxy; }

    void start();
    // Stops the transfer; it ends with AbortedByCallback and Finished is emitted.
    void cancel();
    bool isRunning() const { return m_easy != nullptr; }

    int result() const { return m_result; }
    int httpStatus() const { return m_httpStatus; }
    QString errorText() const { return m_errorText; }
    // The Location of the last reply when it was a redirect that was not followed; "" when none.
    QString redirectUrl() const { return m_redirectUrl; }
    // The whole length a Content-Range of the final reply names ("bytes 0-9/10", "bytes */10"); -1 none.
    qint64 contentRangeTotal() const { return m_rangeTotal; }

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

private:
    void release();
    void reportHeaders();
    template<typename F>
    bool callHook(F hook);
    void curlDone(int code) override;

    static size_t writeCallback(char *data, size_t size, size_t n, void *userp);
    static size_t headerCallback(char *data, size_t size, size_t n, void *userp);
    static int progressCallback(void *userp, qint64 dlTotal, qint64 dlNow, qint64 ulTotal, qint64 ulNow);

    QString m_url;
    qint64 m_resumeFrom = 0;
    bool m_followRedirects = true;
    NetworkInfo::Proxy m_proxy;
    QString m_redirectUrl;
    void *m_easy = nullptr;
    QByteArray m_errorBuffer;
    bool m_cancelled = false;
    int m_inHook = 0;
    std::exception_ptr m_hookError;
    bool m_headersReported = false;
    qint64 m_rangeStart = -1;
    qint64 m_rangeTotal = -1;
    int m_result = -1;
    int m_httpStatus = 0;
    QString m_errorText;
};
