#include "core/AppPreferences.h"

#include "core/App.h"
#include "core/ErrorModul.h"
#include "platform/Dialogs.h"
#include "platform/RuntimeException.h"
#include "platform/SecretStore.h"
#include "platform/SpecialFolders.h"
#include "platform/SqliteDatabase.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String kKeys[] = {
    QLatin1String("show_login_info"), QLatin1String("auto_login"), QLatin1String("password"),
    QLatin1String("username"),        QLatin1String("win_left"),   QLatin1String("win_top"),
    QLatin1String("win_width"),       QLatin1String("win_height"), QLatin1String("sure_dialog"),
    QLatin1String("first_run"),
};

const char *const kCreateInfos =
    "CREATE TABLE infos (id integer PRIMARY KEY AUTOINCREMENT UNIQUE,'pref_version' text NOT NULL)";
const char *const kCreateSettings =
    "CREATE TABLE settings ('settings_id' integer PRIMARY KEY AUTOINCREMENT UNIQUE,"
    "'settings_key' text NOT NULL,'settings_value' text NOT NULL)";

const char *const kDefaultRows[][2] = {
    {"first_run", "yes"}, {"show_login_info", "yes"}, {"auto_login", "no"},  {"username", "username"},
    {"password", "password"}, {"win_left", "100"},    {"win_top", "100"},    {"win_width", "1360"},
    {"win_height", "960"},    {"sure_dialog", "yes"},
};

const QString kPasswordKey = QStringLiteral("password");
const QString kPasswordPlaceholder = QStringLiteral("password");
const QString kKeyringService = QStringLiteral("Quillora");

} // namespace

AppPreferences::AppPreferences() = default;

AppPreferences::~AppPreferences() = default;

QString AppPreferences::settingsFilePath()
{
    const QString data = SpecialFolders::applicationData();
    if (data.isEmpty())
        throw NilObjectException(QStringLiteral("no application data folder"));
    return data + QStringLiteral("/Quillora/settings.dat");
}

void AppPreferences::createSettingsFolder()
{
    const QString folder = QFileInfo(settingsFilePath()).absolutePath();
    if (QFileInfo::exists(folder)) {
        ownerOnly(folder, true);
        return;
    }
    // Owner-only: the folder holds the account settings.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString *AppPreferences::field(const QString &key)
{
    QString *fields[] = {&show_login_info, &auto_login, &password, &username,          &win_left,
                         &win_top,         &win_width,  &win_height, &show_are_you_sure, &first_run};
    for (int i = 0; i < 10; ++i) {
        if (key.compare(kKeys[i], Qt::CaseInsensitive) == 0)
            return fields[i];
    }
    return nullptr;
}

QString AppPreferences::getPrefItem(const QString &key) const
{
    const QString *value = const_cast<AppPreferences *>(this)->field(key);
    return value ? *value : QString();
}

void AppPreferences::loadPreferences()
{
    try {
        db = std::make_unique<SqliteDatabase>(settingsFilePath());
        createSettingsFolder();
        if (!QFileInfo::exists(db->path()) && !QFileInfo(db->path()).isSymLink())
            createDatabase();
        // The file holds the password digest when no keyring does.
        ownerOnly(db->path(), false);
        if (!db->open()) {
            reportFailure();
            return;
        }
        // A file left empty (a first start that ended early) or without its tables is set up as new.
        if (!hasTables() && !createTables()) {
            reportFailure();
            return;
        }
        readRows();
        loadSecret();
    } catch (const RuntimeException &error) {
        if (!ErrorModul::HandleException(error, QStringLiteral("AppPreferences.Method.loadPreferences")))
            throw;
    }
}

void AppPreferences::readRows()
{
    const auto rows = db->select(QStringLiteral("Select * From settings"));
    if (!rows)
        return;
    for (const QStringList &row : *rows) {
        if (row.size() < 3)
            continue;
        if (QString *value = field(row.at(1)))
            *value = row.at(2);
    }
}

void AppPreferences::createDatabase()
{
    if (!db->createFile())
        return;
    createTables();
    db->close();
}

bool AppPreferences::hasTable(const QString &name)
{
    const auto rows = db->select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1"),
                                 {name});
    return rows && !rows->isEmpty();
}

bool AppPreferences::hasTables()
{
    return hasTable(QStringLiteral("infos")) && hasTable(QStringLiteral("settings"));
}

bool AppPreferences::createTables()
{
    // Only what is missing: a settings table that is there keeps its rows.
    bool ok = true;
    if (!hasTable(QStringLiteral("infos"))) {
        ok = db->execute(QString::fromLatin1(kCreateInfos))
            && db->execute(QStringLiteral("insert into infos (pref_version) VALUES ('1.0.0')"));
    }
    if (ok && !hasTable(QStringLiteral("settings"))) {
        ok = db->execute(QString::fromLatin1(kCreateSettings));
        for (const auto &row : kDefaultRows) {
            ok = ok
                && db->execute(QStringLiteral("insert into settings (settings_key, settings_value) VALUES (?1, ?2)"),
                               {QLatin1String(row[0]), QLatin1String(row[1])});
        }
    }
    return db->commit() && ok;
}

void AppPreferences::ownerOnly(const QString &path, bool folder)
{
    // Only the program's own folder and file of the type it made, never what a link points at
    // and never a fifo, socket or device that happens to stand at the path.
    const QByteArray name = QFile::encodeName(path);
    struct stat before;
    if (::lstat(name.constData(), &before) != 0 || before.st_uid != ::geteuid())
        return;
    if (folder ? !S_ISDIR(before.st_mode) : !S_ISREG(before.st_mode))
        return;
    const mode_t wanted = folder ? 0700 : 0600;
    if ((before.st_mode & 077) == 0)
        return;
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return;
    struct stat now;
    // The same thing that was looked at, not one put there meanwhile.
    if (::fstat(fd, &now) == 0 && now.st_dev == before.st_dev && now.st_ino == before.st_ino)
        ::fchmod(fd, wanted);
    ::close(fd);
}

void AppPreferences::reportFailure()
{
    writeFailureReported = true;
    QApplication::beep();
    Dialogs::MsgBox(QStringLiteral("Something went wrong, while loading the Preferences."));
}

void AppPreferences::writeRow(const QString &key, const QString &value)
{
    if (!db)
        return;
    const bool ok =
        db->execute(QStringLiteral("UPDATE settings SET settings_value = ?1 WHERE settings_key = ?2 COLLATE NOCASE"),
                    {value, key})
        && db->commit();
    if (ok)
        return;
    qWarning("settings: the row %s could not be written: %s", qPrintable(key), qPrintable(db->lastError()));
    if (writeFailureReported)
        return; // once a session: the settings that follow fail the same way
    writeFailureReported = true;
    // Told from the event loop, never inside the write: the writer may be ending the session,
    // which must neither ask nor wait for anyone.
    if (QCoreApplication *loop = QCoreApplication::instance()) {
        QTimer::singleShot(0, loop, [] {
            const App *app = App::instance();
            if ((app && app->isQuitting()) || QCoreApplication::closingDown())
                return;
            QApplication::beep();
            Dialogs::MsgBox(QStringLiteral("Something went wrong, while loading the Preferences."));
        });
    }
}

void AppPreferences::updatePrefItem(const QString &key, const QString &value)
{
    if (QString *known = field(key))
        *known = value;
    if (key.compare(kPasswordKey, Qt::CaseInsensitive) == 0) {
        ++passwordGeneration;
        storePassword(value);
        return;
    }
    writeRow(key, value);
}

// The password goes into the keyring when one answers; the row then keeps the placeholder.
// Without a keyring, or when writing to it fails, it stays in the row.
void AppPreferences::storePassword(const QString &value)
{
    // The row keeps the digest until the keyring has confirmed it: the program may end before.
    writeRow(kPasswordKey, value);
    if (!secrets)
        return;
    const int generation = passwordGeneration;
    secrets->probe([this, value, generation](bool reachable) {
        keyringReachable = reachable;
        if (!reachable) {
            keyringHoldsPassword = false;
            return;
        }
        secrets->write(kPasswordKey, value, [this, generation](bool ok) {
            if (generation != passwordGeneration)
                return; // a later update owns the row
            if (ok)
                writeRow(kPasswordKey, kPasswordPlaceholder);
            keyringHoldsPassword = ok;
        });
    });
}

void AppPreferences::loadSecret()
{
    secrets = std::make_unique<SecretStore>(kKeyringService);
    secretPending = true;
    const int generation = passwordGeneration;
    secrets->probe([this, generation](bool reachable) {
        keyringReachable = reachable;
        if (!reachable || generation != passwordGeneration) {
            secretDone();
            return;
        }
        if (password != kPasswordPlaceholder) {
            // Kept in the row while no keyring answered: move it into the keyring now.
            const QString value = password;
            secrets->write(kPasswordKey, value, [this, generation](bool ok) {
                if (ok && generation == passwordGeneration) {
                    writeRow(kPasswordKey, kPasswordPlaceholder);
                    keyringHoldsPassword = true;
                }
                secretDone();
            });
            return;
        }
        secrets->read(kPasswordKey, [this, generation](bool ok, const QString &value) {
            if (ok && generation == passwordGeneration) {
                password = value;
                keyringHoldsPassword = true;
            }
            secretDone();
        });
    });
}

void AppPreferences::secretDone()
{
    if (!secretPending)
        return;
    secretPending = false;
    const auto waiters = std::exchange(readyWaiters, {});
    for (const auto &waiter : waiters)
        waiter();
}

void AppPreferences::whenReady(std::function<void()> done, int waitMs)
{
    if (!secretPending) {
        done();
        return;
    }
    auto once = std::make_shared<bool>(false);
    auto call = [once, done] {
        if (!*once) {
            *once = true;
            done();
        }
    };
    readyWaiters.append(call);
    QTimer::singleShot(waitMs, [call] { call(); });
}
