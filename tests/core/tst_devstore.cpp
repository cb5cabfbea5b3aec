// The local store answers every store operation with the positional reply layout the program reads,
// serves files with Range, and records what it received. Driven with a plain HTTP client, independent of ours.
#include "devstore/DevStore.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// Uppercase hex MD5 of the UTF-8 text, the form sent as Password in these requests. md5("demo")
// and md5("Demo") differ, and the wrong-password row relies on that.
QString md5(const QString &s)
{
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

// Minimal encoder for the test client; the program's own encoding is tested elsewhere.
std::string form(const QList<QPair<QString, QString>> &fields)
{
    // Joins name=value pairs with &, percent-encoding both sides. QUrl::toPercentEncoding turns a
    // space into %20, not +.
    QByteArray out;
    for (const auto &f : fields) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(f.first) + '=' + QUrl::toPercentEncoding(f.second);
    }
    return out.toStdString();
}

// A positional view of a store reply. The root's first child holds the header elements, and its
// second child holds the data elements. Fields are read by index, never by tag name.
struct Reply {
    QString status;
    QStringList header;
    QStringList data;      // texts of the data element's children
    QList<QStringList> items; // texts of the children of each data child
    // A node of doc, kept for tests that check tag names or walk the data children directly.
    QDomElement dataElement;
    QDomDocument doc;
};

// If the body does not parse, the Reply comes back empty. Its status is then an empty string, and
// every status comparison fails instead of reading missing nodes.
Reply read(const std::string &body)
{
    Reply r;
    if (!r.doc.setContent(QByteArray::fromStdString(body)))
        return r;
    const QDomElement root = r.doc.documentElement();
    const QDomNodeList h = root.childNodes().at(0).childNodes();
    for (int i = 0; i < h.size(); ++i)
        r.header << h.at(i).toElement().text();
    // value(0) yields an empty string when the header element has no children.
    r.status = r.header.value(0);
    r.dataElement = root.childNodes().at(1).toElement();
    const QDomNodeList d = r.dataElement.childNodes();
    for (int i = 0; i < d.size(); ++i) {
        r.data << d.at(i).toElement().text();
        QStringList sub;
        const QDomNodeList c = d.at(i).childNodes();
        for (int j = 0; j < c.size(); ++j)
            sub << (c.at(j).isElement() ? c.at(j).toElement().text() : QString());
        r.items << sub;
    }
    return r;
}

// A server's port on loopback, held while this lives; one that lets the port be shared, as some
// servers do. Port 0 when it could not be had.
struct HeldPort
{
    // Created in the member initializer. The constructor checks that fd is at least 0 before using
    // it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    quint16 port = 0;

    // Binds to port 0 on loopback, so the system picks a free port, after setting SO_REUSEPORT. It
    // listens, then reads the chosen port back with getsockname. If any step fails, port stays 0,
    // and the tests check for that.
    HeldPort()
    {
        int yes = 1;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes) == 0
            && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0
            && getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0)
            port = ntohs(addr.sin_port);
    }
    ~HeldPort()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Copying would close the same descriptor twice.
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;
};

// A client of our own on a raw loopback socket: it sends what it likes when it likes.
struct RawClient {
    int fd = -1;
    // A positive receiveBuffer shrinks SO_RCVBUF before connecting, so the store's writes stall
    // after a few kilobytes. If connect fails, the socket is closed and fd set to -1, which
    // callers check.
    explicit RawClient(quint16 port, int receiveBuffer = 0)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~RawClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool send(const QByteArray &bytes) const
    {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
        // A partial send counts as failure.
        return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Whether the store sent something or hung up within ms.
    bool readableWithin(int ms) const
    {
        // Retries poll when a signal interrupts it, using what is left of the same deadline. The
        // result is true both when data arrived and when the peer closed, since either makes the
        // socket readable. With ms = 0 it only checks the current state.
        QDeadlineTimer deadline(ms);
        pollfd p{fd, POLLIN, 0};
        int n;
        do
            n = ::poll(&p, 1, int(deadline.remainingTime()));
        while (n < 0 && errno == EINTR);
        return n > 0;
    }
    // Reads until done(what came) holds, the store hangs up or ms have passed.
    QByteArray readUntil(const std::function<bool(const QByteArray &)> &done, int ms, bool *ended = nullptr) const
    {
        // Collects everything received into one buffer, so done sees the whole reply so far.
        QByteArray in;
        QDeadlineTimer deadline(ms);
        char buffer[65536];
        // Stops when done holds, when the deadline passes, when nothing becomes readable in the
        // time left, or when recv returns 0 or an error. Only the last case sets *ended.
        while (!done(in) && !deadline.hasExpired()) {
            if (!readableWithin(int(deadline.remainingTime())))
                break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                if (ended)
                    *ended = true;
                break;
            }
            in.append(buffer, n);
        }
        return in;
    }
    // Whether the store ended the connection within ms (what it had sent before is read past).
    bool endedWithin(int ms) const
    {
        // The predicate never holds, so this reads and throws away whatever arrives until the peer
        // closes or ms pass.
        bool ended = false;
        readUntil([](const QByteArray &) { return false; }, ms, &ended);
        return ended;
    }
};

// A complete POST to /v1/, built by hand with Content-Length taken from the body. Tests can send
// it in parts or cut it short, which an HTTP client library would not allow.
QByteArray storeRequest(const QByteArray &body)
{
    return "POST /v1/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The root element's closing tag marks a reply as complete.
bool wholeStoreReply(const QByteArray &in) { return in.contains("</zandrovex>"); }

// The store accepts connections in order: once a later client is answered, every earlier one has
// been taken in and is being read.
bool laterClientAnswered(DevStore &store)
{
    // A fresh connection, made after the earlier client's.
    httplib::Client probe("127.0.0.1", store.port());
    auto res = probe.Post("/v1/", "Funct=LoadProduct", "application/x-www-form-urlencoded");
    // A failed connection gives a null result and counts as not answered.
    return res && res->status == 200;
}

} // namespace

// One store runs for the whole test case and most tests share it, so redemptions, changed file
// sizes and recorded requests carry over from test to test. Tests that need their own data, a
// failing start or a stop create a separate DevStore.
class tst_devstore : public QObject
{
    Q_OBJECT

    DevStore store;
    // Created only after the store has its port, which is unknown when the fixture is constructed.
    std::unique_ptr<httplib::Client> client;

    // Posts the fields form-encoded. A failed request yields an empty Reply, whose status is an
    // empty string.
    Reply op(const QList<QPair<QString, QString>> &fields)
    {
        auto res = client->Post("/v1/", form(fields), "application/x-www-form-urlencoded");
        if (!res)
            return {};
        return read(res->body);
    }

private slots:
    // Port 0 lets the store choose a free port.
    void initTestCase()
    {
        QVERIFY(store.start(0));
        QVERIFY(store.port() > 0);
        client = std::make_unique<httplib::Client>("127.0.0.1", store.port());
        QVERIFY(store.productCount() >= 40);
    }

    void operations_data()
    {
        QTest::addColumn<QStringList>("fields"); // name, value, name, value …
        QTest::addColumn<QString>("status");
        // Counts the children of the data element: 9 for a successful sign-in and 0 for each
        // refused one.
        QTest::addColumn<int>("dataChildren");

        QTest::newRow("sign-in") << QStringList{"Funct", "SignInCustomer", "Username", "demo", "Password", md5("demo")} << "200" << 9;
        // The user name matches regardless of case. The password digest must still be that of
        // exactly "demo".
        QTest::newRow("sign-in user name in other case") << QStringList{"Funct", "SignInCustomer", "Username", "DEMO", "Password", md5("demo")} << "200" << 9;
        QTest::newRow("sign-in wrong password") << QStringList{"Funct", "SignInCustomer", "Username", "demo", "Password", md5("Demo")} << "303" << 0;
        // The literal texts username and password are refused like any wrong pair.
        QTest::newRow("sign-in placeholders") << QStringList{"Funct", "SignInCustomer", "Username", "username", "Password", "password"} << "303" << 0;
        QTest::newRow("sign-in not activated") << QStringList{"Funct", "SignInCustomer", "Username", "pending@example.com", "Password", md5("pending")} << "303" << 0;
        QTest::newRow("forgot password") << QStringList{"Funct", "ForgotPassword", "Username", "demo"} << "200" << 0;
        QTest::newRow("forgot password unknown") << QStringList{"Funct", "ForgotPassword", "Username", "nobody@example.com"} << "307" << 0;
        QTest::newRow("create taken") << QStringList{"Funct", "CreateNewAccount", "Username", "demo", "Password", md5("x"), "FN", "A", "LN", "B", "Country", "Germany", "Question", "Q", "Answer", "A", "NewsStore", "y", "NewsOffers", "n"} << "305" << 0;
        // An Answer of one space counts as an empty field. It gets the same 305 as a taken user
        // name.
        QTest::newRow("create with an empty field") << QStringList{"Funct", "CreateNewAccount", "Username", "x@example.com", "Password", md5("x"), "FN", "A", "LN", "B", "Country", "Germany", "Question", "Q", "Answer", " ", "NewsStore", "y", "NewsOffers", "n"} << "305" << 0;
        QTest::newRow("activate unknown") << QStringList{"Funct", "ActivateAccount", "ActivationKey", "nope"} << "311" << 0;
        QTest::newRow("update unknown id") << QStringList{"Funct", "UpdateAccount", "ID", "999", "Username", "x@example.com", "Password", md5("x"), "FN", "A", "LN", "B", "Country", "C", "Question", "Q", "Answer", "A", "NewsStore", "y", "NewsOffers", "y"} << "306" << 0;
        QTest::newRow("update to taken name") << QStringList{"Funct", "UpdateAccount", "ID", "1004", "Username", "demo", "Password", md5("empty"), "FN", "A", "LN", "B", "Country", "C", "Question", "Q", "Answer", "A", "NewsStore", "y", "NewsOffers", "y"} << "306" << 0;
        // Codes match regardless of case, so "pp-demo" is found. An sp code answers 3 data fields
        // and a pp code 4. A code with another prefix is answered with 3, like sp.
        QTest::newRow("code sp") << QStringList{"Funct", "ValidateDownloadCode", "Code", "SP-DEMO"} << "200" << 3;
        QTest::newRow("code pp") << QStringList{"Funct", "ValidateDownloadCode", "Code", "pp-demo"} << "200" << 4;
        QTest::newRow("code other type") << QStringList{"Funct", "ValidateDownloadCode", "Code", "XY-DEMO"} << "200" << 3;
        QTest::newRow("code unknown") << QStringList{"Funct", "ValidateDownloadCode", "Code", "NOPE"} << "308" << 0;
        QTest::newRow("file info") << QStringList{"Funct", "GetFileInfo", "ProductID", "7"} << "200" << 1;
        QTest::newRow("file info unknown") << QStringList{"Funct", "GetFileInfo", "ProductID", "999"} << "404" << 0;
        // Product 7 has a file 3 but no file 4, so asking for the fourth gets 404.
        QTest::newRow("download address") << QStringList{"Funct", "GetDownload", "ProductID", "7", "ProductFile", "3"} << "200" << 4;
        QTest::newRow("download address past last file") << QStringList{"Funct", "GetDownload", "ProductID", "7", "ProductFile", "4"} << "404" << 0;
        // An unknown user gets 200 with an empty history, not an error status.
        QTest::newRow("history unknown user") << QStringList{"Funct", "GetDownloadHistory", "UserID", "999"} << "200" << 0;
        QTest::newRow("unknown operation") << QStringList{"Funct", "Nope"} << "400" << 0;
    }

    void operations()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, status);
        QFETCH(int, dataChildren);
        QList<QPair<QString, QString>> f;
        // Pairs the flat list two by two. An unpaired last entry would be dropped.
        for (int i = 0; i + 1 < fields.size(); i += 2)
            f.append({fields.at(i), fields.at(i + 1)});
        const Reply r = op(f);
        QCOMPARE(r.status, status);
        QCOMPARE(r.data.size(), dataChildren);
        // The store records the Funct of every request, including refused and unknown ones.
        QCOMPARE(store.lastRequest().funct, fields.at(1));
    }

    void replyContents()
    {
        Reply r = op({{"Funct", "SignInCustomer"}, {"Username", "demo"}, {"Password", md5("demo")}});
        // Sign-in data is positional: id, first name, last name, user name, country, question,
        // answer, then the two newsletter flags.
        QCOMPARE(r.data, (QStringList{"1001", "Dana", "Demo", "demo", "Germany", "What is the name of your first pet?", "Rex", "y", "n"}));

        r = op({{"Funct", "ValidateDownloadCode"}, {"Code", "SP-DEMO"}});
        // The third field differs by code type. For the pp code it holds a price.
        QCOMPARE(r.data, (QStringList{"5001", "sp", "7"}));
        r = op({{"Funct", "ValidateDownloadCode"}, {"Code", "PP-DEMO"}});
        QCOMPARE(r.data.mid(0, 3), (QStringList{"5002", "pp", "19.95"}));

        r = op({{"Funct", "GetFileInfo"}, {"ProductID", "7"}});
        // GetFileInfo's first data field is the product's file count.
        QCOMPARE(r.data.value(0), QString::number(store.fileCount("7")));

        r = op({{"Funct", "GetDownload"}, {"ProductID", "7"}, {"ProductFile", "2"}});
        QCOMPARE(r.header.size(), 2);
        QCOMPARE(r.data.value(0), store.fileUrl("7", 2));
        QVERIFY(r.data.value(0).startsWith(store.baseUrl() + "/files/7/2/"));
        QCOMPARE(r.data.value(1), "2");
        QVERIFY(r.data.value(2).contains("Vocal Chops Deluxe"));
        QCOMPARE(r.data.value(3), "7");

        // Every product carries the eleven children in this order, empty ones included.
        r = op({{"Funct", "LoadProduct"}});
        // One data child per product in the loaded data.
        QCOMPARE(r.status, "200");
        QCOMPARE(r.items.size(), store.productCount());
        const QStringList names{"id", "name", "company", "category", "format", "price_point", "demo1", "demo2", "demo3", "demo4", "demodownload"};
        bool sawEmptyFormat = false, sawSeveralFormats = false, sawNoDemo = false, sawNoDownload = false;
        QSet<QString> prices;
        for (QDomElement p = r.dataElement.firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
            QStringList got;
            for (QDomElement c = p.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
                got << c.tagName();
            QCOMPARE(got, names);
            const QString format = p.firstChildElement("format").text();
            sawEmptyFormat |= format.isEmpty();
            sawSeveralFormats |= format.contains(',');
            sawNoDemo |= p.firstChildElement("demo1").text().isEmpty();
            sawNoDownload |= p.firstChildElement("demodownload").text().isEmpty();
            prices << p.firstChildElement("price_point").text();
        }
        // The sample data must include each awkward case a reader of this list meets: an empty
        // format, several comma-separated formats, no first demo, and no demo download.
        QVERIFY(sawEmptyFormat && sawSeveralFormats && sawNoDemo && sawNoDownload);
        QVERIFY(prices.size() >= 3);

        // History items: product, name, format, support, amount, maximum, one count per file.
        r = op({{"Funct", "GetDownloadHistory"}, {"UserID", "1001"}});
        // Counts start at 0. For example, item 0 has the six fixed fields and then "0", "1", "2"
        // for its three files. The last tag is numbered after the last file, here download3_count.
        QVERIFY(r.items.size() >= 3);
        QCOMPARE(r.items.at(0).mid(0, 6), (QStringList{"1", "Dusty Breaks Vol. 1", "Stylus RMX,WAV/AIFF", "none", "3", "5"}));
        QCOMPARE(r.items.at(0).mid(6), (QStringList{"0", "1", "2"}));
        const QDomElement first = r.dataElement.firstChildElement();
        QCOMPARE(first.lastChildElement().tagName(), "download3_count");
    }

    void accountLifecycle()
    {
        const QString user = "new.user@example.com";
        Reply r = op({{"Funct", "CreateNewAccount"}, {"Username", user}, {"Password", md5("secret")}, {"FN", "Nina"}, {"LN", "New"},
                      {"Country", "Italy"}, {"Question", "Q?"}, {"Answer", "A"}, {"NewsStore", "y"}, {"NewsOffers", "n"}});
        // A new account's id comes back as the third header element, not in the data.
        QCOMPARE(r.status, "200");
        QCOMPARE(r.header.size(), 3);
        const QString id = r.header.at(2);
        QCOMPARE(store.accountId(user), id);
        // A new account is refused at sign-in (303) until it is activated.
        QCOMPARE(op({{"Funct", "SignInCustomer"}, {"Username", user}, {"Password", md5("secret")}}).status, "303");
        const QString key = store.activationKey(user);
        QVERIFY(QRegularExpression("^\\d{6}$").match(key).hasMatch()); // the activation field takes six digits
        // A key works only once. Using it again gets 311, like an unknown key.
        QCOMPARE(op({{"Funct", "ActivateAccount"}, {"ActivationKey", key}}).status, "200");
        QCOMPARE(op({{"Funct", "ActivateAccount"}, {"ActivationKey", key}}).status, "311");
        QVERIFY(store.isActive(user));
        r = op({{"Funct", "SignInCustomer"}, {"Username", user}, {"Password", md5("secret")}});
        QCOMPARE(r.status, "200");
        QCOMPARE(r.data.mid(0, 4), (QStringList{id, "Nina", "New", user}));

        // UpdateAccount finds the account by id and replaces password and profile. Signing in with
        // the new password then returns the changed first name and country at positions 1 and 4.
        QCOMPARE(op({{"Funct", "UpdateAccount"}, {"ID", id}, {"Username", user}, {"Password", md5("other")}, {"FN", "Nora"}, {"LN", "New"},
                     {"Country", "Spain"}, {"Question", "Q?"}, {"Answer", "B"}, {"NewsStore", "n"}, {"NewsOffers", "n"}}).status, "200");
        r = op({{"Funct", "SignInCustomer"}, {"Username", user}, {"Password", md5("other")}});
        QCOMPARE(r.data.value(1), "Nora");
        QCOMPARE(r.data.value(4), "Spain");
    }

    void redemptionShowsInHistory()
    {
        const int before = int(op({{"Funct", "GetDownloadHistory"}, {"UserID", "1004"}}).items.size());
        Reply r = op({{"Funct", "InsertIntoDownloadHistory"}, {"UserID", "1004"}, {"ProductID", "2"}, {"DownloadCode", "5003"}, {"DownloadCodeID", "5003"}});
        QCOMPARE(r.status, "200");
        // The shared store must hold exactly one redemption at this point, so no earlier test in
        // this run may insert into a history.
        QCOMPARE(store.redemptions().size(), 1);
        QCOMPARE(store.redemptions().at(0).productId, "2");
        QCOMPARE(store.redemptions().at(0).downloadCode, "5003");
        r = op({{"Funct", "GetDownloadHistory"}, {"UserID", "1004"}});
        QCOMPARE(r.items.size(), before + 1);
        QCOMPARE(r.items.last().value(0), "2");
        // The new item's fifth field is the file count of the redeemed product.
        QCOMPARE(r.items.last().value(4), QString::number(store.fileCount("2")));
        // A single-use code is spent; a reusable one is not.
        QCOMPARE(op({{"Funct", "ValidateDownloadCode"}, {"Code", "SP-ONCE"}}).status, "308");
        QCOMPARE(op({{"Funct", "InsertIntoDownloadHistory"}, {"UserID", "1004"}, {"ProductID", "7"}, {"DownloadCode", "5001"}, {"DownloadCodeID", "5001"}}).status, "200");
        QCOMPARE(op({{"Funct", "ValidateDownloadCode"}, {"Code", "SP-DEMO"}}).status, "200");
    }

    void rangeAndFiles()
    {
        // Resizes product 12's file in the shared store. fileBytes is deterministic for a given
        // product, file and size, and differs between files, so served bodies can be compared with
        // a fresh call.
        store.setFileSize("12", 200000);
        const QString url = store.fileUrl("12", 1);
        const QString path = QUrl(url).path();
        const QByteArray whole = DevStore::fileBytes("12", 1, 200000);
        QCOMPARE(whole, DevStore::fileBytes("12", 1, 200000));
        QVERIFY(whole != DevStore::fileBytes("12", 2, 200000));

        auto res = client->Get(path.toStdString());
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        QCOMPARE(QByteArray::fromStdString(res->body), whole);

        // An open-ended range from 150000 of 200000 bytes gives 206. The reply carries the last
        // 50000 bytes and Content-Range bytes 150000-199999/200000.
        res = client->Get(path.toStdString(), {{"Range", "bytes=150000-"}});
        QCOMPARE(res->status, 206);
        QCOMPARE(QByteArray::fromStdString(res->body), whole.mid(150000));
        QCOMPARE(QString::fromStdString(res->get_header_value("Content-Range")), "bytes 150000-199999/200000");

        // A range that starts at the file's size asks for nothing that exists and gets 416. A
        // wrong file name under a valid product path gets 404.
        res = client->Get(path.toStdString(), {{"Range", "bytes=200000-"}});
        QCOMPARE(res->status, 416);
        res = client->Get("/files/12/1/wrong-name.zip");
        QCOMPARE(res->status, 404);
        // fileRequests logs file GETs in order. Index 0 is the plain GET above and index 1 the
        // first ranged one.
        QVERIFY(store.fileRequests().size() >= 3);
        QCOMPARE(store.fileRequests().at(1).header("Range"), "bytes=150000-");
    }

    // Big files are made piece by piece as they are sent: every piece, at any offset, is the
    // same as the whole file's bytes there.
    void bigFileInPieces_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::newRow("whole") << qint64(0);
        QTest::newRow("odd offset") << qint64(3);
        // Starts five bytes before 1 MiB, so the reply crosses from the first piece into the next.
        QTest::newRow("across the first piece's end") << qint64(1024 * 1024 - 5);
        // From 3 MiB + 1 of a 3 MiB + 7 file, only the last 6 bytes are sent.
        QTest::newRow("last bytes") << qint64(3 * 1024 * 1024 + 1);
    }
    void bigFileInPieces()
    {
        QFETCH(qint64, from);
        // Seven bytes past 3 MiB, so the end does not fall on a piece boundary.
        const qint64 size = 3 * 1024 * 1024 + 7;
        store.setFileSize("13", size);
        const QByteArray whole = DevStore::fileBytes("13", 1, size);
        QCOMPARE(DevStore::fileBytes("13", 1, 100), whole.left(100)); // a prefix is the same bytes
        // A piece put at the wrong place in a file never matches by chance.
        for (qint64 period : {qint64(8), qint64(64 * 1024), qint64(1024 * 1024)})
            QVERIFY(whole.mid(period, 4096) != whole.left(4096));
        const std::string path = QUrl(store.fileUrl("13", 1)).path().toStdString();
        // Offset 0 sends no Range header and expects 200. Any other offset sends an open-ended
        // range and expects 206 with size - from bytes.
        auto res = from ? client->Get(path, {{"Range", "bytes=" + std::to_string(from) + "-"}}) : client->Get(path);
        QVERIFY(res);
        QCOMPARE(res->status, from ? 206 : 200);
        QCOMPARE(qint64(res->body.size()), size - from);
        QVERIFY(QByteArray::fromStdString(res->body) == whole.mid(from));
    }

    // Besides the operations, the store serves pages, demo sounds, an update feed with its
    // installer, a redirect and the bug-report form. Each is checked by status and a marker in its
    // body.
    void pages()
    {
        auto res = client->Get("/");
        QCOMPARE(res->status, 200);
        QVERIFY(QString::fromStdString(res->body).contains("catalog.php?page=xyvcatalog&&id=7"));
        res = client->Get("/v1/product_info_velline.php?product_id=4");
        QCOMPARE(res->status, 200);
        // The name is looked for in its HTML-escaped form, as the page carries it.
        QVERIFY(QString::fromStdString(res->body).contains(QString("Café Jazz Brushes").toHtmlEscaped()));
        QCOMPARE(client->Get("/ThanksWhite/thanks.php")->status, 200);
        res = client->Get("/zandrovex/2-qrx/audiodemos/x.wav");
        QCOMPARE(res->status, 200);
        // rfind from position 0 only tests whether the body begins with RIFF.
        QVERIFY(res->body.rfind("RIFF", 0) == 0);
        QCOMPARE(QByteArray::fromStdString(res->body), DevStore::demoWav("x.wav"));
        // Demo downloads honour Range as well, answering 206.
        res = client->Get("/zandrovex/2-qrx/downloadsdemo/y.wav", {{"Range", "bytes=44-"}});
        QCOMPARE(res->status, 206);
        res = client->Get("/updates/quillora.xml");
        QVERIFY(QString::fromStdString(res->body).contains("sparkle:version=\"1.1.0\""));
        QVERIFY(QString::fromStdString(res->body).contains(store.installerUrl()));
        res = client->Get(QUrl(store.installerUrl()).path().toStdString());
        QCOMPARE(QByteArray::fromStdString(res->body), store.installerBytes());
        res = client->Get("/updates/redirect/2");
        QCOMPARE(res->status, 302);
        // The form value arrives decoded: + becomes a space, %0D%0A a CR LF pair, and %26 an
        // ampersand.
        res = client->Post("/services/bugreporter.php", "text=Line+one%0D%0ALine%26two", "application/x-www-form-urlencoded");
        QCOMPARE(res->status, 200);
        QCOMPARE(store.reports().last(), QByteArray("Line one\r\nLine&two"));
    }

    // A port another server listens on stays that server's, even when it lets the port be shared:
    // the store says the port was the trouble. Only a store told a text answers it at its own address.
    void portInUseIsRefusedNeverShared()
    {
        // holder keeps the port bound and listening for the whole test, with SO_REUSEPORT set. A
        // second server setting the same option could otherwise share it.
        const HeldPort holder;
        QVERIFY2(holder.port != 0, "no port could be held");

        DevStore second;
        QVERIFY(!second.start(holder.port));
        QCOMPARE(second.startFailure(), DevStore::StartFailure::Port);

        // With no instance text set, the store answers 404 here. The scope guard clears the text
        // again because later tests share this store.
        QCOMPARE(client->Get("/devstore/instance")->status, 404);
        store.setInstance("this run");
        auto restore = qScopeGuard([this] { store.setInstance({}); });
        auto res = client->Get("/devstore/instance");
        QCOMPARE(res->status, 200);
        QCOMPARE(QString::fromStdString(res->body), QStringLiteral("this run"));
    }

    // The store as the demo runs it: a port that is taken ends it with status 3, which the demo
    // alone takes for a cue to pick a free port; any other failure with 1. With port 0 it picks a
    // free one, names it in the port file and answers as itself there.
    void storeProgramExitStatus_data()
    {
        QTest::addColumn<QString>("port"); // "held": the one this test holds
        QTest::addColumn<bool>("ownData");
        QTest::addColumn<int>("status");  // -1: keeps running
        QTest::addColumn<QString>("said");

        // %1 is replaced with the held port's number before stderr is compared.
        QTest::newRow("taken port") << "held" << true << 3
                                    << "devstore: cannot listen on port %1 (is another program using it?)\n";
        // -1 status: the program keeps running and writes into the port file a free port other
        // than the held one.
        QTest::newRow("free port picked beside the taken one") << "0" << true << -1 << "";
        QTest::newRow("sample data missing") << "0" << false << 1 << "devstore: cannot read the sample data\n";
        // 87870 is above 65535, so it is rejected as not a port and the exit code is 1.
        QTest::newRow("not a port") << "87870" << true << 1
                                    << "devstore: the port must be a number from 0 to 65535, not \"87870\"\n";
    }

    void storeProgramExitStatus()
    {
        QFETCH(QString, port);
        QFETCH(bool, ownData);
        QFETCH(int, status);
        QFETCH(QString, said);

        const HeldPort holder;
        QVERIFY2(holder.port != 0, "no port could be held");
        const QString held = QString::number(holder.port);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString portFile = dir.filePath("port");
        // "held" becomes the number of the port this test holds. Any other row text is passed as
        // is, including 0.
        QStringList args{"--port", port == "held" ? held : port, "--instance", "this run", "--port-file", portFile};
        // Points the data at a file that does not exist, for the sample-data-missing row.
        if (!ownData)
            args << "--data" << dir.filePath("missing.json");
        QProcess storeProgram;
        // Kills the program on any early return, including a failed check, so no store process
        // outlives the test.
        auto end = qScopeGuard([&] {
            if (storeProgram.state() != QProcess::NotRunning) {
                storeProgram.kill();
                storeProgram.waitForFinished();
            }
        });
        storeProgram.start(QStringLiteral(DEVSTORE_BINARY), args);
        QVERIFY2(storeProgram.waitForStarted(), qPrintable(storeProgram.errorString()));

        // For rows that end the program, the exit code and stderr must match exactly, and no port
        // file may be left behind.
        if (status >= 0) {
            QVERIFY(storeProgram.waitForFinished(kSlowStepMs));
            QCOMPARE(storeProgram.exitStatus(), QProcess::NormalExit);
            QCOMPARE(storeProgram.exitCode(), status);
            QCOMPARE(QString::fromLocal8Bit(storeProgram.readAllStandardError()), said.contains("%1") ? said.arg(held) : said);
            QVERIFY(!QFile::exists(portFile));
            return;
        }
        // Waits for the port file or for an exit, whichever comes first. A program that dies early
        // then fails at the next check instead of running out the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(portFile) || storeProgram.state() == QProcess::NotRunning, kSlowStepMs);
        QCOMPARE(storeProgram.state(), QProcess::Running);
        QFile named(portFile);
        QVERIFY(named.open(QIODevice::ReadOnly));
        bool isNumber = false;
        const int picked = named.readAll().trimmed().toInt(&isNumber);
        // The picked port must parse as a positive number and differ from the held one.
        QVERIFY(isNumber && picked > 0 && picked != held.toInt());
        httplib::Client there("127.0.0.1", picked);
        auto res = there.Get("/devstore/instance");
        QVERIFY(res);
        QCOMPARE(QString::fromStdString(res->body), QStringLiteral("this run"));
        // On Unix terminate sends SIGTERM. The program must then exit normally with code 0.
        storeProgram.terminate();
        QVERIFY(storeProgram.waitForFinished(kSlowStepMs));
        QCOMPARE(storeProgram.exitStatus(), QProcess::NormalExit);
        QCOMPARE(storeProgram.exitCode(), 0);
    }

    void rawReplyAndRecording()
    {
        // A raw reply replaces the normal answer for that Funct byte for byte, until it is
        // cleared.
        store.setRawReply("LoadProduct", "<html>Error</html>");
        auto res = client->Post("/v1/", "Funct=LoadProduct", "application/x-www-form-urlencoded");
        QCOMPARE(QByteArray::fromStdString(res->body), QByteArray("<html>Error</html>"));
        store.clearRawReply("LoadProduct");
        QCOMPARE(op({{"Funct", "LoadProduct"}}).status, "200");

        // Fields come back decoded and in body order, with the raw header names.
        httplib::Headers h{{"User-agent", "Zandrovex-SI"}};
        // The body mixes + for a space, an escaped & and = inside one value, and a UTF-8 character
        // in percent form.
        client->Post("/v1/", h, "Funct=SignInCustomer&Username=a+b%26c%3D&Password=%C3%A4x", "application/x-www-form-urlencoded");
        const DevStore::Request r = store.lastRequest("SignInCustomer");
        QCOMPARE(r.fields.size(), 3);
        // Fields keep body order, so Username is second.
        QCOMPARE(r.fields.at(1).first, "Username");
        QCOMPARE(r.field("Username"), "a b&c=");
        QCOMPARE(r.field("Password"), QString::fromUtf8("äx"));
        QCOMPARE(r.userAgent, "Zandrovex-SI");
    }

    void ownDataAndConcurrency()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath("d.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A minimal data file: one product with one 10-byte file, and one account.
        f.write(R"({"products":[{"id":"a1","name":"Only","files":["One.zip"],"file_size":10}],
                   "accounts":[{"id":"1","username":"u","password":"p"}]})");
        f.close();
        DevStore own;
        QVERIFY(own.start(0, f.fileName()));
        QCOMPARE(own.productCount(), 1);
        QCOMPARE(own.fileSize("a1", 1), 10);
        DevStore bad;
        // A data file that does not exist makes start fail.
        QVERIFY(!bad.start(0, dir.filePath("missing.json")));

        // Handlers run on a pool: parallel clients must all be answered and recorded.
        std::vector<std::thread> threads;
        // Atomic because all eight threads increment it at once.
        std::atomic<int> ok{0};
        // 8 threads with 25 sign-ins each make 200 requests. Every one must get status 200 and be
        // counted by the store.
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                httplib::Client c("127.0.0.1", own.port());
                for (int i = 0; i < 25; ++i) {
                    auto res = c.Post("/v1/", "Funct=SignInCustomer&Username=u&Password=" + md5("p").toStdString(),
                                      "application/x-www-form-urlencoded");
                    if (res && res->body.find("<status>200</status>") != std::string::npos)
                        ++ok;
                }
            });
        for (auto &t : threads)
            t.join();
        QCOMPARE(ok.load(), 200);
        QCOMPARE(own.requestCount("SignInCustomer"), 200);
    }

    // A client whose loop is held may send its request, or the rest of it, seconds after it
    // connected: longer than the 5 s after which the server library gave up on it.
    void lateRequestIsAnswered_data()
    {
        QTest::addColumn<int>("beforeRequestMs");
        QTest::addColumn<int>("beforeBodyMs");
        // 6 s is past the 5 s limit named above. Each row stalls at one of the two places a client
        // can pause.
        QTest::newRow("request 6 s after connecting") << 6000 << 0;
        QTest::newRow("body 6 s after its headers") << 0 << 6000;
    }
    void lateRequestIsAnswered()
    {
        QFETCH(int, beforeRequestMs);
        QFETCH(int, beforeBodyMs);
        DevStore own;
        QVERIFY(own.start(0));
        RawClient client(own.port());
        QVERIFY(client.fd >= 0);
        // Nothing comes from the store while the client is silent, not even its hanging up.
        QVERIFY(!client.readableWithin(beforeRequestMs));
        const QByteArray request = storeRequest("Funct=LoadProduct");
        // The index just past the blank line, so left() is the headers and mid() the body.
        const qsizetype headers = request.indexOf("\r\n\r\n") + 4;
        QVERIFY(client.send(request.left(headers)));
        QVERIFY(!client.readableWithin(beforeBodyMs));
        QVERIFY(client.send(request.mid(headers)));
        // Allows up to 30 s for the whole reply, which is complete once the closing root tag
        // arrives.
        const QByteArray reply = client.readUntil(wholeStoreReply, 30000);
        QVERIFY2(reply.startsWith("HTTP/1.1 200") && wholeStoreReply(reply), reply.left(200).constData());
        QCOMPARE(own.requestCount("LoadProduct"), 1);
    }

    // Connections opened ahead and not used yet (a browser's, a held loop's) each wait for their
    // first request; a client that asks meanwhile is answered all the same.
    void idleConnectionsLeaveRoomForARequest()
    {
        DevStore own;
        QVERIFY(own.start(0));
        std::vector<std::unique_ptr<RawClient>> idle;
        // 24 connections that are opened and never send anything.
        for (int i = 0; i < 24; ++i) {
            idle.push_back(std::make_unique<RawClient>(own.port()));
            QVERIFY(idle.back()->fd >= 0);
        }
        httplib::Client asking("127.0.0.1", own.port());
        // Allows up to 20 s for this request's answer while the idle connections stay open.
        asking.set_read_timeout(20, 0);
        auto res = asking.Post("/v1/", "Funct=LoadProduct", "application/x-www-form-urlencoded");
        QVERIFY(res);
        QCOMPARE(res->status, 200);
        for (const auto &c : idle)
            QVERIFY(!c->readableWithin(0)); // still waiting, not turned away
    }

    // A store that stops ends its connections at once, whatever each waits for.
    void stopEndsEveryConnection_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("readReply");
        // Rows set what the client sends before the stop. readReply marks the row whose full reply
        // must be read first.
        QTest::newRow("idle before its first request") << QByteArray() << false;
        QTest::newRow("idle after a reply") << storeRequest("Funct=LoadProduct") << true;
        QTest::newRow("half a request's headers") << QByteArray("POST /v1/ HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-") << false;
        QTest::newRow("half a request's body") << storeRequest("Funct=LoadProduct").chopped(8) << false;
        // {file} is replaced in the test with the path of a 1 GiB file, so the reply cannot finish
        // before the stop.
        QTest::newRow("a reply half read") << QByteArray("GET {file} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << false;
    }
    void stopEndsEveryConnection()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, readReply);
        DevStore own;
        QVERIFY(own.start(0));
        const bool bigReply = sent.contains("{file}");
        if (bigReply) {
            // 1 << 30 bytes, far more than the socket buffers hold, so the store is still writing
            // when it is stopped.
            own.setFileSize("14", qint64(1) << 30);
            sent.replace("{file}", QUrl(own.fileUrl("14", 1)).path().toUtf8());
        }
        // A small receive buffer: the store's writing stalls soon.
        RawClient client(own.port(), bigReply ? 4096 : 0);
        // Connected before anything is sent, so the store holds this connection in the state the
        // row describes.
        QVERIFY(client.fd >= 0);
        QVERIFY(client.send(sent));
        if (readReply)
            QVERIFY(wholeStoreReply(client.readUntil(wholeStoreReply, 30000)));
        if (bigReply) {
            // Reads just past 4096 bytes to see the status line, then reads no more, so the
            // buffers fill.
            QVERIFY(client.readUntil([](const QByteArray &in) { return in.size() > 4096; }, 30000).startsWith("HTTP/1.1 200"));
            // The store goes on writing until the buffers between it and the client are full.
            qint64 sentBefore = -1;
            QElapsedTimer unchanged;
            // Waits until fileBytesSent has stayed the same for 300 ms. That only happens once the
            // store's writing is blocked on full buffers.
            QVERIFY(QTest::qWaitFor([&] {
                const qint64 now = own.fileBytesSent();
                if (now != sentBefore) {
                    sentBefore = now;
                    unchanged.start();
                }
                return unchanged.elapsed() >= 300;
            }, 30000));
        }
        // The store accepts connections in order. Once this later client is answered, the test
        // client's connection has been taken in.
        QVERIFY(laterClientAnswered(own));
        // Skipped for the big reply, which still has data waiting to be read.
        if (!bigReply)
            QVERIFY(!client.readableWithin(0)); // still open, waiting as the row says

        QElapsedTimer stopping;
        stopping.start();
        // stop must return within 3 s, and the client must then see its connection closed within
        // 10 s.
        own.stop();
        const qint64 ms = stopping.elapsed();
        QVERIFY2(ms < 3000, qPrintable(QStringLiteral("stop took %1 ms").arg(ms)));
        QVERIFY(client.endedWithin(10000));
    }
};

QTEST_MAIN(tst_devstore)
#include "tst_devstore.moc"
