#pragma once
// The transfer of one run of a download job: its body goes into the job's file off the event loop
// (CurlTransfer::setBodyToFile), and it keeps the job's status text current.
#include "platform/CurlTransfer.h"

#include <QList>
#include <QString>

class QFile;
class WorkThread;

class DownloadCURL : public CurlTransfer
{
    Q_OBJECT
public:
    explicit DownloadCURL(QObject *parent = nullptr);

    QFile *b = nullptr;            // the job's open file, positioned where this transfer writes; none
                                   // until a 2xx reply starts on a run that makes a new file or
                                   // fetches the whole file again
    bool cancel = false;           // true stops the transfer; after a run: the job is not active
    QString curlStatus;
    qint64 offset = 0;             // bytes in the file when this transfer began
    // The version of the file that a resume continues: its whole length (-1 unknown) and its
    // validator (empty unknown). A part of another version is never appended.
    qint64 versionLength = -1;
    QByteArray versionValidator;
    // What ties a part to that version, sent as If-Range: its strong ETag, else its strong
    // Last-Modified date; empty none, and then no part is joined to the file.
    QByteArray versionIfRange;
    WorkThread *parentThread = nullptr;
    QList<double> positions;       // bytes done (offset included) at each sample
    QList<double> times;           // microsecond clock at each sample

    // One progress report at the given clock reading (microseconds); sets the job's status text
    // and answers whether the transfer should stop.
    bool progressReport(qint64 dlTotal, qint64 dlNow, double nowMicros);

    // Why the body was refused, empty when it was not.
    QString writeError;
    // The reply was a whole file or a range other than the one asked for: fetch again from byte 0.
    bool needsRestart = false;
    // The server answered 416 for the range past a file of the version's known length, and names
    // that length: nothing is missing.
    bool alreadyComplete = false;
    // The server answered 416 for the range past a file of the version's known length without
    // naming any length: the file's last byte, asked for under the version's validator, can tell.
    bool needsConfirm = false;
    // This run asks only for the file's last byte, to confirm that the file is the version whole.
    bool confirming = false;
    // The cancel flag stopped the transfer: it is on its way out, even should the flag be
    // cleared meanwhile.
    bool stopping = false;
    // Status and range start of the last reply header seen.
    int replyStatus = 0;
    qint64 replyRangeStart = -1;
    qint64 replyLength = -1;
    // Where the body went into b; -1 nowhere. With bodyBytesTaken(), where the job's bytes end.
    qint64 bodyStart = -1;
    // What names the version of the reply's file: its ETag, else its Last-Modified; empty none.
    QByteArray replyValidator() const;
    // What would tie a part to the reply's version: its strong ETag, else (where it names no
    // entity tag) its Last-Modified where that is strong; empty none.
    QByteArray replyIfRange() const;
    // The reply's Last-Modified and Date are HTTP-dates, the first at least 60 s before the second.
    bool replyDateIsStrong() const;

signals:
    // The transfer ended and every byte taken is on disk (or failed to get there: writeError).
    void Ended(int result);

protected:
    BodyFile BodyStarts() override;
    bool Progress(qint64 dlTotal, qint64 dlNow, qint64 ulTotal, qint64 ulNow) override;
    void HeadersReceived(int status, qint64 contentLength, qint64 contentRangeStart) override;

private:
    // v, where it may go back to the server in a header line; empty otherwise.
    static QByteArray printable(const QByteArray &v);
    bool fileStillThere();
    void transferEnded(int result);
};
