/*
 * Wraps one sqlite3 connection. createFile makes a new owner-only file and opens it, open opens an
 * existing one and checks that it is a database, and close releases the handle. execute runs
 * changes inside a transaction it begins itself, which lasts only once commit() runs; select reads
 * rows as text. Each failure leaves its message in error for lastError(), and a create or open
 * that fails after the handle is made closes it again.
 */
#include "platform/SqliteDatabase.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sqlite3.h>

namespace {

// Finalizes on every return from execute and select; finalizing a null statement does nothing, so
// a failed prepare needs no check.
struct Statement
{
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

} // namespace

SqliteDatabase::SqliteDatabase(const QString &path)
    : filePath(path)
{
}

SqliteDatabase::~SqliteDatabase()
{
    close();
}

bool SqliteDatabase::openWith(int flags)
{
    // Reopening drops the previous connection first, and with it any uncommitted transaction.
    close();
    // A link at the file itself is refused; links in the folders above it are the user's own
    // set-up (a linked home or data folder), which SQLite's own no-follow flag would refuse too.
    struct stat st;
    const QByteArray local = QFile::encodeName(filePath);
    // lstat, not stat, so the link itself is seen; a missing file passes here and is left to the
    // open flags.
    if (::lstat(local.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        error = QStringLiteral("the database file is a symbolic link");
        return false;
    }
    const QByteArray name = filePath.toUtf8();
    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        error = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(handle);
        return false;
    }
    sqlite3_extended_result_codes(handle, 1);
    // A locked database is retried for up to 200 ms before a statement fails as busy.
    sqlite3_busy_timeout(handle, 200);
    db = handle;
    return true;
}

bool SqliteDatabase::createFile()
{
    // Made here, owner-only and exclusively, before SQLite sees it; SQLite gives its journal the same mode.
    const QByteArray name = QFile::encodeName(filePath);
    // O_EXCL fails on any existing file and O_NOFOLLOW on a link there, so an existing file is
    // never taken over.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    ::close(fd);
    if (!openWith(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
        return false;
    // SQLite writes the file lazily; write its header now so a failure shows here.
    if (!runPlain("PRAGMA user_version = 0")) {
        close();
        return false;
    }
    return true;
}

bool SqliteDatabase::open()
{
    if (!QFileInfo(filePath).isFile()) {
        error = QStringLiteral("no such file");
        return false;
    }
    if (!openWith(SQLITE_OPEN_READWRITE))
        return false;
    // SQLite reads the header lazily; a file that is not a database fails here.
    if (!select(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        close();
        return false;
    }
    return true;
}

void SqliteDatabase::close()
{
    if (db) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
}

bool SqliteDatabase::execute(const QString &sql, const QStringList &params)
{
    if (!db) {
        error = QStringLiteral("not open");
        return false;
    }
    // Changes wait for commit(), as one transaction.
    if (sqlite3_get_autocommit(db) && !runPlain("BEGIN"))
        return false;
    Statement s;
    const QByteArray text = sql.toUtf8();
    // SQLITE_OK with a null statement means the text held only whitespace or comments; that counts
    // as a failure here.
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &s.stmt, nullptr) != SQLITE_OK || !s.stmt) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    for (int i = 0; i < params.size(); ++i) {
        const QByteArray value = params.at(i).toUtf8();
        // Parameters are 1-based: params[0] binds ?1. SQLITE_TRANSIENT makes SQLite copy value,
        // which is destroyed at the end of this iteration.
        sqlite3_bind_text(s.stmt, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    int rc;
    // Rows the statement returns are stepped through and dropped.
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    return true;
}

bool SqliteDatabase::commit()
{
    if (!db)
        return false;
    // Autocommit means no transaction is open, because nothing has run since the last commit;
    // there is nothing to commit.
    if (sqlite3_get_autocommit(db))
        return true;
    return runPlain("COMMIT");
}

bool SqliteDatabase::runPlain(const char *sql)
{
    char *message = nullptr;
    // SQLite allocates the error message; it is copied into error, then freed with sqlite3_free.
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        error = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
        sqlite3_free(message);
        return false;
    }
    return true;
}

std::optional<QList<QStringList>> SqliteDatabase::select(const QString &sql, const QStringList &params)
{
    if (!db) {
        error = QStringLiteral("not open");
        return std::nullopt;
    }
    Statement s;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &s.stmt, nullptr) != SQLITE_OK || !s.stmt) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
        return std::nullopt;
    }
    for (int i = 0; i < params.size(); ++i) {
        const QByteArray value = params.at(i).toUtf8();
        sqlite3_bind_text(s.stmt, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    QList<QStringList> rows;
    int rc;
    while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
        QStringList row;
        const int columns = sqlite3_column_count(s.stmt);
        for (int c = 0; c < columns; ++c) {
            // A NULL column gives a null pointer and becomes a null QString; size is asked after
            // the text so it counts the UTF-8 bytes.
            const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, c));
            const int size = sqlite3_column_bytes(s.stmt, c);
            row.append(bytes ? QString::fromUtf8(bytes, size) : QString());
        }
        rows.append(row);
    }
    // An error midway drops the rows already read.
    if (rc != SQLITE_DONE) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
        return std::nullopt;
    }
    return rows;
}
