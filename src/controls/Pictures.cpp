/*
 * Expands the one picture list three times, into a name/file table, an index enum and one accessor
 * per entry, and all three follow the list's order, so position i in the table is idx_ value i.
 * Each accessor reads through its own cache slot. A load finds the resources folder, then asks
 * sharpest for the density twin, and keeps the picture only when it loaded.
 */
#include "controls/Pictures.h"

#include "platform/Bundle.h"

#include <QDir>
#include <QGuiApplication>
#include <QFileInfo>

#include <algorithm>

namespace {

struct Entry {
    const char *name;
    const char *file;
};

// Each entry's name is the macro name turned into text, and its file is the exact file name
// string.
const Entry kEntries[] = {
#define QUILLORA_PICTURE_ENTRY(name, file) {#name, file},
    QUILLORA_PICTURES(QUILLORA_PICTURE_ENTRY)
#undef QUILLORA_PICTURE_ENTRY
};

// One slot per entry; a null pixmap means "not loaded yet".
QPixmap &cacheSlot(int i)
{
    // Sized from the table, so there is one slot per entry. The function-local static is created
    // at the first call.
    static QPixmap cache[sizeof(kEntries) / sizeof(kEntries[0])];
    return cache[i];
}

QPixmap load(int i)
{
    QPixmap &cached = cacheSlot(i);
    // A picture that is already cached is returned at once.
    if (!cached.isNull())
        return cached;
    const QString folder = Bundle::resourcesFolder();
    // A missing or non-directory resources folder answers a null picture without touching the
    // cache, so a later call tries again.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return QPixmap();
    const QPixmap p = Pictures::sharpest(QDir(folder).filePath(QString::fromUtf8(kEntries[i].file)));
    // A failed load is not stored, so the slot stays null and the next call retries.
    if (!p.isNull())
        cached = p;
    return cached;
}

enum Index {
#define QUILLORA_PICTURE_INDEX(name, file) idx_##name,
    QUILLORA_PICTURES(QUILLORA_PICTURE_INDEX)
#undef QUILLORA_PICTURE_INDEX
};

} // namespace

namespace Pictures {

QPixmap sharpest(const QString &path)
{
    // The twin drawn nearest the screen's density, of those there are ("name@2x.png",
    // "name@3x.png"); a tie goes to the denser, which shrinks rather than blurs. It keeps its
    // size in points.
    const qreal screen = qApp ? qApp->devicePixelRatio() : 1.0;
    QList<int> ratios = {1};
    if (screen > 1.0)
        ratios << 2 << 3;
    // Orders the ratios by distance from the screen, and a tie goes to the larger one. At screen
    // 2.0 the order is 2, 3, 1. At 1.5 it is 2, 1, 3. At 1.0 only 1 is ever tried.
    std::stable_sort(ratios.begin(), ratios.end(), [screen](int a, int b) {
        const qreal da = qAbs(a - screen), db = qAbs(b - screen);
        return da < db || (da == db && a > b);
    });
    for (int ratio : std::as_const(ratios)) {
        QString file = path;
        if (ratio > 1)
            file.insert(path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? path.size() - 4 : path.size(),
                        QStringLiteral("@%1x").arg(ratio));
        QPixmap p;
        if (QFileInfo(file).isFile() && p.load(file, "PNG")) {
            // Keeps the size in points: a 68-pixel twin at ratio 2 draws as 34.
            p.setDevicePixelRatio(ratio);
            return p;
        }
    }
    return QPixmap();
}

#define QUILLORA_PICTURE_DEF(name, file) QPixmap name() { return load(idx_##name); }
QUILLORA_PICTURES(QUILLORA_PICTURE_DEF)
#undef QUILLORA_PICTURE_DEF

int count()
{
    return int(sizeof(kEntries) / sizeof(kEntries[0]));
}

// i must be in [0, count()).
QString nameAt(int i)
{
    return QString::fromLatin1(kEntries[i].name);
}

QString fileNameAt(int i)
{
    return QString::fromUtf8(kEntries[i].file);
}

QPixmap pictureAt(int i)
{
    return load(i);
}

} // namespace Pictures
