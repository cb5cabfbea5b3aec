/*
 * Keeps entries in a plain list. Every lookup and edit goes through indexOf, a linear scan that
 * ignores letter case. Keys stay unique while only setValue adds them. The first spelling of a key
 * is kept, and removing a key shifts later entries down.
 */
#include "core/TextRecord.h"

int TextRecord::indexOf(const QString &key) const
{
    for (int i = 0; i < entries.size(); ++i) {
        const QString &k = entries.at(i).first;
        // The cheap size test runs before the case-insensitive compare.
        if (k.size() == key.size() && k.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TextRecord::value(const QString &key) const
{
    const int i = indexOf(key);
    // A missing key and one holding an empty value both give an empty string; hasKey tells them
    // apart.
    return i < 0 ? QString() : entries.at(i).second;
}

QString TextRecord::value(const QString &key, const QString &fallback) const
{
    const int i = indexOf(key);
    return i < 0 ? fallback : entries.at(i).second;
}

void TextRecord::setValue(const QString &key, const QString &value)
{
    const int i = indexOf(key);
    if (i < 0)
        entries.append({key, value});
    else
        entries[i].second = value;
}

bool TextRecord::remove(const QString &key)
{
    const int i = indexOf(key);
    if (i < 0)
        return false;
    entries.removeAt(i);
    return true;
}

QStringList TextRecord::keys() const
{
    QStringList out;
    out.reserve(entries.size());
    for (const auto &e : entries)
        out << e.first;
    return out;
}
