// A demo played through the main window to a sound output that belongs to this test alone: a
// PulseAudio daemon of its own with a null sink, listening on a socket in a temporary folder. The
// program lists that one output and plays into it; no sound server of the machine or the user's
// session is asked (scripts/run-isolated checks that). Behind a proxy the demo takes the program's
// one decision: the proxy the environment names (all_proxy included), no_proxy, and the login the
// user gave for the proxy this session, or the desktop's automatic configuration (a PAC file).
#include "support/AppTestMain.h"
#include "support/PacServer.h"
#include "support/ScriptedServer.h"
#include "support/SocksServer.h"
#include "support/TestProxy.h"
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
#include "platform/ProxyDecision.h"

#include <QAudioDevice>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMediaDevices>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <csignal>
#include <sys/prctl.h>

namespace {
const char kSinkName[] = "quillora_test_sink";
const QString kLoading = QStringLiteral("Loading Demo Sample from the Server");
const QString kPlaying = QStringLiteral("Playing Demo Sample");
const QString kStopped = QStringLiteral("Stopped Playing");
const QString kFailed = QStringLiteral("An Error Occurs during the download.");
const QByteArray kLogin = "quill:s3cret";
} // namespace

class tst_demoplayback : public QObject
{
    Q_OBJECT

    QTemporaryDir soundDir;
    QProcess soundServer;
    DevStore store;
    TestProxy proxy;
    winMain *w = nullptr;
    int loginDialogs = 0;
    bool declineLogin = false; // the user cancels the proxy's login dialog

    QString soundSocket() const { return soundDir.filePath("native"); }
    QString soundServerLog() { return QString::fromLocal8Bit(soundServer.readAllStandardError()); }

    // What the demo player wrote on the status line, from the press on: the line's text after
    // each of the panel's polls, with repeats folded. The web views write their page loads on the
    // same line, and whatever writes last shows; only the player's own messages are kept.
    QStringList seen;
    QMetaObject::Connection watch;
    void watchStatus(PlayDemoSounds *player, ProgressBarBVK *status)
    {
        static const QStringList playerTexts{"Ready for playing", kStopped, kLoading, kPlaying, kFailed};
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

    // Presses the toggle and waits until the demo has ended or failed; the texts shown meanwhile
    // in *shown. Releases the toggle at the end.
    bool playUntilItEnds(PlayDemoSounds *player, CustomToggleButton *toggle, QStringList *shown)
    {
        QTest::mouseClick(toggle, Qt::LeftButton);
        watchStatus(player, w->ProgressBarBVK1);
        const bool ended = QTest::qWaitFor([this] {
            return seen.value(seen.size() - 1) == kStopped || seen.value(seen.size() - 1) == kFailed;
        }, kSlowStepMs);
        *shown = seen;
        if (!ended)
            qWarning() << "the demo neither ended nor failed:" << seen << player->mLiveStreaming->Status();
        else if (seen.constLast() == kFailed)
            qWarning() << "the demo failed:" << player->mLiveStreaming->Status();
        QTest::mouseClick(toggle, Qt::LeftButton);
        return ended;
    }

    // The logins the proxy was given with its requests for the demo file.
    QByteArrayList proxyLoginsFor(const QString &file) const
    {
        QByteArrayList out;
        for (const TestProxy::Request &r : proxy.requests())
            if (r.target.endsWith("/audiodemos/" + file.toUtf8()))
                out << r.login;
        return out;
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
        // The proxy's login dialog is answered as a user would; everything else is acknowledged.
        Dialogs::setTestResponder([this](const Dialogs::Shown &s) {
            if (s.kind != Dialogs::Kind::Window || s.text != QLatin1String("Proxy Login"))
                return int(Dialogs::ActionButton);
            ++loginDialogs;
            if (declineLogin)
                return int(QDialog::Rejected);
            auto *user = s.dialog->findChild<QLineEdit *>("proxyUser");
            auto *password = s.dialog->findChild<QLineEdit *>("proxyPassword");
            if (!user || !password)
                return int(QDialog::Rejected);
            user->setText("quill");
            password->setText("s3cret");
            return int(QDialog::Accepted);
        });
        QVERIFY(proxy.start());
        TestProxy::clearEnvironment();
        w = winMain::shared();
        w->Event_Open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }

    // Each test leaves no proxy named and no login kept.
    void cleanup()
    {
        TestProxy::clearEnvironment();
        ProxyDecision::forgetProxyLogins();
        proxy.requireLogin({});
        proxy.refuseWith(0);
        proxy.clear();
        loginDialogs = 0;
        declineLogin = false;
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
        // A guard, not the address: a new player may well be made where the old one stood.
        QPointer<DemoStreamPlayer> stream = player->mLiveStreaming;
        QTest::mouseClick(w->Canvas9, Qt::LeftButton);
        QCOMPARE(status->text(), QString());
        QVERIFY(!status->isVisible());
        QVERIFY(player->b2->clicked());
        QVERIFY(!player->audioResetTimer->isActive());
        QCOMPARE(player->mLiveStreaming, stream.data());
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
        QVERIFY(stream.isNull());
        QVERIFY(player->mLiveStreaming);
    }

    // Behind a proxy that wants a login its address does not carry, the demo asks the user in the
    // program's dialog, plays through the proxy with that login, and the next demo takes the login
    // kept for the session without asking again. (Only the demo meets the proxy: it is named once
    // the catalogue has been shown.)
    void demoThroughProxyWithTheSessionLogin()
    {
        PlayDemoSounds *player = openCatalogAndSelectAProduct();
        QVERIFY(player);
        proxy.requireLogin(kLogin);
        qputenv("http_proxy", proxy.address().toUtf8());
        const int before = demoRequests(player->demoFile("demo1"));

        QStringList shown;
        QVERIFY(playUntilItEnds(player, player->b1, &shown));
        QCOMPARE(shown, (QStringList{kLoading, kPlaying, kStopped}));
        QCOMPARE(loginDialogs, 1);
        // Asked without a login first, then with the one given.
        QCOMPARE(proxyLoginsFor(player->demoFile("demo1")), (QByteArrayList{"", kLogin}));
        QCOMPARE(demoRequests(player->demoFile("demo1")), before + 1);

        QVERIFY(playUntilItEnds(player, player->b2, &shown));
        QCOMPARE(shown, (QStringList{kLoading, kPlaying, kStopped}));
        QCOMPARE(loginDialogs, 1);
        QCOMPARE(proxyLoginsFor(player->demoFile("demo2")), QByteArrayList{kLogin});
    }

    // A proxy that refuses everything is not asked for a demo whose host no_proxy names: the demo
    // goes straight to the store and plays.
    void noProxySendsTheDemoDirect_data()
    {
        QTest::addColumn<QByteArray>("proxyVariable");
        QTest::addColumn<QByteArray>("noProxyVariable");
        QTest::addColumn<QByteArray>("noProxy");
        QTest::newRow("no_proxy, the address") << QByteArray("http_proxy") << QByteArray("no_proxy")
                                               << QByteArray("127.0.0.1");
        QTest::newRow("NO_PROXY, among others") << QByteArray("http_proxy") << QByteArray("NO_PROXY")
                                                << QByteArray("example.org, 127.0.0.1");
        QTest::newRow("no_proxy, a range") << QByteArray("http_proxy") << QByteArray("no_proxy")
                                           << QByteArray("127.0.0.0/8");
        QTest::newRow("no_proxy, everything") << QByteArray("http_proxy") << QByteArray("no_proxy") << QByteArray("*");
    }
    void noProxySendsTheDemoDirect()
    {
        QFETCH(QByteArray, proxyVariable);
        QFETCH(QByteArray, noProxyVariable);
        QFETCH(QByteArray, noProxy);
        PlayDemoSounds *player = openCatalogAndSelectAProduct();
        QVERIFY(player);
        proxy.refuseWith(403);
        qputenv(proxyVariable.constData(), proxy.address().toUtf8());
        qputenv(noProxyVariable.constData(), noProxy);
        const QString file = player->demoFile("demo1");
        const int before = demoRequests(file);

        QStringList shown;
        QVERIFY(playUntilItEnds(player, player->b1, &shown));
        QCOMPARE(shown, (QStringList{kLoading, kPlaying, kStopped}));
        QCOMPARE(demoRequests(file), before + 1);
        QCOMPARE(proxy.requests().size(), 0);
    }

    // all_proxy (either case) names the proxy for the demo too, which the store then answers
    // through it.
    void allProxyCarriesTheDemo_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::newRow("all_proxy") << QByteArray("all_proxy");
        QTest::newRow("ALL_PROXY") << QByteArray("ALL_PROXY");
    }
    void allProxyCarriesTheDemo()
    {
        QFETCH(QByteArray, variable);
        PlayDemoSounds *player = openCatalogAndSelectAProduct();
        QVERIFY(player);
        qputenv(variable.constData(), proxy.address().toUtf8());
        const QString file = player->demoFile("demo3");
        const int before = demoRequests(file);

        QStringList shown;
        QVERIFY(playUntilItEnds(player, player->b3, &shown));
        QCOMPARE(shown, (QStringList{kLoading, kPlaying, kStopped}));
        QCOMPARE(proxy.count("/audiodemos/" + file.toUtf8(), "GET"), 1);
        QCOMPARE(demoRequests(file), before + 1);
    }

    // With no variable set, the desktop's automatic configuration decides for the demo as for
    // every other path: a PAC file in GNOME's settings sends the store to the proxy.
    void desktopPacCarriesTheDemo()
    {
        PlayDemoSounds *player = openCatalogAndSelectAProduct();
        QVERIFY(player);
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        QVERIFY(QDir().mkpath(config + "/glib-2.0/settings"));
        QFile script(config + "/proxy.pac");
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(script.write(PacServer::script("127.0.0.1", proxy.port())) > 0);
        script.close();
        QFile settings(config + "/glib-2.0/settings/keyfile");
        QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(settings.write("[system/proxy]\nmode='auto'\nautoconfig-url='" + QUrl::fromLocalFile(script.fileName()).toEncoded()
                               + "'\nignore-hosts=['example.org']\n") > 0);
        settings.close();
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        qputenv("DESKTOP_SESSION", "gnome");
        qputenv("GSETTINGS_BACKEND", "keyfile");
        // The first run of the PAC may be slow on a loaded machine: it is not timed here.
        ProxyDecision::setDesktopLimitForTests(kSlowStepMs);
        const QString file = player->demoFile("demo2");
        const int before = demoRequests(file);

        QStringList shown;
        const bool ended = playUntilItEnds(player, player->b2, &shown);
        ProxyDecision::setDesktopLimitForTests(1000);
        QVERIFY(ended);
        QCOMPARE(shown, (QStringList{kLoading, kPlaying, kStopped}));
        QCOMPARE(proxy.count("/audiodemos/" + file.toUtf8(), "GET"), 1);
        QCOMPARE(demoRequests(file), before + 1);
    }

    // The user declines the proxy's login: the demo fails in the program's words, and the player
    // names the proxy that wanted it.
    void declinedProxyLoginFailsTheDemo()
    {
        PlayDemoSounds *player = openCatalogAndSelectAProduct();
        QVERIFY(player);
        proxy.requireLogin(kLogin);
        qputenv("http_proxy", proxy.address().toUtf8());
        declineLogin = true;
        QStringList shown;
        QTest::mouseClick(player->b4, Qt::LeftButton);
        watchStatus(player, w->ProgressBarBVK1);
        QTRY_COMPARE(seen.value(seen.size() - 1), kFailed);
        QCOMPARE(seen, (QStringList{kLoading, kFailed}));
        QCOMPARE(player->mLiveStreaming->Status(),
                 "Error: The proxy at " + proxy.hostPort() + " asks for a login.");
        QCOMPARE(loginDialogs, 1);
        QVERIFY(proxyLoginsFor(player->demoFile("demo4")).size() == 1);
        QCOMPARE(demoRequests(player->demoFile("demo4")), 0);
        QVERIFY(player->b4->clicked());
        QTest::mouseClick(player->b4, Qt::LeftButton);
    }

    // A demo whose length neither the reply nor the sound names (a stream, as a live server sends
    // it) plays while its bytes still come, and ends as stopped once the server has sent the last.
    void demoPlaysAsItsBytesComeAndEndsWithThem()
    {
        QByteArray wav = DevStore::demoWav("open.wav");
        // A streamed WAV: its sizes say nothing of where it ends.
        qToLittleEndian<quint32>(0x7fffff00u, wav.data() + 4);
        qToLittleEndian<quint32>(0x7fffff00u - 36, wav.data() + 40);
        const qsizetype half = 44 + 8000; // the header and half a second
        ScriptedServer server;
        QVERIFY(server.start());
        server.script << ScriptedServer::Answer{"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\n\r\n" + wav.left(half), true};

        DemoStreamPlayer demo(server.url("/zandrovex/2-qrx/audiodemos/open.wav"));
        QCOMPARE(demo.Status(), QString("Ready"));
        demo.Play();
        QTRY_COMPARE(demo.Status(), QString("Playing"));
        QVERIFY(server.held);
        server.held->write(wav.mid(half));
        server.held->disconnectFromHost();
        QTRY_COMPARE(demo.Status(), QString("Stopped"));
    }

    // Stopping a demo whose bytes still come stops fetching them: the connection is closed.
    void stopEndsTheFetch()
    {
        const QByteArray wav = DevStore::demoWav("held.wav");
        ScriptedServer server;
        QVERIFY(server.start());
        server.script << ScriptedServer::Answer{"HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: "
                                                    + QByteArray::number(wav.size()) + "\r\n\r\n" + wav.left(8044),
                                                true};
        DemoStreamPlayer demo(server.url("/zandrovex/2-qrx/audiodemos/held.wav"));
        demo.Play();
        QTRY_COMPARE(demo.Status(), QString("Playing"));
        QVERIFY(server.held);
        demo.Stop();
        QCOMPARE(demo.Status(), QString("Stopped"));
        QTRY_VERIFY(!server.held); // gone once the program hung up
    }

    // A reply cut short, and one that is not the sound, fail the demo in the program's words.
    void brokenReplyFailsTheDemo_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("status");
        const QByteArray wav = DevStore::demoWav("cut.wav");
        QTest::newRow("cut short") << "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: "
                                          + QByteArray::number(wav.size()) + "\r\n\r\n" + wav.left(wav.size() / 2)
                                   << "Error: transfer closed with " + QString::number(wav.size() - wav.size() / 2)
                                          + " bytes remaining to read";
        QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n"
                                                 "Content-Length: 16\r\n\r\n<p>not here</p>\n")
                                   << "Error: the server answered with HTTP status 404";
    }
    void brokenReplyFailsTheDemo()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, status);
        ScriptedServer server;
        QVERIFY(server.start());
        server.script << ScriptedServer::Answer{reply};
        DemoStreamPlayer demo(server.url("/zandrovex/2-qrx/audiodemos/cut.wav"));
        demo.Play();
        QTRY_VERIFY(demo.Status().startsWith("Error"));
        QCOMPARE(demo.Status(), status);
    }

    // A proxy that stops the demo is named with what it did, in the words the store's requests and
    // the downloads use: a SOCKS proxy asking for a login or refusing the request, a name this
    // computer could not find where socks5:// leaves finding names to it (a 255-character name, too
    // long for a lookup, so no resolver is asked), and a plain proxy's own 403.
    void proxyStoppingTheDemoIsNamed_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("socksReply"); // what the SOCKS server answers a request; 0 asks a login
        QTest::addColumn<bool>("unknownName");
        QTest::addColumn<QString>("said"); // %1: the proxy's host:port, %2: the demo's host
        QTest::newRow("socks5, a login asked for")
            << "socks5" << 0 << false
            << "The proxy at %1 asks for a login (give it in the proxy's address: socks5://user:password@host:port).";
        QTest::newRow("socks5h, the request refused") << "socks5h" << 2 << false << "The proxy at %1 refused the request.";
        QTest::newRow("socks5h, the server out of reach")
            << "socks5h" << 4 << false << "The proxy at %1 could not reach the server.";
        QTest::newRow("socks5, a name only the proxy finds")
            << "socks5" << 4 << true
            << "This computer could not find %2, and the proxy at %1 leaves finding names to it "
               "(socks5h:// would have the proxy find them).";
        QTest::newRow("http, the proxy's own 403") << "http" << 0 << false << "The proxy at %1 refused the request (403).";
    }
    void proxyStoppingTheDemoIsNamed()
    {
        QFETCH(QString, scheme);
        QFETCH(int, socksReply);
        QFETCH(bool, unknownName);
        QFETCH(QString, said);
        PlayDemoSounds *player = openCatalogAndSelectAProduct();
        QVERIFY(player);
        SocksServer socks;
        QVERIFY(socks.isListening());
        socks.answerWith(quint8(socksReply));
        const bool http = scheme == QLatin1String("http");
        if (http)
            proxy.refuseWith(403);
        const QString proxyAt = http ? proxy.hostPort() : socks.hostPort();
        qputenv("all_proxy", (scheme + "://" + proxyAt).toUtf8());
        const QString streamLink = AppColors::HTTP_STREAM_LINK;
        QString host = QUrl(streamLink).host();
        if (unknownName) {
            host = QStringLiteral("store");
            while (host.size() + 9 + 9 <= 255)
                host += QStringLiteral(".quillora");
            host += QLatin1Char('.') + QString(255 - 9 - host.size(), QLatin1Char('q')) + QStringLiteral(".invalid");
            AppColors::HTTP_STREAM_LINK = "http://" + host + ":9/zandrovex/2-qrx/audiodemos/";
        }
        const QString file = player->demoFile("demo3");
        const int before = demoRequests(file);

        QTest::mouseClick(player->b3, Qt::LeftButton);
        watchStatus(player, w->ProgressBarBVK1);
        const bool failed = QTest::qWaitFor([this] { return seen.value(seen.size() - 1) == kFailed; }, kSlowStepMs);
        AppColors::HTTP_STREAM_LINK = streamLink;
        QVERIFY2(failed, qPrintable(seen.join(", ")));
        QCOMPARE(player->mLiveStreaming->Status(), "Error: " + said.replace("%1", proxyAt).replace("%2", host));
        QCOMPARE(demoRequests(file), before);
        QCOMPARE(loginDialogs, 0);
        QCOMPARE(socks.targets.size(), http || unknownName || !socksReply ? 0 : 1);
        QTest::mouseClick(player->b3, Qt::LeftButton);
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
