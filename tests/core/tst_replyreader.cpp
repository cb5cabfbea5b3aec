// The streaming reply reader: the same positions as a loaded document would give, size caps and a
// nesting limit decided while reading, elements where text belongs as malformed replies, and the
// catalogue read off the event loop and handed to the list in batches, taken from the socket a
// slice of each turn of the loop at a time.
#include "core/App.h"
#include "core/AppPreferences.h"
#include "core/CoreEvents.h"
#include "core/Parser.h"
#include "core/ProductRecord.h"
#include "core/ReplyReader.h"
#include "core/User.h"
#include "platform/HttpSocket.h"
#include "support/AppTestMain.h"
#include "support/SettingsFile.h"

#include <QDomDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <sys/socket.h>

namespace {

// A node and its children as one line: type, name, value; children in brackets.
QString describe(const QDomNode &n)
{
    QString out;
    if (n.isElement())
        out = "E:" + n.nodeName();
    else if (n.isCDATASection())
        out = "C:" + n.nodeValue();
    else if (n.isText())
        out = "T:" + n.nodeValue();
    else if (n.isComment())
        out = "M:" + n.nodeValue();
    else if (n.isProcessingInstruction())
        out = "P:" + n.nodeName() + "=" + n.nodeValue();
    else
        out = "?:" + n.nodeName();
    if (n.hasChildNodes()) {
        out += "[";
        for (QDomNode c = n.firstChild(); !c.isNull(); c = c.nextSibling())
            out += describe(c) + ";";
        out += "]";
    }
    return out;
}

QString describe(const ReplyReader::Node &n)
{
    using N = ReplyReader::Node;
    QString out;
    switch (n.type) {
    case N::Element: out = "E:" + n.name; break;
    case N::CData: out = "C:" + n.value; break;
    case N::Text: out = "T:" + n.value; break;
    case N::Comment: out = "M:" + n.value; break;
    case N::Instruction: out = "P:" + n.name + "=" + n.value; break;
    default: out = "?:" + n.name; break;
    }
    if (!n.children.isEmpty()) {
        out += "[";
        for (const N &c : n.children)
            out += describe(c) + ";";
        out += "]";
    }
    return out;
}

QByteArray nested(int depth)
{
    return "<r><h><s>200</s></h><d>" + QByteArray("<x>").repeated(depth) + "1" + QByteArray("</x>").repeated(depth)
        + "</d></r>";
}

QByteArray catalogue(int count, const QByteArray &extra = {})
{
    QByteArray out = "<r><h><s>200</s></h><d>";
    for (int i = 1; i <= count; ++i)
        out += "\n <p><id>" + QByteArray::number(i) + "</id><name>N" + QByteArray::number(i)
            + "</name><category>C" + QByteArray::number(i % 7) + "</category><format>F</format></p>";
    return out + extra + "</d></r>";
}

// One reply on loopback, written into the connection by the test itself once the request is in:
// what the connection holds (a few MB) goes before the client can read any of it, so that much
// arrives at once; the rest follows as the client reads.
class AtOnceServer : public QTcpServer
{
public:
    AtOnceServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            peer = nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, this, [this] { request += peer->readAll(); });
        });
    }
    bool requestIn() const { return request.contains("\r\n\r\n"); }
    // The bytes that went before the client could read.
    qint64 send(const QByteArray &reply)
    {
        qint64 at = 0;
        while (at < reply.size()) {
            const ssize_t n = ::send(int(peer->socketDescriptor()), reply.constData() + at, size_t(reply.size() - at),
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += n;
        }
        peer->write(reply.mid(at));
        peer->disconnectFromHost();
        return at;
    }

private:
    QTcpSocket *peer = nullptr;
    QByteArray request;
};

// Runs the loop until everything posted so far, and whatever that posts at once, has run.
bool settle()
{
    auto ran = std::make_shared<bool>(false);
    QTimer::singleShot(0, [ran] { QTimer::singleShot(0, [ran] { *ran = true; }); });
    return QTest::qWaitFor([ran] { return *ran; }, kSlowStepMs);
}

} // namespace

class tst_replyreader : public QObject
{
    Q_OBJECT

    QList<std::shared_ptr<ProductRecord>> products;

private slots:
    void init()
    {
        products.clear();
        disconnect(&CoreEvents::instance(), nullptr, this, nullptr);
        connect(&CoreEvents::instance(), &CoreEvents::productArrived, this,
                [this](std::shared_ptr<ProductRecord> r) { products.append(std::move(r)); });
        qunsetenv("QUILLORA_CATALOGUE_MAX_MIB");
    }

    // Header and data hold the same nodes, in the same positions, as the loaded document's.
    void positionsAsTheDocument_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("indented") << QByteArray("<r>\n  <h>\n    <s>200</s>\n  </h>\n  <d>\n    <a>1</a>\n  </d>\n</r>");
        QTest::newRow("entities in text") << QByteArray("<r><h><s>200</s></h><d><a>x &amp; y &#65; &lt;z&gt;</a></d></r>");
        QTest::newRow("cdata and text") << QByteArray("<r><h><s><![CDATA[200]]></s></h><d><a>one<![CDATA[ two ]]>three</a><b><![CDATA[  ]]></b></d></r>");
        QTest::newRow("comments and instructions") << QByteArray("<?xml version=\"1.0\"?><!-- c --><r><!--first--><h><s>200</s></h><?pi data?><d><a><!--x-->t</a></d></r>");
        QTest::newRow("text where elements are") << QByteArray("<r>loose<h><s>200</s></h><d>more<a>1</a></d></r>");
        QTest::newRow("mixed content") << QByteArray("<r><h><s>2<b/>00</s></h><d><a> lead <i>x</i> tail </a></d></r>");
        QTest::newRow("more root children") << QByteArray("<r><h><s>200</s><m/><id>9</id></h><d/><e><f>1</f></e>tail</r>");
        QTest::newRow("white space kept inside text") << QByteArray("<r><h><s> 200 </s></h><d><a>  a  b  </a></d></r>");
        QTest::newRow("attributes and namespaces") << QByteArray("<x:r xmlns:x=\"urn:q\"><x:h a=\"1\"><s>200</s></x:h><d><x:p k=\"v\">1</x:p></d></x:r>");
        QTest::newRow("declared latin-1") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><h><s>200</s></h><d><a>caf\xe9</a></d></r>");
        QTest::newRow("non-ascii") << QByteArray("<r><h><s>200</s></h><d><a>Grüße – 音</a></d></r>");
    }
    void positionsAsTheDocument()
    {
        QFETCH(QByteArray, body);
        QDomDocument doc;
        QVERIFY(bool(doc.setContent(body)));
        const QDomElement root = doc.documentElement();
        const auto reply = ReplyReader::read(body, ReplyReader::MaxReplyBytes);
        QVERIFY(reply);
        QVERIFY(reply->header && reply->data);
        QCOMPARE(describe(*reply->header), describe(root.childNodes().at(0)));
        QCOMPARE(describe(*reply->data), describe(root.childNodes().at(1)));
        // The same read with the data's children handed over one by one.
        QStringList handed;
        const auto streamed = ReplyReader::read(body, ReplyReader::MaxReplyBytes,
                                                [&handed](ReplyReader::Node &&n) {
                                                    handed << describe(n);
                                                    return true;
                                                });
        QVERIFY(streamed);
        QStringList expected;
        for (QDomNode c = root.childNodes().at(1).firstChild(); !c.isNull(); c = c.nextSibling())
            expected << describe(c);
        QCOMPARE(handed, expected);
    }

    // A big list is read in runs on several threads; whatever the reply holds, the outcome is the
    // one read on one thread: same header, same children in the same order, or malformed. Tiny
    // runs put a cut before nearly every child.
    void splitReadsAsOneThread_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("cut"); // whether it is read in runs at all
        auto list = [](const QByteArray &child, int n = 40, const QByteArray &head = "<r><h><s>200</s></h>",
                       const QByteArray &tail = "</r>") {
            QByteArray out = head + "<d>";
            for (int i = 0; i < n; ++i)
                out += QByteArray(child).replace("@", QByteArray::number(i));
            return out + "</d>" + tail;
        };
        QTest::newRow("products") << catalogue(60) << true;
        QTest::newRow("tags inside cdata, comments, instructions, attributes")
            << list("<p><a><![CDATA[</p><p>@]]></a></p><!-- </d><p> --><?pi </p><p> ?><p k=\"x>y\" j='/>'>@</p>") << true;
        QTest::newRow("text and comments between children") << list("lead @<p>@</p><!--c@--> <q/>  tail @ ") << true;
        QTest::newRow("entities and character references") << list("<p>a &amp; b &#x41; &lt;@&gt;</p>") << true;
        QTest::newRow("utf-8 mark, non-ascii, line ends")
            << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n") + list("<p>Grüße @\r\n音</p>\r\n") << true;
        QTest::newRow("nested items") << list("<p><a><b><c>@</c></b></a><a/></p>") << true;
        QTest::newRow("more after the data") << list("<p>@</p>", 40, "<r><h><s>200</s></h>", "<e><f>1</f></e>tail</r>") << true;
        QTest::newRow("declared latin-1")
            << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + list("<p>caf\xe9 @</p>") << false;
        QTest::newRow("document type with an entity")
            << "<!DOCTYPE r [<!ENTITY e \"<p>9</p>\">]>" + list("<p>@</p>&e;") << false;
        QTest::newRow("comment before the data") << list("<p>@</p>", 40, "<r><h><s>200</s></h><!--x-->") << false;
        QTest::newRow("text before the data") << list("<p>@</p>", 40, "<r><h><s>200</s></h>x") << false;
        QTest::newRow("prefix declared on the root") << list("<x:p>@</x:p>", 40, "<r xmlns:x=\"urn:q\"><h><s>200</s></h>") << false;
        QTest::newRow("data without children") << QByteArray("<r><h><s>200</s></h><d/><e>" + QByteArray("<p>1</p>").repeated(40) + "</e></r>") << false;
        QTest::newRow("malformed item in the middle") << catalogue(30, "<p><id>x</p>") + catalogue(30).mid(3) << false;
        QTest::newRow("unclosed item") << list("<p>@</p>").replace("<p>7</p>", "<p>7") << false;
        QTest::newRow("at the nesting limit inside an item")
            << list("<p>@</p>").replace("<p>7</p>", QByteArray("<x>").repeated(30) + QByteArray("</x>").repeated(30)) << true;
        QTest::newRow("too deep inside an item")
            << list("<p>@</p>").replace("<p>7</p>", QByteArray("<x>").repeated(31) + QByteArray("</x>").repeated(31)) << false;
        QTest::newRow("nothing after the data") << list("<p>@</p>", 40, "<r><h><s>200</s></h>", "") << false;
        QTest::newRow("second root") << list("<p>@</p>", 40, "<r><h><s>200</s></h>", "</r><r/>") << false;
    }
    void splitReadsAsOneThread()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, cut);
        auto whole = [](const std::optional<ReplyReader::Reply> &r, const QStringList &children) {
            if (!r)
                return QStringList{"malformed"};
            return QStringList{r->header ? describe(*r->header) : "-", r->data ? describe(*r->data) : "-"} + children;
        };
        QStringList handed;
        const auto one = ReplyReader::read(body, ReplyReader::MaxReplyBytes, [&handed](ReplyReader::Node &&n) {
            handed << describe(n);
            return true;
        });

        std::vector<QStringList> parts;
        int begins = 0;
        const ReplyReader::Split into{[&](int n) {
                                          ++begins;
                                          parts.assign(size_t(n), {});
                                      },
                                      [&](int part, ReplyReader::Node &&n) {
                                          parts[size_t(part)] << describe(n);
                                          return true;
                                      }};
        const auto split = ReplyReader::readSplit(body, ReplyReader::MaxReplyBytes, 8, into, 1);
        QStringList joined;
        for (const QStringList &part : parts)
            joined += part;
        QCOMPARE(whole(split, joined), whole(one, handed));
        QCOMPARE(begins == 1 && parts.size() > 1, cut);
    }

    // The catalogue read as it arrives reads as the whole reply does, however it is cut into
    // pieces: inside a tag, a multi-byte character, an entity, a comment or a CDATA section, and
    // with a run cut before every product or none at all.
    void streamReadsAsWhole_data()
    {
        splitReadsAsOneThread_data();
        auto list = [](const QByteArray &product, int n = 12) {
            QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><h><s>200</s><m>OK</m></h><d>";
            for (int i = 0; i < n; ++i)
                out += QByteArray(product).replace("@", QByteArray::number(i));
            return out + "</d></r>";
        };
        QTest::newRow("products with every kind of text")
            << list("<p><id>@</id><name>Gr\xC3\xBC\xC3\x9F\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E @ &amp; &#x1D11E;&#233;&lt;&gt;&quot;</name>"
                    "<company><![CDATA[A <b> & ]]]]><![CDATA[> @]]></company><category>\xE9\x9F\xB3,Drums</category>"
                    "<format k=\"a>b\" j='\"/>'>WAV</format><price_point>9.95</price_point><demo1/><!-- </p><p> -->"
                    "<demo2>x</demo2><?pi </d> ?><demodownload>z</demodownload></p>\n")
            << true;
        QTest::newRow("failure status") << QByteArray("<r><h><s>500</s></h><d><p><id>1</id></p></d></r>") << false;
        QTest::newRow("element for a status") << QByteArray("<r><h><s><b>200</b></s></h><d><p><id>1</id></p></d></r>") << false;
        QTest::newRow("cut inside the last product") << list("<p><id>@</id></p>").chopped(12) << false;
        QTest::newRow("not xml") << QByteArray("<html><body>Internal Server Error</body></html") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void streamReadsAsWhole()
    {
        QFETCH(QByteArray, body);
        auto describeAll = [](const QList<std::shared_ptr<ProductRecord>> &records) {
            QStringList out;
            for (const auto &r : records) {
                QString line;
                for (const QString &key : r->keys())
                    line += key + "=" + r->value(key) + ";";
                out << line;
            }
            return out;
        };
        const bool wholeOk = Parser::parseServerMessage(body, Parser::Products);
        const QStringList expected = wholeOk ? describeAll(products) : QStringList();
        for (const qint64 runBytes : {qint64(1), qint64(1024 * 1024)}) {
            for (const int piece : {1, 2, 3, 7, 4096}) {
                products.clear();
                QObject context;
                int doneCalls = 0;
                bool result = false;
                // No one to ask for more: every piece is taken, however long this turn has gone.
                Parser::ProductListStream stream(&context, [&](bool ok) { ++doneCalls; result = ok; }, {}, runBytes, 0);
                for (qsizetype at = 0; at < body.size(); at += piece)
                    QVERIFY(stream.take(QByteArrayView(body).sliced(at, std::min<qsizetype>(piece, body.size() - at))));
                stream.end();
                QTRY_COMPARE(doneCalls, 1);
                const QByteArray where = "runs of " + QByteArray::number(runBytes) + " bytes, pieces of " + QByteArray::number(piece);
                QVERIFY2(result == wholeOk, where.constData());
                if (wholeOk)
                    QVERIFY2(describeAll(products) == expected, where.constData());
                else
                    QCOMPARE(stream.handedOver(), products.size()); // what the window takes away again
            }
        }
    }

    // Past the catalogue's cap the reply is refused while it arrives, not once it is whole.
    void streamCapDecidedWhileArriving()
    {
        qputenv("QUILLORA_CATALOGUE_MAX_MIB", "1");
        const QByteArray big = catalogue(30000);
        QVERIFY(big.size() > 2 * 1024 * 1024);
        QObject context;
        int doneCalls = 0;
        bool result = true;
        Parser::ProductListStream stream(&context, [&](bool ok) { ++doneCalls; result = ok; }, {}, 64 * 1024);
        const qsizetype cap = 1024 * 1024;
        QVERIFY(stream.take(QByteArrayView(big).first(cap)));
        QTRY_VERIFY(!products.isEmpty()); // the products within the cap are shown meanwhile
        QVERIFY(stream.take(QByteArrayView(big).sliced(cap, 1)));
        // Nothing after the byte over the cap is read: the rest of the reply changes nothing.
        QVERIFY(stream.take(QByteArrayView(big).sliced(cap + 1)));
        stream.end();
        QTRY_COMPARE(doneCalls, 1);
        QVERIFY(!result);
        QVERIFY(stream.handedOver() < 30000);
        QCOMPARE(stream.handedOver(), products.size());
    }

    // A reply found cut off while a run is being handed over in batches hands over nothing more:
    // the rest of that run goes with the reply, and done says it failed once.
    void streamHandsNothingOnceTheReplyFailed()
    {
        const QByteArray whole = catalogue(3000);
        const QByteArray cut = whole.first(whole.size() * 2 / 3);
        QVERIFY(!cut.endsWith("</p>"));
        QObject context;
        int doneCalls = 0;
        bool result = true;
        // One whole run before the cut, of several batches.
        Parser::ProductListStream stream(&context, [&](bool ok) { ++doneCalls; result = ok; }, {}, cut.size() / 2 + 1);
        // The first batch takes the loop's whole slice, so the run's next batch waits for a next
        // turn; the reply's end comes before that turn.
        int batches = 0;
        qsizetype shownAtTheEnd = -1;
        connect(&CoreEvents::instance(), &CoreEvents::productsArrived, &context, [&] {
            if (batches++ > 0)
                return;
            QElapsedTimer busy;
            busy.start();
            while (busy.nsecsElapsed() <= Parser::LoopSliceNanos) {
            }
            QTimer::singleShot(0, &context, [&] {
                shownAtTheEnd = products.size();
                stream.end();
            });
        });
        QVERIFY(stream.take(cut));
        QTRY_COMPARE(doneCalls, 1);
        QVERIFY(Parser::catalogueReaders()->waitForDone(kSlowStepMs));
        QVERIFY(settle());
        QVERIFY(!result);
        QCOMPARE(doneCalls, 1);
        QCOMPARE(shownAtTheEnd, qsizetype(Parser::ProductBatch));
        QCOMPARE(products.size(), shownAtTheEnd);
        QCOMPARE(stream.handedOver(), products.size());
        QVERIFY(batches == 1);
    }

    // Nesting deeper than any reading allows is refused as it arrives: what follows is not kept.
    void streamDepthDecidedWhileArriving()
    {
        const QByteArray head = "<r><h><s>200</s></h><d><p><id>1</id></p><p>";
        for (const int levels : {ReplyReader::MaxDepth - 3, ReplyReader::MaxDepth - 2}) {
            ReplyReader::Cutter cutter(ReplyReader::MaxReplyBytes, 1);
            QList<QByteArray> runs;
            const auto state = cutter.add(head + QByteArray("<x>").repeated(levels), runs);
            // The root, the data and the item are three levels.
            QCOMPARE(state == ReplyReader::Cutter::Bad, levels + 3 > ReplyReader::MaxDepth);
        }
    }

    // Readers that fall behind hold the reply: take() refuses bytes until they caught up, then
    // asks for more; every product still arrives once, in order.
    void streamHoldsTheReplyForSlowReaders()
    {
        const int count = 200000;
        const QByteArray big = catalogue(count);
        QVERIFY(big.size() > 12 * 1024 * 1024);
        QObject context;
        int doneCalls = 0, wanted = 0, refused = 0;
        bool result = false;
        Parser::ProductListStream stream(&context, [&](bool ok) { ++doneCalls; result = ok; }, [&] { ++wanted; });
        const qsizetype piece = 256 * 1024;
        for (qsizetype at = 0; at < big.size();) {
            // The loop does not run between pieces, so no run read is taken back meanwhile.
            if (stream.take(QByteArrayView(big).sliced(at, std::min<qsizetype>(piece, big.size() - at)))) {
                at += piece;
                continue;
            }
            ++refused;
            const int before = wanted;
            QTRY_VERIFY(wanted > before);
        }
        stream.end();
        QTRY_COMPARE(doneCalls, 1);
        QVERIFY(result);
        QVERIFY(refused > 0);
        QCOMPARE(products.size(), count);
        for (int i : {0, 1, count / 2, count - 1})
            QCOMPARE(products.at(i)->value("id"), QString::number(i + 1));
    }

    // A reply of megabytes that arrived at once goes from the socket to the list over several
    // turns of the loop, the socket holding what was refused and handing it again when asked:
    // every byte taken once and in order, every product once and in order, done once. A zero
    // slice refuses every piece but the first of a turn.
    void streamTakesAReplyThatCameAtOnce_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("slice");
        QTest::addColumn<bool>("wholeAtOnce"); // checked to have come in one go
        QTest::newRow("2.5 MB, a piece per turn") << 30000 << qint64(0) << true;
        QTest::newRow("8 MB, a piece per turn, readers behind") << 100000 << qint64(0) << false;
        QTest::newRow("8 MB, the program's slice") << 100000 << Parser::LoopSliceNanos << false;
    }
    void streamTakesAReplyThatCameAtOnce()
    {
        QFETCH(int, count);
        QFETCH(qint64, slice);
        QFETCH(bool, wholeAtOnce);
        const QByteArray body = catalogue(count);
        const QByteArray reply = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        AtOnceServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        HttpSocket sock;
        QObject context;
        int doneCalls = 0, refused = 0, asked = 0;
        bool result = false;
        Parser::ProductListStream stream(
            &context, [&](bool ok) { ++doneCalls; result = ok; },
            [&] {
                ++asked;
                sock.resumeBody();
            },
            512 * 1024, slice);
        QByteArray taken;
        qsizetype takenWhenTheLoopCame = -1;
        sock.setBodyReceiver([&](QByteArrayView bytes) {
            if (takenWhenTheLoopCame == -1) {
                takenWhenTheLoopCame = -2;
                QTimer::singleShot(0, &context, [&] { takenWhenTheLoopCame = taken.size(); });
            }
            if (!stream.take(bytes)) {
                ++refused;
                return false;
            }
            taken.append(bytes.data(), bytes.size());
            return true;
        });
        QSignalSpy pages(&sock, &HttpSocket::PageReceived);
        connect(&sock, &HttpSocket::PageReceived, &context, [&] { stream.end(); });
        sock.get(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
        QTRY_VERIFY(server.requestIn());
        const qint64 atOnce = server.send(reply);
        if (wholeAtOnce)
            QCOMPARE(atOnce, reply.size());
        QTRY_COMPARE(doneCalls, 1);
        if (slice == 0)
            QVERIFY2(takenWhenTheLoopCame >= 0 && takenWhenTheLoopCame < body.size(),
                     qPrintable(QString::number(takenWhenTheLoopCame)));
        QVERIFY(settle());
        QCOMPARE(doneCalls, 1);
        QVERIFY(result);
        QCOMPARE(pages.size(), 1);
        QVERIFY(taken == body);
        QCOMPARE(products.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(products.at(i)->value("id"), QString::number(i + 1));
        QVERIFY(slice > 0 || refused > 0);
        QCOMPARE(asked, refused); // each refusal asked for again once
    }

    // Refused bytes are asked for once, and taken when they come: after the loop came round, after
    // the readers caught up when they hold too much, with the slice over as well. Nothing is asked
    // for once the list is stopped or dropped; a reply whose refused bytes never came again was
    // not read, even when it would read without them.
    void streamAsksOnceForRefusedBytes_data()
    {
        QTest::addColumn<QString>("then"); // what the caller does at the refusal
        QTest::addColumn<int>("at");       // that refusal: 1 the loop's turn, 2 readers behind, -1 the last
        QTest::addColumn<int>("result");   // done's result; -1 not called
        QTest::newRow("handed again when asked") << "again" << 0 << 1;
        QTest::newRow("handed again at once, then when asked") << "impatient" << 0 << 1;
        QTest::newRow("stopped while the loop comes round") << "stop" << 1 << -1;
        QTest::newRow("stopped while the readers catch up") << "stop" << 2 << -1;
        QTest::newRow("dropped while the loop comes round") << "drop" << 1 << -1;
        QTest::newRow("ended without the refused bytes") << "end" << -1 << 0;
    }
    void streamAsksOnceForRefusedBytes()
    {
        QFETCH(QString, then);
        QFETCH(int, at);
        QFETCH(int, result);
        const int count = 70000;
        const QByteArray body = catalogue(count) + "\n";
        // The first piece starts the turn; the second, refused, is more than the readers may hold,
        // so that the third is refused with the readers behind and the slice over.
        QList<QByteArrayView> pieces{QByteArrayView(body).first(64 * 1024)};
        pieces << QByteArrayView(body).sliced(64 * 1024, 9 * 512 * 1024);
        for (qsizetype from = pieces.first().size() + pieces.last().size(); from < body.size() - 1; from += 64 * 1024)
            pieces << QByteArrayView(body).sliced(from, std::min<qsizetype>(64 * 1024, body.size() - 1 - from));
        pieces << QByteArrayView(body).last(1); // without it, the reply still reads

        QObject context;
        int doneCalls = 0, refused = 0, asked = 0;
        bool ok = false;
        auto stream = std::make_unique<Parser::ProductListStream>(
            &context, [&](bool r) { ++doneCalls; ok = r; }, [&] { ++asked; }, 64 * 1024, 0);
        bool over = false;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (stream->take(pieces[i]))
                continue;
            ++refused;
            if (refused == at || (at == -1 && i == pieces.size() - 1)) {
                if (then == "stop")
                    stream->stop();
                else if (then == "drop")
                    stream.reset();
                else
                    stream->end();
                over = true;
                break;
            }
            if (then == "impatient")
                for (int k = 0; k < 3; ++k)
                    QVERIFY(!stream->take(pieces[i]));
            QTRY_VERIFY(asked >= refused);
            QVERIFY2(stream->take(pieces[i]), qPrintable(QString::number(i))); // taken when asked for
        }
        if (!over)
            stream->end();
        QThreadPool *const readers = Parser::catalogueReaders();
        QVERIFY(readers->waitForDone(kSlowStepMs));
        if (result >= 0)
            QTRY_COMPARE(doneCalls, 1);
        QVERIFY(settle());
        QCOMPARE(doneCalls, result >= 0 ? 1 : 0);
        if (result >= 0)
            QCOMPARE(ok, bool(result));
        if (then == "stop" || then == "drop")
            QCOMPARE(asked, refused - 1); // not for the bytes refused last
        else
            QCOMPARE(asked, refused);
        QVERIFY(refused >= (at > 0 ? at : 3));
        if (result == 1) {
            QCOMPARE(products.size(), count);
            for (int i = 0; i < count; ++i)
                QCOMPARE(products.at(i)->value("id"), QString::number(i + 1));
        }
    }

    // Beyond the caps, or not XML, a reply is malformed; the limits themselves still read.
    void limits_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("readable");
        QTest::newRow("nesting at the limit") << nested(ReplyReader::MaxDepth - 2) << ReplyReader::MaxReplyBytes << true;
        QTest::newRow("one level deeper") << nested(ReplyReader::MaxDepth - 1) << ReplyReader::MaxReplyBytes << false;
        QTest::newRow("700 KB deep") << nested(100000) << ReplyReader::MaxReplyBytes << false;
        QTest::newRow("deep after the data") << QByteArray("<r><h><s>200</s></h><d/><z>" + QByteArray("<x>").repeated(40) + QByteArray("</x>").repeated(40) + "</z></r>") << ReplyReader::MaxReplyBytes << false;
        QTest::newRow("at the cap") << QByteArray("<r><h><s>200</s></h></r>") << qint64(24) << true;
        QTest::newRow("one byte over the cap") << QByteArray("<r><h><s>200</s></h></r>") << qint64(23) << false;
        QTest::newRow("empty") << QByteArray() << ReplyReader::MaxReplyBytes << false;
        QTest::newRow("two roots") << QByteArray("<r><h/></r><r/>") << ReplyReader::MaxReplyBytes << false;
        QTest::newRow("cut off") << QByteArray("<r><h><s>200</s></h><d><a>1</a>") << ReplyReader::MaxReplyBytes << false;
        QTest::newRow("undeclared entity") << QByteArray("<r><h><s>&nbsp;</s></h></r>") << ReplyReader::MaxReplyBytes << false;
    }
    void limits()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, cap);
        QFETCH(bool, readable);
        QCOMPARE(bool(ReplyReader::read(body, cap)), readable);
    }

    // An element where text is read makes the whole reply malformed: nothing is signed in, no
    // record reaches the list.
    void elementsWhereTextBelongs()
    {
        User::ID = "old";
        User::Username = "old";
        User::isSignIn = false;
        QByteArray data;
        for (int i = 0; i < 9; ++i)
            data += "<f><b>x</b></f>";
        QVERIFY(!Parser::parseServerMessage("<r><h><s>200</s></h><d>" + data + "</d></r>", Parser::SignIn));
        QCOMPARE(User::Username, "old");
        QCOMPARE(User::ID, "old");
        QVERIFY(!User::isSignIn);

        QVERIFY(!Parser::parseServerMessage(QByteArray("<r><h><s><b>200</b></s></h></r>"), Parser::ForgotPassword));
        QVERIFY(!Parser::parseServerMessage(catalogue(3, "<p><id>4</id><name><b>bold</b></name></p>"), Parser::Products));
        QVERIFY(products.isEmpty());
        // Text first, then an element: the text is the value.
        QVERIFY(Parser::parseServerMessage(QByteArray("<r><h><s>200</s></h><d><p><name>A<b>x</b></name></p></d></r>"), Parser::Products));
        QCOMPARE(products.size(), 1);
        QCOMPARE(products.first()->value("name"), "A");
    }

    // A catalogue that is cut off, or larger than its configured cap, hands nothing to the list.
    void catalogueMalformedChangesNothing()
    {
        const QByteArray whole = catalogue(2000);
        QVERIFY(!Parser::parseServerMessage(whole.left(whole.size() - 10), Parser::Products));
        QVERIFY(products.isEmpty());

        QVERIFY(whole.size() < 1024 * 1024);
        qputenv("QUILLORA_CATALOGUE_MAX_MIB", "1");
        QByteArray big = catalogue(20000);
        QVERIFY(big.size() > 1024 * 1024);
        QVERIFY(!Parser::parseServerMessage(big, Parser::Products));
        QVERIFY(products.isEmpty());
        QVERIFY(Parser::parseServerMessage(whole, Parser::Products));
        QCOMPARE(products.size(), 2000);
        // Other replies keep their own, smaller cap whatever the catalogue's.
        QVERIFY(!Parser::parseServerMessage("<r><h><s>200</s></h><d>" + QByteArray(ReplyReader::MaxReplyBytes, 'x') + "</d></r>",
                                            Parser::ForgotPassword));
    }

    // Read off the loop: nothing from inside the call, then every record in reply order, then the
    // result.
    void catalogueInBatches()
    {
        QObject context;
        int doneCalls = 0, result = -1;
        const int count = 60000;
        Parser::parseProductListAsync(catalogue(count), &context, [&](bool ok) {
            ++doneCalls;
            result = ok;
            QCOMPARE(products.size(), count);
        });
        QVERIFY(products.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(doneCalls, 1, 20000);
        QCOMPARE(result, 1);
        QCOMPARE(products.size(), count);
        for (int i : {0, 1, count / 2, count - 1})
            QCOMPARE(products.at(i)->value("id"), QString::number(i + 1));
    }

    void catalogueInBatchesFailsOrStops()
    {
        QObject context;
        int doneCalls = 0, result = -1;
        Parser::parseProductListAsync(catalogue(10, "<p>"), &context, [&](bool ok) {
            ++doneCalls;
            result = ok;
        });
        QTRY_COMPARE(doneCalls, 1);
        QCOMPARE(result, 0);
        QVERIFY(products.isEmpty());

        // Stopped as soon as the first batch arrived: no more records, no result.
        doneCalls = 0;
        std::shared_ptr<bool> stop;
        connect(&CoreEvents::instance(), &CoreEvents::productArrived, this, [&] { *stop = true; });
        stop = Parser::parseProductListAsync(catalogue(60000), &context, [&](bool) { ++doneCalls; });
        QTRY_VERIFY(!products.isEmpty());
        for (int i = 0; i < 10; ++i) // a next batch would be the next event
            QCoreApplication::processEvents();
        QCOMPARE(products.size(), Parser::ProductBatch); // the batch it came in, and no more
        QCOMPARE(doneCalls, 0);
        disconnect(&CoreEvents::instance(), nullptr, this, nullptr);
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_replyreader>(argc, argv);
}

#include "tst_replyreader.moc"
