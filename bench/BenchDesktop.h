#pragma once
// The private desktop the benchmarks run the program on: an Xvfb of their own (the server picks a
// free display and says which) and openbox on it.
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>

namespace BenchDesktop {

// A private X server on a free display; empty when it fails.
inline QString startXvfb(QProcess &xvfb)
{
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
    if (!xvfb.waitForStarted(10000) || !xvfb.waitForReadyRead(30000))
        return {};
    const QByteArray number = xvfb.readLine().trimmed();
    return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
}

// openbox on that display, answered once it has taken the screen (it names itself on the root).
inline bool startWindowManager(QProcess &wm, const QProcessEnvironment &env)
{
    wm.setProcessEnvironment(env);
    wm.setStandardOutputFile(QProcess::nullDevice());
    wm.setStandardErrorFile(QProcess::nullDevice());
    wm.start(QStringLiteral("openbox"), {"--sm-disable"});
    if (!wm.waitForStarted(10000))
        return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
        probe.waitForFinished(5000);
        if (probe.readAllStandardOutput().contains("window id"))
            return true;
        if (wm.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(50);
    }
    return false;
}

} // namespace BenchDesktop
