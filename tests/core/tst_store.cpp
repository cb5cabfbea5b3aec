// What the store receives for each operation (request line, headers, body bytes), captured raw on
// loopback, and the automatic sign-in end to end against the local store with the settings it reads.
#include "core/App.h"
#include "support/SettingsFile.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/CoreEvents.h"
#include "core/DownloadCode.h"
#include "core/ProductRecord.h"
#include "core/Helper.h"
#include "core/Parser.h"
#include "core/StoreRequest.h"
#include "support/TestSupport.h"
#include "core/User.h"
#include "devstore/DevStore.h"
#include "platform/HttpSocket.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Accepts one connection at a time, keeps the raw request bytes and answers a fixed reply.
class RawServer : public QObject
{
public:
    // Listens on loopback with no port given, so the system picks a free one; url() reads it back
    // through serverPort().
    QTcpServer server;
    // One entry per complete request: its head, the blank line and the body, exactly as the bytes
    // arrived.
    QList<QByteArray> received;

    // Every request gets the same fixed reply, whatever it asked for, and its connection is then
    // closed from this side.
    RawServer()
    {
        // The listen result is not checked; if it fails, sendRaw() sees no reply and returns an
        // empty array.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // Loops because one newConnection signal can stand for several waiting connections.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                // The buffer lives on the heap because a request can come over several readyRead
                // calls; the disconnected handler deletes it.
                auto *buffer = new QByteArray;
                connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    buffer->append(s->readAll());
                    // Until the blank line after the headers has arrived, the handler only keeps
                    // collecting.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = buffer->left(end);
                    // Stays zero when the head has no Content-Length, so a request with only a
                    // head counts as complete at once.
                    qsizetype length = 0;
                    // Names are matched in lower case, so any casing is found; mid(15) skips the
                    // fifteen characters of "content-length:" and trimmed() drops the space and
                    // the trailing carriage return.
                    for (const QByteArray &line : head.split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    // Waits for the whole body: a head ending at offset 100 with a length of 20
                    // needs 100 + 4 + 20 = 124 bytes.
                    if (buffer->size() < end + 4 + length)
                        return;
                    // Stores the whole buffer, so any bytes sent past the stated length are kept
                    // as well.
                    received.append(*buffer);
                    const QByteArray body = "<r><h><s>200</s></h><d/></r>";
                    // Content-Length is the byte count of the fixed body, so the client can read
                    // it all before the close.
                    s->write("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                // Both handlers have the socket as their context, so they end with it; deleteLater
                // avoids deleting the socket inside its own signal.
                connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
                    delete buffer;
                    s->deleteLater();
                });
            }
        });
    }
    // The path /v1/ is part of the address, so the request line must name it.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/v1/").arg(server.serverPort()); }
};

// A captured request split into its parts for comparison.
struct Wire {
    QByteArray requestLine;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Names are compared exactly, case included, and the first match wins; a missing header gives
    // an empty array.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first == name)
                return h.second;
        return {};
    }
};

// Expects raw to hold the blank line that ends the head; every line after the first is one "name:
// value" header.
Wire split(const QByteArray &raw)
{
    Wire w;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = raw.left(end).split('\n');
    // trimmed() removes the carriage return that splitting on newline leaves behind.
    w.requestLine = lines.value(0).trimmed();
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        // Splits at the first colon followed by a space, so a value that has its own ": " stays
        // whole.
        const qsizetype colon = line.indexOf(": ");
        w.headers.append({line.left(colon), line.mid(colon + 2)});
    }
    // Everything after the blank line, skipping its four bytes.
    w.body = raw.mid(end + 4);
    return w;
}

// Prefix of the user agent for the functions that carry the program's version; their rows add the
// Funct name after it.
const QString kVersioned = QStringLiteral("QVD %1.%2 | JKT | ").arg(App::MajorVersion).arg(App::MinorVersion);

} // namespace

class tst_store : public QObject
{
    Q_OBJECT

    QByteArray sendRaw(const StoreRequest &request)
    {
        // A fresh server for each call, so received holds only this request.
        RawServer raw;
        HttpSocket socket;
        QSignalSpy received(&socket, &HttpSocket::PageReceived);
        request.sendTo(&socket, raw.url());
        // Gives an empty array when no reply comes within five seconds or the server did not get
        // exactly one request.
        if (!received.wait(5000) || raw.received.size() != 1)
            return {};
        return raw.received.first();
    }

private slots:
    void wire_data()
    {
        // Fields come in name, value pairs, added in this order after Funct.
        QTest::addColumn<QStringList>("fields"); // after Funct: name, value, …
        QTest::addColumn<QString>("funct");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QByteArray>("body");

        // The password goes out as given; the request itself does not digest it.
        QTest::newRow("SignInCustomer") << QStringList{"Username", "demo@example.com", "Password", "FEF19BB75F0B0FA01EE56F7DF47E9BB7"}
                                        << "SignInCustomer" << "Zandrovex-SI"
                                        << QByteArray("Funct=SignInCustomer&Username=demo@example.com&Password=FEF19BB75F0B0FA01EE56F7DF47E9BB7");
        // A space is sent as '+'.
        QTest::newRow("ForgotPassword") << QStringList{"Username", "a b"} << "ForgotPassword" << "Zandrovex-FP"
                                        << QByteArray("Funct=ForgotPassword&Username=a+b");
        // '-' and '&' are escaped while '@', the apostrophe, '?' and the accented letter pass
        // unchanged as UTF-8 bytes.
        QTest::newRow("CreateNewAccount")
            << QStringList{"Username", "n@x.org", "Password", "D", "FN", "Jean-Luc", "LN", "O'Neil", "Country", "Côte d'Ivoire",
                           "Question", "What is your pet's name?", "Answer", "Rex & Co", "NewsStore", "y", "NewsOffers", "n"}
            << "CreateNewAccount" << "Zandrovex-CNA"
            << QString("Funct=CreateNewAccount&Username=n@x.org&Password=D&FN=Jean%2DLuc&LN=O'Neil&Country=Côte+d'Ivoire"
                       "&Question=What+is+your+pet's+name?&Answer=Rex+%26+Co&NewsStore=y&NewsOffers=n").toUtf8();
        // Activation uses the same agent as account creation.
        QTest::newRow("ActivateAccount") << QStringList{"ActivationKey", "ACT-1002"} << "ActivateAccount" << "Zandrovex-CNA"
                                         << QByteArray("Funct=ActivateAccount&ActivationKey=ACT%2D1002");
        QTest::newRow("UpdateAccount")
            << QStringList{"ID", "1001", "Username", "u", "Password", "P", "FN", "F", "LN", "L", "Country", "C", "Question", "Q", "Answer", "A", "NewsStore", "n", "NewsOffers", "y"}
            << "UpdateAccount" << "Zandrovex-UA"
            << QByteArray("Funct=UpdateAccount&ID=1001&Username=u&Password=P&FN=F&LN=L&Country=C&Question=Q&Answer=A&NewsStore=n&NewsOffers=y");
        QTest::newRow("GetDownloadHistory") << QStringList{"UserID", "1001"} << "GetDownloadHistory" << kVersioned + "GetDownloadHistory"
                                            << QByteArray("Funct=GetDownloadHistory&UserID=1001");
        // With no fields, the body is just the Funct pair.
        QTest::newRow("LoadProduct") << QStringList{} << "LoadProduct" << kVersioned + "LoadProduct" << QByteArray("Funct=LoadProduct");
        // Leading and trailing spaces are kept, each sent as '+'.
        QTest::newRow("ValidateDownloadCode") << QStringList{"Code", " sp-demo "} << "ValidateDownloadCode" << kVersioned + "ValidateDownloadCode"
                                              << QByteArray("Funct=ValidateDownloadCode&Code=+sp%2Ddemo+");
        QTest::newRow("GetFileInfo") << QStringList{"ProductID", "7"} << "GetFileInfo" << kVersioned + "GetFileInfo"
                                     << QByteArray("Funct=GetFileInfo&ProductID=7");
        QTest::newRow("InsertIntoDownloadHistory")
            << QStringList{"UserID", "1001", "ProductID", "7", "DownloadCode", "5001", "DownloadCodeID", "5001"}
            << "InsertIntoDownloadHistory" << kVersioned + "InsertIntoDownloadHistory"
            << QByteArray("Funct=InsertIntoDownloadHistory&UserID=1001&ProductID=7&DownloadCode=5001&DownloadCodeID=5001");
        QTest::newRow("GetDownload") << QStringList{"ProductID", "7", "ProductFile", "2"} << "GetDownload" << kVersioned + "GetDownload"
                                     << QByteArray("Funct=GetDownload&ProductID=7&ProductFile=2");
        // Every one of the 27 escaped characters, upper-case hex; the rest unchanged.
        QTest::newRow("escaped characters")
            << QStringList{"Code", QString::fromUtf8("%&=,/\\][{}`~-_()*^$#!+;<>\r\n")} << "ValidateDownloadCode" << kVersioned + "ValidateDownloadCode"
            << QByteArray("Funct=ValidateDownloadCode&Code=%25%26%3D%2C%2F%5C%5D%5B%7B%7D%60%7E%2D%5F%28%29%2A%5E%24%23%21%2B%3B%3C%3E%0D%0A");
        // Characters outside the escaped set go through unchanged, multi-byte ones as their UTF-8
        // bytes.
        QTest::newRow("unchanged characters")
            << QStringList{"Code", QString::fromUtf8("aZ09.@:?'\"|é€ 😀")} << "ValidateDownloadCode" << kVersioned + "ValidateDownloadCode"
            << QString::fromUtf8("Funct=ValidateDownloadCode&Code=aZ09.@:?'\"|é€+😀").toUtf8();
    }

    void wire()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, funct);
        QFETCH(QString, agent);
        QFETCH(QByteArray, body);

        StoreRequest request(funct);
        // Takes the fields two at a time; an odd last element would be ignored.
        for (int i = 0; i + 1 < fields.size(); i += 2)
            request.add(fields.at(i), fields.at(i + 1));
        // The agent is known from the Funct name before anything is sent.
        QCOMPARE(request.userAgent(), agent);
        const Wire w = split(sendRaw(request));

        QCOMPARE(w.requestLine, QByteArray("POST /v1/ HTTP/1.0"));
        QCOMPARE(w.body, body);
        // Wire::header matches names exactly, so these checks also fix the header casing; for the
        // UTF-8 rows the length differs from the character count.
        QCOMPARE(w.header("Content-length"), QByteArray::number(body.size())); // bytes, not characters
        QCOMPARE(w.header("User-agent"), agent.toUtf8());
        QCOMPARE(w.header("Content-type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(w.header("Accept"), QByteArray("*/*"));
        QCOMPARE(w.header("Accept-Language"), QByteArray("en"));
        QCOMPARE(w.header("Connection"), QByteArray("close"));
        QVERIFY(w.header("Host").startsWith("127.0.0.1:"));
        // Exactly the seven headers above and no others.
        QCOMPARE(w.headers.size(), 7);
    }

    void agentOverrideAndSocketMemory()
    {
        RawServer raw;
        HttpSocket socket;
        QSignalSpy received(&socket, &HttpSocket::PageReceived);
        StoreRequest first("GetFileInfo");
        first.add("ProductID", "1");
        // The first reply is not waited for before the second request goes out on the same socket.
        first.sendTo(&socket, raw.url());
        // A second request on the same socket: only its reply arrives, and the socket remembers it.
        StoreRequest second("SignInCustomer");
        second.add("Username", "u").add("Password", "P");
        // A third argument replaces the agent the Funct name would give.
        second.sendTo(&socket, raw.url(), "Custom-Agent");
        QVERIFY(received.wait(5000));
        // A whole exchange on another socket after it: a reply to the dropped request would have
        // come by its end.
        HttpSocket later;
        QSignalSpy laterReceived(&later, &HttpSocket::PageReceived);
        // A throwaway request on another socket; its reply marks the point by which a late first
        // reply would have shown up.
        StoreRequest("GetFileInfo").sendTo(&later, raw.url());
        QVERIFY(laterReceived.wait(kSlowStepMs));
        // Still one reply on the first socket: only the second request's answer was delivered
        // there.
        QCOMPARE(received.size(), 1);
        // sentOn() gives back the request last sent on that socket, with its fields and agent.
        QCOMPARE(StoreRequest::sentOn(&socket).value("Username"), "u");
        QCOMPARE(StoreRequest::sentOn(&socket).userAgent(), "Custom-Agent");
        // The server may have captured both requests, so the sign-in one is found by its Funct
        // pair.
        const auto signIn = std::find_if(raw.received.cbegin(), raw.received.cend(),
                                         [](const QByteArray &r) { return r.contains("Funct=SignInCustomer"); });
        QVERIFY(signIn != raw.received.cend());
        QCOMPARE(split(*signIn).header("User-agent"), QByteArray("Custom-Agent"));
    }

    void autoLoginAgainstLocalStore_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password"); // the stored setting: a digest
        QTest::addColumn<bool>("signedIn");
        // Settings store the password as a digest, made here with the same helper the program
        // uses.
        QTest::newRow("stored account") << "demo" << Helper::CreateMD5Password("demo") << true;
        QTest::newRow("placeholders of a new settings file") << "username" << "password" << false;
        QTest::newRow("account awaiting activation") << "pending@example.com" << Helper::CreateMD5Password("pending") << false;
    }
    void autoLoginAgainstLocalStore()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, signedIn);

        // A fresh local store per row; pointing authPhp at it sends AutoLogin there and not to the
        // real service.
        DevStore store;
        QVERIFY(store.start(0));
        App::instance()->authPhp = store.baseUrl() + "/v1/";
        AppPreferences *prefs = App::instance()->prefs;
        // The settings AutoLogin reads are set before the call, and logOutUser() runs so each row
        // starts signed out.
        prefs->updatePrefItem("username", username);
        prefs->updatePrefItem("password", password);
        User::logOutUser();

        HttpSocket socket;
        QSignalSpy received(&socket, &HttpSocket::PageReceived);
        Helper::AutoLogin(&socket);
        QVERIFY(received.wait(5000));

        // The store got the settings as they are: the digest is not digested again.
        const DevStore::Request r = store.lastRequest("SignInCustomer");
        QCOMPARE(r.httpVersion, "HTTP/1.0");
        QCOMPARE(r.userAgent, "Zandrovex-SI");
        // Funct comes first, then only Username and Password.
        QCOMPARE(r.fields.size(), 3);
        QCOMPARE(r.fields.at(0).first, "Funct");
        QCOMPARE(r.field("Username"), username);
        QCOMPARE(r.field("Password"), password);

        // The fourth argument of PageReceived carries the reply content, the same index roundTrip
        // reads below.
        const QByteArray content = received.first().at(3).toByteArray();
        // Parsing is given the request sent on this socket, so it reads the reply against the same
        // fields.
        QCOMPARE(Parser::parseServerMessage(content, Parser::AutoLogin, StoreRequest::sentOn(&socket)), signedIn);
        QCOMPARE(User::isSignIn, signedIn);
        if (signedIn) {
            QCOMPARE(User::ID, store.accountId(username));
            QCOMPARE(User::Username, username);
            QCOMPARE(User::Password, password);
            QCOMPARE(User::FirstName, "Dana");
        } else {
            // A failed sign-in leaves no user ID.
            QVERIFY(User::ID.isEmpty());
        }
        store.stop();
    }

    void repliesOfTheLocalStoreParse()
    {
        // The local store's replies read as the program reads them.
        DevStore store;
        QVERIFY(store.start(0));
        QList<std::shared_ptr<ProductRecord>> products;
        QObject receiver;
        // The receiver object is the connection's context, so the lambda stops being called when
        // the test returns.
        connect(&CoreEvents::instance(), &CoreEvents::productArrived, &receiver,
                [&](std::shared_ptr<ProductRecord> p) { products.append(p); });
        // Each round trip uses its own socket; a timeout gives an empty array, which the parse
        // checks below then see.
        auto roundTrip = [&](const StoreRequest &req) {
            HttpSocket socket;
            QSignalSpy received(&socket, &HttpSocket::PageReceived);
            req.sendTo(&socket, store.baseUrl() + "/v1/");
            return received.wait(5000) ? received.first().at(3).toByteArray() : QByteArray();
        };
        QVERIFY(Parser::parseServerMessage(roundTrip(StoreRequest("LoadProduct")), Parser::Products));
        // One productArrived signal for each product the store holds.
        QCOMPARE(products.size(), store.productCount());
        StoreRequest code("ValidateDownloadCode");
        code.add("Code", "PP-DEMO");
        QVERIFY(Parser::parseServerMessage(roundTrip(code), Parser::CheckCode));
        QCOMPARE(DownloadCode::codeType, "pp");
        QCOMPARE(DownloadCode::pricePoint, "19.95");
        StoreRequest bad("ValidateDownloadCode");
        bad.add("Code", "NOPE");
        QVERIFY(!Parser::parseServerMessage(roundTrip(bad), Parser::CheckCode));
        // Even for the rejected code, codeID reads "5002" after parsing the store's reply.
        QCOMPARE(DownloadCode::codeID, "5002");
    }
};

// The home folder is redirected before App is built, so settings are read and written only inside
// the temporary folder; colors and preferences are then set up before any test runs.
int main(int argc, char **argv)
{
    QTemporaryDir home;
    SettingsFile::pointHomeAt(home.path());
    App app(argc, argv);
    AppColors::init();
    app.prefs = new AppPreferences;
    app.prefs->loadPreferences();
    tst_store t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_store.moc"
