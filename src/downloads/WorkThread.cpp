#include "downloads/WorkThread.h"

#include "core/App.h"
#include "downloads/DownloadCURL.h"
#include "platform/ProxyAnswer.h"
#include "platform/ProxyDecision.h"
#include "platform/ProxyLogin.h"
#include "platform/Notifier.h"
#include "platform/SpecialFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QUrl>

#include "account/winAccount.h"
#include "core/HistoryRecord.h"
#include "downloads/HistoryList.h"

#include <algorithm>
#include <utility>
#include <sys/stat.h>

namespace {

// Room left for "-NNNN" within the file system's 255-byte name limit.
constexpr int kMaxNameBytes = 240;

bool isWebAddress(const QString &address)
{
    const QString scheme = QUrl(address).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Transfers under way per server, and the runs waiting for one of them to end, first come first.
QHash<QString, int> transfersPerHost;
QList<QPointer<WorkThread>> waitingRuns;
bool startQueued = false;

QString hostOf(const QString &address)
{
    const QUrl url(address);
    const int port = url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    return url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

const QString &waitingText()
{
    static const QString text = QStringLiteral("Waiting for other downloads to finish...");
    return text;
}

// While the file's bytes are read against what the job wrote (seconds for a big file on disk).
const QString &checkingText()
{
    static const QString text = QStringLiteral("Checking the file...");
    return text;
}

} // namespace

WorkThread::WorkThread(QObject *parent) : QObject(parent) {}

WorkThread::~WorkThread()
{
    leaveQueue();
    if (d && running)
        d->CurlTransfer::cancel();
    releaseSlot();
    discardPartFile();
    closeFile();
}

bool WorkThread::isActive() const
{
    return d ? !d->cancel : !cancelledBeforeRun;
}

void WorkThread::Cancel()
{
    if (!isActive())
        return;
    if (d)
        d->cancel = true;
    else
        cancelledBeforeRun = true;
    if (waiting || checking || copying || awaitingLogin) {
        // No transfer to see the flag: the run ends here (a copy begun goes).
        awaitingLogin = false;
        leaveQueue();
        own.cancelCheck();
        if (std::exchange(copying, false))
            discardPartFile();
        checking = false;
        running = false;
        endStopped();
        return;
    }
    emit changed();
}

void WorkThread::Restart()
{
    Resume = true;
    if (running) {
        if (d)
            d->cancel = false;
        emit changed();
        return;
    }
    Run();
}

void WorkThread::Abort()
{
    if (waiting || checking || committing || copying || awaitingLogin) {
        awaitingLogin = false;
        leaveQueue();
        own.cancelCheck();
        checking = committing = copying = false;
        running = false;
        DownloadStatus = QStringLiteral("Download was stopped.");
    }
    if (d) {
        d->cancel = true;
        if (running) {
            running = false;
            disconnect(d, nullptr, this, nullptr);
            d->CurlTransfer::cancel();
            DownloadStatus = QStringLiteral("Download was stopped.");
        }
    }
    releaseSlot();
    discardPartFile();
    own.dropIfEmpty(filename);
    closeFile();
}

void WorkThread::dropWhenIdle()
{
    dropped = true;
    if (!running)
        deleteLater();
}

QString WorkThread::downloadsPath() const
{
    return SpecialFolders::downloads();
}

QString WorkThread::nameFromAddress(const QString &address)
{
    const int slash = address.lastIndexOf(QLatin1Char('/'));
    QString name = slash < 0 ? address : address.mid(slash + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("download");
    if (name.toUtf8().size() > kMaxNameBytes) {
        const int dot = name.indexOf(QLatin1Char('.'));
        const QString rest = dot < 0 ? QString() : name.mid(dot);
        if (dot > 0 && rest.toUtf8().size() < kMaxNameBytes / 2)
            name = JobFile::cutToBytes(name.left(dot), kMaxNameBytes - int(rest.toUtf8().size())) + rest;
        else
            name = JobFile::cutToBytes(name, kMaxNameBytes);
    }
    // A file of the part files' form would look like one of ours.
    if (JobFile::isPartFileName(name)) {
        while (name.startsWith(QLatin1Char('.')))
            name.remove(0, 1);
    }
    return name;
}

void WorkThread::Run()
{
    if (running)
        return; // one writer per file
    restartedFromZero = false;
    cancelledBeforeRun = false;
    loginRetried = false;

    if (d)
        d->deleteLater();
    d = new DownloadCURL(this);
    d->parentThread = this;
    closeFile(); // (a part file a pause kept stays for this run)

    if (!isWebAddress(u)) {
        endFailed(QStringLiteral("only http and https addresses can be downloaded"));
        return;
    }
    running = true;
    slotHost = hostOf(u);
    if (!takeSlot()) {
        // A server that gets a thousand connections at once drops most of them.
        waiting = true;
        waitingRuns.append(this);
        DownloadStatus = waitingText();
        emit changed();
        return;
    }
    begin();
}

void WorkThread::begin()
{
    // A job whose file exists stays in the file's folder, wherever the Downloads folder is now.
    if (!own.isKnown())
        own.folder = downloadsPath();
    JobFile::removeStalePartFiles(own.folder);
    if (Resume && own.isKnown()) {
        QString why;
        const JobFile::Found found = own.reopen(filename, &why);
        if (found == JobFile::Found::Error) {
            running = false;
            endFailed(why);
            return;
        }
        if (found == JobFile::Found::Check) {
            // Only its status changed (a chmod, a tag, a link, a backup): its bytes decide, read
            // off the loop.
            checking = true;
            DownloadStatus = checkingText();
            emit changed();
            own.checkOwn(this, [this](bool) {
                checking = false;
                beginTransfer();
            });
            return;
        }
    }
    beginTransfer();
}

void WorkThread::beginTransfer()
{
    // A job that starts over has no use for a refetch of its old file.
    if (!own.file)
        discardPartFile();
    if (own.file)
        DiskFileName = filename;
    if (own.file && own.part) {
        // A refetch a pause stopped goes on in its part file, under the same version rules; the
        // file stays as it is until the part is whole.
        restartedFromZero = true;
        // (A part of a version known by no strong validator cannot be tied to it: fetched anew.)
        const qint64 at = own.partJoinsParts() ? own.partResumeAt() : -1;
        if (at < 0)
            discardPartFile();
        startTransfer(std::max<qint64>(at, 0));
        return;
    }
    if (own.file && own.file->size() > 0 && !own.joinsParts()) {
        // Nothing would tie the rest to the bytes held: the whole file comes into a part file,
        // and the bytes held stay until it is whole.
        restartedFromZero = true;
        startTransfer(0);
        return;
    }
    if (own.resumesInPlace() && own.hasOtherNames()) {
        // Another name holds the file too (a backup's hard link, a snapshot): the rest goes on in a
        // copy, which takes the file's name once whole, so that the other name keeps what it held.
        QString why;
        if (!own.createPart(filename, &why)) {
            running = false;
            endFailed(why);
            return;
        }
        copying = true;
        own.copyToPart(this, [this](bool copied) {
            copying = false;
            restartedFromZero = true;
            if (!copied)
                discardPartFile(); // the file moved meanwhile: the whole file comes again
            startTransfer(copied ? own.partResumeAt() : 0);
        });
        return;
    }
    // Otherwise (first run, or the job's file is gone) the file is made when the first 2xx reply
    // starts: an error reply leaves nothing behind.
    startTransfer(own.file ? own.file->size() : 0);
}

bool WorkThread::takeSlot()
{
    if (holdsSlot)
        return true;
    int &count = transfersPerHost[slotHost];
    if (count >= MaxPerHost)
        return false;
    ++count;
    holdsSlot = true;
    return true;
}

void WorkThread::releaseSlot()
{
    if (!holdsSlot)
        return;
    holdsSlot = false;
    auto it = transfersPerHost.find(slotHost);
    if (it != transfersPerHost.end() && --it.value() <= 0)
        transfersPerHost.erase(it);
    if (waitingRuns.isEmpty() || startQueued || !QCoreApplication::instance())
        return;
    // From the loop, not from inside the run that is ending (nor during the program's exit).
    startQueued = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { startWaiting(); }, Qt::QueuedConnection);
}

void WorkThread::leaveQueue()
{
    if (!waiting)
        return;
    waiting = false;
    waitingRuns.removeAll(this);
}

void WorkThread::startWaiting()
{
    startQueued = false;
    for (int i = 0; i < waitingRuns.size();) {
        const QPointer<WorkThread> job = waitingRuns.at(i);
        if (!job) {
            waitingRuns.removeAt(i);
            continue;
        }
        if (!job->takeSlot()) {
            ++i;
            continue;
        }
        waitingRuns.removeAt(i);
        job->waiting = false;
        job->begin();
    }
}

QFile *WorkThread::fileForBody(QString *error)
{
    if (restartedFromZero && own.file)
        return own.part ? own.part : own.createPart(filename, error);
    if (own.file)
        return own.file;
    const QString chosen = own.create(filename, nameFromAddress(u), error);
    if (chosen.isEmpty())
        return nullptr;
    filename = chosen;
    DiskFileName = filename;
    emit changed();
    return own.file;
}

QFile *WorkThread::partForWholeBody(QString *error)
{
    if (!own.file) {
        *error = QStringLiteral("the file is not open");
        return nullptr;
    }
    discardPartFile();
    restartedFromZero = true;
    return own.createPart(filename, error);
}

void WorkThread::discardPartFile()
{
    if (d && own.part && d->b == own.part)
        d->b = nullptr;
    own.discardPart();
}

void WorkThread::startTransfer(qint64 from, qint64 to)
{
    lastFrom = from;
    lastTo = to;
    d->parentThread = this;
    d->setUrl(u);
    // A refetch from byte 0 gets its own file when its body starts (fileForBody).
    // (or goes on in the one a pause kept).
    d->b = restartedFromZero ? own.part : own.file;
    if (from > 0) {
        d->offset = from;
        d->setResumeFrom(from);
        d->versionLength = restartedFromZero ? own.partWholeLength : own.wholeLength;
        d->versionValidator = restartedFromZero ? own.partValidator : own.validator;
        d->versionIfRange = restartedFromZero ? own.partIfRange : own.ifRange;
        d->setIfRange(d->versionIfRange);
        d->setResumeTo(to);
        d->confirming = to >= 0;
    }
    if (d->b)
        d->b->seek(from);
    connect(d, &DownloadCURL::Ended, this, &WorkThread::transferFinished);
    running = true;
    emit changed();
    d->start();
}

void WorkThread::transferFinished(int result)
{
    auto *t = qobject_cast<DownloadCURL *>(sender());
    if (!t || t != d || !running)
        return;

    // libcurl refuses a whole-file reply to a resume before any byte arrives (its range error).
    constexpr int kRangeError = 33;
    if (t->offset > 0 && result == kRangeError)
        t->needsRestart = true;
    own.noteWritten(t);
    // What another version's reply put into the file (a part that ran past its end) goes again.
    if (t->needsRestart)
        own.takeBack(t);

    if (t->needsRestart && !t->cancel && t->offset > 0) {
        // The server did not continue the file where it ends: fetch it whole. The file stays as
        // it is until the new body is complete (JobFile::commitPart); a part file of another
        // version goes.
        restartedFromZero = true;
        runAgain(t, [this] {
            discardPartFile();
            startTransfer(0);
        });
        return;
    }
    if (t->needsConfirm && !t->cancel) {
        // A 416 that names no length: the file's last byte, asked for under the version's
        // validator, tells whether the finished file is the server's version, without fetching it.
        const qint64 last = t->offset - 1;
        runAgain(t, [this, last] { startTransfer(last, last); });
        return;
    }
    // The proxy wants a login it was not given: asked of the user (once a session), then the same
    // range once more. The run holds its place meanwhile; a pause ends it.
    const QPointer<DownloadCURL> ended(t);
    if (!t->cancel && !loginRetried
        && ProxyLogin::afterTransfer(*t, result, t->replyStatus ? t->replyStatus : t->httpStatus(), this,
                                     [this, ended, result, from = lastFrom, to = lastTo](bool tryAgain) {
            if (!awaitingLogin || !ended || ended != d)
                return;
            awaitingLogin = false;
            if (tryAgain && !ended->cancel)
                runAgain(ended, [this, from, to] { startTransfer(from, to); });
            else
                endRun(ended, result);
        })) {
        loginRetried = true;
        awaitingLogin = true;
        return;
    }
    endRun(t, result);
}

void WorkThread::endRun(DownloadCURL *t, int result)
{
    running = false;

    // A redirect that was followed is no answer: what ended the transfer after it tells why.
    const bool followedRedirect = t->replyStatus == 0 && t->httpStatus() >= 300 && t->httpStatus() < 400;
    const int status = t->replyStatus ? t->replyStatus : followedRedirect ? 0 : t->httpStatus();
    const bool ok2xx = status >= 200 && status < 300;
    // The whole length of the version the file held before this reply.
    const qint64 knownLength = own.wholeLength;
    const bool partWhole = own.part && own.partKnownWhole(t);
    own.learnVersion(t);
    if (!t->writeError.isEmpty()) {
        endFailed(t->writeError);
    } else if ((result == 0 && ok2xx && !t->needsRestart) || (t->alreadyComplete && !t->cancel)) {
        // (A 416 that names our length as the whole file's: nothing is missing.)
        if (own.part && !partWhole) {
            endUnconfirmed();
            return;
        }
        if (own.part && own.needsBytesCheck()) {
            // Only the status of the file it replaces changed meanwhile: that file's bytes decide,
            // read off the loop; the rename follows at once.
            running = committing = true;
            DownloadStatus = checkingText();
            emit changed();
            const QPointer<DownloadCURL> ended(t);
            own.checkOwn(this, [this, ended](bool) {
                committing = running = false;
                if (ended && ended == d)
                    endComplete(ended, -1);
            });
            return;
        }
        endComplete(t, knownLength);
    } else if (t->cancel || (t->stopping && result == CurlTransfer::AbortedByCallback)) {
        // The start icon may have come while the stop was on its way out: the run the user
        // paused ends paused, and the resume goes on.
        const bool resumeAsked = !t->cancel;
        endStopped();
        if (resumeAsked)
            Run(); // (a removed job was cancelled for good)
    } else if (t->needsRestart) {
        endFailed(QStringLiteral("the server does not resume the file"));
    } else if (const QString socks = ProxyAnswer::socksRefusal(t->proxyUsed(), result, t->proxyError(),
                                                              QUrl(t->url()).host());
               !socks.isEmpty()) {
        endFailed(socks);
    } else if (const QString refusal = ProxyDecision::proxyRefusal(
                   ProxyDecision::proxyFor(ProxyDecision::systemProxy(), t->url()), result, status, t->errorText(),
                   QUrl(t->url()).scheme() == QLatin1String("http") && t->replyMadeByProxy());
               !refusal.isEmpty()) {
        // Through a proxy, a plain request's 403 is the proxy's where the proxy made the reply.
        endFailed(refusal);
    } else if (status != 0 && !ok2xx) {
        endFailed(QStringLiteral("the server answered with HTTP status %1").arg(status));
    } else {
        const QString why = t->errorText().isEmpty() ? QStringLiteral("transfer error %1").arg(result)
                                                     : t->errorText();
        endFailed(why);
    }
}

void WorkThread::runAgain(DownloadCURL *t, std::function<void()> start)
{
    // Started from the loop, not from inside the ending transfer.
    QMetaObject::invokeMethod(this, [this, t, start = std::move(start)] {
        if (d != t || !running)
            return;
        const bool stop = t->cancel;
        t->deleteLater();
        d = new DownloadCURL(this);
        d->cancel = stop;
        if (stop) {
            running = false;
            endStopped();
            return;
        }
        start();
    }, Qt::QueuedConnection);
}

void WorkThread::endComplete(DownloadCURL *t, qint64 knownLength)
{
    struct stat st;
    QString why;
    const bool committed = own.part != nullptr;
    if (committed) {
        if (!own.commitPart(&filename, nameFromAddress(u), t, &why)) {
            endFailed(why);
            return;
        }
        DiskFileName = filename;
        t->b = own.file;
    }
    // A part is the whole file only where a total says so: its own, or for the rest of a
    // resumed file, the length of the file's version (never for a body from byte 0 alone). A
    // committed part file was known whole.
    const qint64 total = t->contentRangeTotal() >= 0 ? t->contentRangeTotal() : t->offset > 0 ? knownLength : -1;
    if (!own.file || ::fstat(own.file->handle(), &st) != 0 || st.st_nlink == 0)
        endFailed(QStringLiteral("the file was deleted"));
    else if (!committed && t->replyStatus == 206 && qint64(st.st_size) != total)
        endFailed(QStringLiteral("the server sent only part of the file")); // kept: the rest can follow
    else
        endDone();
}

void WorkThread::endFailed(const QString &why)
{
    QString text = why; // as it comes: the transfer library's messages begin with names ("URL", "SSL")
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    DownloadStatus = QStringLiteral("Download failed: ") + text;
    if (d)
        d->cancel = true;
    discardPartFile();
    own.dropIfEmpty(filename);
    closeFile();
    endOfRun();
}

void WorkThread::endUnconfirmed()
{
    // The finished file stays as it was; the new body goes.
    DownloadStatus = QStringLiteral("Download could not be confirmed complete.");
    if (d)
        d->cancel = true;
    discardPartFile();
    closeFile();
    endOfRun();
}

void WorkThread::endStopped()
{
    // A refetch's part file stays, locked and marked, for the start icon to go on with.
    DownloadStatus = QStringLiteral("Download was stopped.");
    own.dropIfEmpty(filename);
    closeFile();
    endOfRun();
}

void WorkThread::endDone()
{
    DownloadStatus = QStringLiteral("Download done.");
    postCompletionNotice();
    d->cancel = true;
    closeFile();
    if (productID != QLatin1String("-1"))
        historyUpdate();
    closeAccountWindowRule();
    endOfRun();
}

void WorkThread::endOfRun()
{
    releaseSlot();
    emit changed();
    emit runEnded();
    if (dropped)
        deleteLater();
}

void WorkThread::closeFile()
{
    if (d)
        d->b = nullptr;
    own.close();
}

void WorkThread::postCompletionNotice()
{
    Notifier::shared()->notifyWithTitle(
        QStringLiteral("Download Complete"),
        QStringLiteral("File '") + DiskFileName + QStringLiteral("' has been completly downloaded. "),
        QStringLiteral("Quillora Notification"), QByteArray(), 0, false,
        QStringLiteral("DownloadComplete:") + DiskFileName);
}

void WorkThread::historyUpdate()
{
    // Only an account window that is already open; the list's length is read again each time.
    const QString key = QStringLiteral("progress") + fileID;
    for (int i = 0;; ++i) {
        winAccount *w = winAccount::existing();
        if (!w || !w->lbHistory || i >= w->lbHistory->historyList.size())
            break;
        const auto &record = w->lbHistory->historyList.at(i);
        if (record && record->hasKey(QStringLiteral("product_id"))
            && record->value(QStringLiteral("product_id")).compare(productID, Qt::CaseInsensitive) == 0)
            record->setValue(key, QStringLiteral("n"));
    }
}

void WorkThread::closeAccountWindowRule()
{
    const App *app = App::instance();
    if (app && app->WinShown)
        return;
    if (winAccount *w = winAccount::existing())
        w->close();
}

// Its meta-object in this object rather than the shared one, so the downloads link alone.
#include "moc_WorkThread.cpp"
