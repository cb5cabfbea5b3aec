#include "downloads/WorkThread.h"

#include "core/App.h"
#include "downloads/DownloadCURL.h"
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

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Room left for "-NNNN" within the file system's 255-byte name limit.
constexpr int kMaxNameBytes = 240;

QString cutToBytes(const QString &text, int maxBytes)
{
    QString out = text;
    while (!out.isEmpty() && out.toUtf8().size() > maxBytes) {
        out.chop(1);
        if (!out.isEmpty() && out.back().isHighSurrogate())
            out.chop(1);
    }
    return out;
}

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

bool sameItem(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QFile *adoptDescriptor(int fd)
{
    auto *f = new QFile;
    if (!f->open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        delete f;
        return nullptr;
    }
    return f;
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
    if (waiting) {
        // No transfer to see the flag: the run ends here.
        leaveQueue();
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
    if (waiting) {
        leaveQueue();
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
    dropFileIfEmpty();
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
            name = cutToBytes(name.left(dot), kMaxNameBytes - int(rest.toUtf8().size())) + rest;
        else
            name = cutToBytes(name, kMaxNameBytes);
    }
    return name;
}

QString WorkThread::numberedName(const QString &name, int n)
{
    // Leading dots belong to the name (".hidden" is a name, not an extension).
    int start = 0;
    while (start < name.size() && name.at(start) == QLatin1Char('.'))
        ++start;
    const int dot = name.indexOf(QLatin1Char('.'), start);
    const QString number = QLatin1Char('-') + QString::number(n);
    if (dot < 0)
        return name + number;
    return name.left(dot) + number + name.mid(dot);
}

QFile *WorkThread::createUniqueFile(const QString &folder, const QString &name, QString *chosen,
                                    QString *error)
{
    for (int n = 0; n < 100000; ++n) {
        const QString candidate = n == 0 ? name : numberedName(name, n);
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(candidate));
        // Exclusive creation: never opens, follows or replaces an existing item.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            return nullptr;
        }
        QFile *f = adoptDescriptor(fd);
        if (!f) {
            if (error)
                *error = QStringLiteral("the file could not be opened");
            return nullptr;
        }
        if (chosen)
            *chosen = candidate;
        return f;
    }
    if (error)
        *error = QStringLiteral("no free file name");
    return nullptr;
}

void WorkThread::Run()
{
    if (running)
        return; // one writer per file
    restartedFromZero = false;
    cancelledBeforeRun = false;

    if (d)
        d->deleteLater();
    d = new DownloadCURL(this);
    d->parentThread = this;
    discardPartFile();
    closeFile();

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
    const QString folder = downloadsPath();
    qint64 from = 0;
    if (Resume && !filename.isEmpty()) {
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(filename));
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            struct stat st;
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                running = false;
                endFailed(QStringLiteral("the file is no longer a plain file"));
                return;
            }
            file = adoptDescriptor(fd);
            if (file)
                from = file->size();
        } else if (errno != ENOENT) {
            running = false;
            endFailed(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
    }
    if (file)
        DiskFileName = filename;
    // Otherwise (first run, or the file went away since) the file is made when the first 2xx
    // reply starts: an error reply leaves nothing behind.
    startTransfer(file ? from : 0);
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
    if (restartedFromZero && file) {
        if (!partFile)
            partFile = createPartFile(error);
        return partFile;
    }
    if (file)
        return file;
    QString chosen, why;
    const QString folder = downloadsPath();
    if (!filename.isEmpty()) {
        // A job whose file went away (or never held a byte) keeps its name when it is still free.
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(filename));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 && (file = adoptDescriptor(fd)))
            chosen = filename;
    }
    if (!file)
        file = createUniqueFile(folder, nameFromAddress(u), &chosen, &why);
    if (!file) {
        if (error)
            *error = QStringLiteral("the file could not be created (%1)").arg(why);
        return nullptr;
    }
    filename = chosen;
    DiskFileName = filename;
    emit changed();
    return file;
}

QFile *WorkThread::createPartFile(QString *error)
{
    // Hidden, beside the file (so the rename stays on one file system), within the name limit.
    QByteArray path = QFile::encodeName(
        QDir(downloadsPath()).filePath(QLatin1Char('.') + cutToBytes(filename, 200) + QStringLiteral(".part-XXXXXX")));
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("the file could not be created (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    struct stat st;
    if (file && ::fstat(file->handle(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777); // the new file keeps the old one's permissions
    QFile *f = adoptDescriptor(fd);
    if (!f) {
        ::unlink(path.constData());
        if (error)
            *error = QStringLiteral("the file could not be opened");
        return nullptr;
    }
    partPath = QFile::decodeName(path);
    return f;
}

bool WorkThread::commitPartFile(QString *error)
{
    struct stat part, there;
    const QByteArray from = QFile::encodeName(partPath);
    if (::fstat(partFile->handle(), &part) != 0 || part.st_nlink == 0 || ::lstat(from.constData(), &there) != 0
        || !sameItem(part, there)) {
        *error = QStringLiteral("the file was deleted");
        return false;
    }
    const QByteArray to = QFile::encodeName(QDir(downloadsPath()).filePath(filename));
    if (::rename(from.constData(), to.constData()) != 0) {
        *error = QStringLiteral("the file could not be replaced (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    delete file;
    file = std::exchange(partFile, nullptr);
    partPath.clear();
    if (d)
        d->b = file;
    return true;
}

void WorkThread::discardPartFile()
{
    if (!partFile)
        return;
    struct stat part, there;
    const QByteArray path = QFile::encodeName(partPath);
    if (::fstat(partFile->handle(), &part) == 0 && ::lstat(path.constData(), &there) == 0 && sameItem(part, there))
        ::unlink(path.constData());
    if (d && d->b == partFile)
        d->b = nullptr;
    delete partFile;
    partFile = nullptr;
    partPath.clear();
}

void WorkThread::dropFileIfEmpty()
{
    // A run that ends without a byte leaves no empty file; the job keeps the name for its next run.
    if (!file || filename.isEmpty())
        return;
    struct stat mine, there;
    const QByteArray path = QFile::encodeName(QDir(downloadsPath()).filePath(filename));
    if (::fstat(file->handle(), &mine) == 0 && mine.st_size == 0 && mine.st_nlink > 0
        && ::lstat(path.constData(), &there) == 0 && sameItem(mine, there))
        ::unlink(path.constData());
}

void WorkThread::startTransfer(qint64 from)
{
    d->parentThread = this;
    d->setUrl(u);
    // A refetch from byte 0 gets its own file when its body starts (fileForBody).
    d->b = restartedFromZero ? nullptr : file;
    if (from > 0) {
        d->offset = from;
        d->setResumeFrom(from);
    }
    if (d->b)
        file->seek(from);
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

    if (t->needsRestart && !t->cancel && !restartedFromZero) {
        // The server did not continue the file where it ends: fetch it whole. Started from the
        // loop, not from inside the ending transfer.
        restartedFromZero = true;
        QMetaObject::invokeMethod(this, [this, t] {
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
            // The file stays as it is until the new body is complete (commitPartFile).
            startTransfer(0);
        }, Qt::QueuedConnection);
        return;
    }
    running = false;

    const int status = t->replyStatus ? t->replyStatus : t->httpStatus();
    const bool ok2xx = status >= 200 && status < 300;
    if (!t->writeError.isEmpty()) {
        endFailed(t->writeError);
    } else if ((result == 0 && ok2xx && !t->needsRestart) || (t->alreadyComplete && !t->cancel)) {
        // (A 416 that names our length as the whole file's: nothing is missing.)
        struct stat st;
        QString why;
        if (partFile && !commitPartFile(&why))
            endFailed(why);
        else if (!file || ::fstat(file->handle(), &st) != 0 || st.st_nlink == 0)
            endFailed(QStringLiteral("the file was deleted"));
        else
            endDone();
    } else if (t->cancel) {
        endStopped();
    } else if (t->needsRestart) {
        endFailed(QStringLiteral("the server does not resume the file"));
    } else if (status != 0 && !ok2xx) {
        endFailed(QStringLiteral("the server answered with HTTP status %1").arg(status));
    } else {
        const QString why = t->errorText().isEmpty() ? QStringLiteral("transfer error %1").arg(result)
                                                     : t->errorText();
        endFailed(why);
    }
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
    dropFileIfEmpty();
    closeFile();
    endOfRun();
}

void WorkThread::endStopped()
{
    DownloadStatus = QStringLiteral("Download was stopped.");
    discardPartFile();
    dropFileIfEmpty();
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
    delete file;
    file = nullptr;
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
