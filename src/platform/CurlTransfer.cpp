#include "platform/CurlTransfer.h"

#include <curl/curl.h>
#include <utility>

namespace {
const char *const kProtocols = "http,https";
const long kBufferSize = 512 * 1024;
}

CurlTransfer::CurlTransfer(QObject *parent) : QObject(parent) {}

CurlTransfer::~CurlTransfer()
{
    release();
}

void CurlTransfer::release()
{
    if (m_easy) {
        CurlLoop::instance()->stop(m_easy);
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
}

void CurlTransfer::start()
{
    release();
    m_cancelled = false;
    m_hookError = nullptr;
    m_headersReported = false;
    m_rangeStart = -1;
    m_rangeTotal = -1;
    m_result = -1;
    m_httpStatus = 0;
    m_errorText.clear();
    m_redirectUrl.clear();
    m_errorBuffer = QByteArray(CURL_ERROR_SIZE + 1, '\0');

    CURL *easy = curl_easy_init();
    m_easy = easy;
    curl_easy_setopt(easy, CURLOPT_URL, m_url.toUtf8().constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, m_followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
    // A connection that stalls for a minute fails instead of holding the job forever.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer.data());
    NetworkInfo::applyProxy(easy, m_proxy, m_url);
    // A plain Range request rather than libcurl's resume option: a server that
    // ignores the range answers 200 with the whole file, and the caller decides
    // (HeadersReceived) instead of libcurl failing the transfer.
    if (m_resumeFrom > 0)
        curl_easy_setopt(easy, CURLOPT_RANGE, (QByteArray::number(m_resumeFrom) + '-').constData());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    CurlLoop::instance()->start(easy, this);
}

void CurlTransfer::cancel()
{
    if (!m_easy)
        return;
    m_cancelled = true;
    if (!CurlLoop::instance()->isRunning(m_easy))
        return; // already ending
    // Called from a hook inside libcurl: the callbacks abort at their next call.
    // Otherwise end it here and report from the loop.
    if (m_inHook)
        return;
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    release();
    m_httpStatus = int(status);
    m_result = AbortedByCallback;
    m_errorText = QString::fromUtf8(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));
    QMetaObject::invokeMethod(this, [this, r = m_result] { emit Finished(r); }, Qt::QueuedConnection);
}

bool CurlTransfer::Write(const char *, qint64)
{
    return true;
}

bool CurlTransfer::Progress(qint64, qint64, qint64, qint64)
{
    return false;
}

void CurlTransfer::HeadersReceived(int, qint64, qint64) {}

void CurlTransfer::reportHeaders()
{
    if (m_headersReported)
        return;
    m_headersReported = true;
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    m_httpStatus = int(status);
    callHook([&] {
        HeadersReceived(int(status), qint64(length), m_rangeStart);
        return true;
    });
}

template<typename F>
bool CurlTransfer::callHook(F hook)
{
    // An exception must not unwind through libcurl: it stops the transfer and
    // is raised again on the loop once the transfer has ended.
    ++m_inHook;
    bool answer = false;
    try {
        answer = hook();
    } catch (...) {
        if (!m_hookError)
            m_hookError = std::current_exception();
        answer = false;
    }
    --m_inHook;
    return answer;
}

size_t CurlTransfer::writeCallback(char *data, size_t size, size_t n, void *userp)
{
    auto *self = static_cast<CurlTransfer *>(userp);
    const size_t bytes = size * n;
    if (self->m_cancelled || self->m_hookError)
        return 0;
    self->reportHeaders();
    if (self->m_cancelled || self->m_hookError)
        return 0;
    const bool ok = self->callHook([&] { return self->Write(data, qint64(bytes)); });
    return ok && !self->m_cancelled && !self->m_hookError ? bytes : 0;
}

size_t CurlTransfer::headerCallback(char *data, size_t size, size_t n, void *userp)
{
    auto *self = static_cast<CurlTransfer *>(userp);
    QByteArray line(data, qsizetype(size * n));
    if (line.startsWith("HTTP/")) {
        self->m_rangeStart = -1; // a new reply, after a redirect or 1xx
        self->m_rangeTotal = -1;
    } else if (line.toLower().startsWith("content-range:")) {
        // "Content-Range: bytes 100-199/200", or "bytes */200" with a 416
        QByteArray v = line.mid(14).trimmed();
        if (v.toLower().startsWith("bytes"))
            v = v.mid(5).trimmed();
        const int dash = v.indexOf('-');
        bool ok = false;
        const qint64 start = dash > 0 ? v.left(dash).toLongLong(&ok) : -1;
        self->m_rangeStart = ok ? start : -1;
        const int slash = v.indexOf('/');
        bool totalOk = false;
        const qint64 total = slash >= 0 ? v.mid(slash + 1).trimmed().toLongLong(&totalOk) : -1;
        self->m_rangeTotal = totalOk && total >= 0 ? total : -1;
    }
    return size * n;
}

int CurlTransfer::progressCallback(void *userp, qint64 dlTotal, qint64 dlNow, qint64 ulTotal, qint64 ulNow)
{
    auto *self = static_cast<CurlTransfer *>(userp);
    if (self->m_cancelled)
        return 1;
    const bool abort = self->callHook([&] { return self->Progress(dlTotal, dlNow, ulTotal, ulNow); });
    if (abort)
        self->m_cancelled = true;
    return self->m_cancelled || self->m_hookError ? 1 : 0;
}

void CurlTransfer::curlDone(int code)
{
    if (code == CURLE_OK)
        reportHeaders(); // an empty body still tells its status
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    m_httpStatus = int(status);
    if (!m_followRedirects) {
        char *location = nullptr;
        curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &location);
        m_redirectUrl = location ? QString::fromUtf8(location) : QString();
    }
    if (m_cancelled && code != CURLE_OK)
        code = CURLE_ABORTED_BY_CALLBACK;
    m_result = code;
    if (code != CURLE_OK) {
        m_errorText = QString::fromUtf8(m_errorBuffer.constData());
        if (m_errorText.isEmpty())
            m_errorText = QString::fromUtf8(curl_easy_strerror(CURLcode(code)));
    }
    release();
    const std::exception_ptr error = std::exchange(m_hookError, nullptr);
    emit Finished(m_result);
    if (error)
        std::rethrow_exception(error); // to the loop's unhandled-error path
}
