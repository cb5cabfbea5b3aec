#include "platform/SystemFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>

namespace SystemFont {

bool hasFamily(const QString &family)
{
    static QHash<QString, bool> known;
    static bool watching = false;
    if (!watching && qApp) {
        watching = true;
        QObject::connect(qApp, &QGuiApplication::fontDatabaseChanged, qApp, [] { known.clear(); });
    }
    const auto it = known.constFind(family);
    if (it != known.constEnd())
        return *it;
    return known[family] = QFontDatabase::hasFamily(family);
}

QFont font(int pixelSize, bool bold)
{
    QFont f = QApplication::font();
    for (const QString &family : {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Helvetica")}) {
        if (hasFamily(family)) {
            f.setFamilies({family});
            break;
        }
    }
    f.setPixelSize(pixelSize > 0 ? pixelSize : DefaultPixelSize);
    f.setBold(bold);
    return f;
}

QFont small(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(SmallPixelSize);
    return f;
}

void install()
{
    QApplication::setFont(font());
}

} // namespace SystemFont
