// Sign-in, password reset, account creation and activation against the local store, with the
// notices caught by a test notification service on a private session bus.
#include "signin/winForgotPassword.h"
#include "signin/winSignIn.h"
#include "signin/winSignInSuccess.h"

#include "SignInTestMain.h"
#include "core/Helper.h"
#include "core/User.h"
#include "devstore/DevStore.h"
#include "platform/Dialogs.h"
#include "platform/FixedPalette.h"
#include "platform/HttpSocket.h"
#include "platform/Notifier.h"
#include "mainwindow/winMain.h"
#include "signin/ProgressWheel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTest>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include "support/TestSupport.h"

// Plays org.freedesktop.Notifications and keeps what it was asked to show.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        uint id;
        QString summary;
        QString body;
    };
    QList<Notice> notices;

public slots:
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        notices.append({++lastId, summary, body});
        return lastId;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
    void CloseNotification(uint) {}

signals:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    uint lastId = 0;
};

const QStringList kStartNotice{"Login at Quillora", "Please wait, this can take a few seconds", "StartLogin"};

class tst_signinstore_dbus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signInStoresWhatWasSent();
    void refusedSignIn_data();
    void refusedSignIn();
    void successWithoutTheSuccessWindow();
    void returnPressesSignIn();
    void storeDownLeavesTheWindowWaiting();
    void successWindowBoxWritesTheSetting();

    void resetNeedsAUserName();
    void resetCancelledInTheDialogSendsNothing();
    void resetOutcomes_data();
    void resetOutcomes();
    void resetCancelAbandonsTheRequest();
    void resetCancelAfterTheWindowClosedDoesNotReopenIt();

    void createAndActivateANewAccount();
    void refusedCreation();
    void activation_data();
    void activation();

private:
    DevStore store;
    FakeNotifications notices;
    winSignIn *w = nullptr;
    QList<Dialogs::Shown> shown() const { return Dialogs::recorded(); }
    void answerDialogs(Dialogs::Button b)
    {
        Dialogs::setTestResponder([b](const Dialogs::Shown &) { return int(b); });
    }
    QString pref(const char *key) const { return App::instance()->prefs->getPrefItem(QLatin1String(key)); }
    void setPref(const char *key, const QString &v) { App::instance()->prefs->updatePrefItem(QLatin1String(key), v); }
    void signIn(const QString &user, const QString &password)
    {
        w->tfUsername->setText(user);
        w->tfPassword->setText(password);
        w->TimerCheckLogInFields_Action();
        QVERIFY(w->pbSignIn->isEnabled());
        QTest::mouseClick(w->pbSignIn, Qt::LeftButton);
    }
    // The notices posted since init, in order: title, text and the context a click hands back.
    void verifyNotices(const QList<QStringList> &expected)
    {
        QTRY_COMPARE(notices.notices.size(), expected.size());
        // A notice of the test's own, sent on the program's connection after everything it posted:
        // once it has arrived, so has every notice before it.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        call << QString() << uint(0) << QString() << QStringLiteral("sentinel") << QString() << QStringList()
             << QVariantMap() << int(-1);
        const QDBusPendingCall sent = QDBusConnection::sessionBus().asyncCall(call);
        QTRY_VERIFY_WITH_TIMEOUT(sent.isFinished(), kSlowStepMs);
        QVERIFY(!notices.notices.isEmpty());
        QCOMPARE(notices.notices.last().summary, QStringLiteral("sentinel"));
        notices.notices.removeLast();
        QCOMPARE(notices.notices.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(notices.notices.at(i).summary, expected.at(i).at(0));
            QCOMPARE(notices.notices.at(i).body, expected.at(i).at(1));
            QSignalSpy clicked(Notifier::shared(), &Notifier::clicked);
            emit notices.ActionInvoked(notices.notices.at(i).id, QStringLiteral("default"));
            QTRY_COMPARE(clicked.size(), 1);
            QCOMPARE(clicked.at(0).at(0).toString(), expected.at(i).at(2));
        }
    }
    void openCreateForm()
    {
        w->pbCreateNewAccount->click();
        QTest::mouseClick(w->cbAgree, Qt::LeftButton);
        w->pbAgree->click();
        QCOMPARE(w->PagePanel1->currentIndex(), 3);
    }
};

void tst_signinstore_dbus::initTestCase()
{
    QVERIFY(store.start(0));
    App::instance()->authPhp = store.baseUrl() + QStringLiteral("/v1/");
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), "runs under dbus-run-session");
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notices,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
}

void tst_signinstore_dbus::init()
{
    User::logOutUser();
    setPref("username", QStringLiteral("username"));
    setPref("password", QStringLiteral("password"));
    setPref("show_login_info", QStringLiteral("yes"));
    store.clearRequests();
    Dialogs::clearRecorded();
    answerDialogs(Dialogs::ActionButton);
    notices.notices.clear();
    w = winSignIn::shared();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
}

void tst_signinstore_dbus::cleanup()
{
    for (QWidget *open : QList<QWidget *>{winSignIn::existing(), winForgotPassword::existing(),
                                          winSignInSuccess::existing()}) {
        if (open)
            open->close();
    }
    QTRY_VERIFY(!winSignIn::existing() && !winForgotPassword::existing() && !winSignInSuccess::existing());
    store.clearRawReply(QStringLiteral("SignInCustomer"));
    store.clearRawReply(QStringLiteral("ForgotPassword"));
    store.clearRawReply(QStringLiteral("ActivateAccount"));
    Dialogs::clearTestResponder();
    w = nullptr;
}

void tst_signinstore_dbus::signInStoresWhatWasSent()
{
    winMain::shared()->labelSignIn->setText(QStringLiteral("SignIn"));
    QPointer<winSignIn> window = w;
    signIn(QStringLiteral("demo"), QStringLiteral("  demo\t"));
    // waiting
    QVERIFY(w->pwSignIn->isVisible());
    QCOMPARE(w->lbStatus->text(), QStringLiteral("Login at Quillora Server"));
    QCOMPARE(w->lbStatus->palette().color(QPalette::WindowText), QColor(Qt::black));
    QTRY_VERIFY(window.isNull());

    const DevStore::Request sent = store.lastRequest(QStringLiteral("SignInCustomer"));
    QCOMPARE(sent.userAgent, QStringLiteral("Zandrovex-SI"));
    const QString digest = Helper::CreateMD5Password(QStringLiteral("demo"));
    QCOMPARE(sent.fields, (DevStore::Fields{{"Funct", "SignInCustomer"}, {"Username", "demo"}, {"Password", digest}}));

    QVERIFY(User::isSignIn);
    QCOMPARE(User::Username, QStringLiteral("demo"));
    QCOMPARE(User::Password, digest);
    QCOMPARE(pref("username"), QStringLiteral("demo"));
    QCOMPARE(pref("password"), digest);

    QVERIFY(winSignInSuccess::existing());
    QVERIFY(winSignInSuccess::existing()->isVisible());
    QCOMPARE(winMain::shared()->labelSignIn->text(), QStringLiteral("demo"));
    verifyNotices({kStartNotice, {"Login Successful", "You can start to download our Products.", "LoginSuccessful"}});
}

void tst_signinstore_dbus::refusedSignIn_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("rawReply"); // empty: the store's own answer
    QTest::newRow("wrong password") << "demo" << "nope" << QByteArray();
    QTest::newRow("unknown user") << "nobody@example.com" << "demo" << QByteArray();
    QTest::newRow("not yet activated") << "pending@example.com" << "pending" << QByteArray();
    QTest::newRow("plus in the name") << "de+mo@example.com" << "demo" << QByteArray();
    QTest::newRow("quotes in the name") << "d'e\"mo" << "demo" << QByteArray();
    QTest::newRow("non-ASCII name") << QStringLiteral("dëmö@exämple.com") << "demo" << QByteArray();
    QTest::newRow("blanks only") << "   " << "   " << QByteArray();
    QTest::newRow("HTML error page") << "demo" << "demo"
                                     << QByteArray("<html><body><h1>502 Bad Gateway</h1></body></html>");
    QTest::newRow("empty reply") << "demo" << "demo" << QByteArray(" ");
}

void tst_signinstore_dbus::refusedSignIn()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, rawReply);
    if (!rawReply.isEmpty())
        store.setRawReply(QStringLiteral("SignInCustomer"), rawReply);

    signIn(user, password);
    QTRY_COMPARE(w->lbStatus->text(), QStringLiteral("Wrong Username or Password."));
    // Red, made just dark enough to read on the window's white.
    QCOMPARE(w->lbStatus->palette().color(QPalette::WindowText), FixedPalette::readableOn(QColor(255, 0, 0), Qt::white));
    QVERIFY(!w->pwSignIn->isVisible());
    QVERIFY(w->pbSignIn->isEnabled());
    QCOMPARE(w->tfUsername->text(), user);
    QCOMPARE(w->tfPassword->text(), password);
    QVERIFY(winSignIn::existing());
    QVERIFY(!winSignInSuccess::existing());

    // the store got the name exactly as typed
    QCOMPARE(store.lastRequest(QStringLiteral("SignInCustomer")).field(QStringLiteral("Username")), user);
    // nothing stored, nobody signed in
    QVERIFY(!User::isSignIn);
    QVERIFY(User::Username.isEmpty());
    QCOMPARE(pref("username"), QStringLiteral("username"));
    QCOMPARE(pref("password"), QStringLiteral("password"));

    verifyNotices({kStartNotice,
                   {"Wrong Username or Password", "Please check your Login Details and try it again.", "LoginFailed"}});
}

void tst_signinstore_dbus::successWithoutTheSuccessWindow()
{
    setPref("show_login_info", QStringLiteral("no"));
    QPointer<winSignIn> window = w;
    signIn(QStringLiteral("full@example.com"), QStringLiteral("full"));
    QTRY_VERIFY(window.isNull());
    QCOMPARE(pref("username"), QStringLiteral("full@example.com"));
    QCOMPARE(pref("password"), Helper::CreateMD5Password(QStringLiteral("full")));
    QVERIFY(User::isSignIn);
    QVERIFY(requestsSettle());
    QVERIFY(!winSignInSuccess::existing());
    verifyNotices({kStartNotice});
}

void tst_signinstore_dbus::returnPressesSignIn()
{
    QPointer<winSignIn> window = w;
    w->tfUsername->setText(QStringLiteral("demo"));
    w->tfPassword->setText(QStringLiteral("demo"));
    QTest::keyClick(w->tfPassword, Qt::Key_Return);
    QCOMPARE(store.requestCount(QStringLiteral("SignInCustomer")), 0); // still disabled
    w->TimerCheckLogInFields_Action();
    QTest::keyClick(w->tfPassword, Qt::Key_Return);
    QTRY_VERIFY(window.isNull());
    QCOMPARE(store.requestCount(QStringLiteral("SignInCustomer")), 1);
}

void tst_signinstore_dbus::storeDownLeavesTheWindowWaiting()
{
    // A port nobody listens on: nothing is reported, the page stays waiting, nothing is stored.
    const QString down = QStringLiteral("http://127.0.0.1:1/v1/");
    const QString authPhp = App::instance()->authPhp;
    App::instance()->authPhp = down;
    signIn(QStringLiteral("demo"), QStringLiteral("demo"));
    QVERIFY(requestsSettle()); // the refused connection has been reported to the window
    App::instance()->authPhp = authPhp;
    QVERIFY(winSignIn::existing());
    QVERIFY(w->pwSignIn->isVisible());
    QCOMPARE(w->lbStatus->text(), QStringLiteral("Login at Quillora Server"));
    QVERIFY(!User::isSignIn);
    QCOMPARE(pref("username"), QStringLiteral("username"));
    // pressing again tries again
    QVERIFY(w->pbSignIn->isEnabled());
    QPointer<winSignIn> window = w;
    QTest::mouseClick(w->pbSignIn, Qt::LeftButton);
    QTRY_VERIFY(window.isNull());
    QVERIFY(User::isSignIn);
}

void tst_signinstore_dbus::successWindowBoxWritesTheSetting()
{
    winSignInSuccess *s = winSignInSuccess::shared();
    QCOMPARE(s->size(), QSize(481, 367));
    QVERIFY(!s->CheckBox1->isChecked());
    QTest::mouseClick(s->CheckBox1, Qt::LeftButton);
    QCOMPARE(pref("show_login_info"), QStringLiteral("no"));
    QTest::mouseClick(s->CheckBox1, Qt::LeftButton);
    QCOMPARE(pref("show_login_info"), QStringLiteral("yes"));
    QTest::mouseClick(s->CheckBox1, Qt::LeftButton);
    QTest::keyClick(s, Qt::Key_Escape); // no cancel button
    QVERIFY(winSignInSuccess::existing());
    QTest::mouseClick(s->pbCancel, Qt::LeftButton);
    QTRY_VERIFY(!winSignInSuccess::existing());
    QCOMPARE(pref("show_login_info"), QStringLiteral("no"));

    // the next sign-in shows neither the window nor the notice
    QPointer<winSignIn> window = w;
    signIn(QStringLiteral("demo"), QStringLiteral("demo"));
    QTRY_VERIFY(window.isNull());
    QVERIFY(requestsSettle());
    QVERIFY(!winSignInSuccess::existing());
    verifyNotices({kStartNotice});
}

void tst_signinstore_dbus::resetNeedsAUserName()
{
    w->tfPassword->setFocus();
    w->pbForgetPassword->click();
    QCOMPARE(shown().size(), 1);
    QCOMPARE(shown().at(0).kind, Dialogs::Kind::MsgBox);
    QCOMPARE(shown().at(0).text, QStringLiteral("Please enter your username first."));
    QVERIFY(w->tfUsername->hasFocus());
    QVERIFY(!winForgotPassword::existing());
    QVERIFY(requestsSettle());
    QCOMPARE(store.requestCount(QStringLiteral("ForgotPassword")), 0);
}

void tst_signinstore_dbus::resetCancelledInTheDialogSendsNothing()
{
    answerDialogs(Dialogs::CancelButton);
    w->tfUsername->setText(QStringLiteral("demo"));
    w->pbForgetPassword->click();
    QCOMPARE(shown().size(), 1);
    const Dialogs::Shown d = shown().at(0);
    QCOMPARE(d.kind, Dialogs::Kind::MessageDialog);
    QCOMPARE(d.icon, Dialogs::Icon::Caution);
    QCOMPARE(d.text, QStringLiteral("This will reset your current password with a new one."));
    QCOMPARE(d.explanation, QStringLiteral("The new password will be sent to this email address: demo"));
    QCOMPARE(d.buttons.value(0), QStringLiteral("Continue"));
    QCOMPARE(d.buttons.size(), 2);
    QVERIFY(!winForgotPassword::existing());
    QVERIFY(requestsSettle());
    QCOMPARE(store.requestCount(QStringLiteral("ForgotPassword")), 0);
}

void tst_signinstore_dbus::resetOutcomes_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("rawReply");
    QTest::addColumn<bool>("ok");
    QTest::newRow("known user") << "demo" << QByteArray() << true;
    QTest::newRow("blanks kept as typed") << " demo" << QByteArray() << false;
    QTest::newRow("unknown user") << "nobody@example.com" << QByteArray() << false;
    QTest::newRow("HTML error page") << "demo" << QByteArray("<html>Internal Server Error</html>") << false;
}

void tst_signinstore_dbus::resetOutcomes()
{
    QFETCH(QString, user);
    QFETCH(QByteArray, rawReply);
    QFETCH(bool, ok);
    if (!rawReply.isEmpty())
        store.setRawReply(QStringLiteral("ForgotPassword"), rawReply);
    w->tfUsername->setText(user);
    w->pbForgetPassword->click();
    winForgotPassword *sheet = winForgotPassword::existing();
    QVERIFY(sheet);
    QCOMPARE(sheet->size(), QSize(489, 142));
    QCOMPARE(sheet->Label1->text(), QStringLiteral("Sending your password change request..."));
    QCOMPARE(sheet->Label1->height(), 44);
    QVERIFY(sheet->ProgressBar1->isVisible());
    QCOMPARE(sheet->ProgressBar1->maximum(), 0);
    QCOMPARE(sheet->pbCancelClose->text(), QStringLiteral("Cancel"));

    QTRY_VERIFY(!sheet->ProgressBar1->isVisible());
    const DevStore::Request sent = store.lastRequest(QStringLiteral("ForgotPassword"));
    QCOMPARE(sent.userAgent, QStringLiteral("Zandrovex-FP"));
    QCOMPARE(sent.fields, (DevStore::Fields{{"Funct", "ForgotPassword"}, {"Username", user}}));

    QCOMPARE(sheet->Label1->height(), 71);
    QVERIFY(sheet->Label1->font().bold());
    if (ok) {
        QCOMPARE(sheet->Label1->text(),
                 QStringLiteral("Your password has been reset. The new password has been sent to this email "
                                "address: \n") +
                     user + QStringLiteral("\nPlease check your inbox for the new password."));
        QCOMPARE(sheet->Label1->palette().color(QPalette::WindowText), QColor(0, 128, 0));
        QCOMPARE(sheet->pbCancelClose->text(), QStringLiteral("OK"));
    } else {
        QCOMPARE(sheet->Label1->text(),
                 QStringLiteral("There seems to be a problem. Please enter your correct username."));
        QCOMPARE(sheet->Label1->palette().color(QPalette::WindowText), FixedPalette::readableOn(QColor(255, 0, 0), Qt::white));
        QCOMPARE(sheet->pbCancelClose->text(), QStringLiteral("Close"));
    }
    // the button now only closes the sheet; the sign-in window stays as it was
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!winForgotPassword::existing());
    QVERIFY(winSignIn::existing());
    QCOMPARE(w->tfUsername->text(), user);
}

void tst_signinstore_dbus::resetCancelAbandonsTheRequest()
{
    w->tfUsername->setText(QStringLiteral("demo"));
    w->pbForgetPassword->click();
    winForgotPassword *sheet = winForgotPassword::existing();
    QVERIFY(sheet);
    QVERIFY(w->TCPSocketForgotPassword->isBusy());
    QTest::mouseClick(sheet->pbCancelClose, Qt::LeftButton);
    QVERIFY(!w->TCPSocketForgotPassword->isBusy());
    QTRY_VERIFY(!winForgotPassword::existing());
    // whatever the store answers, no sheet comes back and the window is as it was
    QVERIFY(requestsSettle());
    QVERIFY(!winForgotPassword::existing());
    QCOMPARE(winSignIn::existing(), w);
    QCOMPARE(w->PagePanel1->currentIndex(), 0);
}

void tst_signinstore_dbus::resetCancelAfterTheWindowClosedDoesNotReopenIt()
{
    w->tfUsername->setText(QStringLiteral("demo"));
    w->pbForgetPassword->click();
    winForgotPassword *sheet = winForgotPassword::existing();
    QVERIFY(sheet);
    w->close();
    QTRY_VERIFY(!winSignIn::existing());
    QTest::mouseClick(sheet->pbCancelClose, Qt::LeftButton);
    QTRY_VERIFY(!winForgotPassword::existing());
    QVERIFY(requestsSettle());
    QVERIFY(!winSignIn::existing());
}

void tst_signinstore_dbus::createAndActivateANewAccount()
{
    const QString user = QStringLiteral("new.customer@example.com");
    openCreateForm();
    QTest::keyClicks(w->tfUsername1, QStringLiteral("  ") + user + QStringLiteral(" "));
    QTest::keyClicks(w->tfPassword1, QStringLiteral(" s3cret "));
    QTest::keyClicks(w->tfPasswordVerify, QStringLiteral("s3cret"));
    QTest::keyClicks(w->tfFN, QStringLiteral(" Nia "));
    QTest::keyClicks(w->tfLN, QStringLiteral("Ortega\t"));
    w->pmCountry->setCurrentIndex(w->pmCountry->findText(QStringLiteral("Myanmar, {Burma}")));
    w->pmQuestion->setCurrentIndex(9);
    QTest::keyClicks(w->tfAnswer, QStringLiteral(" 555-123 & more "));
    QTest::mouseClick(w->cbNewsOffers, Qt::LeftButton);
    QVERIFY(w->pbContinue->isEnabled());
    QTest::mouseClick(w->pbContinue, Qt::LeftButton);
    QVERIFY(!w->pbContinue->isEnabled());

    QTRY_COMPARE(w->PagePanel1->currentIndex(), 1);
    const DevStore::Request sent = store.lastRequest(QStringLiteral("CreateNewAccount"));
    QCOMPARE(sent.userAgent, QStringLiteral("Zandrovex-CNA"));
    QCOMPARE(sent.fields,
             (DevStore::Fields{{"Funct", "CreateNewAccount"},
                               {"Username", user},
                               {"Password", Helper::CreateMD5Password(QStringLiteral("s3cret"))},
                               {"FN", "Nia"},
                               {"LN", "Ortega"},
                               {"Country", "Myanmar, {Burma}"},
                               {"Question", "What was your childhood phone number including area code? "
                                            "(e.g., 000-000-0000)"},
                               {"Answer", "555-123 & more"},
                               {"NewsStore", "y"},
                               {"NewsOffers", "n"}}));
    // thank-you state of the activation page
    QCOMPARE(w->windowTitle(), QStringLiteral("Activate Your Account"));
    QCOMPARE(w->size(), QSize(560, 217));
    QVERIFY(w->actLabel11->isVisible());
    QVERIFY(w->actLabel21->isVisible());
    QVERIFY(!w->actLabel1->isVisible());
    QVERIFY(!w->actLabel2->isVisible());
    QVERIFY(!w->pbCreateNewAccount2->isVisible());
    // the session and the settings hold what was sent; nobody is signed in
    QCOMPARE(User::Username, user);
    QCOMPARE(User::Country, QStringLiteral("Myanmar, {Burma}"));
    QVERIFY(!User::isSignIn);
    QCOMPARE(pref("username"), user);
    QCOMPARE(pref("password"), Helper::CreateMD5Password(QStringLiteral("s3cret")));

    // activation with the e-mailed code
    const QString key = store.activationKey(user);
    QCOMPARE(key.size(), 6);
    QTest::keyClicks(w->txtActivateCode, key);
    Dialogs::clearRecorded();
    QTest::mouseClick(w->pbCreateNewAccount1, Qt::LeftButton);
    QTRY_COMPARE(w->PagePanel1->currentIndex(), 0);
    QCOMPARE(store.lastRequest(QStringLiteral("ActivateAccount")).fields,
             (DevStore::Fields{{"Funct", "ActivateAccount"}, {"ActivationKey", key}}));
    QCOMPARE(store.lastRequest(QStringLiteral("ActivateAccount")).userAgent, QStringLiteral("Zandrovex-CNA"));
    QCOMPARE(shown().size(), 1);
    QCOMPARE(shown().at(0).text, QStringLiteral("Your account is now active"));
    QCOMPARE(shown().at(0).buttons, QList<QString>{QStringLiteral("Login Now")});
    QCOMPARE(w->windowTitle(), QStringLiteral("Sign In"));
    QCOMPARE(w->size(), QSize(560, 272));
    QVERIFY(store.isActive(user));

    // and the new account signs in
    QPointer<winSignIn> window = w;
    signIn(user, QStringLiteral("s3cret"));
    QTRY_VERIFY(window.isNull());
    QVERIFY(User::isSignIn);
}

void tst_signinstore_dbus::refusedCreation()
{
    openCreateForm();
    w->tfUsername1->setText(QStringLiteral("demo"));
    w->tfPassword1->setText(QStringLiteral("x"));
    w->tfPasswordVerify->setText(QStringLiteral("x"));
    w->tfFN->setText(QStringLiteral("A"));
    w->tfLN->setText(QStringLiteral("B"));
    w->tfAnswer->setText(QStringLiteral("C"));
    w->pmCountry->setCurrentIndex(2);
    w->pmQuestion->setCurrentIndex(1);
    w->pbContinue->click();
    QTRY_COMPARE(shown().size(), 1);
    QCOMPARE(shown().at(0).kind, Dialogs::Kind::MsgBox);
    QCOMPARE(shown().at(0).text,
             QStringLiteral("There seems to be a problem. Username may already be used. Please try again"));
    QCOMPARE(w->PagePanel1->currentIndex(), 3);
    QCOMPARE(pref("username"), QStringLiteral("username"));
    QVERIFY(!w->pbContinue->isEnabled());
    w->tfAnswer->setText(QStringLiteral("D"));
    QVERIFY(w->pbContinue->isEnabled());
}

void tst_signinstore_dbus::activation_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("rawReply"); // empty: the store's own answer
    QTest::newRow("pending account's code") << "731904" << "731904" << true << QByteArray();
    QTest::newRow("blank before the code") << " 73190" << "73190" << false << QByteArray();
    QTest::newRow("empty code") << "" << "" << false << QByteArray();
    QTest::newRow("wrong code") << "000000" << "000000" << false << QByteArray();
    QTest::newRow("HTML error page") << "123456" << "123456" << false << QByteArray("<html><p>503</p></html>");
}

void tst_signinstore_dbus::activation()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QFETCH(bool, ok);
    QFETCH(QByteArray, rawReply);
    if (!rawReply.isEmpty())
        store.setRawReply(QStringLiteral("ActivateAccount"), rawReply);
    w->PushButton1->click();
    QCOMPARE(w->size(), QSize(560, 217));
    QVERIFY(w->pbCreateNewAccount2->isVisible());
    QTest::keyClicks(w->txtActivateCode, typed);
    QTest::mouseClick(w->pbCreateNewAccount1, Qt::LeftButton);
    QTRY_COMPARE(shown().size(), 1);
    QCOMPARE(store.lastRequest(QStringLiteral("ActivateAccount")).field(QStringLiteral("ActivationKey")), sent);
    if (ok) {
        QCOMPARE(shown().at(0).kind, Dialogs::Kind::MessageDialog);
        QCOMPARE(shown().at(0).explanation,
                 QStringLiteral("Thanks for creating an account on Quillora. I can confirm it is now active so you "
                                "can log-in and access the full backend interface now. "));
        QCOMPARE(w->PagePanel1->currentIndex(), 0);
        QVERIFY(store.isActive(QStringLiteral("pending@example.com")));
        QVERIFY(w->tfUsername->text().isEmpty());
    } else {
        QCOMPARE(shown().at(0).kind, Dialogs::Kind::MsgBox);
        QCOMPARE(shown().at(0).text,
                 QStringLiteral("There seems to be a problem. Username may already be used. Please try again"));
        QCOMPARE(w->PagePanel1->currentIndex(), 1);
        QVERIFY(w->pbCreateNewAccount1->isEnabled());
    }
}

SIGNIN_TEST_MAIN(tst_signinstore_dbus)
#include "tst_signinstore_dbus.moc"
