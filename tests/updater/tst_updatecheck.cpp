// When the program looks for a newer version and which one it offers: the version rule, the
// per-application preferences, first and second start with the automatic setting, the feed walk's
// choice over many feeds (and feeds that are broken or hostile), the feed's size and nesting limits,
// what the menu's check says when the feed cannot be read or reached, redirects of the feed, the
// feed host, a start that holds the event loop, and the system proxy.
#include "UpdaterTestSupport.h"

#include "support/RawHttpServer.h"
#include "support/TestProxy.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QThreadPool>

#include <sys/stat.h>

using namespace UpdaterTest;

namespace {

QString item(const QString &version, const QString &children = QStringLiteral("title pubDate enclosure"))
{
    QString out = QStringLiteral("<item>");
    if (children.contains(QLatin1String("title")))
        out += QStringLiteral("<title>Quillora %1</title>").arg(version);
    if (children.contains(QLatin1String("pubDate")))
        out += QStringLiteral("<pubDate>Sun, 13 Dec 2026 10:00:00 +0000</pubDate>");
    if (children.contains(QLatin1String("enclosure")))
        out += QStringLiteral("<enclosure sparkle:version=\"%1\" urlWin32=\"http://127.0.0.1:9/i.bin\" lengthWin32=\"10\"/>")
                   .arg(version);
    return out + QStringLiteral("</item>");
}

QByteArray feed(const QString &items)
{
    return (QStringLiteral("<?xml version=\"1.0\"?><rss xmlns:sparkle=\"urn:s\"><channel>") + items
            + QStringLiteral("</channel></rss>"))
        .toUtf8();
}

// A feed of exactly size bytes that offers version 1.5; the padding sits in a comment.
QByteArray paddedFeed(qint64 size)
{
    QByteArray body = feed(item("1.5") + "<!---->");
    body.insert(body.indexOf("<!--") + 4, QByteArray(size - body.size(), 'x'));
    return body;
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

void writePreferences(const QJsonObject &object)
{
    QDir().mkpath(QFileInfo(AppDefaults::filePath()).path());
    QFile f(AppDefaults::filePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(object).toJson());
}

QString offeredSentence()
{
    UpdateWindow *w = UpdateWindow::existing();
    return w && w->isVisible() ? w->Info2->text() : QString();
}

} // namespace

class tst_updatecheck : public QObject
{
    Q_OBJECT
    DevStore store;

private slots:
    void initTestCase()
    {
        useTestResolver();
        QVERIFY(useStore(store));
    }
    void init()
    {
        reset(store);
        UpdaterEngine::URL = AppColors::URL_UPDATE_PATH;
        UpdaterEngine::domainName = UpdaterEngine::findDomainName(UpdaterEngine::URL);
        UpdaterEngine::appname = "tst_updatecheck";
    }

    void versionIsNewer_data()
    {
        QTest::addColumn<QString>("older");
        QTest::addColumn<QString>("newer");
        QTest::addColumn<bool>("expected");
        QTest::newRow("1.9 < 1.10") << "1.9" << "1.10" << true;
        QTest::newRow("1.10 > 1.9") << "1.10" << "1.9" << false;
        QTest::newRow("equal") << "1.2" << "1.2" << false;
        QTest::newRow("more numbers") << "1.2" << "1.2.0" << true;
        QTest::newRow("fewer numbers") << "1.2.0" << "1.2" << false;
        QTest::newRow("empty old") << "" << "0" << true;
        QTest::newRow("no digits") << "beta" << "final" << false;
        QTest::newRow("letters split runs") << "2.10b2" << "2.10b3" << true;
        QTest::newRow("leading zeros") << "1.02" << "1.2" << false;
        QTest::newRow("40 digits beat 39") << "1.999999999999999999999999999999999999999"
                                           << "1.1000000000000000000000000000000000000000" << true;
        QTest::newRow("40 digits, last one higher") << "9999999999999999999999999999999999999998"
                                                    << "9999999999999999999999999999999999999999" << true;
        QTest::newRow("past 32 bits") << "2147483647" << "2147483648" << true;
        QTest::newRow("past 64 bits, older") << "18446744073709551617" << "18446744073709551616" << false;
    }
    void versionIsNewer()
    {
        QFETCH(QString, older);
        QFETCH(QString, newer);
        QFETCH(bool, expected);
        QCOMPARE(UpdaterEngine::VersionIsNewer(older, newer), expected);
    }

    void preferencesKeepTextApartFromOtherValues()
    {
        UpdaterEngine::SavePrefValue("LastUpdateVersion", "1.1.0");
        QCOMPARE(modeOf(AppDefaults::filePath()), mode_t(0600));
        QCOMPARE(modeOf(QFileInfo(AppDefaults::filePath()).path()), mode_t(0700));
        // Read afresh: a change made by another process shows at once.
        QJsonObject o = QJsonDocument::fromJson([] {
                            QFile f(AppDefaults::filePath());
                            f.open(QIODevice::ReadOnly);
                            return f.readAll();
                        }()).object();
        QCOMPARE(o.value("LastUpdateVersion").toString(), QString("1.1.0"));
        o.insert("LastUpdateVersion", 2);
        o.insert("SecondLaunchFlag", "TRUE");
        o.insert("automaticallyChecksForUpdates", false);
        writePreferences(o);
        QCOMPARE(UpdaterEngine::LastUpdateVersion(), QString()); // a number is not a text
        QVERIFY(UpdaterEngine::SecondLaunchFlag());
        QVERIFY(UpdaterEngine::automaticallyCheckForUpdates()); // a boolean false is not the text "false"
        // Other keys survive a write, and a written text stays a text.
        UpdaterEngine::setLastUpdateVersion("false");
        QCOMPARE(AppDefaults::value("LastUpdateVersion"), QJsonValue("false"));
        QCOMPARE(AppDefaults::value("automaticallyChecksForUpdates"), QJsonValue(false));
        // A file that is not JSON reads as empty and is replaced by the next write.
        QFile f(AppDefaults::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{not json");
        f.close();
        QCOMPARE(UpdaterEngine::LastUpdateVersion(), QString());
        QVERIFY(!UpdaterEngine::SecondLaunchFlag());
        UpdaterEngine::setSecondLaunchFlag(true);
        QCOMPARE(AppDefaults::stringValue("SecondLaunchFlag"), QString("true"));
    }

    void firstAndSecondStart_data()
    {
        QTest::addColumn<QJsonValue>("automatic"); // undefined: not stored
        QTest::addColumn<bool>("checks");
        QTest::newRow("not set") << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("text false") << QJsonValue("false") << false;
        QTest::newRow("text FALSE") << QJsonValue("FALSE") << false;
        QTest::newRow("boolean false") << QJsonValue(false) << true;
        QTest::newRow("text no") << QJsonValue("no") << true;
    }
    void firstAndSecondStart()
    {
        QFETCH(QJsonValue, automatic);
        QFETCH(bool, checks);
        if (!automatic.isUndefined())
            writePreferences(QJsonObject{{"automaticallyChecksForUpdates", automatic}});

        const int before = UpdaterEngine::checkCount();
        programStarts();
        QCOMPARE(UpdaterEngine::checkCount(), before); // never on the first start
        QCOMPARE(AppDefaults::value("SecondLaunchFlag"), QJsonValue("true"));

        programStarts();
        QCOMPARE(UpdaterEngine::checkCount(), before + (checks ? 1 : 0));
        QCOMPARE(AppDefaults::value("SecondLaunchFlag"), QJsonValue("true"));
        if (!checks)
            return;
        QVERIFY(checkEnds());
        QCOMPARE(feedRequests(store), 1);
        // The first acceptable item, not the newest; remembered before anyone answers.
        QTRY_VERIFY(offeredSentence().startsWith("tst_updatecheck 1.1.0 is now available"));
        QCOMPARE(UpdaterEngine::LastUpdateVersion(), QString("1.1.0"));
        QVERIFY(messages().isEmpty());

        // Skipped: the next start offers only something newer.
        UpdateWindow::existing()->SkipButton->click();
        QTRY_VERIFY(!UpdateWindow::existing());
        programStarts();
        QVERIFY(checkEnds());
        QTRY_VERIFY(offeredSentence().startsWith("tst_updatecheck 1.1.0.9 is now available"));
    }

    void itemChoice_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("lastOffered");
        QTest::addColumn<QString>("offered"); // "" nothing
        QTest::newRow("oldest first") << feed(item("1.0.5") + item("1.1")) << "" << "1.0.5";
        QTest::newRow("running version, then newer") << feed(item("1.0.0") + item("1.3")) << "" << "1.3";
        QTest::newRow("older than running") << feed(item("0.9") + item("1.0")) << "" << "";
        QTest::newRow("equal to the last offered") << feed(item("1.2")) << "1.2" << "";
        QTest::newRow("newer than the last offered") << feed(item("1.2") + item("1.2.1")) << "1.2" << "1.2.1";
        QTest::newRow("one more number") << feed(item("1.0.0.0")) << "" << "1.0.0.0";
        QTest::newRow("no enclosure") << feed(item("2.0", "title pubDate") + item("1.5")) << "" << "1.5";
        QTest::newRow("no title") << feed(item("2.0", "pubDate enclosure") + item("1.5")) << "" << "1.5";
        QTest::newRow("no pubDate") << feed(item("2.0", "title enclosure") + item("1.5")) << "" << "1.5";
        QTest::newRow("no version") << feed(item("")) << "" << "";
        QTest::newRow("40-digit version") << feed(item("1.0000000000000000000000000000000000000001")) << ""
                                          << "1.0000000000000000000000000000000000000001";
        QTest::newRow("second channel")
            << QByteArray("<rss><channel>" + item("0.5").toUtf8() + "</channel><channel>" + item("1.4").toUtf8()
                          + "</channel></rss>")
            << "" << "1.4";
        QTest::newRow("names by local name, any case")
            << QByteArray("<x:RSS xmlns:x='urn:x' xmlns:sparkle='urn:s'><Channel><x:Item><TITLE/><pubdate/>"
                          "<Enclosure sparkle:version='1.6'/></x:Item></Channel></x:RSS>")
            << "" << "1.6";
        QTest::newRow("not XML") << QByteArray("<html><body>Not found") << "" << "";
        QTest::newRow("no rss") << QByteArray("<feed><channel>" + item("1.7").toUtf8() + "</channel></feed>") << "" << "";
        QTest::newRow("items outside a channel") << QByteArray("<rss>" + item("1.7").toUtf8() + "</rss>") << "" << "";
        QTest::newRow("empty") << QByteArray() << "" << "";
        QString many;
        for (int i = 0; i < 20000; ++i)
            many += item("1.0.0");
        QTest::newRow("huge") << feed(many + item("1.8")) << "" << "1.8";
        QTest::newRow("markup in the version is plain text")
            << feed(item("2.0&lt;b&gt;bold&lt;/b&gt;")) << "" << "2.0<b>bold</b>";
    }
    void itemChoice()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, lastOffered);
        QFETCH(QString, offered);
        UpdaterEngine::setLastUpdateVersion(lastOffered);
        UpdaterEngine::appname = "Quillora";
        const bool accepted = UpdaterEngine::GotXML(body);
        QCOMPARE(accepted, !offered.isEmpty());
        QCOMPARE(UpdaterEngine::LastUpdateVersion(), offered.isEmpty() ? lastOffered : offered);
        if (offered.isEmpty()) {
            QVERIFY(!UpdateWindow::existing());
            return;
        }
        UpdateWindow *w = UpdateWindow::existing();
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->Info2->textFormat(), Qt::PlainText);
        QCOMPARE(w->Info2->text(), QString::fromUtf8("Quillora %1 is now available\u2014you have 1.0.0. Would you like to "
                                                     "download it now?")
                                       .arg(offered));
    }

    void releaseNotesLink_data()
    {
        QTest::addColumn<QString>("links");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << "" << "";
        QTest::newRow("untagged") << "<releaseNotesLink>u</releaseNotesLink>" << "u";
        QTest::newRow("other language, then untagged")
            << "<releaseNotesLink xml:lang='de'>de</releaseNotesLink><releaseNotesLink>u</releaseNotesLink>" << "u";
        QTest::newRow("empty tag counts as untagged")
            << "<releaseNotesLink xml:lang='de'>de</releaseNotesLink><releaseNotesLink xml:lang=''>e</releaseNotesLink>"
            << "e";
        QTest::newRow("every link tagged: the first")
            << "<releaseNotesLink xml:lang='fr'>fr</releaseNotesLink><releaseNotesLink xml:lang='en'>en</releaseNotesLink>"
            << "fr";
        QTest::newRow("link without text") << "<releaseNotesLink/>" << "";
        QTest::newRow("first text child, blanks and elements before it skipped")
            << "<releaseNotesLink>\n  <b>bold</b>https://n.example/a&amp;b</releaseNotesLink>" << "https://n.example/a&b";
    }
    void releaseNotesLink()
    {
        QFETCH(QString, links);
        QFETCH(QString, expected);
        const UpdaterEngine::Feed read = UpdaterEngine::readFeed(
            feed(QStringLiteral("<item>%1<title/><pubDate/><enclosure/></item>").arg(links)));
        QVERIFY(read.readable);
        QCOMPARE(read.items.size(), 1);
        QCOMPARE(UpdaterEngine::FindDescriptionURL(read.items.first().notesLinks), expected);
    }

    // The feed is read with limits: past one it is a feed that could not be read, and the menu's
    // check says so; within them it is read whole.
    void feedLimits_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("offered");
        const QByteArray offer = item("1.5").toUtf8();
        // rss, channel, item and description make four levels; n more inside the description.
        auto nested = [&](int n) {
            return feed(QString::fromLatin1("<item><description>" + QByteArray("<d>").repeated(n)
                                            + QByteArray("</d>").repeated(n) + "</description></item>")
                        + QString::fromUtf8(offer));
        };
        QTest::newRow("32 levels") << nested(28) << true;
        QTest::newRow("33 levels") << nested(29) << false;
        QTest::newRow("60,000 levels") << nested(60000) << false;
        QTest::newRow("unclosed levels to the end") << QByteArray("<rss><channel>" + offer + QByteArray("<d>").repeated(100000))
                                                    << false;
        QTest::newRow("at the size cap") << paddedFeed(UpdaterEngine::feedMaxBytes) << true;
        QTest::newRow("one byte past the cap") << paddedFeed(UpdaterEngine::feedMaxBytes + 1) << false;
        QTest::newRow("100 MB") << paddedFeed(100 * 1000 * 1000) << false;
    }
    void feedLimits()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, offered);
        store.setRawFeed(body);
        UpdaterEngine::CheckForUpdates();
        QVERIFY(checkEnds());
        if (offered) {
            QTRY_VERIFY(offeredSentence().contains(" 1.5 is now available"));
            QVERIFY(messages().isEmpty());
        } else {
            QVERIFY(!UpdateWindow::existing());
            QCOMPARE(messages(), QStringList{UpdaterEngine::kFailedToFindUpdate()
                                             + "\n\nThe update information could not be read. You have tst_updatecheck 1.0.0."});
        }
    }

    // A feed at the size cap is read on a pooled worker, never on the event loop: while every
    // worker is held, the feed has arrived and the loop goes on without having read it; once a
    // worker is free it is read and offered.
    void feedIsReadOffTheEventLoop()
    {
        store.setRawFeed(paddedFeed(UpdaterEngine::feedMaxBytes));
        QThreadPool *pool = QThreadPool::globalInstance();
        const int workers = pool->maxThreadCount();
        auto started = std::make_shared<QSemaphore>();
        auto go = std::make_shared<QSemaphore>();
        for (int i = 0; i < workers; ++i)
            pool->start([started, go] {
                started->release();
                go->acquire();
            });
        auto freeWorkers = qScopeGuard([go, workers] { go->release(workers); });
        QVERIFY(started->tryAcquire(workers, kSlowStepMs));

        UpdateHTTPSocket socket(true);
        // Queued behind whatever the socket's own handler of the page queued: a read on the loop
        // would have ended the check by then.
        bool looked = false;
        bool endedWhenLooked = true;
        connect(&socket, &HttpSocket::PageReceived, this, [&] {
            QMetaObject::invokeMethod(qApp, [&] {
                looked = true;
                endedWhenLooked = socket.hasEnded();
            }, Qt::QueuedConnection);
        });
        socket.start(UpdaterEngine::URL);
        QTRY_VERIFY_WITH_TIMEOUT(looked, kSlowStepMs);
        QVERIFY(!endedWhenLooked);
        QVERIFY(!socket.hasEnded());

        freeWorkers.dismiss();
        go->release(workers);
        QTRY_VERIFY_WITH_TIMEOUT(socket.hasEnded(), kSlowStepMs);
        QTRY_VERIFY(offeredSentence().contains(" 1.5 is now available"));
        QVERIFY(messages().isEmpty());
    }

    // The menu's check tells a feed that says "nothing newer" from one that says nothing; the check
    // at start stays silent either way.
    void menuCheckReports_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("said"); // "" nothing
        const QString unreadable = UpdaterEngine::kFailedToFindUpdate()
                                   + "\n\nThe update information could not be read. You have tst_updatecheck 1.0.0.";
        const QString unreachable = UpdaterEngine::kFailedToFindUpdate()
                                    + "\n\nThe update information could not be reached. You have tst_updatecheck 1.0.0.";
        const QString newest = "No newer version was found. You have tst_updatecheck 1.0.0, the newest version.";
        QByteArray noise(4096, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        QTest::newRow("nothing newer") << RawHttpServer::reply(200, feed(item("0.9") + item("1.0.0"))) << newest;
        QTest::newRow("not XML") << RawHttpServer::reply(200, "Quillora 1.1 is out!") << unreadable;
        QTest::newRow("random bytes") << RawHttpServer::reply(200, noise) << unreadable;
        QTest::newRow("empty body") << RawHttpServer::reply(200, "") << unreadable;
        QTest::newRow("404 page") << RawHttpServer::reply(404, "<html><body>Not found</body></html>") << unreadable;
        QTest::newRow("500 with a feed in it") << RawHttpServer::reply(500, feed(item("1.5"))) << unreadable;
        QTest::newRow("no valid item") << RawHttpServer::reply(200, feed(item("1.5", "title pubDate"))) << unreadable;
        QTest::newRow("empty channel") << RawHttpServer::reply(200, feed("")) << unreadable;
        QTest::newRow("connection closed") << QByteArray("x") << unreachable;
    }
    void menuCheckReports()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, said);
        RawHttpServer server;
        QVERIFY(server.start());
        if (reply == "x")
            server.queueReplies({QByteArray(), QByteArray()});
        else
            server.setReply(reply);
        const QString feedAddress = server.url("/updates/quillora.xml");

        UpdaterEngine::setSecondLaunchFlag(true);
        programStarts(feedAddress);
        QVERIFY(checkEnds());
        QVERIFY(messages().isEmpty());

        UpdaterEngine::CheckForUpdates();
        QVERIFY(checkEnds());
        QCOMPARE(messages(), QStringList{said});
        QVERIFY(!UpdateWindow::existing());
    }

    void feedThatNeverAnswersTimesOut()
    {
        RawHttpServer server;
        QVERIFY(server.start());
        server.setReply({}); // accepts, reads, never answers
        const int limit = UpdaterEngine::feedTimeLimitSeconds;
        UpdaterEngine::feedTimeLimitSeconds = 1;
        UpdaterEngine::URL = server.url("/updates/quillora.xml");
        UpdaterEngine::CheckForUpdates();
        QVERIFY(checkEnds());
        UpdaterEngine::feedTimeLimitSeconds = limit;
        QCOMPARE(server.connections(), 1);
        QCOMPARE(messages(), QStringList{UpdaterEngine::kFailedToFindUpdate()
                                         + "\n\nThe update information could not be reached. You have tst_updatecheck 1.0.0."});
    }

    // The store's feed lists 1.0.0, 1.1.0 and 1.1.0.9, oldest first.
    void menuOffersTheNewestAndNeverLowersTheRemembered_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("rememberedAfter");
        QTest::newRow("nothing remembered") << "" << "1.1.0.9";
        QTest::newRow("the older one was offered") << "1.1.0" << "1.1.0.9";
        QTest::newRow("the newest was skipped") << "1.1.0.9" << "1.1.0.9";
        QTest::newRow("a newer one than the feed has") << "1.2" << "1.2";
    }
    void menuOffersTheNewestAndNeverLowersTheRemembered()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, rememberedAfter);
        UpdaterEngine::setLastUpdateVersion(remembered);
        UpdaterEngine::CheckForUpdates();
        QVERIFY(checkEnds());
        QTRY_VERIFY(offeredSentence().startsWith("tst_updatecheck 1.1.0.9 is now available"));
        QCOMPARE(UpdaterEngine::LastUpdateVersion(), rememberedAfter);
        QVERIFY(messages().isEmpty());
    }

    // A start that holds the event loop longer than the lookup may take still checks: only the
    // lookup's own time counts.
    void busyStartStillChecks()
    {
        const int limit = UpdaterEngine::lookupLimitMs;
        UpdaterEngine::lookupLimitMs = 300;
        UpdaterEngine::setSecondLaunchFlag(true);
        programStarts();
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 3 * UpdaterEngine::lookupLimitMs) {
            // the rest of the start-up, without returning to the loop
        }
        QVERIFY(checkEnds());
        UpdaterEngine::lookupLimitMs = limit;
        QCOMPARE(feedRequests(store), 1);
        QTRY_VERIFY(offeredSentence().startsWith("tst_updatecheck 1.1.0 is now available"));
    }

    void feedRedirects_data()
    {
        QTest::addColumn<int>("redirects");
        QTest::newRow("four are followed") << 4;
        QTest::newRow("the fifth ends the check") << 5;
    }
    void feedRedirects()
    {
        QFETCH(int, redirects);
        store.setFeedRedirects(redirects);
        UpdaterEngine::setSecondLaunchFlag(true);
        programStarts();
        QVERIFY(checkEnds());
        // The feed's address and four redirect targets; the fifth redirect reply is not followed.
        QCOMPARE(requestsUnder(store, "/updates/"), 5);
        if (redirects < 5) {
            QTRY_VERIFY(offeredSentence().contains("1.1.0"));
            QVERIFY(messages().isEmpty());
        } else {
            QVERIFY(!UpdateWindow::existing());
            QCOMPARE(messages(), QStringList{UpdaterEngine::kFailedToFindUpdate() + "\n\nToo many redirects."});
        }
    }

    void programName_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "Quillora" << "Quillora";
        QTest::newRow(".debug") << "Quillora.debug" << "Quillora";
        QTest::newRow(".exe") << "Quillora.exe" << "Quillora";
        QTest::newRow("each once") << "Q.exe.app.debug.exe" << "Q.exe";
    }
    void programName()
    {
        QFETCH(QString, executable);
        QFETCH(QString, name);
        QCOMPARE(UpdaterEngine::nameFromExecutable(executable), name);
        // A name given to the start-up hook is used as it is.
        UpdaterEngine::forgetStart();
        UpdaterEngine::Init(AppColors::URL_UPDATE_PATH, executable);
        QCOMPARE(UpdaterEngine::appname, executable);
    }

    void feedHost_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::newRow("path") << "https://updates.example.org/updates/quillora.xml" << "updates.example.org";
        QTest::newRow("no path") << "http://updates.example.org" << "updates.example.org";
        QTest::newRow("port") << "http://127.0.0.1:8787/updates/quillora.xml" << "127.0.0.1";
        QTest::newRow("credentials") << "http://user:pw@host.example/x" << "host.example";
        QTest::newRow("no //") << "updates.example.org/updates" << "";
    }
    void feedHost()
    {
        QFETCH(QString, address);
        QFETCH(QString, host);
        QCOMPARE(UpdaterEngine::findDomainName(address), host);
    }

    void unresolvableFeedHostEndsSilently()
    {
        UpdaterEngine::setSecondLaunchFlag(true);
        programStarts(QStringLiteral("http://updates.quillora-test.invalid/updates/quillora.xml"));
        QVERIFY(UpdaterEngine::isChecking());
        // The check ends in the lookup: no request, no message.
        QTRY_VERIFY_WITH_TIMEOUT(!UpdaterEngine::isChecking(), kSlowStepMs);
        QVERIFY(namesLookedUp().contains("updates.quillora-test.invalid"));
        QVERIFY(!UpdaterEngine::updatesocket);
        QVERIFY(messages().isEmpty());
    }

    // Behind a proxy the feed's host resolves only at the proxy: the check asks it all the same.
    void feedHostOnlyTheProxyResolves()
    {
        TestProxy proxy;
        QVERIFY(proxy.start());
        RawHttpServer server;
        QVERIFY(server.start());
        server.setReply(RawHttpServer::reply(200, feed(item("0.9") + item("1.0.0"))));
        qputenv("http_proxy", proxy.address().toUtf8());
        const qsizetype lookedUp = namesLookedUp().size();
        UpdaterEngine::setSecondLaunchFlag(true);
        programStarts(QStringLiteral("http://updates.quillora-test.invalid:%1/updates/quillora.xml").arg(server.serverPort()));
        QVERIFY(checkEnds());
        UpdaterEngine::CheckForUpdates();
        QVERIFY(checkEnds());
        qunsetenv("http_proxy");
        QCOMPARE(messages(), QStringList{"No newer version was found. You have tst_updatecheck 1.0.0, the newest version."});
        QCOMPARE(proxy.count("updates.quillora-test.invalid", "GET"), 2);
        QCOMPARE(namesLookedUp().mid(lookedUp), QStringList());
    }

    void systemProxy_data()
    {
        QTest::addColumn<QByteArray>("noProxy");
        QTest::addColumn<bool>("throughProxy");
        QTest::newRow("proxy") << QByteArray() << true;
        QTest::newRow("host in no_proxy") << QByteArray("example.com,quillora-test.invalid") << false;
    }
    void systemProxy()
    {
        QFETCH(QByteArray, noProxy);
        QFETCH(bool, throughProxy);
        RawHttpServer proxy;
        QVERIFY(proxy.start());
        // It asks for the login, and which scheme it takes, first.
        proxy.queueReplies({RawHttpServer::reply(407, "", {"Proxy-Authenticate: Basic realm=\"proxy\""})});
        proxy.setReply(RawHttpServer::reply(200, feed(item("1.0.0"))));
        const QByteArray proxyAddress = "http://quill:s3cret@127.0.0.1:" + QByteArray::number(proxy.serverPort());
        qputenv("http_proxy", proxyAddress);
        qputenv("no_proxy", noProxy);

        UpdateHTTPSocket socket;
        UpdaterEngine::SetSocketProxy(&socket);
        qunsetenv("http_proxy");
        qunsetenv("no_proxy");
        socket.start("http://updates.quillora-test.invalid/updates/quillora.xml");
        QTRY_VERIFY_WITH_TIMEOUT(socket.hasEnded(), 30000);
        if (!throughProxy) {
            QCOMPARE(proxy.connections(), 0);
            return;
        }
        QCOMPARE(proxy.requests().size(), 2);
        const QByteArray request = proxy.requests().last();
        QVERIFY(request.startsWith("GET http://updates.quillora-test.invalid/updates/quillora.xml HTTP/1.0\r\n"));
        QVERIFY(request.contains("Proxy-Authorization: Basic " + QByteArray("quill:s3cret").toBase64()));
    }
};

int main(int argc, char **argv)
{
    return UpdaterTest::exec<tst_updatecheck>(argc, argv);
}

#include "tst_updatecheck.moc"
