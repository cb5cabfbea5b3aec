#pragma once
// A connection to one SQLite database file; every statement is prepared, values are bound.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct sqlite3;

class SqliteDatabase
{
public:
    explicit SqliteDatabase(const QString &path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    QString path() const { return filePath; }

    // Creates a new, empty database file; false when the file exists or cannot be made.
    bool createFile();
    // Opens the existing file for reading and writing; false when it is missing or not a database.
    bool open();
    void close();
    bool isOpen() const { return db != nullptr; }

    // Runs one statement with its text parameters bound in order (?1, ?2, ...), inside the open
    // transaction (begun when none is open); its change lasts once commit() has run.
    bool execute(const QString &sql, const QStringList &params = {});
    // Commits the open transaction. Closing without it drops the changes.
    bool commit();
    // Runs a query; every column as text. nullopt when no result set comes back.
    std::optional<QList<QStringList>> select(const QString &sql, const QStringList &params = {});

    QString lastError() const { return error; }

private:
    bool openWith(int flags);
    bool runPlain(const char *sql);
    QString filePath;
    sqlite3 *db = nullptr;
    QString error;
};
