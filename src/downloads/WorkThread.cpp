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
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// The mark on a part file this program made: the file's own inode and birth, so that a copy (or
// a user's file of the same name) never carries a mark that fits it.
constexpr char kPartMark[] = "user.quillora.partfile";

QByteArray partMarkFor(int fd)
{
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0)
        return {};
    const qint64 born = sx.stx_mask & STATX_BTIME ? qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec : -1;
    return QByteArray::number(quint64(sx.stx_ino)) + ':' + QByteArray::number(born);
}

bool hasPartMark(int fd)
{
    const QByteArray mark = partMarkFor(fd);
    char value[64];
    const ssize_t n = ::fgetxattr(fd, kPartMark, value, sizeof value);
    return !mark.isEmpty() && n == mark.size() && QByteArray(value, int(n)) == mark;
}

int lockExclusive(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB);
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

int (*WorkThread::lockPartFile)(int fd) = lockExclusive;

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
    // A file of the part files' form would look like one of ours.
    if (isPartFileName(name)) {
        while (name.startsWith(QLatin1Char('.')))
            name.remove(0, 1);
    }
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
    // The number goes before the extension, so that Quillora-2.0.0.bin does not read as 1.0.0.
    int at = -1;
    for (const QLatin1String compound : {QLatin1String(".tar.gz"), QLatin1String(".tar.bz2"),
                                         QLatin1String(".tar.xz"), QLatin1String(".tar.zst")}) {
        if (name.size() - compound.size() > start && name.endsWith(compound, Qt::CaseInsensitive)) {
            at = int(name.size() - compound.size());
            break;
        }
    }
    if (at < 0) {
        const int dot = int(name.lastIndexOf(QLatin1Char('.')));
        if (dot > start)
            at = dot;
    }
    const QString number = QLatin1Char('-') + QString::number(n);
    if (at < 0)
        return name + number;
    return name.left(at) + number + name.mid(at);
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
    // A job whose file exists stays in the file's folder, wherever the Downloads folder is now.
    if (!hasIdentity)
        jobFolder = downloadsPath();
    removeStalePartFiles(jobFolder);
    qint64 from = 0;
    if (Resume && hasIdentity) {
        QString why;
        if (!reopenOwnFile(&from, &why)) {
            running = false;
            endFailed(why);
            return;
        }
    }
    if (file)
        DiskFileName = filename;
    // Otherwise (first run, or the job's file is gone) the file is made when the first 2xx reply
    // starts: an error reply leaves nothing behind.
    startTransfer(file ? from : 0);
}

bool WorkThread::reopenOwnFile(qint64 *from, QString *error)
{
    const QByteArray path = QFile::encodeName(QDir(jobFolder).filePath(filename));
    // Not blocking: whatever now has the name may be a pipe.
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    FileIdentity id;
    if (fd < 0) {
        // The job's own file that cannot be opened is an error; anything else is not its file.
        const int openError = errno;
        if (identityOf(AT_FDCWD, path.constData(), &id) ? isOwnFile(id) : errno != ENOENT) {
            *error = QString::fromLocal8Bit(std::strerror(openError));
            return false;
        }
    }
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && identityOf(fd, "", &id) && isOwnFile(id)) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file = adoptDescriptor(fd);
        if (file)
            *from = file->size();
        return true;
    }
    if (fd >= 0)
        ::close(fd);
    // Gone, moved or replaced: what has the name now is not this job's. The job starts over from
    // byte 0 under a free name and never touches that item.
    hasIdentity = false;
    wholeLength = -1;
    validator.clear();
    return true;
}

bool WorkThread::identityOf(int fd, const char *path, FileIdentity *id)
{
    struct statx sx {};
    const int flags = *path ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH;
    if (::statx(fd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    id->device = (quint64(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    id->inode = sx.stx_ino;
    id->born = sx.stx_mask & STATX_BTIME ? qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec : -1;
    id->size = qint64(sx.stx_size);
    id->modified = qint64(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
    return true;
}

void WorkThread::rememberIdentity()
{
    FileIdentity id;
    if (!file || !identityOf(file->handle(), "", &id))
        return;
    hasIdentity = true;
    identity = id;
}

bool WorkThread::isOwnFile(const FileIdentity &id) const
{
    if (!hasIdentity || id.device != identity.device || id.inode != identity.inode)
        return false;
    // A closed file's inode number may go to a new file at once: its birth tells them apart where
    // the file system keeps one. Its length and time of change as the job left it tell whether
    // another program wrote to it meanwhile (extended or overwritten in place).
    if (id.born >= 0 && identity.born >= 0 && id.born != identity.born)
        return false;
    return id.size == identity.size && id.modified == identity.modified;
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
    const QString folder = jobFolder;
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
    rememberIdentity();
    emit changed();
    return file;
}

QFile *WorkThread::createPartFile(QString *error)
{
    // Hidden, beside the file (so the rename stays on one file system), within the name limit, and
    // locked while this job uses it: a start removes only part files that no process holds.
    const QByteArray pattern = QFile::encodeName(
        QDir(jobFolder).filePath(QLatin1Char('.') + cutToBytes(filename, 200) + QStringLiteral(".part-XXXXXX")));
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray path = pattern;
        const int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) {
            if (error)
                *error = QStringLiteral("the file could not be created (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return nullptr;
        }
        // Locked before it is marked: a clean-up takes only marked files that no one holds.
        struct stat mine, there;
        const bool mineThere = ::fstat(fd, &mine) == 0 && ::lstat(path.constData(), &there) == 0 && sameItem(mine, there);
        if (lockPartFile(fd) != 0) {
            // Not left behind: it could never be told from a user's file.
            const int lockError = errno;
            if (mineThere)
                ::unlink(path.constData());
            ::close(fd);
            if (lockError == EWOULDBLOCK)
                continue; // another process's clean-up was looking at it
            if (error)
                *error = QStringLiteral("the file could not be locked (%1)").arg(QString::fromLocal8Bit(std::strerror(lockError)));
            return nullptr;
        }
        if (!mineThere) {
            ::close(fd);
            continue;
        }
        // A file system without user attributes keeps the file unmarked: a killed run's leftover
        // then stays, rather than any file of the form going.
        const QByteArray mark = partMarkFor(fd);
        if (!mark.isEmpty())
            ::fsetxattr(fd, kPartMark, mark.constData(), size_t(mark.size()), 0);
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
    if (error)
        *error = QStringLiteral("the file could not be created");
    return nullptr;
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
    const QByteArray to = QFile::encodeName(QDir(jobFolder).filePath(filename));
    struct stat mine;
    // (The job's file is open, so its inode number cannot have gone to another file.)
    if (file && ::fstat(file->handle(), &mine) == 0 && ::lstat(to.constData(), &there) == 0 && sameItem(mine, there)) {
        if (::rename(from.constData(), to.constData()) != 0) {
            *error = QStringLiteral("the file could not be replaced (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    } else {
        // The job's file went away or was replaced meanwhile: the new body takes a free name and
        // leaves whatever has the old one alone (a link never replaces an existing item).
        const QString base = nameFromAddress(u);
        bool linked = false;
        for (int n = -1; n < 100000 && !linked; ++n) {
            const QString candidate = n < 0 ? filename : n == 0 ? base : numberedName(base, n);
            const QByteArray path = QFile::encodeName(QDir(jobFolder).filePath(candidate));
            if (::link(from.constData(), path.constData()) == 0) {
                linked = true;
                filename = candidate;
            } else if (errno != EEXIST) {
                *error = QStringLiteral("the file could not be created (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
        }
        if (!linked) {
            *error = QStringLiteral("the file could not be created (no free file name)");
            return false;
        }
        ::unlink(from.constData());
        DiskFileName = filename;
    }
    delete file;
    file = std::exchange(partFile, nullptr);
    partPath.clear();
    rememberIdentity();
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
    const QByteArray path = QFile::encodeName(QDir(jobFolder).filePath(filename));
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
        d->versionLength = wholeLength;
        d->versionValidator = validator;
        // A weak ETag may not ask for a range; the reply's own validator is still compared.
        if (!validator.startsWith("W/"))
            d->setIfRange(validator);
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
    // The whole length of the version the file held before this reply.
    const qint64 knownLength = wholeLength;
    const bool partWhole = partFile && partFileKnownWhole(t);
    learnVersion(t);
    if (!t->writeError.isEmpty()) {
        endFailed(t->writeError);
    } else if ((result == 0 && ok2xx && !t->needsRestart) || (t->alreadyComplete && !t->cancel)) {
        // (A 416 that names our length as the whole file's: nothing is missing.)
        struct stat st;
        QString why;
        if (partFile && !partWhole) {
            endUnconfirmed();
            return;
        }
        if (partFile) {
            if (!commitPartFile(&why)) {
                endFailed(why);
                return;
            }
            // The file is now this reply's version, known whole.
            wholeLength = file->size();
            validator = t->replyValidator();
        }
        // A part is the whole file only where a total says so: its own, or for the rest of a
        // resumed file, the length of the file's version (never for a body from byte 0 alone).
        const qint64 total = t->contentRangeTotal() >= 0 ? t->contentRangeTotal() : t->offset > 0 ? knownLength : -1;
        if (!file || ::fstat(file->handle(), &st) != 0 || st.st_nlink == 0)
            endFailed(QStringLiteral("the file was deleted"));
        else if (t->replyStatus == 206 && qint64(st.st_size) != total)
            endFailed(QStringLiteral("the server sent only part of the file")); // kept: the rest can follow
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

void WorkThread::learnVersion(const DownloadCURL *t)
{
    if (!file || t->b != file || t->needsRestart || !t->writeError.isEmpty())
        return; // nothing of this reply is in the job's file
    if (t->offset == 0 && t->replyStatus >= 200 && t->replyStatus < 300) {
        // The file holds the start of this reply's version.
        wholeLength = t->replyStatus == 206 ? t->contentRangeTotal() : t->replyLength;
        validator = t->replyValidator();
    } else if (t->offset > 0 && (t->replyStatus == 206 || t->alreadyComplete)) {
        // The rest of the file's own version (DownloadCURL compared them): it may name more.
        if (wholeLength < 0)
            wholeLength = t->contentRangeTotal();
        if (validator.isEmpty())
            validator = t->replyValidator();
    }
}

bool WorkThread::partFileKnownWhole(const DownloadCURL *t) const
{
    // A clean end proves nothing where the reply names no length: a server that closes early looks
    // the same as one that has sent everything.
    struct stat st;
    if (!partFile || ::fstat(partFile->handle(), &st) != 0)
        return false;
    const qint64 size = qint64(st.st_size);
    if (t->replyStatus == 206)
        return t->replyRangeStart == 0 && t->contentRangeTotal() >= 0 && size == t->contentRangeTotal();
    if (t->replyLength >= 0)
        return size == t->replyLength;
    // The length named before counts only for the same version.
    return wholeLength >= 0 && size == wholeLength && t->replyValidator() == validator;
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

int WorkThread::removeStalePartFiles(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.' || !isPartFileName(QFile::decodeName(entry->d_name)))
            continue;
        // Only a plain file, never through a link (nor waiting on a pipe), that this program made
        // (its mark fits the file), and only when no process holds its lock; the lock is kept
        // until the name is gone, so a job cannot take the file up meanwhile.
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat mine, there;
        if (::fstat(fd, &mine) == 0 && S_ISREG(mine.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && hasPartMark(fd)
            && ::fstatat(dirFd, entry->d_name, &there, AT_SYMLINK_NOFOLLOW) == 0 && sameItem(mine, there)
            && ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

bool WorkThread::isPartFileName(const QString &name)
{
    // ".<name>.part-" and mkostemp's six letters or digits.
    static const QLatin1String mark(".part-");
    if (name.size() < 2 + mark.size() + 6 || !name.startsWith(QLatin1Char('.')))
        return false;
    const int at = int(name.size()) - 6 - int(mark.size());
    if (QStringView(name).mid(at, mark.size()) != mark)
        return false;
    for (int i = at + int(mark.size()); i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    }
    return true;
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
    FileIdentity id;
    if (file && hasIdentity && identityOf(file->handle(), "", &id) && id.device == identity.device
        && id.inode == identity.inode)
        identity = id; // as the job leaves it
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
