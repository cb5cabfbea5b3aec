#include "downloads/JobFile.h"

#include "downloads/DownloadCURL.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace {

bool sameItem(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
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

} // namespace

int (*JobFile::lockPartFile)(int fd) = lockExclusive;

JobFile::~JobFile()
{
    cancelCheck();
    discardPart();
    close();
}

QFile *JobFile::adopt(int fd)
{
    auto *f = new QFile;
    if (!f->open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        delete f;
        return nullptr;
    }
    return f;
}

bool JobFile::identityOf(int fd, const char *path, Identity *id)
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
    id->changed = qint64(sx.stx_ctime.tv_sec) * 1000000000 + sx.stx_ctime.tv_nsec;
    return true;
}

bool JobFile::isOwn(const Identity &id) const
{
    // A closed file's inode number may go to a new file at once: its birth tells them apart where
    // the file system keeps one. The length the job wrote and the times the file had as the job
    // left it tell whether another program wrote to it since (extended, overwritten in place, or
    // edited with its length and modification time put back, which moves the status change).
    return sameLength(id) && id.modified == identity.modified && id.changed == identity.changed;
}

bool JobFile::sameLength(const Identity &id) const
{
    if (!hasIdentity || id.device != identity.device || id.inode != identity.inode)
        return false;
    if (id.born >= 0 && identity.born >= 0 && id.born != identity.born)
        return false;
    return id.size == identity.size;
}

bool JobFile::stampTells(const Identity &id)
{
    // Without a birth time, a file made in the same second under the freed inode number of the
    // job's file looks the same where times come in whole seconds (ext2, ext3, some network and
    // FUSE file systems).
    constexpr qint64 second = 1000000000;
    return id.born >= 0 || id.modified % second != 0 || id.changed % second != 0;
}

void JobFile::remember()
{
    Identity id;
    if (!file || !identityOf(file->handle(), "", &id))
        return;
    hasIdentity = true;
    identity = id;
    written = id.size;
    touched = false;
}

void JobFile::forget()
{
    cancelCheck();
    delete file;
    file = nullptr;
    written = -1;
    touched = false;
    hasIdentity = false;
    wholeLength = -1;
    validator.clear();
    ifRange.clear();
    digest = ByteDigest::none();
}

JobFile::Found JobFile::reopen(const QString &name, QString *error)
{
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
    // Not blocking: whatever now has the name may be a pipe.
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    Identity id;
    if (fd < 0) {
        // The job's own file that cannot be opened is an error; anything else is not its file.
        const int openError = errno;
        if (identityOf(AT_FDCWD, path.constData(), &id) ? isOwn(id) : errno != ENOENT) {
            *error = systemText(openError);
            return Found::Error;
        }
    }
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && identityOf(fd, "", &id) && sameLength(id)) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file = adopt(fd);
        written = file ? id.size : -1;
        touched = false;
        if (file && isOwn(id) && digest.length() == id.size && stampTells(id))
            return Found::Own;
        if (file) {
            // Its times moved (a chmod, a touch), or the digest of its bytes is not known, or the
            // stamp cannot tell: the bytes decide.
            checked = id;
            return Found::Check;
        }
        fd = -1; // (closed by adopt)
    }
    if (fd >= 0)
        ::close(fd);
    // Gone, moved, replaced or changed: what has the name now is not this job's. The job starts
    // over from byte 0 under a free name and never touches that item.
    forget();
    return Found::NotOwn;
}

bool JobFile::needsBytesCheck()
{
    Identity id;
    if (!file || !identityOf(file->handle(), "", &id) || !sameLength(id)
        || (id.changed == identity.changed && id.modified == identity.modified))
        return false;
    checked = id;
    return true;
}

void JobFile::checkOwn(QObject *context, std::function<void(bool own)> done)
{
    cancelCheck();
    if (!file) {
        done(false);
        return;
    }
    checkCancelled = ByteDigest::ofFile(file->handle(), checked.size, context,
                                        [this, done = std::move(done)](ByteDigest found) {
        checkCancelled.reset();
        // The bytes read are the file's only where nothing about it moved while they were read.
        Identity now;
        const bool steady = file && identityOf(file->handle(), "", &now) && now.size == checked.size
                            && now.modified == checked.modified && now.changed == checked.changed;
        // A file whose status did not move either is the job's as it stands: its digest was only
        // not known (a run whose write failed), and is now.
        const bool trusted = checked.changed == identity.changed && digest.length() != found.length();
        const bool mine = steady && found.isValid() && (digest.sameAs(found) || trusted);
        if (mine) {
            identity.changed = now.changed;
            identity.modified = now.modified;
            digest = std::move(found);
            written = now.size;
        } else {
            forget();
        }
        done(mine);
    });
}

bool JobFile::hasOtherNames() const
{
    struct stat st;
    return file && ::fstat(file->handle(), &st) == 0 && st.st_nlink > 1;
}

bool JobFile::resumesInPlace() const
{
    // A finished file gets nothing more in place: only a refetch, into a part file, changes it.
    return file && written > 0 && (wholeLength < 0 || written < wholeLength);
}

void JobFile::copyToPart(QObject *context, std::function<void(bool copied)> done)
{
    cancelCheck();
    Identity before;
    if (!file || !part || written <= 0 || !identityOf(file->handle(), "", &before) || before.size != written) {
        done(false);
        return;
    }
    const qint64 length = written;
    const int from = ::fcntl(file->handle(), F_DUPFD_CLOEXEC, 0);
    const int to = ::fcntl(part->handle(), F_DUPFD_CLOEXEC, 0);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    checkCancelled = cancelled;
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([this, from, to, length, before, guard, cancelled, hook = partCopied,
                                          done = std::move(done)] {
        // A reflink where the file system can; else the kernel copies.
        bool copied = from >= 0 && to >= 0 && ::ioctl(to, FICLONE, from) == 0;
        if (!copied && from >= 0 && to >= 0 && ::ftruncate(to, 0) == 0) {
            loff_t in = 0, out = 0;
            while (in < length && !*cancelled) {
                const ssize_t n = ::copy_file_range(from, &in, to, &out, size_t(std::min<qint64>(length - in, 1 << 26)), 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
            }
            copied = in == length && !*cancelled;
        }
        if (hook && from >= 0)
            hook(from);
        if (from >= 0)
            ::close(from);
        if (to >= 0)
            ::close(to);
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || *cancelled)
            return;
        QMetaObject::invokeMethod(app, [this, copied, length, before, guard, cancelled, done] {
            if (!guard || *cancelled)
                return;
            checkCancelled.reset();
            // The copy holds the job's bytes only where nothing about the file moved meanwhile.
            Identity now;
            struct stat st;
            const bool steady = copied && file && part && identityOf(file->handle(), "", &now) && now.size == before.size
                                && now.modified == before.modified && now.changed == before.changed
                                && ::fstat(part->handle(), &st) == 0 && qint64(st.st_size) == length;
            if (steady) {
                partWritten = length;
                partDigest = digest.length() == length ? digest : ByteDigest::none();
                partWholeLength = wholeLength;
                partValidator = validator;
                partIfRange = ifRange;
            }
            done(steady);
        }, Qt::QueuedConnection);
    });
}

void JobFile::cancelCheck()
{
    if (const auto cancelled = std::exchange(checkCancelled, nullptr))
        *cancelled = true;
}

ByteDigest JobFile::bodyStarts(const QFile *f, qint64 at)
{
    if (f && f == file) {
        touched = true;
        digestBeforeBody = digest.length() == at ? digest : ByteDigest::none();
        return digestBeforeBody;
    }
    if (f && f == part)
        return partDigest.length() == at ? partDigest : ByteDigest::none();
    return ByteDigest::none();
}

qint64 JobFile::partResumeAt() const
{
    // Bytes another program added to it are not the reply's.
    struct stat st;
    if (!part || partWritten < 0 || ::fstat(part->handle(), &st) != 0 || qint64(st.st_size) != partWritten)
        return -1;
    return partWritten;
}

QString JobFile::create(const QString &name, const QString &fallback, QString *error)
{
    QString chosen, why;
    if (!name.isEmpty()) {
        // A job whose file went away (or never held a byte) keeps its name when it is still free.
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 && (file = adopt(fd)))
            chosen = name;
    }
    if (!file)
        file = createUniqueFile(folder, fallback, &chosen, &why);
    if (!file) {
        if (error)
            *error = QStringLiteral("the file could not be created (%1)").arg(why);
        return {};
    }
    remember();
    digest = ByteDigest();
    return chosen;
}

QFile *JobFile::createPart(const QString &name, QString *error)
{
    // Hidden, beside the file (so the rename stays on one file system), within the name limit.
    const QByteArray pattern = QFile::encodeName(
        QDir(folder).filePath(QLatin1Char('.') + cutToBytes(name, 200) + QStringLiteral(".part-XXXXXX")));
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray path = pattern;
        const int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) {
            if (error)
                *error = QStringLiteral("the file could not be created (%1)").arg(systemText(errno));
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
                *error = QStringLiteral("the file could not be locked (%1)").arg(systemText(lockError));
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
        part = adopt(fd);
        if (!part) {
            ::unlink(path.constData());
            if (error)
                *error = QStringLiteral("the file could not be opened");
            return nullptr;
        }
        partPath = QFile::decodeName(path);
        partWritten = 0;
        partDigest = ByteDigest();
        partWholeLength = -1;
        partValidator.clear();
        partIfRange.clear();
        return part;
    }
    if (error)
        *error = QStringLiteral("the file could not be created");
    return nullptr;
}

bool JobFile::commitPart(QString *name, const QString &fallback, const DownloadCURL *t, QString *error)
{
    struct stat mine, there;
    const QByteArray from = QFile::encodeName(partPath);
    if (::fstat(part->handle(), &mine) != 0 || mine.st_nlink == 0 || ::lstat(from.constData(), &there) != 0
        || !sameItem(mine, there)) {
        *error = QStringLiteral("the file was deleted");
        return false;
    }
    const QByteArray to = QFile::encodeName(QDir(folder).filePath(*name));
    struct stat old;
    Identity now;
    // Only the job's file as the job left it is replaced: its length, its modification time and its
    // status (or, where only that moved, its bytes: checkOwn) as they were. Checked right before the
    // rename. (The job's file is open, so its inode number cannot have gone to another file.)
    if (file && ::fstat(file->handle(), &old) == 0 && ::lstat(to.constData(), &there) == 0 && sameItem(old, there)
        && identityOf(file->handle(), "", &now) && isOwn(now)) {
        if (::rename(from.constData(), to.constData()) != 0) {
            *error = QStringLiteral("the file could not be replaced (%1)").arg(systemText(errno));
            return false;
        }
    } else {
        // The job's file went away, was replaced or changed meanwhile: the new body takes a free
        // name and leaves whatever has the old one alone (a link never replaces an existing item).
        bool linked = false;
        for (int n = -1; n < 100000 && !linked; ++n) {
            const QString candidate = n < 0 ? *name : n == 0 ? fallback : numberedName(fallback, n);
            const QByteArray path = QFile::encodeName(QDir(folder).filePath(candidate));
            if (::link(from.constData(), path.constData()) == 0) {
                linked = true;
                *name = candidate;
            } else if (errno != EEXIST) {
                *error = QStringLiteral("the file could not be created (%1)").arg(systemText(errno));
                return false;
            }
        }
        if (!linked) {
            *error = QStringLiteral("the file could not be created (no free file name)");
            return false;
        }
        ::unlink(from.constData());
    }
    // A finished file is no part file: a link of the part form to it is the user's.
    ::fremovexattr(part->handle(), kPartMark);
    delete file;
    file = std::exchange(part, nullptr);
    partPath.clear();
    remember();
    digest = partDigest.length() == qint64(mine.st_size) ? std::move(partDigest) : ByteDigest::none();
    // The file is now this reply's version, known whole.
    wholeLength = qint64(mine.st_size);
    validator = partValidator.isEmpty() ? t->replyValidator() : partValidator;
    ifRange = partValidator.isEmpty() ? t->replyIfRange() : partIfRange;
    partWritten = -1;
    partDigest = ByteDigest::none();
    partWholeLength = -1;
    partValidator.clear();
    partIfRange.clear();
    return true;
}

void JobFile::discardPart()
{
    if (!part)
        return;
    struct stat mine, there;
    const QByteArray path = QFile::encodeName(partPath);
    if (::fstat(part->handle(), &mine) == 0 && ::lstat(path.constData(), &there) == 0 && sameItem(mine, there))
        ::unlink(path.constData());
    delete part;
    part = nullptr;
    partPath.clear();
    partWritten = -1;
    partDigest = ByteDigest::none();
    partWholeLength = -1;
    partValidator.clear();
    partIfRange.clear();
}

void JobFile::dropIfEmpty(const QString &name)
{
    // The job keeps the name for its next run.
    if (!file || name.isEmpty())
        return;
    struct stat mine, there;
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
    if (::fstat(file->handle(), &mine) == 0 && mine.st_size == 0 && mine.st_nlink > 0
        && ::lstat(path.constData(), &there) == 0 && sameItem(mine, there))
        ::unlink(path.constData());
}

void JobFile::noteWritten(const DownloadCURL *t)
{
    QFile *into = t->b;
    if (!into || (into != file && into != part) || t->bodyStart < 0)
        return;
    qint64 end = t->bodyStart + t->bodyBytesTaken();
    // A failed write leaves what reached the disk.
    struct stat st;
    if (!t->fileError().isEmpty() && ::fstat(into->handle(), &st) == 0)
        end = std::min(end, qint64(st.st_size));
    const ByteDigest &d = t->bodyDigest();
    if (into == file) {
        written = end;
        digest = d.length() == end ? d : ByteDigest::none();
    } else {
        partWritten = end;
        partDigest = d.length() == end ? d : ByteDigest::none();
    }
}

void JobFile::takeBack(const DownloadCURL *t)
{
    if (!file || t->b != file || t->bodyStart < 0)
        return;
    // Where it cannot be cut back, the job's bytes still end there: the next run finds the file
    // longer than the job left it and starts over rather than trusting it.
    file->resize(t->bodyStart);
    written = t->bodyStart;
    // Cut back by the job itself: its times are the job's, and its digest the one from before.
    // Nothing of the job goes into it after this, so a change made later is not the job's.
    Identity id;
    if (hasIdentity && identityOf(file->handle(), "", &id) && id.device == identity.device && id.inode == identity.inode) {
        identity = id;
        identity.size = written;
    }
    touched = false;
    digest = digestBeforeBody.length() == written ? digestBeforeBody : ByteDigest::none();
}

void JobFile::close()
{
    cancelCheck();
    Identity id;
    if (file && hasIdentity && identityOf(file->handle(), "", &id) && id.device == identity.device
        && id.inode == identity.inode) {
        // As the job leaves it (every byte of its transfer is on disk by now), with the length the
        // job itself wrote: bytes another program added meanwhile are never taken for the job's.
        // A run that wrote nothing into it (a refetch, a failed resume) keeps the times of the
        // job's last write: a change made meanwhile is not the job's either.
        if (touched)
            identity = id;
        if (written >= 0)
            identity.size = written;
    }
    delete file;
    file = nullptr;
    written = -1;
    touched = false;
}

bool JobFile::partKnownWhole(const DownloadCURL *t) const
{
    // A clean end proves nothing where the reply names no length and is not chunked: a server that
    // closes early looks the same as one that has sent everything.
    struct stat st;
    if (!part || ::fstat(part->handle(), &st) != 0)
        return false;
    const qint64 size = qint64(st.st_size);
    // Whatever proves it whole, the body must agree with every length known for its version: its
    // total, and the lengths named before under the same validator (a chunked body may end with a
    // proper last chunk after a third of the file).
    const QByteArray version = t->replyValidator();
    const auto disagrees = [size](qint64 length) { return length >= 0 && length != size; };
    if (disagrees(t->contentRangeTotal()) || (!version.isEmpty() && version == validator && disagrees(wholeLength))
        || (!version.isEmpty() && version == partValidator && disagrees(partWholeLength)))
        return false;
    if (t->offset > 0) {
        // The rest of a paused refetch (DownloadCURL compared the versions): whole where its total,
        // or the length its version was named with, says so.
        const qint64 total = t->contentRangeTotal() >= 0 ? t->contentRangeTotal() : partWholeLength;
        return (t->replyStatus == 206 || t->alreadyComplete) && total >= 0 && size == total;
    }
    if (t->replyStatus == 206)
        return t->replyRangeStart == 0 && t->contentRangeTotal() >= 0 && size == t->contentRangeTotal();
    if (t->replyLength >= 0)
        return size == t->replyLength;
    // A chunked body ends with its last chunk: libcurl fails one that was cut (and only a transfer
    // that ended without an error is judged).
    if (t->bodyChunked())
        return true;
    // The length named before counts only for the same version, and only where a strong
    // validator named it: a file replaced within its date's second, or one of no validator at all,
    // may now be longer, and its body cut where the old one ended.
    return wholeLength >= 0 && size == wholeLength && joinsParts() && version == validator;
}

void JobFile::learnVersion(const DownloadCURL *t)
{
    if (part && t->b == part && !t->needsRestart && t->writeError.isEmpty()) {
        // The part file's own version, as for the file below.
        if (t->offset == 0 && t->replyStatus >= 200 && t->replyStatus < 300) {
            partWholeLength = t->replyStatus == 206 ? t->contentRangeTotal() : t->replyLength;
            partValidator = t->replyValidator();
            partIfRange = t->replyIfRange();
        } else if (t->offset > 0 && t->replyStatus == 206) {
            if (partWholeLength < 0)
                partWholeLength = t->contentRangeTotal();
            if (partValidator.isEmpty()) {
                partValidator = t->replyValidator();
                partIfRange = t->replyIfRange();
            }
        }
        return;
    }
    if (!file || t->b != file || t->needsRestart || !t->writeError.isEmpty())
        return; // nothing of this reply is in the file
    if (t->offset == 0 && t->replyStatus >= 200 && t->replyStatus < 300) {
        // The file holds the start of this reply's version.
        wholeLength = t->replyStatus == 206 ? t->contentRangeTotal() : t->replyLength;
        validator = t->replyValidator();
        ifRange = t->replyIfRange();
    } else if (t->offset > 0 && (t->replyStatus == 206 || t->alreadyComplete)) {
        // The rest of the file's own version (DownloadCURL compared them): it may name more.
        if (wholeLength < 0)
            wholeLength = t->contentRangeTotal();
        if (validator.isEmpty()) {
            validator = t->replyValidator();
            ifRange = t->replyIfRange();
        }
    }
}

int JobFile::removeStalePartFiles(const QString &folder)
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

bool JobFile::isPartFileName(const QString &name)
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

QString JobFile::numberedName(const QString &name, int n)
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

QFile *JobFile::createUniqueFile(const QString &folder, const QString &name, QString *chosen,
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
        QFile *f = adopt(fd);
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

QString JobFile::cutToBytes(const QString &text, int maxBytes)
{
    QString out = text;
    while (!out.isEmpty() && out.toUtf8().size() > maxBytes) {
        out.chop(1);
        if (!out.isEmpty() && out.back().isHighSurrogate())
            out.chop(1);
    }
    return out;
}
