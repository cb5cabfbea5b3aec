// What a screen reader reads, end to end: the program on a private X desktop, its accessibility
// tree published on the accessibility bus of the test's private session bus, walked by pyatspi as
// Orca walks it.
#include "core/App.h"
#include "core/AppColors.h"
#include "core/DownloadCode.h"
#include "devstore/DevStore.h"
#include "downloads/oneProductDownloadWindow.h"
#include "mainwindow/winMain.h"
#include "support/AppTestMain.h"
#include "support/PrivateDesktop.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>

namespace {

const char *const kMarker = "QUILLORA_ATSPI_DESKTOP";

// Prints depth|role|name|actions|showing for every node of the application's tree; web documents are read
// no further (the engine's own).
const char *const kWalk = R"(
import pyatspi, sys
for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.name != sys.argv[1]:
        continue
    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            action = node.queryAction()
            actions = [action.getName(i) for i in range(action.nActions)]
        except NotImplementedError:
            actions = []
        role = node.getRoleName()
        showing = node.getState().contains(pyatspi.STATE_SHOWING)
        print("%d|%s|%s|%s|%d" % (depth, role, node.name, ",".join(actions), showing), flush=True)
        if role.startswith("document"):
            return
        for child in node:
            walk(child, depth + 1)
    walk(app, 0)
)";

struct Node {
    QString role, name;
    QStringList actions;
    bool showing;
};

} // namespace

class tst_atspi_dbus : public QObject
{
    Q_OBJECT
    DevStore store;
    QList<Node> nodes;

    bool has(const QString &role, const QString &name, const QString &action = {}) const
    {
        for (const Node &n : nodes)
            if (n.role == role && n.name == name && (action.isEmpty() || n.actions.contains(action, Qt::CaseInsensitive)))
                return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(pointProgramAtStore(&store));
        App::instance()->prefs->updatePrefItem("auto_login", "no");
        QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered("org.a11y.Bus"),
                                 kSlowStepMs);
        winMain *w = winMain::shared();
        w->Event_Open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        DownloadCode::codeID = "5001";
        DownloadCode::codeType = "sp";
        DownloadCode::productID = "1";
        oneProductDownloadWindow::shared()->show();
        QVERIFY(QTest::qWaitForWindowExposed(oneProductDownloadWindow::existing()));
    }
    void cleanupTestCase()
    {
        delete oneProductDownloadWindow::existing();
        delete winMain::existing();
    }

    void treeAsAScreenReaderReadsIt()
    {
        QProcess walk;
        // The system's Python, which the Debian package python3-pyatspi goes with.
        walk.start(QStringLiteral("/usr/bin/python3"), {"-c", kWalk, QCoreApplication::applicationName()});
        QVERIFY(walk.waitForStarted(kSlowStepMs));
        // The loop answers the walker's questions while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(walk.state() == QProcess::NotRunning, kSlowStepMs);
        QVERIFY2(walk.exitCode() == 0, walk.readAllStandardError().constData());
        const QString out = QString::fromUtf8(walk.readAllStandardOutput());
        for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split('|');
            if (f.size() >= 5)
                nodes.append({f.at(1), f.at(2), f.at(3).split(',', Qt::SkipEmptyParts), f.at(4) == "1"});
        }
        QVERIFY2(nodes.size() > 20, qPrintable(out + QString::fromUtf8(walk.readAllStandardError())));

        QVERIFY(has("frame", AppColors::APP_TITLE));
        QVERIFY(has("dialog", "This Download Code is valid"));
        for (const char *tab : {"Home", "Catalog"})
            QVERIFY2(has("page tab", tab, "press"), tab);
        for (const char *button : {"Verify", "SignIn", "Download Demo", "Download Now", "Download Later"})
            QVERIFY2(has("push button", button, "press"), button);
        // Qt 6.4 gives a checkable button no toggle role of its own: its Toggle action tells it.
        QVERIFY(has("push button", "Play Demo", "toggle"));
        for (const char *popUp : {"Category", "Format"})
            QVERIFY2(has("combo box", popUp), popUp);
        QVERIFY(has("list", "Products"));
        QVERIFY(has("text", "Search") || has("entry", "Search"));
        // Nothing on the screen that takes the focus is an unnamed filler.
        for (const Node &n : nodes)
            QVERIFY2(!(n.showing && n.role == "filler" && !n.actions.isEmpty() && n.name.isEmpty()), qPrintable(n.role));
    }
};

int main(int argc, char **argv)
{
    if (!PrivateDesktop::inside(kMarker))
        return PrivateDesktop::runAgain(kMarker, argc, argv);
    // The desktop session's accessibility bus, and Qt publishing to it whatever the desktop says.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QProcess bus;
    bus.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
    if (!bus.waitForStarted(kSlowStepMs)) {
        qCritical("at-spi-bus-launcher did not start (scripts/setup-deps installs at-spi2-core)");
        return 1;
    }
    const int result = execInApp<tst_atspi_dbus>(argc, argv);
    bus.terminate();
    if (!bus.waitForFinished(10000)) {
        bus.kill();
        bus.waitForFinished();
    }
    return result;
}

#include "tst_atspi_dbus.moc"
