/*
 * Asks the session bus's file manager service to show the file selected. It falls back to opening
 * the file's folder through the desktop's URL handler when there is no session bus or the call
 * fails. Every outcome reaches done on the event loop and never during the call: early answers are
 * deferred through a zero-delay timer, and the D-Bus reply comes through a watcher parented to the
 * application object.
 */
#include "platform/revealFile.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace {

// Deferring means done never runs before revealFile returns, so callers see one order whether the
// answer is immediate or comes over D-Bus.
void finish(const std::function<void(bool)> &done, bool ok)
{
    if (done)
        QTimer::singleShot(0, QCoreApplication::instance(), [done, ok] { done(ok); });
}

bool openFolder(const QString &file)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}

} // namespace

void revealFile(const QString &path, std::function<void(bool)> done)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        finish(done, false);
        return;
    }
    const QString file = info.absoluteFilePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        finish(done, openFolder(file));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, which is sent empty here.
    call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done, file](QDBusPendingCallWatcher *w) {
        // Any error reply counts as not shown, and the folder is opened instead; done then gets
        // whether either of them worked.
        const bool shown = !QDBusPendingReply<>(*w).isError();
        w->deleteLater();
        if (done)
            done(shown || openFolder(file));
        else if (!shown)
            openFolder(file);
    });
}
