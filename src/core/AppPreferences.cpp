#include "core/AppPreferences.h"

#include "platform/SqliteDatabase.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace

AppPreferences::AppPreferences() = default;
AppPreferences::~AppPreferences() = default;

QString AppPreferences::settingsFilePath()
{
    return dataFolder() + QStringLiteral("/Quillora/settings.dat");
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
    db = std::make_unique<SqliteDatabase>(settingsFilePath());
    const QString folder = QFileInfo(db->path()).absolutePath();
    if (!QFileInfo::exists(folder)) {
        // Owner-only: the folder holds the account settings.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (!QFileInfo::exists(db->path()))
        createDatabase();
    if (!db->open()) {
        QApplication::beep();
        return;
    }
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
    db->execute(QString::fromLatin1(kCreateInfos));
    db->execute(QString::fromLatin1(kCreateSettings));
    db->commit();
    db->execute(QStringLiteral("insert into infos (pref_version) VALUES ('1.0.0')"));
    db->commit();
    for (const auto &row : kDefaultRows) {
        db->execute(QStringLiteral("insert into settings (settings_key, settings_value) VALUES ('%1', '%2')")
                        .arg(QLatin1String(row[0]), QLatin1String(row[1])));
    }
    db->commit();
    db->close();
}

void AppPreferences::updatePrefItem(const QString &key, const QString &value)
{
    if (QString *field_ = field(key))
        *field_ = value;
    if (!db)
        return;
    db->execute(QStringLiteral("UPDATE settings SET settings_value = ?1 WHERE settings_key = ?2 COLLATE NOCASE"), {value, key});
    db->commit();
}
