// The automatic sign-in from the main window's opening against the local store, with the settings it
// reads, and the signed-in controls that sign-in and sign-out switch on the main window.
#include "core/App.h"
#include "support/AppTestMain.h"
#include "support/SettingsFile.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/Helper.h"
#include "core/User.h"
#include "devstore/DevStore.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/PaintCanvas.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"
#include "platform/HttpSocket.h"
#include "signin/winSignIn.h"

#include <QStringEncoder>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Runs against one DevStore for the whole class, whose address reaches the program through
// environment variables set before AppColors::init(); each case gets a new main window and starts
// signed out, and every dialog the program raises is recorded in shown instead of blocking.
class tst_helper_mainwindow : public QObject
{
    Q_OBJECT
    DevStore store;
    // Filled by the dialog responder, which answers each dialog with 0; init() clears it, so a
    // case sees only its own dialogs.
    QList<Dialogs::Shown> shown;

    static AppPreferences *prefs() { return App::instance()->prefs; }
    // Keeps the frame's position and width and changes only its height, then polls until the
    // central widget has taken it, since the layout may apply the new size later.
    static void setContentHeight(winMain *w, int height)
    {
        const QRect f = w->contentFrame();
        w->setContentFrame(QRect(f.left(), f.top(), f.width(), height));
        QTRY_COMPARE(w->centralWidget()->height(), height);
    }

private slots:
    // The store starts first because its base address feeds the environment, and both variables
    // must be set before AppColors::init() and Helper::createAccessURL() are used.
    void initTestCase()
    {
        QVERIFY(store.start(0));
        qputenv("QUILLORA_STORE", store.baseUrl().toUtf8());
        qputenv("QUILLORA_STORE_DOMAIN", "127.0.0.1");
        AppColors::init();
        App::instance()->authPhp = Helper::createAccessURL();
        Dialogs::setTestResponder([this](const Dialogs::Shown &s) {
            shown.append(s);
            return 0;
        });
        prefs()->updatePrefItem("first_run", "no");
    }
    void init()
    {
        // A fresh main window for each case, as at a start.
        delete winMain::existing();
        winMain::shared()->show();
        shown.clear();
        // Request counts start at zero in each case, so requestCount() and lastRequest() see only
        // this case's traffic.
        store.clearRequests();
        User::logOutUser();
    }

    void signedInControls_data()
    {
        QTest::addColumn<int>("height");
        QTest::newRow("900") << 900;
        QTest::newRow("960") << 960;
    }
    // Worked numbers at height 900: signed in, the list border is 900 - 191 = 709 pixels; signed
    // out it is 900 - 158 = 742, so showing the controls shrinks the border by 33 pixels and
    // hiding them gives those back.
    void signedInControls()
    {
        QFETCH(int, height);
        winMain *w = winMain::shared();
        setContentHeight(w, height);
        Helper::ShowSignInControls(true);
        QCOMPARE(w->listBorder->height(), height - 191);
        QVERIFY(!w->singedInControls->isHidden()); // its own flag: the panel sits on the Catalog page
        Helper::ShowSignInControls(false);
        QCOMPARE(w->listBorder->height(), height - 158);
        QVERIFY(w->singedInControls->isHidden());
    }

    // The capitalised YES row still sends a request, so the setting is read without regard to
    // case; the placeholder row sends but fails to sign in; only the off row sends nothing.
    void autoLoginFromOpening_data()
    {
        QTest::addColumn<QString>("autoLogin");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password"); // the stored setting, a digest
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("stored account") << "yes" << "demo" << Helper::CreateMD5Password("demo") << true << true;
        QTest::newRow("setting in capitals") << "YES" << "demo" << Helper::CreateMD5Password("demo") << true << true;
        QTest::newRow("placeholders, refused") << "yes" << "username" << "password" << true << false;
        QTest::newRow("off") << "no" << "demo" << Helper::CreateMD5Password("demo") << false << false;
    }
    void autoLoginFromOpening()
    {
        QFETCH(QString, autoLogin);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, sent);
        QFETCH(bool, signedIn);
        prefs()->updatePrefItem("auto_login", autoLogin);
        prefs()->updatePrefItem("username", username);
        prefs()->updatePrefItem("password", password);

        winMain *w = winMain::shared();
        QSignalSpy received(w->TCPSocketAutoLogin, &HttpSocket::PageReceived);
        w->Event_Open();
        // With auto-login off, no reply may arrive within 800 ms and the store must have counted
        // no sign-in request.
        if (!sent) {
            QVERIFY(!received.wait(800));
            QCOMPARE(store.requestCount("SignInCustomer"), 0);
            QVERIFY(!User::isSignIn);
            return;
        }
        QVERIFY(received.wait(5000));
        // Exactly one request, so the opening signs in once, with the stored username and the
        // stored digest as its fields.
        QCOMPARE(store.requestCount("SignInCustomer"), 1);
        const DevStore::Request r = store.lastRequest("SignInCustomer");
        QCOMPARE(r.userAgent, "Zandrovex-SI");
        QCOMPARE(r.field("Username"), username);
        QCOMPARE(r.field("Password"), password); // sent as stored, not digested again

        // Polled, since the signed-in state need not be set yet when the spy sees the reply.
        QTRY_COMPARE(User::isSignIn, signedIn);
        if (signedIn) {
            QCOMPARE(User::Username, username);
            QCOMPARE(User::Password, password);
            QCOMPARE(User::ID, store.accountId(username));
            QCOMPARE(w->labelSignIn->text(), username);
            QVERIFY(!w->singedInControls->isHidden()); // its own flag: the panel sits on the Catalog page
            QCOMPARE(w->listBorder->height(), w->centralWidget()->height() - 191); // the opening sized the window
            QVERIFY(shown.isEmpty());
        } else {
            // A failed sign-in shows one dialog with exactly this text and leaves the account ID
            // empty.
            QTRY_COMPARE(shown.size(), 1);
            QCOMPARE(shown.first().text, "Login was not succesful. Please check you Login details.");
            QVERIFY(User::ID.isEmpty());
            QVERIFY(w->singedInControls->isHidden());
        }
    }

    void signInReplyKeepsItsEncoding_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("encoding");
        // Six rows: each sign-in path with each of three reply encodings.
        for (const char *path : {"automatic", "manual"})
            for (const char *encoding : {"UTF-8", "ISO-8859-1", "UTF-16"})
                QTest::addRow("%s, %s", path, encoding) << path << encoding;
    }
    void signInReplyKeepsItsEncoding()
    {
        QFETCH(QString, path);
        QFETCH(QString, encoding);
        // The reply declares its encoding in the XML prolog and carries non-ASCII names, so a
        // wrong decoding would change User::FirstName, User::Answer or the username compared
        // below.
        const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>"
                                           "<r><h><s>200</s><m>OK</m></h><d><id>77</id><fn>J\u00fcrgen</fn>"
                                           "<ln>M\u00fcller</ln><u>j\u00fcrgen</u><c>Germany</c><q>Pet?</q>"
                                           "<a>K\u00e4the</a><ns>y</ns><no>n</no></d></r>")
                                .arg(encoding);
        QByteArray body;
        if (encoding == "UTF-16") {
            // UTF-16 goes little-endian with a byte-order mark; the Latin-1 branch works because
            // every character of this XML fits in ISO-8859-1.
            QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
            body = utf16.encode(xml);
        } else if (encoding == "ISO-8859-1") {
            body = xml.toLatin1();
        } else {
            body = xml.toUtf8();
        }
        // Overrides the store's sign-in reply until clearRawReply() below.
        store.setRawReply("SignInCustomer", body);
        const QString digest = Helper::CreateMD5Password("secret");
        winMain *w = winMain::shared();
        // The automatic path sends the stored digest; the manual one types the plain password, yet
        // both must leave the same digest in User::Password.
        if (path == "automatic") {
            prefs()->updatePrefItem("username", QString::fromUtf8("j\u00fcrgen"));
            prefs()->updatePrefItem("password", digest);
            Helper::AutoLogin();
        } else {
            winSignIn *signIn = winSignIn::shared();
            signIn->tfUsername->setText(QString::fromUtf8("j\u00fcrgen"));
            signIn->tfPassword->setText("secret");
            signIn->TimerCheckLogInFields_Action();
            QTest::mouseClick(signIn->pbSignIn, Qt::LeftButton);
        }
        QTRY_VERIFY(User::isSignIn);
        store.clearRawReply("SignInCustomer");
        QCOMPARE(User::Username, QString::fromUtf8("j\u00fcrgen"));
        QCOMPARE(User::FirstName, QString::fromUtf8("J\u00fcrgen"));
        QCOMPARE(User::Answer, QString::fromUtf8("K\u00e4the"));
        QCOMPARE(User::Password, digest);
        QTRY_COMPARE(w->labelSignIn->text(), QString::fromUtf8("j\u00fcrgen"));
        QVERIFY(shown.isEmpty());
        delete winSignIn::existing();
    }

    // AutoLogin() must use the username and digest it read when it sent: the settings change
    // before the reply, yet the request, User::Username, User::ID and User::Password must all
    // still be the demo account's.
    void automaticSignInKeepsTheDigestItSent()
    {
        const QString demoDigest = Helper::CreateMD5Password("demo");
        prefs()->updatePrefItem("auto_login", "yes");
        prefs()->updatePrefItem("username", "demo");
        prefs()->updatePrefItem("password", demoDigest);
        winMain *w = winMain::shared();
        QSignalSpy received(w->TCPSocketAutoLogin, &HttpSocket::PageReceived);
        Helper::AutoLogin();
        // Before its reply, a manual sign-in as another account finished and was remembered.
        prefs()->updatePrefItem("username", "other");
        prefs()->updatePrefItem("password", Helper::CreateMD5Password("another password"));
        QVERIFY(received.wait(5000));
        QCOMPARE(store.lastRequest("SignInCustomer").field("Password"), demoDigest);
        QTRY_VERIFY(User::isSignIn);
        QCOMPARE(User::Username, QString("demo"));
        QCOMPARE(User::ID, store.accountId("demo"));
        QCOMPARE(User::Password, demoDigest); // what a later account update sends
    }

    void logOut()
    {
        prefs()->updatePrefItem("auto_login", "yes");
        prefs()->updatePrefItem("username", "demo");
        prefs()->updatePrefItem("password", Helper::CreateMD5Password("demo"));
        winMain *w = winMain::shared();
        setContentHeight(w, 900);
        QSignalSpy received(w->TCPSocketAutoLogin, &HttpSocket::PageReceived);
        Helper::AutoLogin();
        QVERIFY(received.wait(5000));
        QTRY_VERIFY(User::isSignIn);
        // A nonzero value, so the check after logging out shows that sign-out resets it to 0.
        w->singedInControls->setValue(1);

        User::logOutUser();
        QVERIFY(!User::isSignIn);
        // All ten account strings are cleared, not only the sign-in flag.
        for (const QString *s : {&User::ID, &User::Username, &User::Password, &User::FirstName, &User::LastName,
                                 &User::Country, &User::Question, &User::Answer, &User::NewsStore, &User::NewsOffers})
            QVERIFY(s->isEmpty());
        QCOMPARE(w->labelSignIn->text(), "SignIn");
        QCOMPARE(w->singedInControls->Value(), 0);
        QVERIFY(w->singedInControls->isHidden());
        // At height 900 the border goes back to the signed-out 742 pixels.
        QCOMPARE(w->listBorder->height(), 900 - 158);
        // The settings stay, so the next start signs in again.
        QCOMPARE(prefs()->getPrefItem("auto_login"), "yes");
        QCOMPARE(prefs()->getPrefItem("username"), "demo");
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_helper_mainwindow>(argc, argv);
}

#include "tst_helper_mainwindow.moc"
