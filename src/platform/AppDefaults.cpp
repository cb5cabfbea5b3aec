/*
 * Each lookup reopens and parses the whole file, and each store reads the object, sets one key and
 * writes the whole object back through a save file. The old file is replaced only when the write
 * commits, so a failed store leaves it as it was.
 */
#include "platform/AppDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace AppDefaults {

namespace {

QString folderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Quillora");
}

QJsonObject readAll()
{
    QFile f(filePath());
    // A file that cannot be opened or does not hold a JSON object reads as empty, so a store then
    // writes an object holding only the new key.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    return doc.isObject() ? doc.object() : QJsonObject();
}

} // namespace

QString filePath()
{
    return folderPath() + QStringLiteral("/preferences.json");
}

QJsonValue value(const QString &key)
{
    const QJsonObject all = readAll();
    return all.contains(key) ? all.value(key) : QJsonValue(QJsonValue::Undefined);
}

QString stringValue(const QString &key)
{
    const QJsonValue v = value(key);
    return v.isString() ? v.toString() : QString();
}

bool setStringValue(const QString &key, const QString &value)
{
    const QString folder = folderPath();
    if (!QDir().mkpath(folder))
        return false;
    ::chmod(QFile::encodeName(folder).constData(), 0700);

    QJsonObject all = readAll();
    all.insert(key, value);
    QSaveFile f(filePath());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Owner-only permissions are set before any bytes are written.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = QJsonDocument(all).toJson();
    // A short write cancels the save file, and the file on disk stays untouched.
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

} // namespace AppDefaults
