#include "platform/SpecialFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace SpecialFolders {

QString applicationData()
{
    // GenericDataLocation: the XDG data home itself, not a per-application folder below it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString downloads()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (path.isEmpty())
        path = QDir::homePath() + QStringLiteral("/Downloads");
    QDir().mkpath(path);
    return path;
}

QString temporary()
{
    return QDir::tempPath();
}

} // namespace SpecialFolders
