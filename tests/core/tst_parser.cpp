// Reading store replies by position into the session, the redeemed code and list records,
// including malformed replies, which must answer false and leave the session as it was.
#include "core/App.h"
#include "support/AppTestMain.h"
#include "support/SettingsFile.h"
#include "core/AppPreferences.h"
#include "core/CoreEvents.h"
#include "core/DownloadCode.h"
#include "core/HistoryRecord.h"
#include "core/Parser.h"
#include "core/ProductRecord.h"
#include "core/TextRecord.h"
#include "core/User.h"

#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// <r><h><s>status</s><m/>extra</h><d>data</d></r> with arbitrary element names.
QByteArray reply(const QString &status, const QString &data, const QString &headerExtra = {})
{
    // Builds a reply whose status is the first child of the first top-level element and whose data
    // fills the second, with names unlike those in the comment above, so only position can find
    // them. headerExtra lands as a third header child after the message. For example, reply("200",
    // "") gives a payload element with no children.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<any>\n  <head>\n    <code>%1</code>\n    <msg>m</msg>%3\n  </head>\n"
                          "  <payload>%2</payload>\n</any>\n")
        .arg(status, data, headerExtra)
        .toUtf8();
}

// Emits the first `children` values of v as positional elements f0, f1 and so on, so children must
// not exceed nine. emptyAt turns one of them into an empty element: account(9, 4) puts <f4/> where
// "Norway" would be, and account(8) drops the last value, "n".
QString account(int children = 9, int emptyAt = -1)
{
    // The order is the one signInStoresWhatWasSent expects: ID, first name, last name, username,
    // country, question, answer, NewsStore, NewsOffers.
    const QStringList v{"77", "Ann", "Lee", "ann@example.com", "Norway", "Pet?", "Rex", "y", "n"};
    QString out;
    for (int i = 0; i < children; ++i)
        out += i == emptyAt ? QStringLiteral("<f%1/>").arg(i) : QStringLiteral("\n    <f%1>%2</f%1>").arg(i).arg(v.at(i));
    return out;
}

void fillSession()
{
    // Every session field gets a non-empty marker so that sessionUntouched can catch any write,
    // including one that clears a field.
    User::ID = "old-id";
    User::Username = "old-user";
    User::Password = "old-pass";
    User::FirstName = User::LastName = User::Country = User::Question = User::Answer = "old";
    User::NewsStore = User::NewsOffers = "old";
    User::isSignIn = false;
}

bool sessionUntouched()
{
    // Checks all ten strings and the flag, so even one field written by a failed parse makes it
    // false.
    return User::ID == "old-id" && User::Username == "old-user" && User::Password == "old-pass" && User::FirstName == "old"
        && User::LastName == "old" && User::Country == "old" && User::Question == "old" && User::Answer == "old"
        && User::NewsStore == "old" && User::NewsOffers == "old" && !User::isSignIn;
}

// The parser reads the digest back from this request's "Password" entry, because the store's
// sign-in reply carries no password.
StoreRequest signIn(const QString &user, const QString &digest)
{
    StoreRequest r("SignInCustomer");
    r.add("Username", user).add("Password", digest);
    return r;
}

} // namespace

// Records sent through CoreEvents gather in products and history, and historyClears counts the
// clear events that history receives.
class tst_parser : public QObject
{
    Q_OBJECT

    QList<std::shared_ptr<ProductRecord>> products;
    QList<std::shared_ptr<HistoryRecord>> history;
    int historyClears = 0;

private slots:
    void initTestCase()
    {
        CoreEvents &events = CoreEvents::instance();
        // The connections are made once here, not in init. Otherwise each test function would add
        // another connection to the singleton, and every record would be appended once per
        // connection.
        connect(&events, &CoreEvents::productArrived, this, [this](std::shared_ptr<ProductRecord> r) { products.append(r); });
        connect(&events, &CoreEvents::historyCleared, this, [this] { ++historyClears; history.clear(); });
        connect(&events, &CoreEvents::historyItemArrived, this, [this](std::shared_ptr<HistoryRecord> r) { history.append(r); });
    }
    void init()
    {
        // Runs before every data row of every test, so counts start at zero and the session holds
        // its markers.
        products.clear();
        history.clear();
        historyClears = 0;
        fillSession();
    }

    void kindOutOfRange_data()
    {
        QTest::addColumn<int>("kind");
        // Each row uses a valid success reply, so only the out-of-range kind can make the call
        // answer false.
        QTest::newRow("-1") << -1;
        QTest::newRow("9") << 9;
        QTest::newRow("1000") << 1000;
    }
    void kindOutOfRange()
    {
        QFETCH(int, kind);
        QVERIFY(!Parser::parseServerMessage(reply("200", account()), kind));
        QVERIFY(sessionUntouched());
    }

    void statusOnlyKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("result");
        // The failure code depends on the kind's numeric value: 307 for kind 1, 306 for kind 4,
        // and 311 otherwise.
        for (int kind : {Parser::ForgotPassword, Parser::UpdateAccount, Parser::Activation}) {
            const QByteArray k = QByteArray::number(kind);
            QTest::newRow(k + " success") << kind << reply("200", "") << true;
            // These kinds need only a status, so a reply with no data element still succeeds.
            QTest::newRow(k + " no data element") << kind << QByteArray("<r><h><s>200</s></h></r>") << true;
            QTest::newRow(k + " failure") << kind << reply(kind == 1 ? "307" : kind == 4 ? "306" : "311", "") << false;
            QTest::newRow(k + " no status element") << kind << QByteArray("<r><h/><d/></r>") << false;
            QTest::newRow(k + " empty status") << kind << QByteArray("<r><h><s/></h><d/></r>") << false;
            // An empty body is not XML at all and must fail without a crash.
            QTest::newRow(k + " empty body") << kind << QByteArray() << false;
        }
    }
    void statusOnlyKinds()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, body);
        QFETCH(bool, result);
        QCOMPARE(Parser::parseServerMessage(body, kind), result);
        // Whether these kinds succeed or fail, they never write the session.
        QVERIFY(sessionUntouched());
    }

    void signInStoresWhatWasSent()
    {
        // Indentation and element names do not matter; the digest is the one the request sent.
        QVERIFY(Parser::parseServerMessage(reply("200", account()), Parser::SignIn, signIn("ann@example.com", "ABCDEF0123456789ABCDEF0123456789")));
        // The nine data children map to the session by position, in the order of account's values.
        QCOMPARE(User::ID, "77");
        QCOMPARE(User::FirstName, "Ann");
        QCOMPARE(User::LastName, "Lee");
        QCOMPARE(User::Username, "ann@example.com");
        QCOMPARE(User::Country, "Norway");
        QCOMPARE(User::Question, "Pet?");
        QCOMPARE(User::Answer, "Rex");
        QCOMPARE(User::NewsStore, "y");
        QCOMPARE(User::NewsOffers, "n");
        // The password is the digest passed in the request, since the reply has nothing to take it
        // from.
        QCOMPARE(User::Password, "ABCDEF0123456789ABCDEF0123456789");
        QVERIFY(User::isSignIn);

        // The same reply compact, and with "yes"/"N" kept exactly as sent.
        fillSession();
        // Every field is named e and no whitespace is present. "yes" and "N" show the newsletter
        // values are stored verbatim, not normalised.
        const QByteArray compact = "<a><b><c>200</c></b><d><e>1</e><e>F</e><e>L</e><e>u</e><e>C</e><e>Q</e><e>A</e><e>yes</e><e>N</e></d></a>";
        QVERIFY(Parser::parseServerMessage(compact, Parser::SignIn, signIn("u", "D")));
        QCOMPARE(User::NewsStore, "yes");
        QCOMPARE(User::NewsOffers, "N");
        QCOMPARE(User::Password, "D");
    }

    void badSignInReplies_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("body");
        for (int kind : {Parser::SignIn, Parser::AutoLogin}) {
            const QByteArray k = kind == 0 ? "sign-in " : "auto sign-in ";
            QTest::newRow(k + "empty body") << kind << QByteArray();
            // The unclosed br makes this page malformed XML.
            QTest::newRow(k + "html error page") << kind << QByteArray("<html><body><h1>500 Internal Server Error</h1><br></body></html>");
            // This page is well-formed, but its first header child holds "x", not a status. The
            // "200" sits in the body and must not pass for one.
            QTest::newRow(k + "well-formed html page") << kind << QByteArray("<html><head><title>x</title></head><body>200</body></html>");
            QTest::newRow(k + "plain text") << kind << QByteArray("200");
            QTest::newRow(k + "failure status") << kind << reply("303", account());
            // A 200 status with no data is a success for status-only kinds, but not for a sign-in
            // that needs nine fields.
            QTest::newRow(k + "status only") << kind << QByteArray("<r><h><s>200</s></h></r>");
            // account(8) stops before the NewsOffers child, so only eight fields arrive.
            QTest::newRow(k + "too few children") << kind << reply("200", account(8));
            // account(9, 4) leaves the country element without text, and an empty field fails the
            // whole reply.
            QTest::newRow(k + "element without text") << kind << reply("200", account(9, 4));
            QTest::newRow(k + "empty status element") << kind << QByteArray("<r><h><s/></h><d>x</d></r>");
            QTest::newRow(k + "header without child") << kind << QByteArray("<r><h/><d/></r>");
            QTest::newRow(k + "root only") << kind << QByteArray("<r/>");
            // The first 120 bytes hold a complete header with status 200 and end on "<f" inside
            // the first field's start tag. A good status must not rescue an unfinished document.
            QTest::newRow(k + "truncated") << kind << reply("200", account()).left(120);
        }
    }
    void badSignInReplies()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, body);
        // A request is always passed, so each failure comes from the reply alone.
        QVERIFY(!Parser::parseServerMessage(body, kind, signIn("x", "Y")));
        QVERIFY(sessionUntouched());
    }

    void autoLoginDigest()
    {
        // With its request: the digest that went out.
        QVERIFY(Parser::parseServerMessage(reply("200", account()), Parser::AutoLogin, signIn("ann@example.com", "SENTDIGEST")));
        QCOMPARE(User::Password, "SENTDIGEST");
        QVERIFY(User::isSignIn);
        // Without: the stored setting.
        fillSession();
        // Without a request, the digest comes from the "password" preference. It is set here
        // before parsing.
        App::instance()->prefs->updatePrefItem("password", "STOREDDIGEST");
        QVERIFY(Parser::parseServerMessage(reply("200", account()), Parser::AutoLogin));
        QCOMPARE(User::Password, "STOREDDIGEST");
    }

    void logOutKeepsCodeAndSettings()
    {
        // The sign-in and the code check fill the session and DownloadCode first, so the logout
        // below is seen to clear only the session.
        QVERIFY(Parser::parseServerMessage(reply("200", account()), Parser::SignIn, signIn("ann@example.com", "D1")));
        QVERIFY(Parser::parseServerMessage(reply("200", "<a>11</a><b>sp</b><c>7</c>"), Parser::CheckCode));
        App::instance()->prefs->updatePrefItem("auto_login", "yes");
        User::logOutUser();
        QVERIFY(!User::isSignIn);
        // All ten fields must end up empty, not just lose their markers.
        for (const QString *s : {&User::ID, &User::Username, &User::Password, &User::FirstName, &User::LastName,
                                 &User::Country, &User::Question, &User::Answer, &User::NewsStore, &User::NewsOffers})
            QVERIFY(s->isEmpty());
        // The redeemed code and the auto_login preference survive logout.
        QCOMPARE(DownloadCode::codeID, "11");
        QCOMPARE(DownloadCode::productID, "7");
        QCOMPARE(App::instance()->prefs->getPrefItem("auto_login"), "yes");
    }

    void createAccount()
    {
        // The new account's fields come from this request, and only the id comes from the reply.
        StoreRequest sent("CreateNewAccount");
        sent.add("Username", "new@example.com").add("Password", "0123456789ABCDEF0123456789ABCDEF").add("FN", "Nia")
            .add("LN", "Ng").add("Country", "Chile").add("Question", "Q?").add("Answer", "A!").add("NewsStore", "n").add("NewsOffers", "y");
        AppPreferences *prefs = App::instance()->prefs;
        prefs->updatePrefItem("username", "before");
        prefs->updatePrefItem("password", "before");

        // Failure and a missing id change nothing, settings included.
        QVERIFY(!Parser::parseServerMessage(reply("305", ""), Parser::CreateAccount, sent));
        QVERIFY(!Parser::parseServerMessage(reply("200", ""), Parser::CreateAccount, sent));
        QVERIFY(!Parser::parseServerMessage(reply("200", "", "<id/>"), Parser::CreateAccount, sent));
        QVERIFY(sessionUntouched());
        // A failed creation leaves the stored username and password preferences untouched as well.
        QCOMPARE(prefs->getPrefItem("username"), "before");

        // The id travels as a header child after the message, where headerExtra places it.
        QVERIFY(Parser::parseServerMessage(reply("200", "", "<id>4242</id>"), Parser::CreateAccount, sent));
        QCOMPARE(User::ID, "4242");
        QCOMPARE(User::Username, "new@example.com");
        QCOMPARE(User::Password, "0123456789ABCDEF0123456789ABCDEF");
        QCOMPARE(User::FirstName, "Nia");
        QCOMPARE(User::LastName, "Ng");
        QCOMPARE(User::Country, "Chile");
        QCOMPARE(User::Question, "Q?");
        QCOMPARE(User::Answer, "A!");
        QCOMPARE(User::NewsStore, "n");
        QCOMPARE(User::NewsOffers, "y");
        // Creating an account fills the session but does not sign in.
        QVERIFY(!User::isSignIn); // still to be activated
        // The preferences take the sent username and digest only when creation succeeds.
        QCOMPARE(prefs->getPrefItem("username"), "new@example.com");
        QCOMPARE(prefs->getPrefItem("password"), "0123456789ABCDEF0123456789ABCDEF");
    }

    void productList()
    {
        // Product one has empty demos and an escaped ampersand. Product two has a mixed-case
        // Category and an empty format. Product three has an empty category, an uppercase FORMAT
        // and a duplicate id. The last product is empty.
        const QString data = R"(
            <product><id>1</id><name>One &amp; Only</name><company>Co</company><category>Drums,Loops</category>
                <format>WAV,REX2</format><price_point>9.95</price_point><demo1>a.wav</demo1><demo2/><demo3/><demo4/><demodownload/></product>
            <product><id>2</id><name>Two</name><Category>Bass</Category><format/><price_point>19.95</price_point></product>
            <product><id>3</id><category/><FORMAT>Kontakt</FORMAT><id>3b</id></product>
            <product/>)";
        QVERIFY(Parser::parseServerMessage(reply("200", data), Parser::Products));
        QCOMPARE(products.size(), 4);

        const ProductRecord &p1 = *products.at(0);
        QCOMPARE(p1.value("name"), "One & Only");
        // hasCat and hasFormat are added by the parser: "yes" when a non-empty category or format
        // child arrived, "no" otherwise.
        QCOMPARE(p1.value("hasCat"), "yes");
        QCOMPARE(p1.value("hasFormat"), "yes");
        QCOMPARE(p1.value("demo1"), "a.wav");
        // An empty child still gets an entry with an empty value, unlike history records.
        QVERIFY(p1.hasKey("demo2"));
        QCOMPARE(p1.value("demo2"), QString());
        // Lookup ignores case, so "DemoDownload" and "DEMODOWNLOAD" both find demodownload.
        QCOMPARE(p1.value("DemoDownload"), QString());
        QVERIFY(p1.hasKey("DEMODOWNLOAD"));

        const ProductRecord &p2 = *products.at(1);
        QCOMPARE(p2.value("category"), "Bass"); // keys compare ignoring case
        QCOMPARE(p2.value("hasCat"), "yes");
        QCOMPARE(p2.value("hasFormat"), "no"); // empty child
        QVERIFY(!p2.hasKey("demo1"));            // absent child: no entry

        const ProductRecord &p3 = *products.at(2);
        QCOMPARE(p3.value("hasCat"), "no");
        QCOMPARE(p3.value("hasFormat"), "yes");
        // With a key sent twice, the later value wins.
        QCOMPARE(p3.value("id"), "3b"); // the later of two

        // An empty product still gets both flags, in this order.
        QCOMPARE(products.at(3)->keys(), (QStringList{"hasCat", "hasFormat"}));

        // Another reply without emptying the list appends again.
        QVERIFY(Parser::parseServerMessage(reply("200", data), Parser::Products));
        // The parser appends and never clears earlier products, so two replies give 4 + 4 = 8.
        QCOMPARE(products.size(), 8);
    }

    // A record keeps what the reply said as a plain keyed list keeps it: every key in order of
    // arrival with its first spelling, the later of two values, unknown keys beside the store's.
    void productRecordKeepsEntriesAsAKeyedList_data()
    {
        QTest::addColumn<QString>("children");
        // The rows cover the store's usual keys, other orders and spellings, duplicates, unknown
        // keys, a flag sent before its field, and very long texts.
        QTest::newRow("the store's keys") << "<id>1</id><name>N</name><company>C</company><category>A,B</category><format>WAV</format>"
                                             "<price_point>9.95</price_point><demo1>d.mp3</demo1><demo2/><demo3/><demo4/><demodownload>z.zip</demodownload>";
        QTest::newRow("other order, a key twice") << "<demodownload>z</demodownload><name>N</name><id>1</id><company/><id>2</id><format>REX2</format>";
        QTest::newRow("other spellings") << "<ID>7</ID><Name>N</Name><Category>Bass</Category><id>8</id>";
        QTest::newRow("keys the store never sends") << "<id>1</id><colour>red</colour><name>N</name><hasCat>maybe</hasCat>";
        // hasFormat arrives as "x". The later non-empty format overwrites it with "yes", and the
        // key keeps its first position.
        QTest::newRow("a flag sent before its field") << "<hasFormat>x</hasFormat><format>WAV</format><category/>";
        // The 70000-character texts exceed 65535, the largest 16-bit length, so any truncation
        // would show in the comparison.
        QTest::newRow("long texts") << QString("<id>%1</id><name>%2</name><demo4>%3</demo4>").arg(QString(70000, 'i'), QString(70000, 'n'), QString(3, 'd'));
    }
    void productRecordKeepsEntriesAsAKeyedList()
    {
        QFETCH(QString, children);
        QVERIFY(Parser::parseServerMessage(reply("200", "<product>" + children + "</product>"), Parser::Products));
        QCOMPARE(products.size(), 1);
        const ProductRecord &r = *products.first();

        // The same product as a plain keyed list: the Part's steps one by one.
        QXmlStreamReader xml("<p>" + children + "</p>");
        // The first call only steps into the wrapping <p>; the loop then walks its children.
        xml.readNextStartElement();
        TextRecord plain;
        bool cat = false, format = false;
        while (xml.readNextStartElement()) {
            const QString name = xml.name().toString();
            const QString text = xml.readElementText();
            // Every child is stored, even an empty one. A repeated key takes the new value and
            // keeps the spot where it first appeared.
            plain.setValue(name, text);
            // Empty texts never set a flag, so <category/> counts as no category.
            if (text.isEmpty())
                continue;
            // Only the first non-empty category sets the flag. A hasCat sent by the store is
            // overwritten here or by the "no" below: in the unknown-keys row, "maybe" becomes
            // "no".
            if (!cat && name.compare("category", Qt::CaseInsensitive) == 0)
                plain.setValue("hasCat", "yes"), cat = true;
            if (!format && name.compare("format", Qt::CaseInsensitive) == 0)
                plain.setValue("hasFormat", "yes"), format = true;
        }
        // Flags left unset are written here. A new key goes last; an existing key keeps its place.
        if (!cat)
            plain.setValue("hasCat", "no");
        if (!format)
            plain.setValue("hasFormat", "no");

        // The key order and count must match as well as the values.
        QCOMPARE(r.keys(), plain.keys());
        QCOMPARE(r.count(), plain.count());
        for (const QString &key : plain.keys()) {
            QCOMPARE(r.value(key), plain.value(key));
            // Looking a key up in upper case must find the same value.
            QCOMPARE(r.value(key.toUpper()), plain.value(key));
            QVERIFY(r.hasKey(key.toLower()));
        }
        QVERIFY(!r.hasKey("demo9"));
        // A missing key yields the caller's default.
        QCOMPARE(r.value("demo9", "none"), QString("none"));

        // Changed afterwards (as the download dialogs do), it still behaves as the list would.
        ProductRecord copy = r;
        copy.setValue("name", "Renamed");
        plain.setValue("name", "Renamed");
        QVERIFY(copy.remove("id") == plain.remove("id"));
        copy.setValue("Price_Point", "1");
        plain.setValue("Price_Point", "1");
        QCOMPARE(copy.keys(), plain.keys());
        for (const QString &key : plain.keys())
            QCOMPARE(copy.value(key), plain.value(key));
        QCOMPARE(r.value("name"), products.first()->value("name")); // the copy is a copy
    }

    // Texts that products repeat are held once for all of them, folded for the filters once.
    void repeatedTextsAreShared()
    {
        // The two products share company, category, format and price, and differ only in id.
        const QString data = "<product><id>1</id><company>Maker</company><category>Drums,Loops</category><format>WAV</format><price_point>9.95</price_point></product>"
                             "<product><id>2</id><company>Maker</company><category>Drums,Loops</category><format>WAV</format><price_point>9.95</price_point></product>";
        QVERIFY(Parser::parseServerMessage(reply("200", data), Parser::Products));
        QCOMPARE(products.size(), 2);
        for (auto field : {ProductRecord::Company, ProductRecord::Category, ProductRecord::Format, ProductRecord::PricePoint, ProductRecord::HasCat}) {
            const SharedTextRef a = products.at(0)->shared(field), b = products.at(1)->shared(field);
            QVERIFY(!a->text.isEmpty());
            // Equal pointers mean the repeated text is held once and shared by both records.
            QCOMPARE(a.data(), b.data());
        }
        const SharedTextRef category = products.at(0)->shared(ProductRecord::Category);
        // Each shared text keeps a folded form and its comma-separated parts, both raw and folded.
        QCOMPARE(category->folded, QString("drums,loops"));
        QCOMPARE(category->names, (QStringList{"Drums", "Loops"}));
        QCOMPARE(category->foldedNames, (QStringList{"drums", "loops"}));
        QVERIFY(products.at(0)->shared(ProductRecord::HasCat)->yes);
        // The product's own texts are its own.
        QCOMPARE(products.at(0)->field(ProductRecord::Id), QString("1"));
        QCOMPARE(products.at(1)->field(ProductRecord::Id), QString("2"));
    }

    void productListEdges()
    {
        // Empty data is a valid empty list: the parse answers true and no record is sent.
        QVERIFY(Parser::parseServerMessage(reply("200", ""), Parser::Products));
        QVERIFY(products.isEmpty());
        // These are a missing data element, a failure status and malformed HTML. Each answers
        // false and sends nothing.
        QVERIFY(!Parser::parseServerMessage(QByteArray("<r><h><s>200</s></h></r>"), Parser::Products));
        QVERIFY(!Parser::parseServerMessage(reply("500", "<p><id>1</id></p>"), Parser::Products));
        QVERIFY(!Parser::parseServerMessage(QByteArray("<html><body>Bad Gateway</body>"), Parser::Products));
        QVERIFY(products.isEmpty());
    }

    void checkCode_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("code"); // codeID, codeType, pricePoint, productID

        // Every false row expects all four old values to remain.
        const QStringList before{"old-id", "old-type", "old-pp", "old-product"};
        // For "sp", the product id comes from the third child and the price point is cleared.
        QTest::newRow("sp") << reply("200", "<a>11</a><b>sp</b><c>7</c>") << true << QStringList{"11", "sp", "", "7"};
        // For "pp", the price comes from the third child and the product id is cleared. The fourth
        // child is ignored.
        QTest::newRow("pp with company") << reply("200", "<a>12</a><b>pp</b><c>19.95</c><d>Co</d>") << true << QStringList{"12", "pp", "19.95", ""};
        // The type is stored in lower case.
        QTest::newRow("PP in capitals") << reply("200", "<a>13</a><b>PP</b><c>9.95</c>") << true << QStringList{"13", "pp", "9.95", ""};
        // An unrecognised type is stored as "none" and still succeeds.
        QTest::newRow("other type") << reply("200", "<a>14</a><b>xy</b>") << true << QStringList{"14", "none", "", ""};
        QTest::newRow("failure 308") << reply("308", "") << false << before;
        // "sp" needs a third child, and "pp" needs a non-empty price; without them nothing is
        // written.
        QTest::newRow("sp without product") << reply("200", "<a>15</a><b>sp</b>") << false << before;
        QTest::newRow("pp with empty price") << reply("200", "<a>16</a><b>pp</b><c/>") << false << before;
        QTest::newRow("no type") << reply("200", "<a>17</a>") << false << before;
        QTest::newRow("no data") << QByteArray("<r><h><s>200</s></h></r>") << false << before;
        QTest::newRow("html") << QByteArray("<html><body>oops") << false << before;
    }
    void checkCode()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, result);
        QFETCH(QStringList, code);
        // The markers are reset before each row so that a partial write would show.
        DownloadCode::codeID = "old-id";
        DownloadCode::codeType = "old-type";
        DownloadCode::pricePoint = "old-pp";
        DownloadCode::productID = "old-product";
        QCOMPARE(Parser::parseServerMessage(body, Parser::CheckCode), result);
        QCOMPARE((QStringList{DownloadCode::codeID, DownloadCode::codeType, DownloadCode::pricePoint, DownloadCode::productID}), code);
    }

    void downloadHistory_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<int>("flags");
        // flags is the expected count of "progress" keys. "2.5" gives 2, "4 files" gives 4
        // (leading digits), "-2" and "many" give 0, and a huge number is capped at
        // Parser::MaxFilesPerProduct.
        QTest::newRow("3") << "3" << 3;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("no number") << "many" << 0;
        QTest::newRow("fraction") << "2.5" << 2;
        QTest::newRow("leading number") << "4 files" << 4;
        QTest::newRow("negative") << "-2" << 0;
        QTest::newRow("huge") << "99999999999999999999" << Parser::MaxFilesPerProduct;
    }
    void downloadHistory()
    {
        QFETCH(QString, amount);
        QFETCH(int, flags);
        const QString item = QStringLiteral("<item><product_id>5</product_id><name>N</name><format>WAV</format><support_url/>"
                                            "<url_amount>%1</url_amount><max_downloads>5</max_downloads>"
                                            "<download1_count>2</download1_count></item>")
                                 .arg(amount);
        QVERIFY(Parser::parseServerMessage(reply("200", item), Parser::DownloadHistory));
        // One clear event comes before the items.
        QCOMPARE(historyClears, 1);
        QCOMPARE(history.size(), 1);
        const HistoryRecord &r = *history.first();
        // History records, unlike products, get no entry for an empty child.
        QVERIFY(!r.hasKey("support_url")); // empty child: no entry
        QCOMPARE(r.value("download1_count"), "2");
        int n = 0;
        for (const QString &k : r.keys())
            if (k.startsWith("progress")) {
                ++n;
                QCOMPARE(r.value(k), "n");
            }
        QCOMPARE(n, flags);
        // The flags are numbered from 1 to the count, with none beyond it.
        if (flags)
            QVERIFY(r.hasKey(QStringLiteral("progress%1").arg(flags)));
        QVERIFY(!r.hasKey(QStringLiteral("progress%1").arg(flags + 1)));
    }

    void downloadHistoryFailures()
    {
        // A failure status or a reply without data leaves the list as it was.
        QVERIFY(!Parser::parseServerMessage(reply("500", "<i><url_amount>1</url_amount></i>"), Parser::DownloadHistory));
        QVERIFY(!Parser::parseServerMessage(QByteArray("<r><h><s>200</s></h></r>"), Parser::DownloadHistory));
        QCOMPARE(historyClears, 0);

        // An item without "url_amount": false; the item before it stays, records and rows cleared together first.
        const QString items = "<i><product_id>1</product_id><url_amount>1</url_amount></i><i><product_id>2</product_id><url_amount/></i>"
                              "<i><product_id>3</product_id><url_amount>1</url_amount></i>";
        // The second item's url_amount is empty, so parsing stops there with false. The first item
        // has already been sent and the third is never read.
        QVERIFY(!Parser::parseServerMessage(reply("200", items), Parser::DownloadHistory));
        QCOMPARE(historyClears, 1);
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first()->value("product_id"), "1");

        // An empty list still clears the earlier records and succeeds.
        QVERIFY(Parser::parseServerMessage(reply("200", ""), Parser::DownloadHistory));
        QCOMPARE(historyClears, 2);
        QVERIFY(history.isEmpty());
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_parser>(argc, argv);
}

#include "tst_parser.moc"
