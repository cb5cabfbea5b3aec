#include "signin/countryList.h"

#include "platform/Bundle.h"

#include <QComboBox>
#include <QFile>
#include <QStandardItemModel>

namespace {

constexpr int kFavouritesFirst = 2; // rows 2..9 of countryList
constexpr int kFavouritesCount = 8;
constexpr int kRestFirst = 11;      // rows 11.. of countryList

QStringList readLines(const QString &name)
{
    QFile f(Bundle::resourcePath(name));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList rows;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            rows << line;
    }
    return rows;
}

// Loaded once; a missing file is tried again on the next call.
const QStringList &cached(QStringList &store, const QString &name)
{
    if (store.isEmpty())
        store = readLines(name);
    return store;
}

} // namespace

QStringList countryList()
{
    static QStringList rows;
    return cached(rows, QStringLiteral("countries.txt"));
}

QStringList questionList()
{
    static QStringList rows;
    return cached(rows, QStringLiteral("questions.txt"));
}

QStringList accountCountryList()
{
    const QStringList all = countryList();
    if (all.size() < kRestFirst)
        return {};
    const QStringList favourites = all.mid(kFavouritesFirst, kFavouritesCount);
    QStringList names = all.mid(kRestFirst);
    // The fixed order is not strictly alphabetical ("St Kitts" stands before "Saint Vincent"),
    // so a favourite goes after the last name that sorts before it.
    for (const QString &fav : favourites) {
        int at = 0;
        for (int i = 0; i < names.size(); ++i) {
            if (QString::compare(names.at(i), fav, Qt::CaseInsensitive) < 0)
                at = i + 1;
        }
        names.insert(at, fav);
    }
    return favourites + QStringList{QStringLiteral("-")} + names;
}

void fillPopUpRows(QComboBox *popUp, const QStringList &rows)
{
    const QSignalBlocker block(popUp);
    popUp->clear();
    for (const QString &row : rows) {
        if (row == QLatin1String("-")) {
            const int at = popUp->count();
            popUp->insertSeparator(at);
            popUp->setItemText(at, row);
        } else {
            popUp->addItem(row);
        }
    }
    popUp->setCurrentIndex(rows.isEmpty() ? -1 : 0);
}
