// A demo played through the main window to a sound output that belongs to this test alone: a
// PulseAudio daemon of its own with a null sink, listening on a socket in a temporary folder. The
// program lists that one output and plays into it; no sound server of the machine or the user's
// session is asked (scripts/run-isolated checks that).
#include "support/AppTestMain.h"
#include "support/TestSupport.h"
#include "controls/CustomToggleButton.h"
#include "controls/CustomToggleButton1.h"
#include "controls/ProgressBarBVK.h"
#include "core/AppColors.h"
#include "devstore/DevStore.h"
#include "mainwindow/DemoStreamPlayer.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/PlayDemoSounds.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QMediaDevices>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>

namespace {
const char kSinkName[] = "quillora_test_sink";
const QString kLoading = QStringLiteral("Loading Demo Sample from the Server");
const QString kPlaying = QStringLiteral("Playing Demo Sample");
const QString kStopped = QStringLiteral("Stopped Playing");
} // namespace

class tst_demoplayback : public QObject
{
    Q_OBJECT

    QTemporaryDir soundDir;
    QProcess soundServer;
    DevStore store;
    winMain *w = nullptr;

    QString soundSocket() const { return soundDir.filePath("native"); }
    QString soundServerLog() { return QString::fromLocal8Bit(soundServer.readAllStandardError()); }

    // What the demo player wrote on the status line, from the press on: the line's text after
    // each of the panel's polls, with repeats folded. The web views write their page loads on the
    // same line, and whatever writes last shows; only the player's own messages are kept.
    QStringList seen;
    QMetaObject::Connection watch;
    void watchStatus(PlayDemoSounds *player, ProgressBarBVK *status)
    {
        static const QStringList playerTexts{"Ready for playing", kStopped, kLoading, kPlaying,
                                             "An Error Occurs during the download."};
        seen.clear();
        disconnect(watch);
        auto note = [this, status] {
            if (playerTexts.contains(status->text()) && (seen.isEmpty() || seen.constLast() != status->text()))
                seen << status->text();
        };
        note();
        // Connected after the panel's own handler, so it reads what that tick wrote.
        watch = connect(player->audioResetTimer, &QTimer::timeout, status, note);
    }

    int demoRequests(const QString &file) const
    {
        int n = 0;
        for (const DevStore::Request &r : store.requests())
            n += r.method == "GET" && r.path == "/zandrovex/2-qrx/audiodemos/" + file;
        return n;
    }

    // The Catalog page with product 5 clicked in the list; nullptr (and why) when a step fails.
    PlayDemoSounds *openCatalogAndSelectAProduct()
    {
        w->menuItem("NavigationProductListing")->trigger();
        ProductList *list = w->lbProductList;
        if (!QTest::qWaitFor([&] { return list->RowCount() == store.productCount(); }, kSlowStepMs)) {
            qWarning("the product list did not fill");
            return nullptr;
        }
        list->SelectProductbyID("5"); // scrolls it to the top
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(list->selectedRow, 0)).center());
        PlayDemoSounds *player = w->PlayDemoSounds1;
        // The web views write their page loads into the same status line: they mostly finish first.
        if (!QTest::qWaitFor([&] {
                return player->b1->isVisible() && !w->HTMLHome->isLoading() && !w->HTMLInfo->isLoading();
            }, kSlowStepMs)) {
            qWarning() << "the demo buttons did not show, or a web view kept loading:" << player->b1->isVisible()
                       << w->HTMLHome->documentAddress() << w->HTMLInfo->documentAddress();
            return nullptr;
        }
        return player;
    }

private slots:
    void initTestCase()
    {
        // The daemon gets a home, runtime folder and session bus address of its own, and no
        // display: it finds nothing of the user's session, and modules beyond the two named
        // here it does not load.
        QVERIFY(soundDir.isValid());
        const QString pulseaudio = QStandardPaths::findExecutable("pulseaudio");
        QVERIFY2(!pulseaudio.isEmpty(), "needs pulseaudio (Debian package pulseaudio; scripts/setup-deps)");
        for (const char *sub : {"home", "runtime"})
            QVERIFY(QDir(soundDir.path()).mkpath(sub));
        QFile::setPermissions(soundDir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("LANG", "C");
        env.insert("HOME", soundDir.filePath("home"));
        env.insert("XDG_RUNTIME_DIR", soundDir.filePath("runtime"));
        env.insert("XDG_CONFIG_HOME", soundDir.filePath("home/config"));
        env.insert("XDG_STATE_HOME", soundDir.filePath("home/state"));
        env.insert("XDG_CACHE_HOME", soundDir.filePath("home/cache"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + soundDir.filePath("no-bus"));
        soundServer.setProcessEnvironment(env);
        // Gone with the test, however it ends.
        soundServer.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        soundServer.start(pulseaudio,
                          {"-n", "--daemonize=no", "--system=no", "--use-pid-file=no", "--exit-idle-time=-1",
                           "--realtime=no", "--high-priority=no", "--disable-shm=yes", "--log-target=stderr",
                           "--log-level=info", QStringLiteral("--load=module-null-sink sink_name=%1").arg(kSinkName),
                           "--load=module-native-protocol-unix auth-anonymous=1 socket=" + soundSocket(),
                           "--disallow-module-loading=yes"});
        QVERIFY2(soundServer.waitForStarted(kSlowStepMs), qPrintable(soundServer.errorString()));
        // Listening once a connection is taken (the socket file shows just before).
        QTRY_VERIFY2([this] {
            QLocalSocket probe;
            probe.connectToServer(soundSocket());
            return probe.waitForConnected(1000);
        }() || soundServer.state() == QProcess::NotRunning, "the sound server did not start");
        QVERIFY2(soundServer.state() == QProcess::Running, qPrintable(soundServerLog()));

        // The program asks that server only, and starts none of its own.
        QFile clientConf(soundDir.filePath("client.conf"));
        QVERIFY(clientConf.open(QIODevice::WriteOnly));
        clientConf.write("autospawn = no\n");
        clientConf.close();
        qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(clientConf.fileName()));
        qputenv("PULSE_COOKIE", QFile::encodeName(soundDir.filePath("cookie")));
        qputenv("PULSE_SERVER", QFile::encodeName("unix:" + soundSocket()));

        const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
        QCOMPARE(outputs.size(), 1);
        QCOMPARE(outputs.first().id(), QByteArray(kSinkName));

        QVERIFY(store.start(0));
        qputenv("QUILLORA_STORE", store.baseUrl().toUtf8());
        qputenv("QUILLORA_STORE_DOMAIN", "127.0.0.1");
        AppColors::init();
        App::instance()->authPhp = AppColors::HTTP_API_LINK;
        App::instance()->prefs->updatePrefItem("first_run", "no");
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });
        w = winMain::shared();
        w->Event_Open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }

    void cleanupTestCase()
    {
        delete winMain::existing();
        soundServer.terminate();
        soundServer.waitForFinished(kSlowStepMs);
    }

    // The demo is fetched from the store, plays into the test's sound output and ends; the status
    // line runs through loading, playing and stopped, and the toggle stays pressed until the user
    // releases it, which empties and hides the line.
    void demoPlaysToItsEndFromTheStore()
    {
        PlayDemoSounds *player = openCatalogAndSelectAProduct();
        QVERIFY(player);
        ProgressBarBVK *status = w->ProgressBarBVK1;
        const QString file = player->demoFile("demo1");
        QVERIFY(!file.isEmpty());
        QCOMPARE(demoRequests(file), 0);

        QTest::mouseClick(player->b1, Qt::LeftButton);
        watchStatus(player, status);
        QCOMPARE(status->text(), kLoading);
        QVERIFY(status->isVisible());
        QVERIFY(!status->hasBorder);
        QVERIFY(player->b1->clicked());

        QTRY_VERIFY(seen.contains(kPlaying));
        QVERIFY(demoRequests(file) >= 1);
        // The demo's own sound (8 kHz mono) went to the test's output.
        const QRegularExpression demoStream(
            QStringLiteral("Created input \\d+ \"[^\"]*\" on %1 with sample spec s16le 1ch 8000Hz").arg(kSinkName));
        QString log;
        QTRY_VERIFY2((log += soundServerLog()).contains(demoStream), qPrintable(log));
        // The store's demo lasts one second; its end shows as stopped, and the line stays up.
        QTRY_COMPARE(seen.value(seen.size() - 1), kStopped);
        QCOMPARE(seen, (QStringList{kLoading, kPlaying, kStopped}));
        QTRY_VERIFY(status->isVisible() && status->text() == kStopped);
        QVERIFY(player->b1->clicked());
        QVERIFY(player->audioResetTimer->isActive());

        QTest::mouseClick(player->b1, Qt::LeftButton);
        QVERIFY(!player->b1->clicked());
        QVERIFY(!player->audioResetTimer->isActive());
        QCOMPARE(status->text(), QString());
        QVERIFY(!status->isVisible());
    }

    // Going Home while a demo plays stops it: the line is emptied and hidden, the toggle stays
    // pressed, and the next two clicks release it and play the demo again from the store.
    void homeStopsThePlayingDemo()
    {
        PlayDemoSounds *player = openCatalogAndSelectAProduct();
        QVERIFY(player);
        ProgressBarBVK *status = w->ProgressBarBVK1;
        const QString file = player->demoFile("demo2");
        QVERIFY(!file.isEmpty());
        const int before = demoRequests(file);

        QTest::mouseClick(player->b2, Qt::LeftButton);
        watchStatus(player, status);
        QTRY_VERIFY(seen.contains(kPlaying));
        QVERIFY(demoRequests(file) > before);
        DemoStreamPlayer *stream = player->mLiveStreaming;
        QTest::mouseClick(w->Canvas9, Qt::LeftButton);
        QCOMPARE(status->text(), QString());
        QVERIFY(!status->isVisible());
        QVERIFY(player->b2->clicked());
        QVERIFY(!player->audioResetTimer->isActive());
        QCOMPARE(player->mLiveStreaming, stream);
        QCOMPARE(stream->Status(), QString("Stopped"));

        const int afterFirst = demoRequests(file);
        w->menuItem("NavigationProductListing")->trigger();
        QTest::mouseClick(player->b2, Qt::LeftButton); // releases
        QVERIFY(!player->b2->clicked());
        QTest::mouseClick(player->b2, Qt::LeftButton); // plays again, fetched anew
        watchStatus(player, status);
        QTRY_COMPARE(seen.value(seen.size() - 1), kStopped);
        QCOMPARE(seen, (QStringList{kLoading, kPlaying, kStopped}));
        QVERIFY(demoRequests(file) > afterFirst);
        QVERIFY(player->mLiveStreaming != stream);
    }

    // The sound server goes away while a demo starts: the line says the demo failed, and the
    // toggle stays pressed with the polling going on until the user releases it. (Last: the
    // test's sound output is gone after it.)
    void soundServerGoneShowsError()
    {
        PlayDemoSounds *player = openCatalogAndSelectAProduct();
        QVERIFY(player);
        ProgressBarBVK *status = w->ProgressBarBVK1;
        QTest::mouseClick(player->b3, Qt::LeftButton);
        watchStatus(player, status);
        soundServer.kill();
        QVERIFY(soundServer.waitForFinished(kSlowStepMs));
        QTRY_COMPARE(seen.value(seen.size() - 1), QString("An Error Occurs during the download."));
        QVERIFY(status->isVisible());
        QVERIFY(player->b3->clicked());
        QVERIFY(player->audioResetTimer->isActive());
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_demoplayback>(argc, argv);
}
#include "tst_demoplayback.moc"
