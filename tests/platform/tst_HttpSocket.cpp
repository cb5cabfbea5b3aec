/*
 * Checks HttpSocket against three kinds of server. RawHttpServer records the exact request bytes
 * and can hold or close connections; httplib servers run on their own threads; a self-signed TLS
 * server tests certificates. The tests pin the request bytes on the wire and check that
 * PageReceived comes for any status with headers and body. They cover Error codes for connection,
 * scheme, timeout and certificate failures, and dropping a pending request by a new one or
 * abort(). They also check that handlers may start requests or delete the socket, the body cap, a
 * pausing body receiver, and that many slow requests leave the event loop free.
 */
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <httplib.h>
#include <atomic>
#include <thread>

#include "platform/HttpSocket.h"
#include "platform/NetworkInfo.h"
#include "support/RawHttpServer.h"
#include "support/SelfSignedTlsServer.h"
#include "support/TestSupport.h"

// A port on which nobody listens.
static quint16 closedPort()
{
    // Listening on port 0 obtains a free port. Closing the server right after leaves that port
    // with no listener.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

class tst_HttpSocket : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Loopback must not go through a proxy the environment may name.
        for (const char *v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            qunsetenv(v);
    }

    void postBytesOnTheWire_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("userAgent");
        QTest::addColumn<QList<QByteArray>>("extraHeaders"); // name, value pairs
        QTest::addColumn<QByteArray>("expectedHeaderLines");

        const QByteArray form = "application/x-www-form-urlencoded";
        // The body is 50 bytes (20 + 17 + 13 for its three fields). Standard headers come first,
        // then the caller's User-agent, and Content-type and Content-length last.
        QTest::newRow("form post")
            << QByteArray("Funct=SignInCustomer&Username=a%40b.c&Password=ABC") << "Zandrovex-SI"
            << QList<QByteArray>{}
            << QByteArray("Accept: */*\r\nAccept-Language: en\r\nConnection: close\r\n"
                          "User-agent: Zandrovex-SI\r\nContent-type: " + form + "\r\nContent-length: 50\r\n");
        // "é" and "ü" are two bytes each: the length counts bytes, not characters.
        QTest::newRow("non-ASCII body counts bytes")
            << QString::fromUtf8("FN=Ren\u00e9&LN=M\u00fcller").toUtf8() << "QVD 3.10 | JKT | LoadProduct"
            << QList<QByteArray>{}
            << QByteArray("Accept: */*\r\nAccept-Language: en\r\nConnection: close\r\n"
                          "User-agent: QVD 3.10 | JKT | LoadProduct\r\nContent-type: " + form + "\r\nContent-length: 19\r\n");
        // An empty body still sends Content-type and a Content-length of 0.
        QTest::newRow("empty body")
            << QByteArray() << "Zandrovex-FP" << QList<QByteArray>{}
            << QByteArray("Accept: */*\r\nAccept-Language: en\r\nConnection: close\r\n"
                          "User-agent: Zandrovex-FP\r\nContent-type: " + form + "\r\nContent-length: 0\r\n");
        // The caller's "accept" removes the standard Accept line, whatever its case. The caller's
        // line is sent after User-agent, among the caller's own headers, with its spelling as
        // given.
        QTest::newRow("caller's header replaces a standard one, spelling kept")
            << QByteArray("x=1") << "UA" << QList<QByteArray>{"accept", "text/xml", "X-odd-CASE", "v"}
            << QByteArray("Accept-Language: en\r\nConnection: close\r\nUser-agent: UA\r\naccept: text/xml\r\n"
                          "X-odd-CASE: v\r\nContent-type: " + form + "\r\nContent-length: 3\r\n");
    }

    void postBytesOnTheWire()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, userAgent);
        QFETCH(QList<QByteArray>, extraHeaders);
        QFETCH(QByteArray, expectedHeaderLines);

        RawHttpServer server;
        QVERIFY(server.start());
        server.setReply(RawHttpServer::reply(200, "<ok/>"));
        HttpSocket sock;
        QSignalSpy pages(&sock, &HttpSocket::PageReceived);
        sock.setRequestContent(body, QStringLiteral("application/x-www-form-urlencoded"));
        sock.setRequestHeader(QStringLiteral("User-agent"), userAgent);
        // The list holds name and value pairs, so it is stepped by two.
        for (int i = 0; i + 1 < extraHeaders.size(); i += 2)
            sock.setRequestHeader(QString::fromUtf8(extraHeaders[i]), QString::fromUtf8(extraHeaders[i + 1]));
        sock.post(server.url(QStringLiteral("/v1/")));
        QVERIFY(pages.wait(5000));

        QCOMPARE(server.requests().size(), 1);
        // The whole request is compared byte for byte: request line, Host with port, headers,
        // blank line, body.
        const QByteArray expected = "POST /v1/ HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(server.serverPort())
                                    + "\r\n" + expectedHeaderLines + "\r\n" + body;
        QCOMPARE(server.requests().first(), expected);
    }

    void getAndExactHeaders()
    {
        RawHttpServer server;
        QVERIFY(server.start());
        server.setReply(RawHttpServer::reply(200, "feed"));
        HttpSocket sock;
        QSignalSpy pages(&sock, &HttpSocket::PageReceived);
        sock.get(server.url(QStringLiteral("/feed.xml?x=1")));
        QVERIFY(pages.wait(5000));
        const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.serverPort()) + "\r\n";
        // A GET carries no Content-type or Content-length.
        QCOMPARE(server.requests().value(0), "GET /feed.xml?x=1 HTTP/1.0\r\n" + host
                                                 + "Accept: */*\r\nAccept-Language: en\r\nConnection: close\r\n\r\n");

        // Without the standard headers only the caller's go out; HTTP/1.1 on request.
        sock.setSendStandardHeaders(false);
        // These settings persist on the socket. The second request drops the standard headers yet
        // still sends Host.
        sock.setHttpVersion10(false);
        sock.setRequestHeader(QStringLiteral("X-Only"), QStringLiteral("this"));
        sock.get(server.url(QStringLiteral("/b")));
        QVERIFY(pages.wait(5000));
        QCOMPARE(server.requests().value(1), "GET /b HTTP/1.1\r\n" + host + "X-Only: this\r\n\r\n");
    }

    void pageReceivedForAnyStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
        QTest::newRow("302 is not followed") << 302;
    }

    void pageReceivedForAnyStatus()
    {
        QFETCH(int, status);
        RawHttpServer server;
        QVERIFY(server.start());
        const QByteArray body(3000, 'x');
        server.setReply(RawHttpServer::reply(status, body, {"X-Test: yes", "Location: /elsewhere"}));
        HttpSocket sock;
        QStringList order;
        connect(&sock, &HttpSocket::Connected, this, [&] { order << "Connected"; });
        // Only the report of 3000 out of 3000 is counted, so the order checks that the final
        // progress comes before the page.
        connect(&sock, &HttpSocket::ReceiveProgress, this, [&](qint64 received, qint64 total) {
            if (received == 3000 && total == 3000)
                order << "Progress";
        });
        connect(&sock, &HttpSocket::PageReceived, this, [&] { order << "Page"; });
        QSignalSpy pages(&sock, &HttpSocket::PageReceived);
        QSignalSpy errors(&sock, &HttpSocket::Error);
        const QString url = server.url(QStringLiteral("/v1/"));
        sock.post(url);
        QVERIFY(sock.isBusy());
        QVERIFY(pages.wait(5000));
        QCOMPARE(order, (QStringList{"Connected", "Progress", "Page"}));
        QCOMPARE(errors.size(), 0);
        // A single connection shows the 302 with its Location was not followed.
        QCOMPARE(server.connections(), 1);
        QCOMPARE(pages[0][0].toString(), url);
        QCOMPARE(pages[0][1].toInt(), status);
        // The headers arrive as name and value pairs, spelled as the server sent them.
        const auto headers = pages[0][2].value<HttpSocket::Headers>();
        QVERIFY(headers.contains(qMakePair(QByteArray("X-Test"), QByteArray("yes"))));
        QVERIFY(headers.contains(qMakePair(QByteArray("Location"), QByteArray("/elsewhere"))));
        QCOMPARE(pages[0][3].toByteArray(), body);
        QVERIFY(!sock.isBusy());
    }

    void failuresGiveError_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("code");
        // Only the unknown host gives 103; refused, foreign schemes, the silent server and TLS to
        // a plain port all give 102.
        QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/v1/").arg(closedPort()) << 0 << 102;
        QTest::newRow("unknown host") << QStringLiteral("http://no-such-host.invalid/v1/") << 0 << 103;
        QTest::newRow("file scheme") << QStringLiteral("file:///etc/passwd") << 0 << 102;
        QTest::newRow("ftp scheme") << QStringLiteral("ftp://127.0.0.1/x") << 0 << 102;
        QTest::newRow("silent server, time limit") << QStringLiteral("SILENT") << 1 << 102;
        QTest::newRow("https to a plain port") << QStringLiteral("HTTPS") << 0 << 102;
    }

    void failuresGiveError()
    {
        QFETCH(QString, url);
        QFETCH(int, timeout);
        QFETCH(int, code);
        RawHttpServer server;
        QVERIFY(server.start());
        if (url == "SILENT")
            url = server.url(QStringLiteral("/v1/")); // no reply set: holds the connection
        if (url == "HTTPS") {
            server.setReply(RawHttpServer::reply(400, "plain"));
            server.setAnswerAnyBytes(true);
            url = QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort());
        }
        // The test resolver makes the .invalid name resolve nowhere. The scope guard restores the
        // system resolver after every row, whether or not it was replaced.
        if (url.contains(QLatin1String(".invalid")))
            useTestResolver(); // a name that resolves nowhere, whatever the site's DNS says
        auto systemResolver = qScopeGuard([] { NetworkInfo::setResolverForTests({}); });
        HttpSocket sock;
        sock.setTimeout(timeout);
        QSignalSpy errors(&sock, &HttpSocket::Error);
        QSignalSpy pages(&sock, &HttpSocket::PageReceived);
        QElapsedTimer clock;
        clock.start();
        sock.post(url);
        QVERIFY(errors.wait(10000));
        // The silent row's one-second limit must end the wait well within the spy's ten seconds.
        QVERIFY2(clock.elapsed() < 8000, "the error took too long");
        QCOMPARE(errors[0][0].toInt(), code);
        QVERIFY(!errors[0][1].toString().isEmpty());
        QCOMPARE(pages.size(), 0);
        QVERIFY(!sock.isBusy());
    }

    void certificateIsVerified()
    {
        SelfSignedTlsServer server;
        QVERIFY(server.start());
        HttpSocket sock;
        QSignalSpy errors(&sock, &HttpSocket::Error);
        QSignalSpy pages(&sock, &HttpSocket::PageReceived);
        sock.get(server.url());
        QVERIFY(errors.wait(5000));
        QVERIFY2(errors[0][1].toString().contains(QStringLiteral("certificate")), qPrintable(errors[0][1].toString()));
        QCOMPARE(pages.size(), 0);
        // handshakes() stays 0 because the client rejects the certificate, so no handshake
        // completes.
        QCOMPARE(server.handshakes(), 0);
    }

    // A trusted certificate made for 127.0.0.1 is accepted there and refused under localhost, the
    // same address by another name (libcurl answers localhost itself, without any resolver).
    void certificateNameIsChecked_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the certificate's address") << "127.0.0.1" << true;
        QTest::newRow("another name") << "localhost" << false;
    }

    void certificateNameIsChecked()
    {
        QFETCH(QString, host);
        QFETCH(bool, accepted);
        const SelfSignedTlsServer::Trusted trusted;
        QVERIFY(trusted.ok());
        SelfSignedTlsServer server;
        QVERIFY(server.start());
        HttpSocket sock;
        QSignalSpy errors(&sock, &HttpSocket::Error);
        QSignalSpy pages(&sock, &HttpSocket::PageReceived);
        sock.get(QStringLiteral("https://%1:%2/").arg(host).arg(server.serverPort()));
        // Either outcome ends the exchange, so exactly one of the two signals must come.
        QTRY_VERIFY_WITH_TIMEOUT(errors.size() + pages.size() == 1, kSlowStepMs);
        QCOMPARE(pages.size(), accepted ? 1 : 0);
        if (accepted)
            QCOMPARE(pages[0][3].toByteArray(), QByteArray("ok"));
        else
            QVERIFY2(errors[0][1].toString().contains(QStringLiteral("certificate")), qPrintable(errors[0][1].toString()));
    }

    void redirectToOtherSchemeIsRefused()
    {
        // The updater follows a Location itself, by a new get on the same socket.
        RawHttpServer server;
        QVERIFY(server.start());
        server.setReply(RawHttpServer::reply(302, "", {"Location: file:///etc/passwd"}));
        HttpSocket sock;
        QSignalSpy pages(&sock, &HttpSocket::PageReceived);
        QSignalSpy errors(&sock, &HttpSocket::Error);
        sock.get(server.url());
        QVERIFY(pages.wait(5000));
        QCOMPARE(pages[0][1].toInt(), 302);
        QByteArray location;
        for (const auto &h : pages[0][2].value<HttpSocket::Headers>())
            if (h.first == "Location")
                location = h.second;
        // Following a file: Location by hand on the same socket must end in Error, with no second
        // page.
        sock.get(QString::fromUtf8(location));
        QVERIFY(errors.wait(5000));
        QCOMPARE(pages.size(), 1);
    }

    void newRequestDropsThePendingOne()
    {
        RawHttpServer silent; // never answers
        QVERIFY(silent.start());
        RawHttpServer answering;
        QVERIFY(answering.start());
        answering.setReply(RawHttpServer::reply(200, "second"));

        HttpSocket sock;
        QSignalSpy pages(&sock, &HttpSocket::PageReceived);
        QSignalSpy errors(&sock, &HttpSocket::Error);
        sock.post(silent.url(QStringLiteral("/v1/")));
        // Waiting until the silent server holds the request means the drop happens mid-exchange.
        QTRY_COMPARE_WITH_TIMEOUT(silent.requests().size(), 1, 5000);
        sock.get(answering.url(QStringLiteral("/b")));
        QVERIFY(pages.wait(5000));
        QCOMPARE(pages[0][3].toByteArray(), QByteArray("second"));
        // The dropped connection is closed and nothing more arrives for it.
        QTRY_COMPARE_WITH_TIMEOUT(silent.closedByPeer(), 1, 5000);
        QCOMPARE(pages.size(), 1);

        // abort() drops too, and a refused request replaced at once reports nothing.
        sock.post(silent.url(QStringLiteral("/v1/")));
        // abort() clears the busy state at once.
        sock.abort();
        QVERIFY(!sock.isBusy());
        // This refused post is replaced immediately, and its error must never be reported: errors
        // stays 0 below.
        sock.post(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()));
        sock.get(answering.url(QStringLiteral("/c")));
        QVERIFY(pages.wait(5000));
        // One more whole exchange after it: whatever a dropped request could still have reported
        // would have come by its end.
        sock.get(answering.url(QStringLiteral("/d")));
        QVERIFY(pages.wait(kSlowStepMs));
        QCOMPARE(errors.size(), 0);
        // The three pages are those for /b, /c and /d.
        QCOMPARE(pages.size(), 3);
        QCOMPARE(pages[2][0].toString(), answering.url(QStringLiteral("/d")));
    }

    void handlerMayStartTheNextRequest()
    {
        RawHttpServer server;
        QVERIFY(server.start());
        server.setReply(RawHttpServer::reply(200, "x"));
        HttpSocket sock;
        int pages = 0;
        // The handler calls get on the same socket from inside PageReceived, so three requests are
        // made in all.
        connect(&sock, &HttpSocket::PageReceived, this, [&] {
            if (++pages < 3)
                sock.get(server.url());
        });
        sock.get(server.url());
        QTRY_COMPARE_WITH_TIMEOUT(pages, 3, 5000);
        QCOMPARE(server.requests().size(), 3);
    }

    void handlersMayDeleteTheSocket_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("on connected") << "connected";
        QTest::newRow("on page") << "page";
        QTest::newRow("on error") << "error";
    }

    void handlersMayDeleteTheSocket()
    {
        QFETCH(QString, when);
        RawHttpServer server;
        QVERIFY(server.start());
        server.setReply(RawHttpServer::reply(200, "x"));
        auto *sock = new HttpSocket;
        QPointer<HttpSocket> guard(sock);
        // Deleting through the guard happens inside the signal's emission. The error row uses a
        // closed port so that Error fires.
        auto kill = [&] { delete guard.data(); };
        if (when == "connected")
            connect(sock, &HttpSocket::Connected, this, kill);
        else if (when == "page")
            connect(sock, &HttpSocket::PageReceived, this, kill);
        else
            connect(sock, &HttpSocket::Error, this, kill);
        sock->get(when == "error" ? QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()) : server.url());
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 5000);
        // The loop still carries requests afterwards.
        HttpSocket other;
        QSignalSpy pages(&other, &HttpSocket::PageReceived);
        other.get(server.url());
        QVERIFY(pages.wait(5000));
    }

    // A reply past the socket's cap is not read on: the page holds the cap + 1 bytes (so its
    // reader sees it is over), no error, and the server is left long before its end.
    void overCapStopsReading_data()
    {
        QTest::addColumn<qint64>("length"); // bytes the server would send; -1: without end
        QTest::addColumn<bool>("announced"); // Content-Length, else chunked
        QTest::addColumn<qint64>("received");
        QTest::addColumn<bool>("streamed"); // the body handed to a receiver as it arrives
        const qint64 cap = 1024 * 1024;
        for (bool streamed : {false, true}) {
            const char *how = streamed ? ", streamed" : "";
            QTest::addRow("endless, chunked%s", how) << qint64(-1) << false << cap + 1 << streamed;
            // Here a length of 1 marks the "1 GiB" row; it is turned into 2^30 bytes below.
            QTest::addRow("1 GiB announced%s", how) << qint64(1) << true << cap + 1 << streamed;
            // Exactly 1048576 bytes is not over the cap, so all of it is kept with no extra byte.
            QTest::addRow("exactly the cap%s", how) << cap << true << cap << streamed;
            QTest::addRow("one byte over, chunked%s", how) << cap + 1 << false << cap + 1 << streamed;
        }
    }
    void overCapStopsReading()
    {
        QFETCH(qint64, length);
        QFETCH(bool, announced);
        QFETCH(qint64, received);
        QFETCH(bool, streamed);
        const qint64 cap = 1024 * 1024;
        const qint64 total = length == 1 ? qint64(1) << 30 : length;
        std::atomic<qint64> sent{0};
        httplib::Server http;
        http.Post("/v1/", [&](const httplib::Request &, httplib::Response &res) {
            // Writes 64 KiB pieces until total is reached, or without end when total is negative.
            // sent is atomic because the server's thread updates it while the test reads it.
            auto provide = [&sent, total](size_t, httplib::DataSink &sink) {
                static const std::string piece(64 * 1024, 'x');
                const qint64 n = total < 0 ? qint64(piece.size()) : std::min<qint64>(piece.size(), total - sent);
                if (n <= 0) {
                    sink.done();
                    return true;
                }
                if (!sink.write(piece.data(), size_t(n)))
                    return false;
                sent += n;
                return sent < (qint64(4) << 30); // a bound for a broken client, not for the test
            };
            if (announced)
                res.set_content_provider(size_t(total), "text/xml",
                                         [provide](size_t offset, size_t, httplib::DataSink &sink) { return provide(offset, sink); });
            else
                res.set_chunked_content_provider("text/xml", provide);
        });
        const int port = http.bind_to_any_port("127.0.0.1");
        QVERIFY(port > 0);
        std::thread serverThread([&] { http.listen_after_bind(); });
        // The guard stops and joins the server even when a failed check returns early; stop comes
        // before join.
        auto stopServer = qScopeGuard([&] { http.stop(); serverThread.join(); });

        HttpSocket sock;
        sock.setMaxBodyBytes(cap);
        QByteArray body;
        if (streamed) {
            // Returning true takes the bytes; a streamed body does not reappear in the page.
            sock.setBodyReceiver([&body](QByteArrayView bytes) {
                body.append(bytes.data(), bytes.size());
                return true;
            });
        }
        QSignalSpy pages(&sock, &HttpSocket::PageReceived);
        QSignalSpy errors(&sock, &HttpSocket::Error);
        sock.post(QStringLiteral("http://127.0.0.1:%1/v1/").arg(port));
        QVERIFY(pages.wait(20000));
        QCOMPARE(errors.size(), 0);
        QCOMPARE(pages[0][1].toInt(), 200);
        if (streamed)
            QVERIFY(pages[0][3].toByteArray().isEmpty());
        else
            body = pages[0][3].toByteArray();
        QCOMPARE(body.size(), received);
        QVERIFY(body.count('x') == received);
        QVERIFY(!sock.isBusy());
        // Rows whose server sends at most cap + 1 bytes pass as they stand. The others must have
        // sent under 64 MiB, far below 1 GiB or an endless stream.
        QVERIFY2(total >= 0 && total <= cap + 1 ? true : sent < 64 * cap, qPrintable(QString::number(sent)));
    }

    // A receiver takes the body piece by piece, in order; one that answers false holds the
    // transfer, and those bytes come again once it goes on.
    void receiverMayPauseTheBody()
    {
        QByteArray sent;
        // Comma-separated counters up to 3 MiB, so any lost, repeated or reordered piece breaks
        // the comparison.
        for (int i = 0; sent.size() < 3 * 1024 * 1024; ++i)
            sent += QByteArray::number(i) + ',';
        httplib::Server http;
        http.Post("/v1/", [&sent](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("text/xml", [&sent](size_t offset, httplib::DataSink &sink) {
                // offset is how much was already sent, so each call sends the next piece of at
                // most 100000 bytes.
                const size_t n = std::min<size_t>(100000, size_t(sent.size()) - offset);
                if (n == 0) {
                    sink.done();
                    return true;
                }
                return sink.write(sent.constData() + offset, n);
            });
        });
        const int port = http.bind_to_any_port("127.0.0.1");
        QVERIFY(port > 0);
        std::thread serverThread([&] { http.listen_after_bind(); });
        auto stopServer = qScopeGuard([&] { http.stop(); serverThread.join(); });

        HttpSocket sock;
        QByteArray got;
        int calls = 0, pauses = 0;
        sock.setBodyReceiver([&](QByteArrayView bytes) {
            // Every third piece is refused and resumeBody is scheduled for the next loop turn. The
            // refused bytes are not appended, because they arrive again after resuming.
            if (++calls % 3 == 0) {
                ++pauses;
                QTimer::singleShot(0, &sock, [&sock] { sock.resumeBody(); });
                return false;
            }
            got.append(bytes.data(), bytes.size());
            return true;
        });
        QSignalSpy pages(&sock, &HttpSocket::PageReceived);
        QSignalSpy errors(&sock, &HttpSocket::Error);
        sock.post(QStringLiteral("http://127.0.0.1:%1/v1/").arg(port));
        QVERIFY(pages.wait(kSlowStepMs));
        QCOMPARE(errors.size(), 0);
        // With a receiver set, the page carries no body of its own.
        QVERIFY(pages[0][3].toByteArray().isEmpty());
        QVERIFY(pauses > 0);
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
    }

    void manyRequestsDoNotBlockTheLoop()
    {
        // The server answers each request after a delay, on threads of its own.
        httplib::Server http;
        http.Post("/slow", [](const httplib::Request &req, httplib::Response &res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            res.set_content("reply:" + req.body, "text/plain");
        });
        const int port = http.bind_to_any_port("127.0.0.1");
        QVERIFY(port > 0);
        std::thread serverThread([&] { http.listen_after_bind(); });
        auto stopServer = qScopeGuard([&] { http.stop(); serverThread.join(); });

        const int count = 40;
        std::vector<std::unique_ptr<HttpSocket>> sockets;
        int done = 0;
        int right = 0;
        for (int i = 0; i < count; ++i) {
            auto sock = std::make_unique<HttpSocket>();
            connect(sock.get(), &HttpSocket::PageReceived, this,
                    [&, i](const QString &, int status, const HttpSocket::Headers &, const QByteArray &body) {
                        ++done;
                        // Each socket's reply must echo its own n, so replies are never crossed
                        // between sockets.
                        if (status == 200 && body == "reply:n=" + QByteArray::number(i))
                            ++right;
                    });
            connect(sock.get(), &HttpSocket::Error, this, [&] { ++done; });
            sock->setRequestContent("n=" + QByteArray::number(i), QStringLiteral("application/x-www-form-urlencoded"));
            sockets.push_back(std::move(sock));
        }

        // A loop that waits for a reply stands still for the server's 250 ms, each time. A busy
        // machine delays ticks too, but only now and then: count the time spent in long gaps.
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 stalled = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            // Only gaps of 200 ms or more count. A loop that blocked on each reply would stand
            // still about 40 × 250 ms = 10 s in such gaps.
            if (now - last >= 200)
                stalled += now - last;
            last = now;
        });
        clock.start();
        ticker.start();
        for (auto &s : sockets)
            s->post(QStringLiteral("http://127.0.0.1:%1/slow").arg(port));
        QTRY_COMPARE_WITH_TIMEOUT(done, count, 60000);
        ticker.stop();
        const qint64 total = clock.elapsed();
        QCOMPARE(right, count);
        // The loop may stand still for at most half of the total time.
        QVERIFY2(stalled < total / 2,
                 qPrintable(QStringLiteral("stood still %1 of %2 ms").arg(stalled).arg(total)));
    }
};

QTEST_MAIN(tst_HttpSocket)
#include "tst_HttpSocket.moc"
