// The desktop's automatic proxy configuration (GNOME's, a PAC file served over http) decides for
// the store's requests and the transfers (downloads, the demo, the installer) without holding the
// event loop: a request waits for the desktop's answer while the loop goes on, then takes the
// proxy the PAC names; a host the PAC sends direct goes direct; a request dropped while it waited
// never leaves. The report form's "can we send" check and the update check wait for it the same way.
// The desktop's settings are read, and the PAC run, in a process apart: it ends with the program even
// while it waits on a PAC server that never answers, holds nothing of the program's open, keeps each
// answer apart from the next, and is started again where it ended, whatever another thread does to
// the environment meanwhile.
#include "bugreporter/BugReporter.h"
#include "core/AppColors.h"
#include "platform/CurlTransfer.h"
#include "platform/HttpSocket.h"
#include "updater/UpdaterEngine.h"
#include "platform/ProxyDecision.h"
#include "support/PacServer.h"
#include "support/RawHttpServer.h"
#include "support/SettingsFile.h"
#include "support/TestProxy.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QProcess>
#include <QTcpServer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kAsk[] = "QUILLORA_PAC_ASK";
const char kLimit[] = "QUILLORA_PAC_LIMIT_MS";
const char kChurn[] = "QUILLORA_PAC_CHURN";

class Fetch : public CurlTransfer
{
public:
    QByteArray body;

protected:
    bool Write(const char *data, qint64 size) override
    {
        body.append(data, size);
        return true;
    }
};

} // namespace

class tst_pacproxy : public QObject
{
    Q_OBJECT
    TestProxy proxy;
    RawHttpServer origin;
    PacServer pac;

    QString originUrl(const QString &host, const QString &path) const
    {
        QUrl url(origin.url(path));
        url.setHost(host);
        return url.toString();
    }

    // The line of said that starts with prefix, without it; empty where there is none.
    static QByteArray saidAfter(const QByteArrayList &said, const QByteArray &prefix)
    {
        for (const QByteArray &line : said)
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        return {};
    }

    // GNOME's automatic configuration with the PAC at url, in config's keyfile. GNOME's own list of
    // hosts reached directly names loopback: another list here.
    static bool writePacSetting(const QString &config, const QByteArray &url)
    {
        QFile file(config + "/glib-2.0/settings/keyfile");
        return QDir().mkpath(QFileInfo(file).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
               && file.write("[system/proxy]\nmode='auto'\nautoconfig-url='" + url + "'\nignore-hosts=['example.org']\n") > 0;
    }

    // The same with a PAC file of text in config.
    static bool writePacFileSetting(const QString &config, const QByteArray &text)
    {
        QFile script(config + "/proxy.pac");
        return script.open(QIODevice::WriteOnly) && script.write(text) == text.size() && script.flush()
               && writePacSetting(config, QUrl::fromLocalFile(script.fileName()).toEncoded());
    }

    // What a program of its own, under the desktop setting in config, says for addresses (see askInChild).
    static QByteArrayList askInAProgram(const QString &config, const QStringList &addresses, int limitMs, bool churn = false)
    {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (churn)
            env.insert(kChurn, "1");
        env.insert(kAsk, addresses.join(' '));
        env.insert(kLimit, QString::number(limitMs));
        env.insert("XDG_CONFIG_HOME", config);
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationFilePath(), {});
        if (!program.waitForFinished(kSlowStepMs) || program.exitCode() != 0)
            return {};
        return program.readAllStandardOutput().split('\n');
    }

private slots:
    void initTestCase()
    {
        QVERIFY(proxy.start());
        QVERIFY(origin.start());
        origin.setReply(RawHttpServer::reply(200, "hello"));
        pac.hold();
        QVERIFY(pac.start(PacServer::script("127.0.0.1", proxy.port())));
        // GNOME's setting where GSettings' keyfile backend keeps it, in the test's config folder.
        TestProxy::clearEnvironment();
        QVERIFY(writePacSetting(qEnvironmentVariable("XDG_CONFIG_HOME"), pac.url()));
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        qputenv("DESKTOP_SESSION", "gnome");
        qputenv("GSETTINGS_BACKEND", "keyfile");
        // The PAC's answer is held back by the test: no time limit may run out meanwhile.
        ProxyDecision::setDesktopLimitForTests(kSlowStepMs);
    }

    void requestsWaitForThePacWithoutHoldingTheLoop()
    {
        HttpSocket first;
        HttpSocket dropped;
        QSignalSpy firstDone(&first, &HttpSocket::PageReceived);
        QSignalSpy droppedDone(&dropped, &HttpSocket::PageReceived);
        QSignalSpy droppedFailed(&dropped, &HttpSocket::Error);
        // The loop's beat: a start that held the loop for the desktop's answer would stop it.
        QTimer beat;
        int beats = 0;
        connect(&beat, &QTimer::timeout, this, [&beats] { ++beats; });
        beat.start(10);
        first.get(originUrl("127.0.0.1", "/first"));
        QVERIFY(first.isBusy());
        dropped.get(originUrl("127.0.0.1", "/dropped"));
        QVERIFY(dropped.isBusy());
        dropped.abort();
        QVERIFY(!dropped.isBusy());
        // A transfer (a download's, the demo's, the installer's) into memory and one into a file
        // wait the same way; one cancelled meanwhile ends as a stopped transfer, sending nothing.
        Fetch transfer;
        QSignalSpy transferDone(&transfer, &CurlTransfer::Finished);
        transfer.setUrl(originUrl("127.0.0.1", "/transfer"));
        transfer.start();
        QVERIFY(transfer.isRunning());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile target(dir.filePath(QStringLiteral("file")));
        QVERIFY(target.open(QIODevice::ReadWrite));
        class ToFile : public CurlTransfer
        {
        public:
            int fd = -1;

        protected:
            BodyFile BodyStarts() override { return {fd, 0, ByteDigest::none()}; }
        } toFile;
        toFile.fd = target.handle();
        toFile.setBodyToFile(true);
        QSignalSpy toFileDone(&toFile, &CurlTransfer::Finished);
        toFile.setUrl(originUrl("127.0.0.1", "/tofile"));
        toFile.start();
        Fetch cancelled;
        QSignalSpy cancelledDone(&cancelled, &CurlTransfer::Finished);
        cancelled.setUrl(originUrl("127.0.0.1", "/cancelled"));
        cancelled.start();
        QVERIFY(cancelled.isRunning());
        cancelled.cancel();
        // The report goes to a host the PAC sends to the proxy: no lookup says whether it can go.
        qputenv("QUILLORA_UPDATE_HOST", QUrl(origin.url()).adjusted(QUrl::RemovePath).toString().toUtf8());
        AppColors::init();
        BugReporter form;
        form.CheckSending();
        QVERIFY(form.isChecking());
        QVERIFY(!form.SendButton->isEnabled());
        // The update check's feed host, likewise.
        UpdaterEngine::Init(originUrl("127.0.0.1", "/feed"), QStringLiteral("Quillora"));
        UpdaterEngine::SearchUpdate(false);
        QVERIFY(UpdaterEngine::isChecking());
        QTRY_COMPARE_WITH_TIMEOUT(cancelledDone.count(), 1, kSlowStepMs);
        QCOMPARE(cancelledDone[0][0].toInt(), int(CurlTransfer::AbortedByCallback));
        QVERIFY(!cancelled.isRunning());

        // The desktop fetches the PAC while the loop goes on; nothing has left meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(pac.asked() >= 1, kSlowStepMs);
        const int beatsAsked = beats;
        QTRY_VERIFY_WITH_TIMEOUT(beats >= beatsAsked + 5, kSlowStepMs);
        QVERIFY(first.isBusy());
        QVERIFY(transfer.isRunning());
        QCOMPARE(transferDone.count(), 0);
        QCOMPARE(toFileDone.count(), 0);
        QCOMPARE(origin.requests().size(), 0);
        QCOMPARE(proxy.requests().size(), 0);

        pac.release();
        QTRY_COMPARE_WITH_TIMEOUT(firstDone.count(), 1, kSlowStepMs);
        QCOMPARE(firstDone[0][1].toInt(), 200);
        QCOMPARE(firstDone[0][3].toByteArray(), QByteArray("hello"));
        QCOMPARE(proxy.count("/first", "GET"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(transferDone.count(), 1, kSlowStepMs);
        QCOMPARE(transferDone[0][0].toInt(), int(CurlTransfer::Ok));
        QCOMPARE(transfer.httpStatus(), 200);
        QCOMPARE(transfer.body, QByteArray("hello"));
        QVERIFY(!transfer.proxyUsed().isEmpty());
        QCOMPARE(proxy.count("/transfer", "GET"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(toFileDone.count(), 1, kSlowStepMs);
        QCOMPARE(toFileDone[0][0].toInt(), int(CurlTransfer::Ok));
        QCOMPARE(proxy.count("/tofile", "GET"), 1);
        target.seek(0);
        QCOMPARE(target.readAll(), QByteArray("hello"));
        QCOMPARE(cancelledDone.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!form.isChecking(), kSlowStepMs);
        QCOMPARE(form.SendButton->text(), QString("Send"));
        QVERIFY(form.SendButton->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!UpdaterEngine::isChecking(), kSlowStepMs);
        QCOMPARE(proxy.count("/feed", "GET"), 1);

        // A later request, once it is through, finds the dropped one never sent.
        HttpSocket later;
        QSignalSpy laterDone(&later, &HttpSocket::PageReceived);
        later.get(originUrl("127.0.0.1", "/later"));
        QTRY_COMPARE_WITH_TIMEOUT(laterDone.count(), 1, kSlowStepMs);
        QCOMPARE(proxy.count("/later", "GET"), 1);
        QCOMPARE(proxy.count("/dropped"), 0);
        QCOMPARE(proxy.count("/cancelled"), 0);
        for (const QByteArray &r : origin.requests())
            QVERIFY2(!r.contains("/dropped") && !r.contains("/cancelled"), r.constData());
        QCOMPARE(droppedDone.count() + droppedFailed.count(), 0);
    }

    void eachHostAsThePacSays()
    {
        HttpSocket proxied;
        HttpSocket direct;
        QSignalSpy proxiedDone(&proxied, &HttpSocket::PageReceived);
        QSignalSpy directDone(&direct, &HttpSocket::PageReceived);
        const int before = origin.requests().size();
        proxied.get(originUrl("127.0.0.1", "/proxied"));
        direct.get(originUrl("localhost", "/direct"));
        QTRY_COMPARE_WITH_TIMEOUT(proxiedDone.count(), 1, kSlowStepMs);
        QTRY_COMPARE_WITH_TIMEOUT(directDone.count(), 1, kSlowStepMs);
        QCOMPARE(directDone[0][1].toInt(), 200);
        QCOMPARE(proxy.count("/proxied", "GET"), 1);
        QCOMPARE(proxy.count("/direct"), 0);
        // The proxy passes the first on to the same server: both arrived there, the second as a
        // plain request of its own.
        QCOMPARE(origin.requests().size(), before + 2);
        int plain = 0;
        for (const QByteArray &r : origin.requests())
            plain += r.startsWith("GET /direct ");
        QCOMPARE(plain, 1);
        // The PAC ran, but not in this process: neither libproxy's modules nor its script engine are
        // loaded here.
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArrayList mapped = maps.readAll().split('\n');
        QVERIFY(mapped.size() > 10);
        for (const QByteArray &line : mapped)
            QVERIFY2(!line.contains("/libproxy/") && !line.contains("javascriptcore"), line.constData());
    }

    void theReaderEndsWithTheProgram()
    {
        // A PAC server that takes the connection and never answers: the reader waits on it.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        silent.pauseAccepting();
        QTemporaryDir config;
        QVERIFY(writePacSetting(config.path(), "http://127.0.0.1:" + QByteArray::number(silent.serverPort()) + "/proxy.pac"));
        const QByteArrayList said = askInAProgram(config.path(), {"http://127.0.0.1:9/"}, 300);
        QCOMPARE(said.value(0), QByteArray("answer "));
        QCOMPARE(saidAfter(said, "waited "), QByteArray("1"));
        QCOMPARE(saidAfter(said, "unread "), QByteArray("0"));
        // Nothing the program had open stays open in the reader.
        QCOMPARE(saidAfter(said, "held open by the reader "), QByteArray("0"));
        const int reader = saidAfter(said, "reader ").toInt();
        QVERIFY2(reader > 0, "the program had no reader running when it ended");
        // Gone, or at most a process nobody has collected yet.
        const auto ended = [reader] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(reader));
            if (!stat.open(QIODevice::ReadOnly))
                return true;
            const QByteArray text = stat.readAll();
            return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended(), kSlowStepMs);
    }

    void aPacAnswerCannotSpillIntoTheNext()
    {
        // Blanks and line ends in what the PAC returns stay inside its own answer.
        QTemporaryDir config;
        QVERIFY(writePacFileSetting(config.path(),
                                    "function FindProxyForURL(url, host) {\n"
                                    "  if (host == \"odd.example\")\n"
                                    "    return \"PROXY a b:1\\nPROXY c\\td:2; PROXY 127.0.0.1:" + QByteArray::number(proxy.port()) + "\";\n"
                                    "  return \"PROXY 127.0.0.1:" + QByteArray::number(proxy.port() + 1) + "\";\n"
                                    "}\n"));
        const QByteArrayList said = askInAProgram(config.path(), {"http://odd.example/", "http://even.example/"}, kSlowStepMs);
        QCOMPARE(said.value(0), "answer http://127.0.0.1:" + QByteArray::number(proxy.port()));
        QCOMPARE(said.value(1), "answer http://127.0.0.1:" + QByteArray::number(proxy.port() + 1));
    }

    void aReaderThatEndedIsStartedAgain()
    {
        QTemporaryDir config;
        QVERIFY(writePacFileSetting(config.path(), PacServer::script("odd.example", proxy.port())));
        const QByteArrayList said =
            askInAProgram(config.path(), {"http://odd.example/", "kill", "http://odd.example:81/"}, kSlowStepMs);
        QCOMPARE(said.value(0), "answer http://127.0.0.1:" + QByteArray::number(proxy.port()));
        QVERIFY2(said.value(1).startsWith("killed "), said.join('\n').constData());
        QCOMPARE(said.value(2), "answer http://127.0.0.1:" + QByteArray::number(proxy.port()));
        QCOMPARE(saidAfter(said, "unread "), QByteArray("0"));
        QVERIFY2(!saidAfter(said, "reader ").isEmpty() && saidAfter(said, "reader ") != said.value(1).mid(7),
                 said.join('\n').constData());
    }

    void aReaderStartsWhileTheEnvironmentChanges()
    {
        // The reader is started again and again while another thread sets variables.
        QTemporaryDir config;
        QVERIFY(writePacFileSetting(config.path(), PacServer::script("odd.example", proxy.port())));
        QStringList asked;
        for (int port = 1; port <= 20; ++port)
            asked << "kill" << QStringLiteral("http://odd.example:%1/").arg(port);
        asked.removeFirst();
        const QByteArrayList said = askInAProgram(config.path(), asked, kSlowStepMs, true);
        const QByteArray answer = "answer http://127.0.0.1:" + QByteArray::number(proxy.port());
        QCOMPARE(said.count(answer), 20);
        QVERIFY2(saidAfter(said, "unread ") == "0", said.join('\n').constData());
    }
};

// A program of its own for the tests above: asks the desktop for each address in kAsk within kLimit, prints each answer ("answer <proxy>"), whether it waited out the limit ("waited 1"), and
// the reader's process still running ("reader <pid>"), and ends, the reader still running.
// A program of its own for the tests above: asks the desktop for each address in kAsk within kLimit
// (for "kill", ends the reader instead), prints each answer ("answer <proxy>"), whether it waited out
// the limit ("waited 1"), and the reader's process still running ("reader <pid>"), and ends, the
// reader still running.

// The reader this process started, 0 while none runs.
int runningReader()
{
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!entry.toInt() || !stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state parent ...
        const QByteArray text = stat.readAll();
        const QList<QByteArray> after = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (text.contains("(quillora-proxy-") && after.value(0) != "Z" && after.value(1) == self)
            return entry.toInt();
    }
    return 0;
}

int askInChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ProxyDecision::setDesktopLimitForTests(qEnvironmentVariableIntValue(kLimit));
    static bool waited = false;
    static std::atomic<int> unread{0};
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
        waited = waited || message.contains(QLatin1String("did not answer within"));
        if (message.contains(QLatin1String("could not be read")))
            ++unread;
    });
    // Another thread keeps adding variables meanwhile, moving the environment's array about.
    std::atomic<bool> churning{qEnvironmentVariableIsSet(kChurn)};
    std::thread churn([&churning] {
        // Each new name makes the C library reallocate the array; they go again, to keep it small.
        while (churning) {
            for (int n = 0; n < 64; ++n)
                qputenv(QByteArray("QUILLORA_PAC_CHURN_") + QByteArray::number(n), "x");
            for (int n = 0; n < 64; ++n)
                qunsetenv(QByteArray("QUILLORA_PAC_CHURN_") + QByteArray::number(n));
        }
    });
    const auto stopChurning = qScopeGuard([&] {
        churning = false;
        churn.join();
    });
    // Open, without close-on-exec, before the reader starts.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 3;
    for (const QString &address : qEnvironmentVariable(kAsk).split(u' ')) {
        if (address == QLatin1String("kill")) {
            // The reader ends between two questions.
            const int reader = runningReader();
            if (!reader || ::kill(reader, SIGKILL) != 0)
                return 2;
            QElapsedTimer clock;
            clock.start();
            while (runningReader() == reader && clock.elapsed() < kSlowStepMs)
                QThread::msleep(5);
            std::printf("killed %d\n", reader);
            continue;
        }
        std::printf("answer %s\n", qPrintable(ProxyDecision::proxyFor(ProxyDecision::systemProxy(), address)));
    }
    std::printf("waited %d\n", int(waited));
    std::printf("unread %d\n", unread.load());
    // Closed here, one end reads its end at once, unless the reader holds a copy of it.
    ::close(pair[0]);
    pollfd other{pair[1], POLLIN, 0};
    char byte;
    std::printf("held open by the reader %d\n", !(::poll(&other, 1, 2000) == 1 && ::read(pair[1], &byte, 1) == 0));
    if (const int reader = runningReader())
        std::printf("reader %d\n", reader);
    return 0;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kAsk)) {
        const int result = askInChild(argc, argv);
        std::fflush(stdout);
        return result;
    }
    QTemporaryDir home;
    SettingsFile::pointHomeAt(home.path());
    QApplication app(argc, argv);
    tst_pacproxy t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_pacproxy.moc"
