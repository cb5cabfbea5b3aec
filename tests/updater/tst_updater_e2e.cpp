// The updater as a user meets it, with the main window and the local store: "Check for Updates" in
// the Help menu, and the second start that offers the store's update, downloads it, finds it signed,
// hands it to the desktop's opener and quits the program. The opener looks at the file only after
// the program has quit, as a real one would.
#include "UpdaterTestSupport.h"

#include "core/MenuBar1.h"
#include "mainwindow/winMain.h"
#include "platform/Launcher.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

using namespace UpdaterTest;

namespace {
QStringList handedToOpener; // what the desktop's opener was given, looked at once the program is gone
}

class tst_updater_e2e : public QObject
{
    Q_OBJECT
    DevStore store;
    winMain *w = nullptr;

    void checkForUpdates()
    {
        QAction *item = MenuBar1::shared()->item("mItemCheckUpdate");
        QVERIFY(item && item->isVisible());
        item->trigger();
        QVERIFY(UpdaterEngine::isChecking());
        QTRY_VERIFY_WITH_TIMEOUT(!UpdaterEngine::isChecking(), 30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(useStore(store));
        App::instance()->authPhp = AppColors::HTTP_API_LINK;
        App::instance()->prefs->updatePrefItem("first_run", "no");
        w = winMain::shared();
        w->show();
        const int before = UpdaterEngine::checkCount();
        w->Event_Open(); // the first start: nothing is checked
        QCOMPARE(UpdaterEngine::checkCount(), before);
        QCOMPARE(UpdaterEngine::LoadPrefValue("SecondLaunchFlag"), QString("true"));
    }

    void menuCheck_data()
    {
        QTest::addColumn<QString>("feedVersion");
        QTest::addColumn<QByteArray>("rawFeed");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("message");
        QTest::newRow("the newest is offered, skipped or not") << "1.1.0" << QByteArray() << true << "1.1.0.9" << "";
        QTest::newRow("nothing newer") << "" << QByteArray() << true << ""
                                       << "No newer version was found. You have tst_updater_e2e 1.0.0, the newest version.";
        QTest::newRow("feed not readable") << "1.1.0" << QByteArray("<html>404 Not Found</html") << true << ""
                                           << UpdaterEngine::kFailedToFindUpdate()
                                                  + "\n\nThe update information could not be read. You have "
                                                    "tst_updater_e2e 1.0.0.";
        QTest::newRow("feed not reachable") << "1.1.0" << QByteArray() << false << ""
                                            << UpdaterEngine::kFailedToFindUpdate()
                                                   + "\n\nThe update information could not be reached. You have "
                                                     "tst_updater_e2e 1.0.0.";
    }
    void menuCheck()
    {
        QFETCH(QString, feedVersion);
        QFETCH(QByteArray, rawFeed);
        QFETCH(bool, reachable);
        QFETCH(QString, offered);
        QFETCH(QString, message);
        reset(store);
        store.setUpdateVersion(feedVersion);
        store.setRawFeed(rawFeed);
        // Skipped before, and the automatic check is off: the menu checks all the same.
        UpdaterEngine::setLastUpdateVersion("1.1.0.9");
        UpdaterEngine::SavePrefValue("automaticallyChecksForUpdates", "false");
        const QString feed = UpdaterEngine::URL;
        if (!reachable)
            UpdaterEngine::URL = "http://127.0.0.1:1/updates/quillora.xml";
        checkForUpdates();
        UpdaterEngine::URL = feed;
        QCOMPARE(messages(), message.isEmpty() ? QStringList() : QStringList{message});
        if (offered.isEmpty()) {
            QVERIFY(!UpdateWindow::existing());
        } else {
            QVERIFY(UpdateWindow::existing() && UpdateWindow::existing()->isVisible());
            QVERIFY(UpdateWindow::existing()->Info2->text().startsWith("tst_updater_e2e " + offered + " is now available"));
        }
    }

    // Last: the program ends here.
    void secondStartInstallsTheSignedUpdateAndQuits()
    {
        reset(store);
        UpdaterEngine::SavePrefValue("SecondLaunchFlag", "true");
        Launcher::setTestRecorder([](const QString &path) {
            handedToOpener << path;
            return 0;
        });

        UpdaterEngine::forgetStart();
        w->Event_Open(); // the second start
        QTRY_VERIFY_WITH_TIMEOUT(UpdateWindow::existing() && UpdateWindow::existing()->isVisible(), 30000);
        UpdateWindow *u = UpdateWindow::existing();
        QVERIFY(u->Info2->text().startsWith("tst_updater_e2e 1.1.0 is now available"));
        QCOMPARE(UpdaterEngine::LastUpdateVersion(), QString("1.1.0"));
        QVERIFY(store.installerUrl().startsWith("http://")); // no https: only the signature vouches for it

        QTest::mouseClick(u->InstallButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!handedToOpener.isEmpty(), 30000);
        QCOMPARE(handedToOpener, QStringList{UpdaterEngine::installerFolder() + "/Quillora-1.1.0-installer.bin"});
        QVERIFY(messages().isEmpty());
        // The program quits: every window closes.
        QTRY_VERIFY(App::instance()->isQuitting());
        QTRY_VERIFY(!UpdateWindow::existing());
        QTRY_VERIFY(!winMain::existing() || !winMain::existing()->isVisible());
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_updater_e2e>(argc, argv, [](int failed) {
        // The program is gone. The opener starts now, and finds the installer whole.
        const QByteArray expected = DevStore::installerBytesOf("1.1.0");
        for (const QString &path : handedToOpener) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly) || f.readAll() != expected) {
                fprintf(stderr, "FAIL! the installer handed to the opener is not there whole after the quit: %s\n",
                        qPrintable(path));
                return 1;
            }
        }
        if (!failed && handedToOpener.size() != 1) {
            fprintf(stderr, "FAIL! %d files were handed to the opener\n", int(handedToOpener.size()));
            return 1;
        }
        return failed;
    });
}

#include "tst_updater_e2e.moc"
