#include "downloads/DownloadCURL.h"

#include "downloads/WorkThread.h"

#include <QElapsedTimer>
#include <QFile>

#include <cmath>
#include <sys/stat.h>

namespace {

double clockMicros()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return double(clock.nsecsElapsed()) / 1000.0;
}

QString wholeNumber(double value)
{
    return QString::number(std::llround(value));
}

} // namespace

DownloadCURL::DownloadCURL(QObject *parent) : CurlTransfer(parent)
{
    setBodyToFile(true);
    connect(this, &CurlTransfer::Finished, this, &DownloadCURL::transferEnded);
}

void DownloadCURL::transferEnded(int result)
{
    if (writeError.isEmpty() && !fileError().isEmpty())
        writeError = QStringLiteral("the file could not be written (%1)").arg(fileError());
    if (bodyOverran() && writeError.isEmpty()) {
        // A part that ran past its own end is another version's: a resume fetches the file again.
        if (offset > 0)
            needsRestart = true;
        else
            writeError = QStringLiteral("the server sent more than the part of the file it named");
    }
    emit Ended(result);
}

bool DownloadCURL::progressReport(qint64 dlTotal, qint64 dlNow, double nowMicros)
{
    QString text;
    if (dlTotal == 0) {
        text = QStringLiteral("Downloading...");
    } else {
        const double done = double(dlNow + offset);
        const double total = double(dlTotal + offset);
        times.append(nowMicros);
        positions.append(done);
        const QString mbDone = wholeNumber(done / 1024 / 1024);
        const QString mbTotal = wholeNumber(total / 1024 / 1024);
        if (positions.size() <= 3) {
            text = mbDone + QStringLiteral("MB of ") + mbTotal + QStringLiteral(" MB");
        } else {
            const double seconds = (times.last() - times.first()) / 1000000.0;
            // Samples taken within one clock tick would divide by zero.
            const double speed = seconds > 0 ? ((positions.last() - positions.first()) / 1024) / seconds : 0.0;
            text = mbDone + QStringLiteral("MB of ") + mbTotal + QStringLiteral(" MB (")
                + QString::number(speed, 'f', 1) + QStringLiteral(" KB/s) - ")
                + (parentThread ? parentThread->DiskFileName : QString());
        }
    }
    if (parentThread)
        parentThread->DownloadStatus = text;
    return cancel;
}

bool DownloadCURL::Progress(qint64 dlTotal, qint64 dlNow, qint64, qint64)
{
    if (b && !fileStillThere()) {
        if (writeError.isEmpty())
            writeError = QStringLiteral("the file was deleted");
        return true;
    }
    if (!progressReport(dlTotal, dlNow, clockMicros()))
        return false;
    stopping = true;
    return true;
}

void DownloadCURL::HeadersReceived(int status, qint64 contentLength, qint64 contentRangeStart)
{
    replyStatus = status;
    replyLength = contentLength;
    replyRangeStart = contentRangeStart;
    if (offset > 0) {
        const QByteArray validator = replyValidator();
        // Another validator means another version, whatever the length; so does another date
        // where the date was what tied the part to the version.
        const bool sentDate = !versionIfRange.isEmpty() && !versionIfRange.startsWith('"');
        const bool otherValidator = (!versionValidator.isEmpty() && !validator.isEmpty() && validator != versionValidator)
                                    || (sentDate && !replyLastModified().isEmpty() && replyLastModified() != versionIfRange);
        // The strong validator sent as If-Range (a strong ETag, else a strong Last-Modified date)
        // ties the reply to the file's version: a server finding it another would have answered
        // with the whole file. A weak ETag or a weak date ties nothing, and is never sent.
        // A part must carry the ETag its whole file would, and a part answering a date that date
        // (one naming none may come from a server that never weighed the If-Range, such as
        // another host after a redirect): otherwise it is another version's.
        const bool versionHasETag = versionValidator.startsWith('"') || versionValidator.startsWith("W/");
        const bool dateNamed = !sentDate || replyLastModified() == versionIfRange;
        const bool strongMatch = !versionIfRange.isEmpty() && !otherValidator && dateNamed
                                 && (validator == versionValidator || (validator.isEmpty() && !versionHasETag));
        const qint64 total = contentRangeTotal();
        if (status == 416) {
            // Nothing is missing only where the total it names is the whole length the file's
            // version is known by: a server may name the bytes on disk, whatever its validator.
            if (total == offset && versionLength == offset && !otherValidator) {
                alreadyComplete = true;
                return;
            }
            // (Apache and lighttpd name no length in a 416.)
            if (total < 0 && versionLength == offset && !versionIfRange.isEmpty() && !otherValidator) {
                needsConfirm = true;
                return;
            }
            needsRestart = true;
        } else {
            // A resume appends only to the part that starts where the file ends, of the file's own
            // version: the same validator (a part that names none answers the If-Range sent with a
            // strong one), the same whole length, and a range within it.
            // A version known only by a weak ETag, or by no validator at all, has nothing that
            // ties a part to it: a length alone proves nothing.
            bool sameVersion = strongMatch;
            const qint64 end = contentRangeEnd();
            if (versionLength >= 0 && ((total >= 0 && total != versionLength) || end >= versionLength))
                sameVersion = false;
            if (status == 206 && confirming && contentRangeStart == offset && sameVersion && total == versionLength) {
                // The version's own last byte: the file is that version whole. Nothing is written.
                alreadyComplete = true;
                return;
            }
            if (status == 200 && !versionIfRange.isEmpty() && parentThread) {
                // The server weighed the If-Range and sent the whole current version instead of
                // the rest: it goes into a part file at once rather than being asked for again.
                offset = 0;
                b = parentThread->partForWholeBody(&writeError);
            } else if ((status != 206 || contentRangeStart != offset || !sameVersion) && status >= 200 && status < 300) {
                needsRestart = true;
            }
        }
    } else if (status == 206 && contentRangeStart != 0) {
        writeError = QStringLiteral("the server sent a part of the file that was not asked for");
    }
    // The file of a new download is made only for a reply whose body is kept.
    if (!b && status >= 200 && status < 300 && !needsRestart && writeError.isEmpty() && parentThread)
        b = parentThread->fileForBody(&writeError);
}

QByteArray DownloadCURL::replyValidator() const
{
    return printable(replyETag().isEmpty() ? replyLastModified() : replyETag());
}

QByteArray DownloadCURL::replyIfRange() const
{
    // An entity tag names the version, weak or strong: only a strong one is sent, never the date
    // beside a weak one.
    if (!replyETag().isEmpty())
        return replyETag().startsWith('"') ? printable(replyETag()) : QByteArray();
    return replyDateIsStrong() ? printable(replyLastModified()) : QByteArray();
}

bool DownloadCURL::replyDateIsStrong() const
{
    // A file may change twice within the second its date names: only a date at least a minute
    // before the reply was made tells one version (RFC 9110, 8.8.2.2).
    const std::optional<qint64> modified = httpDate(replyLastModified());
    const std::optional<qint64> made = httpDate(replyDate());
    return modified && made && *modified <= *made - 60;
}

QByteArray DownloadCURL::printable(const QByteArray &v)
{
    // It goes back to the server in a header line: only printable characters.
    for (const char c : v) {
        if (uchar(c) < 0x20 || uchar(c) > 0x7e)
            return {};
    }
    return v.size() <= 1024 ? v : QByteArray();
}

CurlTransfer::BodyFile DownloadCURL::BodyStarts()
{
    if (needsRestart || needsConfirm || alreadyComplete || !writeError.isEmpty())
        return {};
    // Only a successful reply's body belongs in the file.
    if (replyStatus < 200 || replyStatus >= 300)
        return {};
    if (!b) {
        writeError = QStringLiteral("the file is not open");
        return {};
    }
    bodyStart = b->pos();
    return {b->handle(), bodyStart, parentThread ? parentThread->bodyStarts(b, bodyStart) : ByteDigest::none()};
}

bool DownloadCURL::fileStillThere()
{
    if (!b || !b->isOpen())
        return false;
    struct stat st;
    if (::fstat(b->handle(), &st) != 0)
        return false;
    return st.st_nlink > 0;
}

// Its meta-object in this object rather than the shared one, so the downloads link alone.
#include "moc_DownloadCURL.cpp"
