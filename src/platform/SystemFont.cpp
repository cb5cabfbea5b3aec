#include "platform/SystemFont.h"

#include <QApplication>
#include <QFontDatabase>

namespace SystemFont {

QFont font(int pixelSize, bool bold)
{
    QFont f = QApplication::font();
    for (const QString &family : {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Helvetica")}) {
        if (QFontDatabase::hasFamily(family)) {
            f.setFamilies({family});
            break;
        }
    }
    f.setPixelSize(pixelSize > 0 ? pixelSize : DefaultPixelSize);
    f.setBold(bold);
    return f;
}

void install()
{
    QApplication::setFont(font());
}

} // namespace SystemFont
