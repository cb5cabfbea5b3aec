#include "platform/CurlTransfer.h"

#include "platform/FileWriter.h"
#include "platform/ProxyAnswer.h"
#include "platform/NetworkInfo.h"
#include "platform/TlsTrust.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <curl/curl.h>
#include <utility>

namespace {
const char *const kProtocols = "http,https";
const long kBufferSize = 512 * 1024;
// Into a file, the loop hears of the counts at most this often: a report per piece received
// wakes the loop thousands of times a second, for a text a person reads twice a second.
constexpr std::chrono::milliseconds kProgressInterval{50};

// Digits only: no sign, no blank, no other base.
qint64 readCount(const QByteArray &v)
{
    if (v.isEmpty() || v.size() > 18)
        return -1;
    for (const char c : v) {
        if (c < '0' || c > '9')
            return -1;
    }
    return v.toLongLong();
}

// Keeps the Content-Range of the reply being received: "bytes 100-199/200", "bytes 100-199/*",
// or "bytes */200" with a 416, its validators and whether its body comes chunked; a new status
// line (after a redirect or 1xx) forgets the last ones. A range that is not well formed (a last
// byte before the first, or past the whole length, a missing or garbled figure) is no range.
// Lines after the blank line that ends a reply's header block are trailers of its body: they
// change nothing of what the headers said.
void readHeaderLine(const char *data, size_t size, qint64 &rangeStart, qint64 &rangeEnd, qint64 &rangeTotal,
                    QByteArray &etag, QByteArray &lastModified, QByteArray &date, bool &chunked, bool &inBlock)
{
    QByteArray line(data, qsizetype(size));
    if (line.startsWith("HTTP/")) {
        inBlock = true;
        rangeStart = -1;
        rangeEnd = -1;
        rangeTotal = -1;
        etag.clear();
        lastModified.clear();
        date.clear();
        chunked = false;
        return;
    }
    if (!inBlock)
        return;
    if (line.trimmed().isEmpty()) {
        inBlock = false;
    } else if (line.toLower().startsWith("transfer-encoding:")) {
        // Chunked is always the last coding applied.
        chunked = line.mid(18).trimmed().toLower().endsWith("chunked");
    } else if (line.toLower().startsWith("etag:")) {
        etag = line.mid(5).trimmed();
    } else if (line.toLower().startsWith("last-modified:")) {
        lastModified = line.mid(14).trimmed();
    } else if (line.toLower().startsWith("date:")) {
        date = line.mid(5).trimmed();
    } else if (line.toLower().startsWith("content-range:")) {
        rangeStart = rangeEnd = rangeTotal = -1;
        QByteArray v = line.mid(14).trimmed();
        if (!v.toLower().startsWith("bytes ") && !v.toLower().startsWith("bytes\t"))
            return;
        v = v.mid(6).trimmed();
        const int slash = v.indexOf('/');
        if (slash < 0)
            return;
        const QByteArray range = v.left(slash), length = v.mid(slash + 1);
        const qint64 total = length == "*" ? -1 : readCount(length);
        if (total < 0 && length != "*")
            return;
        if (range == "*") {
            rangeTotal = total; // (unsatisfied: a 416's)
            return;
        }
        const int dash = range.indexOf('-');
        const qint64 first = dash > 0 ? readCount(range.left(dash)) : -1;
        const qint64 last = dash > 0 ? readCount(range.mid(dash + 1)) : -1;
        if (first < 0 || last < first || (total >= 0 && last >= total))
            return;
        rangeStart = first;
        rangeEnd = last;
        rangeTotal = total;
    }
}

// The index of v among names, -1 where it is none of them (case matters: HTTP-dates are exact).
int nameIndex(QByteArrayView v, std::initializer_list<const char *> names)
{
    int i = 0;
    for (const char *name : names) {
        if (v == QByteArrayView(name))
            return i;
        ++i;
    }
    return -1;
}

int monthIndex(QByteArrayView v)
{
    return nameIndex(v, {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"});
}

bool isDayName(QByteArrayView v)
{
    return nameIndex(v, {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) >= 0;
}

// Exactly as many ASCII digits as v holds; -1 otherwise.
int digitsValue(QByteArrayView v)
{
    if (v.isEmpty())
        return -1;
    int value = 0;
    for (const char c : v) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "HH:MM:SS" in seconds; -1 otherwise (a leap second's 60 is allowed).
int timeOfDay(QByteArrayView v)
{
    if (v.size() != 8 || v[2] != ':' || v[5] != ':')
        return -1;
    const int h = digitsValue(v.sliced(0, 2)), m = digitsValue(v.sliced(3, 2)), s = digitsValue(v.sliced(6, 2));
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 60)
        return -1;
    return h * 3600 + m * 60 + s;
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 y, int m, int d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::optional<qint64> secondsOf(int year, int month, int day, int time)
{
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 0 || month < 0 || time < 0 || day < 1 || day > lengths[month] + (month == 1 && leap))
        return std::nullopt;
    return daysFromCivil(year, month + 1, day) * 86400 + time;
}

} // namespace

std::optional<qint64> CurlTransfer::httpDate(const QByteArray &text)
{
    const QByteArrayView t(text);
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
    if (t.size() == 29 && t[3] == ',' && t[4] == ' ' && t[7] == ' ' && t[11] == ' ' && t[16] == ' ') {
        if (!isDayName(t.sliced(0, 3)) || t.sliced(25) != QByteArrayView(" GMT"))
            return std::nullopt;
        return secondsOf(digitsValue(t.sliced(12, 4)), monthIndex(t.sliced(8, 3)), digitsValue(t.sliced(5, 2)),
                         timeOfDay(t.sliced(17, 8)));
    }
    // asctime: "Sun Nov  6 08:49:37 1994"
    if (t.size() == 24 && t[3] == ' ' && t[7] == ' ' && t[10] == ' ' && t[19] == ' ') {
        if (!isDayName(t.sliced(0, 3)))
            return std::nullopt;
        const int day = t[8] == ' ' ? digitsValue(t.sliced(9, 1)) : digitsValue(t.sliced(8, 2));
        return secondsOf(digitsValue(t.sliced(20, 4)), monthIndex(t.sliced(4, 3)), day, timeOfDay(t.sliced(11, 8)));
    }
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
    const qsizetype comma = t.indexOf(',');
    if (comma < 0 || nameIndex(t.first(comma), {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
                                                   "Sunday"}) < 0)
        return std::nullopt;
    const QByteArrayView r = t.sliced(comma + 1);
    if (r.size() != 23 || r[0] != ' ' || r[3] != '-' || r[7] != '-' || r[10] != ' ' || r.sliced(19) != QByteArrayView(" GMT"))
        return std::nullopt;
    const int yy = digitsValue(r.sliced(8, 2));
    if (yy < 0)
        return std::nullopt;
    // The latest year of those two digits that is not more than 50 years ahead.
    const int now = QDateTime::currentDateTimeUtc().date().year();
    int year = now - now % 100 + yy;
    if (year > now + 50)
        year -= 100;
    return secondsOf(year, monthIndex(r.sliced(4, 3)), digitsValue(r.sliced(1, 2)), timeOfDay(r.sliced(11, 8)));
}

// What the loop learns of the reply, copied on the transfers' thread.
struct CurlTransfer::Reply
{
    int code = 0;
    int status = 0;
    qint64 length = -1;
    qint64 rangeStart = -1;
    qint64 rangeEnd = -1;
    qint64 rangeTotal = -1;
    QByteArray etag;
    QByteArray lastModified;
    QByteArray date;
    bool chunked = false;
    bool overran = false;
    QString redirectUrl;
    QString effectiveUrl;
    QString error;
    qint64 bodyTaken = 0;
    bool madeByProxy = false;
    int proxyError = 0;
};

// A transfer into a file, shared by the event loop (the owner), the transfers' thread (libcurl,
// the easy handle) and the writer's thread. The easy handle is touched only on the transfers'
// thread once handed over; fields marked "loop" only on the event loop, "transfers" only there.
struct CurlTransfer::Run final : CurlLoop::Client, std::enable_shared_from_this<CurlTransfer::Run>
{
    CURL *easy = nullptr;
    QString proxy; // the proxy address the transfer goes through, set before it starts
    QPointer<CurlTransfer> owner; // loop
    QObject *loopSide = nullptr;  // receives the queued calls for the event loop
    std::atomic<bool> abort{false};
    std::atomic<bool> progressQueued{false};
    std::atomic<qint64> dlTotal{0};
    std::atomic<qint64> dlNow{0};
    QByteArray errorBuffer;
    // Made on the loop before the body is let through; on the transfers' thread used only after.
    std::unique_ptr<FileWriter> writer;
    bool endSeen = false; // loop: the transfers' thread is done with the handle
    // transfers
    bool inLoop = false;
    bool bodyAsked = false;
    bool bodyOpen = false;
    bool paused = false;
    bool holdWanted = false;
    qint64 bodyTaken = 0; // bytes handed to the writer
    qint64 bodyLimit = -1; // a 206's: the length of the range it names; -1 none
    bool overran = false;
    qint64 rangeStart = -1;
    qint64 rangeEnd = -1;
    qint64 rangeTotal = -1;
    QByteArray etag;
    QByteArray lastModified;
    QByteArray date;
    bool chunked = false;
    bool inHeaderBlock = false;
    std::shared_ptr<curl_slist> headers; // sent with the request; lives as long as the handle
    std::chrono::steady_clock::time_point reportedAt; // the last report queued for the loop
    qint64 reportedNow = -1;                          // and the count it was queued for

    void toLoop(std::function<void(CurlTransfer *)> call)
    {
        QMetaObject::invokeMethod(loopSide, [self = shared_from_this(), call = std::move(call)] {
            if (self->owner && self->owner->m_run == self)
                call(self->owner);
        }, Qt::QueuedConnection);
    }
    void onTransfers(std::function<void(Run *)> call)
    {
        QMetaObject::invokeMethod(CurlLoop::transfers(), [self = shared_from_this(), call = std::move(call)] {
            call(self.get());
        }, Qt::QueuedConnection);
    }
    Reply reply(int code) const;
    // The body may go on when neither the loop's answer nor the disk holds it.
    void letBodyGo()
    {
        if (paused && inLoop && bodyOpen && !holdWanted) {
            paused = false;
            // The kept bytes go to write() right here. When they are refused, libcurl neither ends
            // the transfer nor looks at it again (a reply already all in has nothing left to wake
            // it), so it ends here, with the refusal rather than a success.
            const CURLcode code = curl_easy_pause(easy, CURLPAUSE_CONT);
            if (code != CURLE_OK) {
                inLoop = false;
                CurlLoop::transfers()->stop(easy);
                ended(code);
            }
        }
    }
    void ended(int code);
    void curlDone(int code) override
    {
        inLoop = false;
        ended(code);
    }
    void stop()
    {
        if (!inLoop)
            return;
        inLoop = false;
        CurlLoop::transfers()->stop(easy);
        ended(CURLE_ABORTED_BY_CALLBACK);
    }

    static size_t write(char *data, size_t size, size_t n, void *userp);
    static size_t header(char *data, size_t size, size_t n, void *userp);
    static int progress(void *userp, qint64 dlTotal, qint64 dlNow, qint64, qint64);
};

CurlTransfer::Reply CurlTransfer::Run::reply(int code) const
{
    Reply r;
    r.code = code;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    r.status = int(status);
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    r.length = qint64(length);
    r.rangeStart = rangeStart;
    r.rangeEnd = rangeEnd;
    r.rangeTotal = rangeTotal;
    r.bodyTaken = bodyTaken;
    r.etag = etag;
    r.lastModified = lastModified;
    r.date = date;
    r.chunked = chunked;
    r.overran = overran;
    char *location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    r.redirectUrl = location ? QString::fromUtf8(location) : QString();
    char *effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    r.effectiveUrl = effective ? QString::fromUtf8(effective) : QString();
    r.error = QString::fromUtf8(errorBuffer.constData());
    r.madeByProxy = ProxyAnswer::madeByProxy(easy);
    r.proxyError = ProxyAnswer::proxyError(easy);
    return r;
}

void CurlTransfer::Run::ended(int code)
{
    // Before the owner hears of the end: a retry it starts then knows what the proxy offered.
    ProxyDecision::noteProxySchemes(easy, proxy);
    // The last counts reach the loop before the end does.
    if (reportedNow != dlNow && !progressQueued.exchange(true))
        toLoop([self = shared_from_this()](CurlTransfer *t) { t->runProgress(self); });
    toLoop([self = shared_from_this(), end = reply(code)](CurlTransfer *t) { t->runEnded(self, end); });
}

size_t CurlTransfer::Run::write(char *data, size_t size, size_t n, void *userp)
{
    auto *run = static_cast<Run *>(userp);
    const size_t bytes = size * n;
    if (run->abort)
        return 0;
    if (!run->bodyOpen) {
        // The owner first hears of the reply and says where the body goes.
        if (!run->bodyAsked) {
            run->bodyAsked = true;
            long status = 0;
            curl_easy_getinfo(run->easy, CURLINFO_RESPONSE_CODE, &status);
            // A part whose range cannot be read is no part of anything: none of it is written.
            if (status == 206)
                run->bodyLimit = run->rangeEnd >= 0 ? run->rangeEnd - run->rangeStart + 1 : 0;
            run->toLoop([self = run->shared_from_this(), reply = run->reply(CURLE_OK)](CurlTransfer *t) {
                t->runBodyStarts(self, reply);
            });
        }
        run->paused = true; // libcurl keeps these bytes and hands them over again on resume
        return CURL_WRITEFUNC_PAUSE;
    }
    if (!run->writer)
        return 0;
    if (run->holdWanted) {
        run->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    qint64 pending = 0;
    if (run->bodyLimit >= 0 && run->bodyTaken + qint64(bytes) > run->bodyLimit) {
        // A part that runs on past the range it names is not that part: nothing past the range's
        // end goes into the file, and the transfer ends (WriteError).
        run->overran = true;
        const qint64 room = run->bodyLimit - run->bodyTaken;
        if (room > 0 && run->writer->append(data, room, &pending))
            run->bodyTaken += room;
        return 0;
    }
    if (!run->writer->append(data, qint64(bytes), &pending))
        return 0;
    run->bodyTaken += qint64(bytes);
    if (pending > MaxUnwritten) {
        // The disk is behind: hold the body back until it has caught up by half. These bytes are
        // taken and the connection pauses here, so libcurl need not keep them for a second try.
        // Both directions: a pause of receiving alone has libcurl run the transfer again at once,
        // and it reads on into a buffer of its own until that fails for want of memory.
        run->holdWanted = true;
        run->paused = true;
        curl_easy_pause(run->easy, CURLPAUSE_ALL);
        run->writer->notifyWhenBelow(MaxUnwritten / 2, [weak = run->weak_from_this()] {
            if (const auto self = weak.lock())
                self->onTransfers([](Run *r) {
                    r->holdWanted = false;
                    r->letBodyGo();
                });
        });
    }
    return bytes;
}

size_t CurlTransfer::Run::header(char *data, size_t size, size_t n, void *userp)
{
    auto *run = static_cast<Run *>(userp);
    readHeaderLine(data, size * n, run->rangeStart, run->rangeEnd, run->rangeTotal, run->etag, run->lastModified,
                   run->date, run->chunked, run->inHeaderBlock);
    return size * n;
}

int CurlTransfer::Run::progress(void *userp, qint64 dlTotal, qint64 dlNow, qint64, qint64)
{
    auto *run = static_cast<Run *>(userp);
    if (run->abort)
        return 1;
    run->dlTotal = dlTotal;
    run->dlNow = dlNow;
    // One report waits on the loop at a time; it reads the latest counts.
    const auto now = std::chrono::steady_clock::now();
    if (now - run->reportedAt >= kProgressInterval && !run->progressQueued.exchange(true)) {
        run->reportedAt = now;
        run->reportedNow = dlNow;
        run->toLoop([self = run->shared_from_this()](CurlTransfer *t) { t->runProgress(self); });
    }
    return 0;
}

CurlTransfer::CurlTransfer(QObject *parent) : QObject(parent) {}

CurlTransfer::~CurlTransfer()
{
    release();
}

void CurlTransfer::release()
{
    if (const std::shared_ptr<Run> run = std::exchange(m_run, nullptr)) {
        // Out of the transfers' loop and cleaned up there. A run that has not ended yet may be
        // inside a callback that uses the writer: wait for it (nothing on that thread waits for
        // this one, so this cannot lock up). An ended one is left to go while the loop goes on.
        run->abort = true;
        run->owner = nullptr;
        QMetaObject::invokeMethod(CurlLoop::transfers(), [run] {
            if (run->inLoop) {
                run->inLoop = false;
                CurlLoop::transfers()->stop(run->easy);
            }
            ProxyDecision::noteProxySchemes(run->easy, run->proxy);
            curl_easy_cleanup(run->easy);
            run->easy = nullptr;
        }, run->endSeen ? Qt::QueuedConnection : Qt::BlockingQueuedConnection);
        run->writer.reset();
        m_easy = nullptr;
        return;
    }
    if (m_easy) {
        CurlLoop::instance()->stop(m_easy);
        ProxyDecision::noteProxySchemes(m_easy, m_proxyUsed);
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
}

void CurlTransfer::start()
{
    release();
    m_awaitingProxy = false;
    m_cancelled = false;
    m_hookError = nullptr;
    m_headersReported = false;
    m_rangeStart = -1;
    m_rangeEnd = -1;
    m_rangeTotal = -1;
    m_bodyTaken = 0;
    m_etag.clear();
    m_lastModified.clear();
    m_date.clear();
    m_chunked = false;
    m_inHeaderBlock = false;
    m_overran = false;
    m_effectiveUrl.clear();
    m_headers.reset();
    m_result = -1;
    m_httpStatus = 0;
    m_errorText.clear();
    m_redirectUrl.clear();
    m_fileError.clear();
    m_bodyDigest = ByteDigest::none();
    const quint64 thisStart = ++m_startCount;
    if (!ProxyDecision::decided(m_proxy, m_url)) {
        m_awaitingProxy = true;
        ProxyDecision::whenDecided(m_url, this, [this, thisStart] {
            if (!m_awaitingProxy || m_startCount != thisStart)
                return; // cancelled, or started again meanwhile
            m_awaitingProxy = false;
            start();
        });
        return;
    }

    CURL *easy = curl_easy_init();
    m_easy = easy;
    if (!m_toFile) {
        m_errorBuffer = QByteArray(CURL_ERROR_SIZE + 1, '\0');
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer.data());
        setUp(easy, this, false);
        CurlLoop::instance()->start(easy, this);
        return;
    }
    auto run = std::make_shared<Run>();
    run->easy = easy;
    run->owner = this;
    run->loopSide = CurlLoop::instance();
    run->errorBuffer = QByteArray(CURL_ERROR_SIZE + 1, '\0');
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, run->errorBuffer.data());
    setUp(easy, run.get(), true);
    run->proxy = m_proxyUsed;
    run->headers = m_headers;
    m_run = run;
    // From here on the handle belongs to the transfers' thread.
    // A cancel() before it is there queues its stop behind this.
    QMetaObject::invokeMethod(CurlLoop::transfers(), [run] {
        run->inLoop = true;
        CurlLoop::transfers()->start(run->easy, run.get());
    }, Qt::QueuedConnection);
}

void CurlTransfer::setUp(void *easy, void *callbackData, bool toFile)
{
    curl_easy_setopt(easy, CURLOPT_URL, m_url.toUtf8().constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, m_followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    TlsTrust::apply(easy);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
    // A connection that stalls fails instead of holding the job forever.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(StallSeconds));
    m_proxyUsed = ProxyDecision::applyProxy(easy, m_proxy, m_url, &m_proxySessionLogin);
    NetworkInfo::applyResolver(easy);
    // A plain Range request rather than libcurl's resume option: a server that
    // ignores the range answers 200 with the whole file, and the caller decides
    // (HeadersReceived) instead of libcurl failing the transfer.
    if (m_resumeFrom > 0) {
        const QByteArray last = m_resumeTo >= m_resumeFrom ? QByteArray::number(m_resumeTo) : QByteArray();
        curl_easy_setopt(easy, CURLOPT_RANGE, (QByteArray::number(m_resumeFrom) + '-' + last).constData());
        // The rest only of the version named; another version comes whole (200).
        if (!m_ifRange.isEmpty()) {
            m_headers.reset(curl_slist_append(nullptr, ("If-Range: " + m_ifRange).constData()), curl_slist_free_all);
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headers.get());
        }
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, toFile ? &Run::write : &CurlTransfer::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, callbackData);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, toFile ? &Run::header : &CurlTransfer::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, callbackData);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, toFile ? &Run::progress : &CurlTransfer::progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, callbackData);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

void CurlTransfer::cancel()
{
    if (std::exchange(m_awaitingProxy, false)) {
        // Nothing went out yet: it ends as a stopped transfer does.
        m_cancelled = true;
        m_httpStatus = 0;
        m_result = AbortedByCallback;
        m_errorText = QString::fromUtf8(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));
        QMetaObject::invokeMethod(this, [this, r = m_result] { emit Finished(r); }, Qt::QueuedConnection);
        return;
    }
    if (!m_easy)
        return;
    m_cancelled = true;
    if (m_run) {
        // Its callbacks refuse from now on; it ends from the transfers' thread.
        m_run->abort = true;
        m_run->onTransfers([](Run *r) { r->stop(); });
        return;
    }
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

CurlTransfer::BodyFile CurlTransfer::BodyStarts()
{
    return {};
}

void CurlTransfer::runBodyStarts(const std::shared_ptr<Run> &run, const Reply &reply)
{
    m_httpStatus = reply.status;
    m_rangeStart = reply.rangeStart;
    m_rangeEnd = reply.rangeEnd;
    m_rangeTotal = reply.rangeTotal;
    m_etag = reply.etag;
    m_lastModified = reply.lastModified;
    m_date = reply.date;
    m_chunked = reply.chunked;
    if (!m_headersReported) {
        m_headersReported = true;
        callHook([&] {
            HeadersReceived(reply.status, reply.length, reply.rangeStart);
            return true;
        });
    }
    BodyFile target;
    if (!m_cancelled && !m_hookError)
        callHook([&] {
            target = BodyStarts();
            return true;
        });
    if (m_hookError)
        cancel();
    if (m_cancelled)
        return; // ending from the transfers' thread
    if (target.fd >= 0)
        run->writer = std::make_unique<FileWriter>(target.fd, target.position, std::move(target.digest));
    // No writer: the body is refused (WriteError).
    run->onTransfers([](Run *r) {
        r->bodyOpen = true;
        r->letBodyGo();
    });
}

void CurlTransfer::runProgress(const std::shared_ptr<Run> &run)
{
    run->progressQueued = false; // a newer count queues the next report
    if (m_cancelled)
        return;
    const bool abort = callHook([&] { return Progress(run->dlTotal, run->dlNow, 0, 0); });
    if (abort || m_hookError)
        cancel();
}

void CurlTransfer::runEnded(const std::shared_ptr<Run> &run, const Reply &end)
{
    run->endSeen = true;
    int code = end.code;
    m_rangeStart = end.rangeStart;
    m_rangeEnd = end.rangeEnd;
    m_rangeTotal = end.rangeTotal;
    m_bodyTaken = end.bodyTaken;
    m_etag = end.etag;
    m_lastModified = end.lastModified;
    m_date = end.date;
    m_chunked = end.chunked;
    m_overran = end.overran;
    m_effectiveUrl = end.effectiveUrl;
    m_httpStatus = end.status;
    m_madeByProxy = end.madeByProxy;
    m_proxyError = end.proxyError;
    if (code == CURLE_OK && !m_headersReported) {
        // An empty body still tells its status.
        m_headersReported = true;
        callHook([&] {
            HeadersReceived(end.status, end.length, end.rangeStart);
            return true;
        });
    }
    if (!m_followRedirects)
        m_redirectUrl = end.redirectUrl;
    if (m_cancelled && code != CURLE_OK)
        code = CURLE_ABORTED_BY_CALLBACK;
    m_result = code;
    if (code != CURLE_OK) {
        m_errorText = end.error;
        if (m_errorText.isEmpty())
            m_errorText = QString::fromUtf8(curl_easy_strerror(CURLcode(code)));
    }
    // Finished only once the disk holds every byte taken.
    if (!run->writer) {
        runDrained(run);
        return;
    }
    run->writer->notifyWhenBelow(0, [weak = run->weak_from_this()] {
        if (const auto self = weak.lock())
            self->toLoop([self](CurlTransfer *t) { t->runDrained(self); });
    });
}

void CurlTransfer::runDrained(const std::shared_ptr<Run> &run)
{
    if (run->writer) {
        m_fileError = run->writer->error();
        m_bodyDigest = run->writer->takeDigest();
    }
    release();
    const std::exception_ptr error = std::exchange(m_hookError, nullptr);
    emit Finished(m_result);
    if (error)
        std::rethrow_exception(error); // to the loop's unhandled-error path
}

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
    readHeaderLine(data, size * n, self->m_rangeStart, self->m_rangeEnd, self->m_rangeTotal, self->m_etag,
                   self->m_lastModified, self->m_date, self->m_chunked, self->m_inHeaderBlock);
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
    m_madeByProxy = ProxyAnswer::madeByProxy(m_easy);
    m_proxyError = ProxyAnswer::proxyError(m_easy);
    if (!m_followRedirects) {
        char *location = nullptr;
        curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &location);
        m_redirectUrl = location ? QString::fromUtf8(location) : QString();
    }
    char *effective = nullptr;
    curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective);
    m_effectiveUrl = effective ? QString::fromUtf8(effective) : QString();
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

// Its meta-object in this object rather than the shared one, so the downloads link alone.
#include "moc_CurlTransfer.cpp"
