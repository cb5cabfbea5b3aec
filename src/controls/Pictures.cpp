#include "controls/Pictures.h"

#include "platform/Bundle.h"

#include <QDir>
#include <QGuiApplication>
#include <QFileInfo>

namespace {

struct Entry {
    const char *name;
    const char *file;
};

const Entry kEntries[] = {
#define QUILLORA_PICTURE_ENTRY(name, file) {#name, file},
    QUILLORA_PICTURES(QUILLORA_PICTURE_ENTRY)
#undef QUILLORA_PICTURE_ENTRY
};

// One slot per entry; a null pixmap means "not loaded yet".
QPixmap &cacheSlot(int i)
{
    static QPixmap cache[sizeof(kEntries) / sizeof(kEntries[0])];
    return cache[i];
}

QPixmap load(int i)
{
    QPixmap &cached = cacheSlot(i);
    if (!cached.isNull())
        return cached;
    const QString folder = Bundle::resourcesFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return QPixmap();
    const QPixmap p = Pictures::sharpest(QDir(folder).filePath(QString::fromUtf8(kEntries[i].file)));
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
    // Screens of more than one device pixel a point get the picture drawn at twice the pixels,
    // where there is one; it keeps its size in points.
    if (qApp && qApp->devicePixelRatio() > 1.0) {
        QString twice = path;
        twice.insert(path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? path.size() - 4 : path.size(),
                     QStringLiteral("@2x"));
        QPixmap p;
        if (QFileInfo(twice).isFile() && p.load(twice, "PNG")) {
            p.setDevicePixelRatio(2.0);
            return p;
        }
    }
    QPixmap p;
    p.load(path, "PNG");
    return p;
}

#define QUILLORA_PICTURE_DEF(name, file) QPixmap name() { return load(idx_##name); }
QUILLORA_PICTURES(QUILLORA_PICTURE_DEF)
#undef QUILLORA_PICTURE_DEF

int count()
{
    return int(sizeof(kEntries) / sizeof(kEntries[0]));
}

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
