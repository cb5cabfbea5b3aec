#pragma once
// A record of text values by key, keys compared ignoring letter case, kept in insertion order.
// The base of the store's product and history records.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class TextRecord
{
public:
    bool hasKey(const QString &key) const { return indexOf(key) >= 0; }
    // The value under key; empty when there is none.
    QString value(const QString &key) const;
    QString value(const QString &key, const QString &fallback) const;
    // Replaces the value of an existing key (its first spelling stays), else appends the key.
    void setValue(const QString &key, const QString &value);
    bool remove(const QString &key);
    void reserve(int n) { entries.reserve(n); }
    int count() const { return int(entries.size()); }
    QStringList keys() const;
    const QList<QPair<QString, QString>> &items() const { return entries; }
    bool operator==(const TextRecord &other) const { return entries == other.entries; }

private:
    int indexOf(const QString &key) const;
    QList<QPair<QString, QString>> entries;
};
