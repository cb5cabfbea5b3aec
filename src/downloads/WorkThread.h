#pragma once
// One download job: fetches one file into the Downloads folder. A run starts a transfer on the
// event loop and ends when the transfer does; nothing here blocks.
#include <QObject>
#include <QString>

#include <functional>

#include "downloads/JobFile.h"

class DownloadCURL;
class QFile;

class WorkThread : public QObject
{
    Q_OBJECT
public:
    explicit WorkThread(QObject *parent = nullptr);
    ~WorkThread() override;

    DownloadCURL *d = nullptr;  // the current or last run's transfer; its cancel flag says whether the job is active
    QString DiskFileName;       // the file's name in the Downloads folder
    QString DownloadStatus;     // second line of the job's row
    QString fileID;             // the file's number within its product
    QString filename;           // the name chosen by the first run; later runs reuse it
    QString productFile;
    QString productID;          // "-1": a demo download, which touches no download history
    QString productName;
    bool Resume = false;        // the run continues the existing file from its end
    int status = 0;
    QString title;              // first line of the job's row
    QString u;                  // the file's address

    // Starts one run and returns at once. Does nothing while a transfer of this job is under way.
    void Run();

    // Active while its transfer's cancel flag is not set; a job waiting for its first run counts as
    // active until it is cancelled.
    bool isActive() const;
    bool isCancelled() const { return !isActive(); }
    // A run of this job is under way: its transfer, or its wait for a free connection (it may
    // already have been asked to stop).
    bool isRunning() const { return running; }
    // The run waits until fewer than MaxPerHost transfers to its server are under way.
    bool isWaiting() const { return waiting; }
    static inline int MaxPerHost = 6;
    // Sets the cancel flag: a running transfer stops at its next progress report.
    void Cancel();
    // The start icon: clears the cancel flag and runs the job again from the end of its file.
    // A job whose transfer has not yet ended just goes on with it; one whose transfer already took
    // the pause ends that run stopped and then runs again.
    void Restart();
    // Ends a running transfer at once and closes the file (program exit).
    void Abort();

    // The transfer's first 2xx reply starts and the run has no file yet: makes it under the job's
    // name, or the first free one. A refetch from byte 0 gets a part file beside the job's file,
    // which replaces it only once the new body is known to be complete. Answers the file, or
    // nullptr and why.
    QFile *fileForBody(QString *error);
    // A resume was answered with the whole current version: a fresh part file for it beside the
    // job's file (any part a pause kept goes). Answers it, or nullptr and why.
    QFile *partForWholeBody(QString *error);

    // A body starts going into f (the job's file or its part file) at byte at: the digest of what
    // the job wrote there before, to go on with.
    ByteDigest bodyStarts(const QFile *f, qint64 at) { return own.bodyStarts(f, at); }

    // The folder of the job's file, fixed when the file is made; empty before.
    QString folder() const { return own.folder; }

    // Removed from the job list: the job deletes itself once no transfer of it runs.
    void dropWhenIdle();

    // The file name taken from an address: its last "/"-separated part, never decoded;
    // "", "." and ".." become "download"; a name of the part files' form loses its leading dots;
    // an overlong name is shortened.
    static QString nameFromAddress(const QString &address);

signals:
    void changed();
    // A run ended (done, stopped or failed).
    void runEnded();

private slots:
    void transferFinished(int result);

private:
    void begin();
    void beginTransfer();
    // Asks for the file from byte from on (up to byte to, where one is given).
    void startTransfer(qint64 from, qint64 to = -1);
    // The transfer t ended asking for another run of the job: start runs it, from the loop, unless
    // the job was paused meanwhile.
    void runAgain(DownloadCURL *t, std::function<void()> start);
    // The run's transfer t has ended for good with result: the job's end follows from it.
    void endRun(DownloadCURL *t, int result);
    void endComplete(DownloadCURL *t, qint64 knownLength);
    bool takeSlot();
    void releaseSlot();
    void leaveQueue();
    static void startWaiting();
    void discardPartFile();
    void endUnconfirmed();
    void endFailed(const QString &why);
    void endStopped();
    void endDone();
    void closeFile();
    void postCompletionNotice();
    void historyUpdate();
    void closeAccountWindowRule();
    void endOfRun();
    QString downloadsPath() const;

    JobFile own; // the job's file, its version and a refetch's part file
    bool running = false;
    bool waiting = false;
    bool holdsSlot = false;
    QString slotHost;
    bool restartedFromZero = false; // the body goes into the part file
    bool checking = false;          // the run waits for the bytes check of the job's file
    bool committing = false;        // the whole part waits for the bytes check of the file it replaces
    bool copying = false;           // the run waits for the copy of a file with other names
    bool awaitingLogin = false;     // the run waits for the user's answer to the proxy's login
    bool loginRetried = false;      // this run already went again with a login the user gave
    qint64 lastFrom = 0;            // the range the last transfer asked for
    qint64 lastTo = -1;
    bool dropped = false;
    bool cancelledBeforeRun = false;
};
