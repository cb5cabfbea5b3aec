#pragma once
// The file a download job writes, and the rules that keep it the job's own: where it was made and
// what it is (so that a later run never takes another file of its name, nor one another program
// changed in place, for it), which version of the server's file it holds (so that a resume never
// joins two versions), and a refetch's part file beside it, which replaces it only once whole.
// Also the clean-up of the part files a killed run left behind.
#include <QByteArray>
#include <QString>

#include "platform/ByteDigest.h"

#include <atomic>
#include <functional>
#include <memory>

class DownloadCURL;
class QFile;
class QObject;

class JobFile
{
public:
    JobFile() = default;
    ~JobFile();
    JobFile(const JobFile &) = delete;
    JobFile &operator=(const JobFile &) = delete;

    // The folder of the file, fixed when the file is made; empty before.
    QString folder;
    // The open file during a run; nullptr otherwise, and before a new body makes it.
    QFile *file = nullptr;
    // A refetch's new body, until it is whole.
    QFile *part = nullptr;
    // The server's version the file holds (or the start of): its whole length (-1 unknown) and
    // its validator, an ETag or else a Last-Modified date (empty unknown).
    qint64 wholeLength = -1;
    QByteArray validator;
    // What ties a part to that version, sent as If-Range: its strong ETag, else its Last-Modified
    // where that is a strong date.
    QByteArray ifRange;
    // A part may be joined to the file: only a strong validator sent as If-Range ties it to the
    // version; a weak ETag alone, or no validator at all (a length proves nothing), ties nothing.
    bool joinsParts() const { return !ifRange.isEmpty(); }

    // The file was made and has not been found gone, replaced or changed since.
    bool isKnown() const { return hasIdentity; }
    enum class Found {
        Own,    // open: as the job left it
        Check,  // open: its length is the job's, its times moved (or its stamp cannot tell it from a
                // file made in its place): checkOwn
        NotOwn, // gone, moved, replaced or changed in place: forgotten, no file; the job starts over
        Error   // the job's, but it cannot be opened (why in error)
    };
    // Opens the file under name again.
    Found reopen(const QString &name, QString *error);
    // The open file's times moved since the job left it (a chmod, a tag, a link, a touch, an
    // access time put back) while its length did not: only its bytes can tell.
    bool needsBytesCheck();
    // After Check (reopen or needsBytesCheck): reads the file once, off the event loop, and hands
    // done whether it holds the bytes the job wrote. Yes: it stays open, the job's. No, or
    // unreadable: it is forgotten, the user's.
    void checkOwn(QObject *context, std::function<void(bool own)> done);
    // A check or copy under way ends unheard.
    void cancelCheck();
    // The open file has other names too (a backup's or a snapshot's hard link).
    bool hasOtherNames() const;
    // The next run would write into the open file itself: it holds some of its version, not all.
    bool resumesInPlace() const;
    // Into the part file just made: a copy of the job's bytes in the file (a reflink where the file
    // system can), made off the event loop, to go on with in place of the file; done hears whether
    // it holds them (the file did not move meanwhile). The part is then of the file's version.
    void copyToPart(QObject *context, std::function<void(bool copied)> done);
    // Tests: called on the copying thread once the copy is made, with the file's descriptor.
    static inline void (*partCopied)(int fd) = nullptr;
    // A transfer's body starts going into f at byte at: the digest of f's bytes before it, to go
    // on with (none where it is not known up to there).
    ByteDigest bodyStarts(const QFile *f, qint64 at);
    // Where the bytes a paused refetch wrote into the part file end; -1 when it cannot go on.
    qint64 partResumeAt() const;
    // Made for a new body, exclusively: under name when it is free, else under fallback or the
    // first free alternative of it. Answers the name, or an empty one and why.
    QString create(const QString &name, const QString &fallback, QString *error);
    // Makes the part file beside the file, locked and marked as this program's.
    QFile *createPart(const QString &name, QString *error);
    // The whole new body takes the file's place (its name, or a free one when the file went
    // meanwhile; name says which) and is the job's file from now on, of the reply's version.
    bool commitPart(QString *name, const QString &fallback, const DownloadCURL *t, QString *error);
    void discardPart();
    // A file that holds no byte is not left behind.
    void dropIfEmpty(const QString &name);
    // The transfer t has ended: where its bytes in the file end.
    void noteWritten(const DownloadCURL *t);
    // The transfer t turned out to carry another version: the bytes it put in the file go again.
    void takeBack(const DownloadCURL *t);
    // Closes the file, keeping the length the job wrote and the file's times as the job leaves it.
    void close();

    // The version a refetch's part file holds (the start of): as wholeLength and validator.
    qint64 partWholeLength = -1;
    QByteArray partValidator;
    QByteArray partIfRange;
    bool partJoinsParts() const { return !partIfRange.isEmpty(); }

    // A refetch's body is known whole: a Content-Length met, a Content-Range covering the file,
    // a chunked body that ended with its last chunk, or the length named before for the same
    // version under a strong validator.
    bool partKnownWhole(const DownloadCURL *t) const;
    // What this transfer's reply says of the version the file holds.
    void learnVersion(const DownloadCURL *t);

    // Removes the part files (".<name>.part-XXXXXX") in folder that this program made (they carry
    // its mark) and no running process holds. Answers how many went.
    static int removeStalePartFiles(const QString &folder);
    static bool isPartFileName(const QString &name);
    // The n-th alternative of a taken name: "-n" goes before the last extension, or before a
    // compound one (.tar.gz, .tar.bz2, .tar.xz, .tar.zst); leading dots belong to the name.
    static QString numberedName(const QString &name, int n);
    // Creates a new file in folder under name, or under the first free alternative; never opens an
    // existing item. Answers the open file (owned by the caller) and the name, or nullptr and why.
    static QFile *createUniqueFile(const QString &folder, const QString &name, QString *chosen,
                                   QString *error);
    // text, shortened to at most maxBytes of UTF-8, never within a character.
    static QString cutToBytes(const QString &text, int maxBytes);
    // Takes a part file's lock (flock, not waiting); 0 or -1 and errno. Tests stand in a file
    // system without locks.
    static int (*lockPartFile)(int fd);
    // Adopts an open descriptor (closed when that fails); nullptr on failure.
    static QFile *adopt(int fd);

private:
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 born = -1; // nanoseconds; -1 where the file system keeps no birth time
        qint64 size = -1;
        qint64 modified = 0;
        qint64 changed = 0; // status change: also moves with an edit whose length and time were put back
    };
    // fd and an empty path, or AT_FDCWD and a path (a link is not followed).
    static bool identityOf(int fd, const char *path, Identity *id);
    bool isOwn(const Identity &id) const;
    bool sameLength(const Identity &id) const; // the same file, of the length the job left it
    // The stamp tells the file from another made under its inode number: only its bytes can where
    // it cannot.
    static bool stampTells(const Identity &id);
    void remember();
    void forget();

    bool hasIdentity = false;
    Identity identity; // as of the file's making, its length and times as the job last left it
    qint64 written = -1; // where the job's own bytes in the open file end; -1 not known
    ByteDigest digest = ByteDigest::none(); // of the file's bytes the job wrote, from its first on
    ByteDigest digestBeforeBody = ByteDigest::none(); // as it was when this run's body started
    bool touched = false; // the job wrote into the open file since it was opened
    Identity checked;     // the file as a bytes check found it before reading
    std::shared_ptr<std::atomic<bool>> checkCancelled;
    QString partPath;
    qint64 partWritten = -1;
    ByteDigest partDigest = ByteDigest::none();
};
