#include "controls/Pictures.h"

#include "platform/Bundle.h"

#include <QDir>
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
    QPixmap p;
    if (p.load(QDir(folder).filePath(QString::fromUtf8(kEntries[i].file)), "PNG"))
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
