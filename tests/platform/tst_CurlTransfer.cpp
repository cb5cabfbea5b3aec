/*
 * Checks CurlTransfer against three kinds of server: a local httplib server run on its own thread,
 * a raw server that ignores Range, and a self-signed TLS server. It covers whole and resumed
 * downloads, redirects, error statuses, refused schemes and certificates, the ways a transfer can
 * be stopped, hook exceptions, many transfers at once and deleting one mid-body. RecordingTransfer
 * overrides the write, progress and header hooks. It records what each hook saw and, by its flags,
 * cancels, aborts, refuses or throws from inside them. Each test starts transfers, waits on
 * Finished, then compares the result code, the recorded hook data and the bytes with the served
 * file.
 */
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <httplib.h>
#include <thread>

#include "platform/CurlTransfer.h"
#include "platform/RuntimeException.h"
#include "support/RawHttpServer.h"
#include "support/SelfSignedTlsServer.h"
#include "support/TestSupport.h"

namespace {

// Keeps what the hooks saw; can stop itself after some bytes.
class RecordingTransfer : public CurlTransfer
{
public:
    QByteArray data;
    int headerCalls = 0;
    int status = 0;
    // Starts at -2 so a hook that never ran can be told from a reported -1, which the transfers
    // rows expect as the range start when no range came back.
    qint64 contentLength = -2;
    qint64 rangeStart = -2;
    // Set if the write hook runs before any header report; transfers() requires it to stay false,
    // so headers must precede every body byte.
    bool writeBeforeHeaders = false;
    qint64 cancelAfter = -1;     // cancel() from the write hook once this many bytes arrived
    bool abortByProgress = false; // answer true from the progress hook once bytes arrived
    // Makes the write hook return false; the stopping test expects a result of 23 for this, unlike
    // the 42 of the other stops.
    bool refuseWrites = false;
    // Throws from inside the hook; hookErrorEndsTransferAndReachesTheLoop expects the exception to
    // reach the event loop rather than escape through libcurl.
    bool throwOnWrite = false;
    // Last figures from the progress hook; transfers() needs the final report to carry the full
    // byte count.
    qint64 lastDlNow = 0;
    qint64 lastDlTotal = 0;

protected:
    // The order matters. The before-headers check runs even for bytes that will be refused.
    // Refusing and throwing come before the append, so data stays empty in those cases. cancel()
    // comes after the append, so the chunk that crossed cancelAfter is kept, which is why stopping
    // accepts 100000 bytes or more.
    bool Write(const char *bytes, qint64 size) override
    {
        if (headerCalls == 0)
            writeBeforeHeaders = true;
        if (refuseWrites)
            return false;
        if (throwOnWrite)
            throw IOException(QStringLiteral("No space left on device"));
        data.append(bytes, size);
        if (cancelAfter >= 0 && data.size() >= cancelAfter)
            cancel();
        return true;
    }
    // Answering true asks the transfer to stop. Waiting for dlNow > 0 makes the abort happen
    // mid-body instead of before the first byte.
    bool Progress(qint64 dlTotal, qint64 dlNow, qint64, qint64) override
    {
        lastDlNow = dlNow;
        lastDlTotal = dlTotal;
        return abortByProgress && dlNow > 0;
    }
    void HeadersReceived(int s, qint64 length, qint64 start) override
    {
        ++headerCalls;
        status = s;
        contentLength = length;
        rangeStart = start;
    }
};

// Deterministic pseudo-random bytes, so a misplaced offset in a resumed or ranged download shows
// as a mismatch. Each byte is the generator state's top eight bits, since the low bits of this
// kind of generator repeat in short cycles.
QByteArray sampleFile(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = 12345;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 24);
    }
    return b;
}

} // namespace

// One httplib server serves every test. It is bound and started in initTestCase and stopped in
// cleanupTestCase.
class tst_CurlTransfer : public QObject
{
    Q_OBJECT

    httplib::Server m_http;
    std::thread m_thread;
    int m_port = 0;
    // 1 MiB (1048576 bytes), served by /file.bin and used as the expected body.
    QByteArray m_file = sampleFile(1 << 20);

    // Only valid after initTestCase has set m_port.
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

private slots:
    void initTestCase()
    {
        // libcurl reads these variables, so they are cleared to keep loopback requests from going
        // through a proxy.
        for (const char *v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            qunsetenv(v);
        // Copied once into a std::string that the handler captures by value, so the data outlives
        // this function on the server's threads.
        const std::string file(m_file.constData(), size_t(m_file.size()));
        // Honours Range requests.
        m_http.Get("/file.bin", [file](const httplib::Request &, httplib::Response &res) {
            res.set_content(file, "application/octet-stream");
        });
        m_http.Get("/redirect", [this](const httplib::Request &, httplib::Response &res) {
            res.set_redirect(url("/file.bin").toStdString());
        });
        // Both redirects point at other schemes; failures() expects the transfer to refuse to
        // follow them, with result 1.
        m_http.Get("/to-ftp", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("ftp://127.0.0.1/file.bin");
        });
        m_http.Get("/to-file", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("file:///etc/passwd");
        });
        // transfers() expects the 404 to be reported as a status while this body still reaches the
        // write hook.
        m_http.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        // Endless trickle: 16 KiB every 20 ms.
        m_http.Get("/slow", [](const httplib::Request &, httplib::Response &res) {
            // The provider never calls done(), so the reply never ends. It returns sink.write's
            // result, so it stops once the client has gone. At 16384 bytes per 20 ms it sends
            // about 800 KB a second.
            res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink &sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const std::string chunk(16384, 'z');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        m_http.set_keep_alive_max_count(1); // no idle connections holding the server's threads
        // Binding before the listener thread starts gives a known ephemeral port before any test
        // runs.
        m_port = m_http.bind_to_any_port("127.0.0.1");
        QVERIFY(m_port > 0);
        // listen_after_bind blocks until stop(), so it gets its own thread.
        m_thread = std::thread([this] { m_http.listen_after_bind(); });
    }

    void cleanupTestCase()
    {
        // stop() must come first, or join() would wait forever on the blocking listener.
        m_http.stop();
        m_thread.join();
    }

    void transfers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("resumeFrom");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("rangeStart");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("whole file") << "/file.bin" << qint64(0) << 200 << qint64(-1) << m_file;
        // The offset is odd so that an off-by-one shows. The reply must be 206 with 1048576 −
        // 300001 = 748575 bytes, which is also the expected content length.
        QTest::newRow("resume from an offset") << "/file.bin" << qint64(300001) << 206 << qint64(300001)
                                               << m_file.mid(300001);
        // "RAW" picks the raw server, which answers every request with 200 and the whole file. The
        // transfer must pass on all of it, not drop the first 5000 bytes it asked to skip.
        QTest::newRow("server ignores the range") << "RAW" << qint64(5000) << 200 << qint64(-1) << m_file;
        QTest::newRow("redirect followed") << "/redirect" << qint64(0) << 200 << qint64(-1) << m_file;
        // An HTTP error status still yields result 0: only transport failures count as failed
        // transfers.
        QTest::newRow("error status is reported, body passed on")
            << "/missing" << qint64(0) << 404 << qint64(-1) << QByteArray("not here");
    }

    void transfers()
    {
        QFETCH(QString, path);
        QFETCH(qint64, resumeFrom);
        QFETCH(int, status);
        QFETCH(qint64, rangeStart);
        QFETCH(QByteArray, expected);

        // This one ignores Range: always the whole file with 200.
        RawHttpServer plain;
        QVERIFY(plain.start());
        plain.setReply(RawHttpServer::reply(200, m_file));

        RecordingTransfer t;
        QSignalSpy finished(&t, &CurlTransfer::Finished);
        // The raw server is started for every row, though only the "RAW" row uses it.
        t.setUrl(path == "RAW" ? plain.url(QStringLiteral("/whole.bin")) : url(path.toUtf8().constData()));
        t.setResumeFrom(resumeFrom);
        t.start();
        // The transfer runs asynchronously, and Finished is delivered only while finished.wait
        // spins the event loop.
        QVERIFY(t.isRunning());
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.size(), 1);
        // Finished carries the same code that result() returns afterwards.
        QCOMPARE(finished[0][0].toInt(), 0);
        QCOMPARE(t.result(), 0);
        QCOMPARE(t.httpStatus(), status);
        QCOMPARE(t.headerCalls, 1);
        QVERIFY(!t.writeBeforeHeaders);
        QCOMPARE(t.status, status);
        QCOMPARE(t.rangeStart, rangeStart);
        // The content length is that of this reply, not of the whole file, in the resumed row.
        QCOMPARE(t.contentLength, qint64(expected.size()));
        QCOMPARE(t.data.size(), expected.size());
        QVERIFY(t.data == expected);
        QCOMPARE(t.lastDlNow, qint64(expected.size()));
        QVERIFY(!t.isRunning());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("result");
        QTest::newRow("redirect to ftp refused") << url("/to-ftp") << 1;
        QTest::newRow("redirect to file refused") << url("/to-file") << 1;
        QTest::newRow("file address refused") << "file:///etc/passwd" << 1;
        // Nothing listens on port 1, so the connection is refused.
        QTest::newRow("refused connection") << "http://127.0.0.1:1/x" << 7;
        // "HTTPS" and "SELFSIGNED" are replaced in failures() once the servers' ports are known.
        QTest::newRow("https to a plain port") << "HTTPS" << 35;
        QTest::newRow("self-signed certificate") << "SELFSIGNED" << 60;
    }

    void failures()
    {
        QFETCH(QString, address);
        QFETCH(int, result);
        RawHttpServer plain; // answers a TLS hello with plain HTTP
        QVERIFY(plain.start());
        // With this set, the raw server answers a TLS hello with plain HTTP, so the handshake
        // fails.
        plain.setAnswerAnyBytes(true);
        plain.setReply(RawHttpServer::reply(400, "plain"));
        SelfSignedTlsServer tls;
        QVERIFY(tls.start());
        if (address == "SELFSIGNED")
            address = tls.url(QStringLiteral("/file.bin"));
        if (address == "HTTPS")
            address = QStringLiteral("https://127.0.0.1:%1/file.bin").arg(plain.serverPort());
        RecordingTransfer t;
        QSignalSpy finished(&t, &CurlTransfer::Finished);
        t.setUrl(address);
        t.start();
        QVERIFY(finished.wait(10000));
        QCOMPARE(t.result(), result);
        // Every failure must come with error text and with no byte handed to the write hook.
        QVERIFY(!t.errorText().isEmpty());
        QVERIFY(t.data.isEmpty());
    }

    // The certificate's name is checked, not only its signature: one made for 127.0.0.1 and
    // trusted is accepted there and refused under localhost, the same address by another name
    // (libcurl answers localhost itself, without any resolver).
    void certificateNameIsChecked_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("result");
        QTest::newRow("the certificate's address") << "127.0.0.1" << 0;
        QTest::newRow("another name") << "localhost" << 60;
    }

    void certificateNameIsChecked()
    {
        QFETCH(QString, host);
        QFETCH(int, result);
        // Held for the whole test so the certificate counts as trusted while the transfer runs.
        const SelfSignedTlsServer::Trusted trusted;
        QVERIFY(trusted.ok());
        SelfSignedTlsServer tls;
        QVERIFY(tls.start());
        RecordingTransfer t;
        QSignalSpy finished(&t, &CurlTransfer::Finished);
        t.setUrl(QStringLiteral("https://%1:%2/file.bin").arg(host).arg(tls.serverPort()));
        t.start();
        QVERIFY(finished.wait(kSlowStepMs));
        QCOMPARE(t.result(), result);
        // On acceptance the TLS server's body is "ok"; on refusal the write hook must see nothing.
        QCOMPARE(t.data, result == 0 ? QByteArray("ok") : QByteArray());
    }

    void stopping_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        // The three kinds of stop share one result code; a refused write gives a different one.
        QTest::newRow("cancel from the write hook") << "write" << 42;
        QTest::newRow("progress hook answers true") << "progress" << 42;
        QTest::newRow("cancel from outside") << "outside" << 42;
        QTest::newRow("write hook refuses bytes") << "refuse" << 23;
    }

    void stopping()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        RecordingTransfer t;
        QSignalSpy finished(&t, &CurlTransfer::Finished);
        t.setUrl(url("/slow"));
        if (how == "write")
            t.cancelAfter = 100000;
        else if (how == "progress")
            t.abortByProgress = true;
        else if (how == "refuse")
            t.refuseWrites = true;
        t.start();
        if (how == "outside")
            QTimer::singleShot(200, &t, [&t] { t.cancel(); });
        QVERIFY(finished.wait(kSlowStepMs)); // the trickle never ends by itself
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toInt(), result);
        QCOMPARE(t.result(), result);
        if (how == "write")
            QVERIFY(t.data.size() >= 100000 && t.data.size() < 400000);
        if (how == "outside")
            QVERIFY(t.data.size() > 0);
        // A whole transfer after it on the same loop: a second Finished would have come by its end.
        RecordingTransfer later;
        QSignalSpy laterFinished(&later, &CurlTransfer::Finished);
        later.setUrl(url("/file.bin"));
        later.start();
        QVERIFY(laterFinished.wait(kSlowStepMs));
        QCOMPARE(finished.size(), 1);
    }

    void hookErrorEndsTransferAndReachesTheLoop()
    {
        // The error must not unwind through libcurl; it surfaces on the loop after Finished.
        RecordingTransfer t;
        t.throwOnWrite = true;
        QSignalSpy finished(&t, &CurlTransfer::Finished);
        t.setUrl(url("/slow"));
        t.start();
        // The exception is rethrown from the event loop inside wait(), after Finished was emitted,
        // as the next line checks.
        QVERIFY_THROWS_EXCEPTION(IOException, finished.wait(5000));
        QCOMPARE(finished.size(), 1);
        // A throwing write hook ends the transfer as a write error.
        QCOMPARE(t.result(), int(CurlTransfer::WriteError));
        QVERIFY(!t.isRunning());
        // The loop carries on.
        RecordingTransfer other;
        QSignalSpy done(&other, &CurlTransfer::Finished);
        other.setUrl(url("/file.bin"));
        other.start();
        QVERIFY(done.wait(5000));
        QVERIFY(other.data == m_file);
    }

    void manyAtOnce()
    {
        // Twelve transfers run at once from different offsets. Row 11, for example, resumes at
        // 11000 and must hold the last 1037576 bytes.
        std::vector<std::unique_ptr<RecordingTransfer>> transfers;
        int done = 0;
        for (int i = 0; i < 12; ++i) {
            auto t = std::make_unique<RecordingTransfer>();
            t->setUrl(url("/file.bin"));
            t->setResumeFrom(i * 1000);
            // done is captured by reference; it lives until the wait below returns.
            connect(t.get(), &CurlTransfer::Finished, this, [&] { ++done; });
            t->start();
            transfers.push_back(std::move(t));
        }
        QTRY_COMPARE_WITH_TIMEOUT(done, 12, 20000);
        for (int i = 0; i < 12; ++i)
            QVERIFY(transfers[i]->data == m_file.mid(i * 1000));
    }

    void deletingARunningTransferIsSafe()
    {
        auto *t = new RecordingTransfer;
        t->setUrl(url("/slow"));
        t->start();
        // Waiting for the first bytes makes the delete happen while the body is still streaming.
        QTRY_VERIFY_WITH_TIMEOUT(t->data.size() > 0, 5000);
        delete t;
        // The loop goes on carrying other transfers.
        RecordingTransfer other;
        QSignalSpy finished(&other, &CurlTransfer::Finished);
        other.setUrl(url("/file.bin"));
        other.start();
        QVERIFY(finished.wait(5000));
        // A later transfer completing with 0 shows the shared loop kept working after the delete.
        QCOMPARE(other.result(), 0);
    }
};

QTEST_MAIN(tst_CurlTransfer)
#include "tst_CurlTransfer.moc"
