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
    return progressReport(dlTotal, dlNow, clockMicros());
}

void DownloadCURL::HeadersReceived(int status, qint64 contentLength, qint64 contentRangeStart)
{
    replyStatus = status;
    replyLength = contentLength;
    replyRangeStart = contentRangeStart;
    if (offset > 0) {
        // Another validator means another version, whatever the length.
        const bool otherVersion = !versionValidator.isEmpty() && !replyValidator().isEmpty()
                                  && replyValidator() != versionValidator;
        if (status == 416 && contentRangeTotal() == offset && !otherVersion) {
            alreadyComplete = true;
            return;
        }
        // A resume appends only to the part that starts where the file ends, of the file's own
        // version: the same whole length, the same validator. (A part that names none answers the
        // If-Range sent with a strong one: the server found it the same.)
        const bool sameValidator = versionValidator.isEmpty() || replyValidator() == versionValidator
                                   || (replyValidator().isEmpty() && !versionValidator.startsWith("W/"));
        const bool sameVersion = (versionLength < 0 || contentRangeTotal() < 0 || contentRangeTotal() == versionLength)
                                 && sameValidator;
        if (status != 206 || contentRangeStart != offset || !sameVersion) {
            if ((status >= 200 && status < 300) || status == 416)
                needsRestart = true;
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
    const QByteArray v = replyETag().isEmpty() ? replyLastModified() : replyETag();
    // It goes back to the server in a header line: only printable characters.
    for (const char c : v) {
        if (uchar(c) < 0x20 || uchar(c) > 0x7e)
            return {};
    }
    return v.size() <= 1024 ? v : QByteArray();
}

CurlTransfer::BodyFile DownloadCURL::BodyStarts()
{
    if (needsRestart || alreadyComplete || !writeError.isEmpty())
        return {};
    // Only a successful reply's body belongs in the file.
    if (replyStatus < 200 || replyStatus >= 300)
        return {};
    if (!b) {
        writeError = QStringLiteral("the file is not open");
        return {};
    }
    return {b->handle(), b->pos()};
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
