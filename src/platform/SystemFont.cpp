/*
 * Picks the layouts' face from the first installed of three families, sizes it from the desktop's
 * font, and caches family lookups. install() sets systemSize, which font() and pixelSize() use
 * from then on.
 */
#include "platform/SystemFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>

#include <cmath>

namespace SystemFont {

namespace {
// The layouts' size until install() runs.
int systemSize = DefaultPixelSize;
}

bool hasFamily(const QString &family)
{
    static QHash<QString, bool> known;
    static bool watching = false;
    // The hook that empties the cache when the installed fonts change is set once, on the first
    // call made while an application exists.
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
    // With none of the families installed, the application's own family stays.
    for (const QString &family : {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Helvetica")}) {
        if (hasFamily(family)) {
            f.setFamilies({family});
            break;
        }
    }
    f.setPixelSize(pixelSize > 0 ? pixelSize : systemSize);
    f.setBold(bold);
    return f;
}

QFont small(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(SmallPixelSize);
    return f;
}

int pixelSize()
{
    return systemSize;
}

void install()
{
    // The desktop's font as the toolkit found it. The layouts' size stands for a desktop's usual
    // one; a user's larger text makes it larger in proportion.
    const qreal desktopPoints = QFontInfo(QApplication::font()).pointSizeF();
    // Never below 13: an 11-point desktop gives 13, a 9-point one 10.6 raised to 13, and a
    // 16.5-point one lround(19.5) = 20.
    systemSize = qMax(int(DefaultPixelSize), int(std::lround(DefaultPixelSize * desktopPoints / UsualDesktopPoints)));
    QApplication::setFont(font());
}

} // namespace SystemFont
