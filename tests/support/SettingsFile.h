#pragma once
// Reads and changes a settings file with SQLite itself, not through the program's settings store,
// and points the user's folders at a temporary home.
#include <QList>
#include <QString>
#include <QStringList>

namespace SettingsFile {

// HOME and the XDG folders below home; DBUS_SESSION_BUS_ADDRESS is left alone.
void pointHomeAt(const QString &home);

// The rows a query gives, every column as text; empty when the file cannot be read.
QList<QStringList> query(const QString &file, const QString &sql);
// Runs statements; false (with a warning) when they fail.
bool run(const QString &file, const QString &sql);
// settings_id, settings_key, settings_value of every settings row, by id.
QList<QStringList> settingsRows(const QString &file);

} // namespace SettingsFile
