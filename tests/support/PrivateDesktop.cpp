/*
 * Starts a private X desktop and runs this test program again inside it. Xvfb is launched first
 * and reports its display number on its standard output. openbox then starts on that display, with
 * a home and XDG folders in a temporary directory. Once openbox has run its startup command, the
 * program itself starts again with the marker variable set and the xcb platform. inside() is how
 * that second run knows it is the inner one; the window manager and X server are stopped after the
 * inner run ends, on every path.
 */
#include "support/PrivateDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace PrivateDesktop {

bool inside(const char *marker)
{
    // Only whether the variable exists counts; its value is not looked at.
    return qEnvironmentVariableIsSet(marker);
}

namespace {

// openbox's usual settings with the rules added, as the user's own rc.xml in the desktop's home.
bool writeOpenboxRules(const QString &configHome, const QString &rules)
{
    QFile usual(QStringLiteral("/etc/xdg/openbox/rc.xml"));
    if (!usual.open(QIODevice::ReadOnly))
        return false;
    QByteArray rc = usual.readAll();
    // The rules go just before the last closing applications tag, so they become children of that
    // element; false when the usual file cannot be read or has no such tag.
    const qsizetype end = rc.lastIndexOf("</applications>");
    if (end < 0)
        return false;
    rc.insert(end, rules.toUtf8());
    // openbox reads the user's rc.xml from the openbox folder under XDG_CONFIG_HOME, which
    // runAgain points into its temporary home.
    QDir().mkpath(configHome + QStringLiteral("/openbox"));
    QFile own(configHome + QStringLiteral("/openbox/rc.xml"));
    return own.open(QIODevice::WriteOnly) && own.write(rc) == rc.size();
}

} // namespace

int runAgain(const char *marker, int argc, char **argv, const QString &openboxRules, const QString &screen)
{
    // The outer process draws nothing; it needs an application object only for applicationFilePath
    // and arguments.
    QCoreApplication outer(argc, argv);
    const QByteArray name = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit();
    QTemporaryDir home;
    QProcess xserver, wm, inner;
    // -displayfd 1 makes Xvfb pick a free display and write its number and a newline to standard
    // output; a screen of 1600x1000 becomes 1600x1000x24, a 24-bit depth.
    xserver.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", screen + QStringLiteral("x24"), "-nolisten", "tcp"});
    QByteArray number;
    QElapsedTimer t;
    t.start();
    // Reads until that newline comes, Xvfb exits, or 60 s have passed on t, the same clock that
    // also bounds openbox's wait below.
    while (xserver.waitForStarted(30000) && !number.contains('\n') && xserver.state() == QProcess::Running && t.elapsed() < 60000) {
        xserver.waitForReadyRead(1000);
        number += xserver.readAllStandardOutput();
    }
    int result = 1;
    if (number.contains('\n')) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A number read as "99\n" gives DISPLAY :99.
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
        env.insert(QStringLiteral("HOME"), home.path()); // openbox's own settings stay here
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        // Without it, programs started here could find the user's own Wayland session instead of
        // the private X server.
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (!openboxRules.isEmpty() && !writeOpenboxRules(home.filePath(QStringLiteral("config")), openboxRules))
            qCritical("%s: openbox's settings could not be written", name.constData());
        wm.setProcessEnvironment(env);
        const QString ready = home.filePath(QStringLiteral("wm-ready"));
        // openbox runs its --startup command once it is up, so the wm-ready file appearing is the
        // sign that windows are managed.
        wm.start(QStringLiteral("openbox"), {"--startup", "touch " + ready});
        // Polls every 100 ms; waitForFinished serves as a wait that ends early if openbox exits.
        while (wm.waitForStarted(30000) && !QFile::exists(ready) && wm.state() == QProcess::Running && t.elapsed() < 60000)
            wm.waitForFinished(100);
        if (QFile::exists(ready)) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QString::fromLatin1(marker), QStringLiteral("1"));
            inner.setProcessEnvironment(env);
            inner.setProcessChannelMode(QProcess::ForwardedChannels);
            // mid(1) drops the program name, which QProcess supplies itself; forwarded channels
            // make the inner test's output appear as this process's own.
            inner.start(QCoreApplication::applicationFilePath(), outer.arguments().mid(1));
            inner.waitForFinished(-1);
            // A crash of the inner run gives 1 rather than whatever exit code it left.
            result = inner.exitStatus() == QProcess::NormalExit ? inner.exitCode() : 1;
        } else {
            qCritical("%s: openbox did not start (scripts/setup-deps installs it)", name.constData());
        }
    } else {
        qCritical("%s: Xvfb did not start (scripts/setup-deps installs it)", name.constData());
    }
    // openbox is stopped first, then the X server it runs on; each gets 10 s to quit before it is
    // killed.
    for (QProcess *p : {&wm, &xserver}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished();
        }
    }
    return result;
}

} // namespace PrivateDesktop
