/*
 * Describes one 96 dpi desktop screen at the origin in a screens.json under folder, and sets
 * QT_QPA_PLATFORM so the offscreen platform reads it when the application object is made.
 */
#include "support/DesktopScreen.h"

#include <QDir>
#include <QFile>

namespace DesktopScreen {

bool use(const QString &folder, int width, int height, bool frames)
{
    const QString config = QDir(folder).filePath(QStringLiteral("screens.json"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // frames becomes the JSON boolean windowFrameMargins; dpr 1 makes logical and device pixels
    // equal, so a width of 1600 is 1600 pixels either way.
    f.write(QStringLiteral("{\"windowFrameMargins\": %1, \"screens\": [{\"name\": \"desk\", \"x\": 0, \"y\": 0, "
                           "\"width\": %2, \"height\": %3, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                .arg(frames ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(width)
                .arg(height)
                .toUtf8());
    f.close();
    return qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
}

} // namespace DesktopScreen
