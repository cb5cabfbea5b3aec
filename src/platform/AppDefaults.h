#pragma once
// Per-application preferences: one JSON object in $XDG_CONFIG_HOME/Quillora/preferences.json.
// Every read goes to the file afresh and every write replaces it at once and atomically, so
// several processes of the program see each other's values. The folder is 0700, the file 0600.
#include <QJsonValue>
#include <QString>

namespace AppDefaults {

// The file's path.
QString filePath();

// The stored value of key, as it is in the file (a text, a boolean, a number...); undefined
// when the key or the file is missing or the file is not a JSON object.
QJsonValue value(const QString &key);

// The stored text of key; "" when it is missing or not a text (a boolean false reads "").
QString stringValue(const QString &key);

// Stores value as a text under key. False when the file could not be written.
bool setStringValue(const QString &key, const QString &value);

} // namespace AppDefaults
