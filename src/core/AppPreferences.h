#pragma once
// The program's ten settings, kept as texts in "settings.dat" and mirrored in memory.
#include <QFile>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class SecretStore;
class SqliteDatabase;

class AppPreferences
{
public:
    AppPreferences();
    ~AppPreferences();
    AppPreferences(const AppPreferences &) = delete;
    AppPreferences &operator=(const AppPreferences &) = delete;

    // The in-memory value of key (letter case ignored); empty for an unknown key.
    QString getPrefItem(const QString &key) const;
    // Opens (creating where needed) the settings file and reads every row into memory.
    void loadPreferences();
    // Sets a known key in memory and writes the value to every row of that key at once.
    void updatePrefItem(const QString &key, const QString &value);

    // The settings file's path: <application data>/Quillora/settings.dat.
    static QString settingsFilePath();
    // Creates the settings folder, owner-only, when it is missing. Whoever puts files into it
    // first (the crash hooks do) calls this, so the folder is never made with looser rights.
    static void createSettingsFolder();

    // The password is kept in the Secret Service when one runs; its row then keeps the
    // placeholder. Loading asks the keyring asynchronously: done runs once the password is
    // known (at once when no keyring answer is pending), at the latest after waitMs.
    void whenReady(std::function<void()> done, int waitMs = 2000);
    bool isReady() const { return !secretPending; }
    // Whether the password currently lives in the keyring.
    bool passwordInKeyring() const { return keyringHoldsPassword; }

    QString auto_login = QStringLiteral("no");
    std::unique_ptr<SqliteDatabase> db;
    QString first_run;
    QString password = QStringLiteral("password");
    QString show_are_you_sure = QStringLiteral("yes");
    QString show_login_info = QStringLiteral("yes");
    QString username = QStringLiteral("username");
    QString win_height = QStringLiteral("940");
    QString win_left = QStringLiteral("100");
    QString win_top = QStringLiteral("100");
    QString win_width = QStringLiteral("1140");

private:
    void createDatabase();
    bool hasTable(const QString &name);
    bool hasTables();
    bool createTables();
    static void ownerOnly(const QString &path, bool folder);
    void reportFailure();
    void readRows();
    void loadSecret();
    void secretDone();
    void writeRow(const QString &key, const QString &value);
    void storePassword(const QString &value);
    QString *field(const QString &key);

    std::unique_ptr<SecretStore> secrets;
    bool keyringReachable = false;
    bool keyringHoldsPassword = false;
    bool secretPending = false;
    bool writeFailureReported = false;
    int passwordGeneration = 0; // counts password updates, so a late keyring answer never wins
    QList<std::function<void()>> readyWaiters;
};
