// What a screen reader reads, end to end: the program on a private X desktop, its accessibility
// tree published on the accessibility bus of the test's private session bus, walked by pyatspi as
// Orca walks it.
#include "core/App.h"
#include "core/AppColors.h"
#include "core/DownloadCode.h"
#include "devstore/DevStore.h"
#include "downloads/DownloadJobList.h"
#include "downloads/DownloadListBox.h"
#include "downloads/WorkThread.h"
#include "downloads/oneProductDownloadWindow.h"
#include "downloads/winDownloadManager.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"
#include "support/AppTestMain.h"
#include "support/PrivateDesktop.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QAccessible>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <QTest>

#include <algorithm>

namespace {

const char *const kMarker = "QUILLORA_ATSPI_DESKTOP";

// Prints depth|role|name|actions|showing|focused for every node of the application's tree; web documents are read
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
        state = node.getState()
        showing = state.contains(pyatspi.STATE_SHOWING)
        focused = state.contains(pyatspi.STATE_FOCUSED)
        print("%d|%s|%s|%s|%d|%d" % (depth, role, node.name, ",".join(actions), showing, focused), flush=True)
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
    bool focused;
};

// The application's tree as the walker prints it; empty with a warning when the walk failed.
QList<Node> walkTree()
{
    QProcess walk;
    // The system's Python, which the Debian package python3-pyatspi goes with.
    walk.start(QStringLiteral("/usr/bin/python3"), {"-c", kWalk, QCoreApplication::applicationName()});
    if (!walk.waitForStarted(kSlowStepMs))
        return {};
    // The loop answers the walker's questions while it waits.
    if (!QTest::qWaitFor([&] { return walk.state() == QProcess::NotRunning; }, kSlowStepMs)) {
        walk.kill();
        walk.waitForFinished();
        return {};
    }
    const QString out = QString::fromUtf8(walk.readAllStandardOutput());
    QList<Node> nodes;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('|');
        if (f.size() >= 6)
            nodes.append({f.at(1), f.at(2), f.at(3).split(',', Qt::SkipEmptyParts), f.at(4) == "1", f.at(5) == "1"});
    }
    if (walk.exitCode() != 0 || nodes.size() <= 20)
        qWarning().noquote() << out << walk.readAllStandardError();
    return nodes;
}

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
        nodes = walkTree();
        QVERIFY(nodes.size() > 20);

        QVERIFY(has("frame", AppColors::APP_TITLE));
        QVERIFY(has("dialog", "This Download Code is valid"));
        for (const char *tab : {"Home", "Catalog"})
            QVERIFY2(has("page tab", tab, "press"), tab);
        for (const char *button : {"Verify", "SignIn", "Download Demo", "Download Now", "Download Later"})
            QVERIFY2(has("push button", button, "press"), button);
        // Qt 6.4 has no toggle-button role: Play Demo speaks as a check box, on or off.
        QVERIFY(has("check box", "Play Demo", "toggle"));
        for (const char *popUp : {"Category", "Format"})
            QVERIFY2(has("combo box", popUp), popUp);
        QVERIFY(has("list", "Products"));
        QVERIFY(has("text", "Search") || has("entry", "Search"));
        // Nothing on the screen that takes the focus is an unnamed filler.
        for (const Node &n : nodes)
            QVERIFY2(!(n.showing && n.role == "filler" && !n.actions.isEmpty() && n.name.isEmpty()), qPrintable(n.role));
    }

    // Rows coming and going in the Download Manager are told to the tools that hold its list.
    void downloadRowsComingAndGoingAreTold()
    {
        static int reorders = 0;
        static QObject *watched = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), kSlowStepMs);
        QPointer<winDownloadManager> m = winDownloadManager::shared();
        watched = m->lbDownloads;
        reorders = 0;
        const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler([](QAccessibleEvent *event) {
            if (event->type() == QAccessible::ObjectReorder && event->object() == watched)
                ++reorders;
        });
        const auto restore = qScopeGuard([before, m] {
            QAccessible::installUpdateHandler(before);
            watched = nullptr;
            delete m.data();
            DownloadJobList::instance().clearForTests();
        });
        QList<WorkThread *> jobs;
        for (int n : {1, 2}) {
            auto *job = new WorkThread; // never run
            job->title = QString("File %1").arg(n);
            DownloadJobList::instance().append(job);
            jobs << job;
        }
        m->RefreshList();
        QCOMPARE(m->lbDownloads->RowCount(), 2);
        QCOMPARE(reorders, 1);
        m->RefreshList();
        QCOMPARE(reorders, 1);
        DownloadJobList::instance().remove(jobs.first());
        m->RefreshList();
        QCOMPARE(m->lbDownloads->RowCount(), 1);
        QCOMPARE(reorders, 2);
    }

    // The report form from the Help menu: every field, area and pop-up named by its caption, and
    // Tab into the description lands on the named description.
    void reportFormAsAScreenReaderReadsIt_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("steps");
        QTest::newRow("Create BugReport") << "mItemBugReport" << "Description:" << true;
        QTest::newRow("Create Feature Request") << "mItemFeature" << "Your feature request:" << false;
    }
    void reportFormAsAScreenReaderReadsIt()
    {
        QFETCH(QString, item);
        QFETCH(QString, description);
        QFETCH(bool, steps);
        delete oneProductDownloadWindow::existing();
        // The form stays up until the test closes it.
        Dialogs::setTestResponder([](const Dialogs::Shown &shown) {
            return shown.kind == Dialogs::Kind::Window ? -1 : int(Dialogs::ActionButton);
        });
        QList<Node> form;
        QString focusedName;
        // The form is modal: it is read and closed from its own loop. The window manager may keep
        // the keyboard with the main window: the keys go to the form's own focus.
        QTimer::singleShot(0, this, [&] {
            QWidget *window = nullptr;
            QTest::qWaitFor([&] { return (window = QApplication::activeModalWidget()) != nullptr; }, kSlowStepMs);
            if (window && QTest::qWaitForWindowExposed(window)) {
                auto *area = window->findChild<QPlainTextEdit *>("iDescription");
                window->findChild<QWidget *>("Tab")->setFocus();
                for (int i = 0; i < 10 && area && window->focusWidget() != area; ++i)
                    QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Tab);
                if (window->focusWidget() == area) {
                    focusedName = QAccessible::queryAccessibleInterface(area)->text(QAccessible::Name);
                    form = walkTree();
                }
            }
            if (window)
                window->close();
        });
        winMain::shared()->menuItem(item)->trigger();
        QVERIFY2(!form.isEmpty(), "the form was not read with its description focused");
        const auto named = [&](const QStringList &roles, const QString &name) {
            return std::any_of(form.cbegin(), form.cend(), [&](const Node &n) { return roles.contains(n.role) && n.name == name; });
        };
        const QStringList text{"text", "entry", "paragraph"};
        QStringList fields{description, "Your name:", "Your Company:", "Your email address:", "Your Computer:", "Product:",
                           "Comments:", "Application details"};
        if (steps)
            fields << "Steps to reproduce:";
        for (const QString &field : fields)
            QVERIFY2(named(text, field), qPrintable(field));
        QVERIFY(named({"combo box"}, "Classification:"));
        QCOMPARE(focusedName, description);
        for (const Node &n : form) {
            QVERIFY2(!((text.contains(n.role) || n.role == "combo box") && n.name.isEmpty()), qPrintable(n.role));
            QVERIFY2(!(n.showing && n.role == "filler" && !n.actions.isEmpty() && n.name.isEmpty()), qPrintable(n.role));
        }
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
