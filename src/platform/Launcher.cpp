/*
 * Opens a local file with the desktop's handler; a recorder held in a function-local static, when
 * set, takes the path and answers instead.
 */
#include "platform/Launcher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace Launcher {

namespace {
std::function<int(const QString &)> &recorder()
{
    static std::function<int(const QString &)> r;
    return r;
}
} // namespace

int openFile(const QString &path)
{
    if (recorder())
        return recorder()(path);
    // A directory or missing path fails here, before any handler is asked.
    if (!QFileInfo(path).isFile())
        return -43; // no such file
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path)) ? 0 : -1;
}

void setTestRecorder(std::function<int(const QString &)> r)
{
    recorder() = std::move(r);
}

void clearTestRecorder()
{
    recorder() = nullptr;
}

} // namespace Launcher
