// The account window: its form and update request, the history page, the fixed lists, and the
// history list's part buttons, against the local store.
#include "account/winAccount.h"
#include "controls/CustomButton.h"
#include "controls/CustomPopUp.h"
#include "controls/CustomToggleButton.h"
#include "controls/ZandrovexTextField.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/Helper.h"
#include "core/MenuBar1.h"
#include "core/HistoryRecord.h"
#include "core/User.h"
#include "platform/FixedPalette.h"
#include "devstore/DevStore.h"
#include "downloads/DownloadJobList.h"
#include "downloads/HistoryList.h"
#include "downloads/WorkThread.h"
#include "downloads/winDownloadManager.h"
#include "mainwindow/winMain.h"
#include "support/DesktopScreen.h"
#include "support/SettingsFile.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>

namespace {

// Points at the local DevStore that main creates on its own stack before any test runs; it stays
// null until then, and the tests read the requests sent and their counts through it.
DevStore *store = nullptr;

// Puts the session into one fixed signed-in state. init calls it before each test, so a test that
// edits the session or changes the password does not leave that change for the next one. The
// password is held as the digest of "demo", the same value later comparisons build with
// Helper::CreateMD5Password.
void signInAsDemo()
{
    User::ID = QStringLiteral("1001");
    User::Username = QStringLiteral("demo");
    User::Password = Helper::CreateMD5Password(QStringLiteral("demo"));
    User::FirstName = QStringLiteral("Dana");
    User::LastName = QStringLiteral("Demo");
    User::Country = QStringLiteral("Germany");
    User::Question = QStringLiteral("What was your nickname as a child?");
    User::Answer = QStringLiteral("Rex");
    // formIsFilledFromTheSession expects these two values to show as a checked news-store box and
    // an unchecked offers box.
    User::NewsStore = QStringLiteral("y");
    User::NewsOffers = QStringLiteral("n");
    User::isSignIn = true;
}

// Closes the window if one is open, then polls with the event loop running until
// winAccount::existing() reports none. cleanup runs it after every test, so the next test opens a
// window again instead of finding this one.
void closeAccountWindow()
{
    if (winAccount *w = winAccount::existing())
        w->close();
    QTRY_VERIFY(!winAccount::existing());
}

// The rows a pop-up's menu offers, as the user sees them; a separator reads "-".
QStringList menuRows(CustomPopUp *popUp)
{
    // A click inside the pop-up opens its menu. currentMenu is read only after that click. When no
    // menu opened, the list comes back empty, and a size comparison then fails instead of
    // dereferencing null.
    QTest::mouseClick(popUp, Qt::LeftButton, {}, QPoint(10, 10));
    QStringList rows;
    QMenu *menu = popUp->currentMenu();
    if (!menu)
        return rows;
    // In an action's text "&&" stands for a literal ampersand, so it is turned back into "&". A
    // row then reads as shown, for example "St Kitts & Nevis".
    for (QAction *a : menu->actions())
        rows << (a->isSeparator() ? QStringLiteral("-") : a->text().replace(QLatin1String("&&"), QLatin1String("&")));
    // The menu is closed after its rows are read, so it does not stay open over the window for the
    // test's next clicks.
    menu->close();
    return rows;
}

// Builds a history record of product 1. download<i>_count comes from counts[i-1], numbered from 1,
// and progress<i> is set for each part up to the amount read as a number, with missing marks taken
// as "n". For example, amount "3.0" with no marks gives progress1..progress3 all "n".
std::shared_ptr<HistoryRecord> record(const QString &amount, const QString &max, const QStringList &counts,
                                      const QStringList &marks = {})
{
    auto r = std::make_shared<HistoryRecord>();
    r->setValue("product_id", "1");
    r->setValue("name", "Analog Drums");
    r->setValue("format", "WAV");
    r->setValue("support_url", "none");
    r->setValue("url_amount", amount);
    r->setValue("max_downloads", max);
    for (int i = 0; i < counts.size(); ++i)
        r->setValue(QStringLiteral("download%1_count").arg(i + 1), counts[i]);
    const int n = int(amount.toDouble());
    for (int i = 1; i <= n; ++i)
        r->setValue(QStringLiteral("progress%1").arg(i), marks.value(i - 1, "n"));
    return r;
}

} // namespace

// Red, made just dark enough to read on the window's white.
static const QColor kStatusRed = FixedPalette::readableOn(QColor(0xFF, 0, 0), Qt::white);

// Qt Test runs each private slot as a test, with init before and cleanup after it. A slot ending
// in _data supplies the rows that the slot of the same name fetches with QFETCH.
class tst_account : public QObject
{
    Q_OBJECT

private slots:
    // Writes the saved username and password back to the sample login and empties the store's
    // request log. The request counts checked in a test then start from zero.
    void init()
    {
        signInAsDemo();
        store->clearRequests();
        App::instance()->prefs->updatePrefItem("username", "demo");
        App::instance()->prefs->updatePrefItem("password", User::Password);
    }
    void cleanup() { closeAccountWindow(); }

    // The window is expected to be centred on the main window's content frame. Left is 40 + (1360
    // - 710) / 2 = 365, and top is 30 + (900 - 483) / 2 = 238.
    void opensOneWindowCentredOverTheMainWindow()
    {
        winMain *main = winMain::shared();
        main->setContentFrame(QRect(40, 30, 1360, 900));
        winAccount *w = winAccount::showPage(0);
        QCOMPARE(winAccount::shared(), w);
        QCOMPARE(w->centralWidget()->size(), QSize(710, 483));
        QCOMPARE(w->geometry().left(), 365);
        QCOMPARE(w->geometry().top(), 30 + (900 - 483) / 2);
        QVERIFY(w->tbAccount->clicked());
        QVERIFY(!w->tbDownloads->clicked());
        // WinShown is expected to be set while the window is open and cleared by closing it.
        QVERIFY(App::instance()->WinShown);
        // Opening again brings the same window, with each list once.
        QCOMPARE(winAccount::showPage(0), w);
        // Fifteen rows, the same count fixedListsHoldTheirRows expects, show that the second
        // showPage did not fill the question list a second time.
        QCOMPARE(menuRows(w->pmQuestion).size(), 15);
        w->close();
        QVERIFY(!App::instance()->WinShown);
    }

    // Checks that the window is placed before it first appears, not moved after it. The event
    // filter records the geometry at the first Show of a winAccount. For a frame of (60, 50, 1300,
    // 880), the expected place is left 60 + 295 = 355 and top 50 + 397 / 2 = 248.
    void showsOnlyOncePlaced()
    {
        winMain *main = winMain::shared();
        main->setContentFrame(QRect(60, 50, 1300, 880));
        struct FirstShow : QObject {
            QRect at;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                // at.isNull() keeps only the first Show event. The filter returns false, so the
                // event still reaches the window.
                if (e->type() == QEvent::Show && qobject_cast<winAccount *>(o) && at.isNull())
                    at = static_cast<QWidget *>(o)->geometry();
                return false;
            }
        } firstShow;
        // The filter is installed on the application, so it sees every object's events. It is
        // removed right after showPage because firstShow lives on this stack frame.
        qApp->installEventFilter(&firstShow);
        winAccount *w = winAccount::showPage(0);
        qApp->removeEventFilter(&firstShow);
        const QRect placed(60 + (1300 - 710) / 2, 50 + (880 - 483) / 2, 710, 483);
        QCOMPARE(w->geometry(), placed);
        QCOMPARE(firstShow.at, placed);
    }

    void buttonClickLeavesTheFocusInTheField()
    {
        winAccount *w = winAccount::showPage(0);
        // The window must be active before focus can settle on one of its fields, so the test
        // waits for that first.
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::mouseClick(w->tfFN, Qt::LeftButton);
        QTRY_VERIFY(w->tfFN->hasFocus());
        // Clicking the update button is expected to leave focus in the first-name field and no
        // text selected in the username field.
        QTest::mouseClick(w->pbUpdateAccount, Qt::LeftButton);
        QTRY_COMPARE(w->lbUpdateStatus->text(), QString("You Account has been updated."));
        QVERIFY(w->tfFN->hasFocus());
        QVERIFY(!w->tfUsername->hasSelectedText());
        // The next key goes on with the field being edited.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
        // The typed X is added to the first name, "Dana" becoming "Danax", and the username stays
        // "demo".
        QCOMPARE(w->tfFN->text(), QString("Danax"));
        QCOMPARE(w->tfUsername->text(), QString("demo"));
    }

    // Tab goes through the form as it reads; Escape closes the window.
    void tabFollowsTheFormAndEscapeCloses()
    {
        // A QPointer turns null once Escape has deleted the window, so QTRY_VERIFY(!w) can wait
        // for that without touching a dangling pointer.
        QPointer<winAccount> w = winAccount::showPage(0);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->tbAccount->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(w->tbAccount->hasFocus());
        // There are fifteen stops. tbAccount, where the walk starts, is the last one, so the last
        // Tab proves that focus wraps round to the top.
        const QList<QWidget *> expected{w->tbDownloads,       w->tfUsername, w->tfFN,         w->tfLN,
                                        w->pmCountry,         w->pmQuestion, w->tfAnswer,     w->tfPasswordCurrent,
                                        w->tfPassword,        w->tfPasswordVerify, w->cbNewsStore, w->cbNewsOffers,
                                        w->Canvas11,          w->pbUpdateAccount, w->tbAccount};
        QList<QWidget *> seen;
        for (int i = 0; i < expected.size(); ++i) {
            // Each Tab is sent to whichever widget has focus at that moment, as a key press from
            // the user would be.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen << QApplication::focusWidget();
        }
        QCOMPARE(seen, expected);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!w);
        QVERIFY(!winAccount::existing());
    }

    void fixedListsHoldTheirRows()
    {
        winAccount *w = winAccount::shared();
        const QStringList countries = menuRows(w->pmCountry);
        // Of 204 rows, rows 0 to 7 are a short list from Australia to United States, row 8 is a
        // separator, and the long list starts at Afghanistan. So Australia appears again at row
        // 17.
        QCOMPARE(countries.size(), 204);
        QCOMPARE(countries.first(), QString("Australia"));
        QCOMPARE(countries.at(7), QString("United States"));
        QCOMPARE(countries.at(8), QString("-"));
        QCOMPARE(countries.at(9), QString("Afghanistan"));
        QCOMPARE(countries.at(17), QString("Australia"));
        QCOMPARE(countries.last(), QString("Zimbabwe"));
        QVERIFY(countries.contains("Myanmar, {Burma}"));
        // The St entries are expected to keep this list's own order, "St Kitts & Nevis", then "St
        // Lucia", then "Saint Vincent & the Grenadines".
        QVERIFY(countries.indexOf("St Lucia") < countries.indexOf("Saint Vincent & the Grenadines"));
        QVERIFY(countries.indexOf("St Kitts & Nevis") < countries.indexOf("St Lucia"));
        const QStringList questions = menuRows(w->pmQuestion);
        QCOMPARE(questions.size(), 15);
        // The first question row is the prompt "Select one question", and it counts among the 15
        // rows.
        QCOMPARE(questions.first(), QString("Select one question"));
        QCOMPARE(questions.last(), QString("In what town was your first job?"));
    }

    void formIsFilledFromTheSession()
    {
        User::NewsStore = "x"; // neither y nor n: the box keeps its state
        winAccount *w = winAccount::shared();
        QCOMPARE(w->tfUsername->text(), QString("demo"));
        QCOMPARE(w->tfFN->text(), QString("Dana"));
        QCOMPARE(w->pmCountry->Text(), QString("Germany"));
        QCOMPARE(w->pmQuestion->Text(), QString("What was your nickname as a child?"));
        // With NewsStore set to "x", the news-store box is expected to stay in the checked state
        // it has when the form is built.
        QVERIFY(w->cbNewsStore->isChecked());
        QVERIFY(!w->cbNewsOffers->isChecked());
        // The password field is expected to mask its text.
        QCOMPARE(w->tfPassword->echoMode(), QLineEdit::Password);
    }

    void updateSendsTheFormAndStoresWhatWasSent()
    {
        winAccount *w = winAccount::shared();
        w->tfFN->setText("Dora");
        w->tfUsername->setText("dora");
        QTest::mouseClick(w->pbUpdateAccount, Qt::LeftButton);
        // While the request is under way the status shows progress and the button is disabled. The
        // button is enabled again once the reply has come.
        QCOMPARE(w->lbUpdateStatus->text(), QString("Updating Account Information"));
        QVERIFY(!w->pbUpdateAccount->isEnabled());
        // Edits made while the request is under way are not what the store accepted.
        w->tfFN->setText("Edited later");
        w->tfUsername->setText("later");
        QTRY_COMPARE(w->lbUpdateStatus->text(), QString("You Account has been updated."));
        QVERIFY(w->pbUpdateAccount->isEnabled());

        // The request carries the fields in this order, with Funct first. No new password was
        // typed, so Password is the stored digest of "demo".
        const DevStore::Request sent = store->lastRequest("UpdateAccount");
        QCOMPARE(sent.userAgent, QString("Zandrovex-UA"));
        QStringList names;
        for (const auto &f : sent.fields)
            names << f.first;
        QCOMPARE(names, QStringList({"Funct", "ID", "Username", "Password", "FN", "LN", "Country", "Question",
                                     "Answer", "NewsStore", "NewsOffers"}));
        QCOMPARE(sent.field("Password"), Helper::CreateMD5Password("demo"));
        QCOMPARE(sent.field("NewsOffers"), QString("n"));

        // The session and the saved username take the values that were sent ("dora", "Dora"), not
        // the later edits "later" and "Edited later".
        QCOMPARE(User::Username, QString("dora"));
        QCOMPARE(User::FirstName, QString("Dora"));
        QCOMPARE(App::instance()->prefs->getPrefItem("username"), QString("dora"));
        QCOMPARE(App::instance()->prefs->getPrefItem("password"), Helper::CreateMD5Password("demo"));
        // Undo for the other cases.
        w->tfUsername->setText("demo");
        QTest::mouseClick(w->pbUpdateAccount, Qt::LeftButton);
        QTRY_COMPARE(User::Username, QString("demo"));
    }

    // Each row gives the three password fields, the status expected, and the digest expected in
    // the request. An empty sentPassword means no request may be sent at all.
    void passwordChecks_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("verify");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("sentPassword"); // empty: nothing sent
        const QString old = Helper::CreateMD5Password("demo");
        // New filled but Verify empty counts as no password change, so the wrong current password
        // is not checked and the old digest goes out.
        QTest::newRow("only new filled: no change, current not checked")
            << "wrong" << "secret" << "" << "You Account has been updated." << old;
        // A new password of blanks only counts as no change.
        QTest::newRow("blank new password is no change") << "wrong" << "   " << "   " << "You Account has been updated." << old;
        QTest::newRow("wrong current") << "wrong" << "secret" << "secret" << "The Current Password is not correct." << "";
        QTest::newRow("mismatch") << "demo" << "secret" << "other"
                                  << "The New Password and the Verify Password to not match." << "";
        // Verify matches New whatever the letter case, and the digest of the New field's own text
        // ("Secret") is sent.
        QTest::newRow("letter case ignored") << "demo" << "Secret" << "sECRET" << "You Account has been updated."
                                             << Helper::CreateMD5Password("Secret");
        // Blanks around the fields are ignored, so " demo " passes as the current password and the
        // digest of "pw2" is sent.
        QTest::newRow("blanks around the new password") << " demo " << " pw2 " << " pw2 "
                                                        << "You Account has been updated."
                                                        << Helper::CreateMD5Password("pw2");
    }
    void passwordChecks()
    {
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QString, verify);
        QFETCH(QString, status);
        QFETCH(QString, sentPassword);
        winAccount *w = winAccount::shared();
        w->tfPasswordCurrent->setText(current);
        w->tfPassword->setText(fresh);
        w->tfPasswordVerify->setText(verify);
        QTest::mouseClick(w->pbUpdateAccount, Qt::LeftButton);
        QTRY_COMPARE(w->lbUpdateStatus->text(), status);
        // For refused rows, once requestsSettle reports true, no UpdateAccount request may have
        // been counted.
        if (sentPassword.isEmpty()) {
            QVERIFY(requestsSettle());
            QCOMPARE(store->requestCount("UpdateAccount"), 0);
            return;
        }
        QCOMPARE(store->lastRequest("UpdateAccount").field("Password"), sentPassword);
        QCOMPARE(User::Password, sentPassword);
        QCOMPARE(App::instance()->prefs->getPrefItem("password"), sentPassword);
        // Back to the sample password for the next row.
        const QString demo = Helper::CreateMD5Password("demo");
        // When a row changed the password, it is changed back with the row's new password as the
        // current one. For example, " pw2 " passes as current once its blanks are ignored, and
        // User::Password must end as the digest of "demo" before the next row runs.
        if (sentPassword != demo) {
            w->tfPasswordCurrent->setText(fresh);
            w->tfPassword->setText("demo");
            w->tfPasswordVerify->setText("demo");
            store->clearRequests();
            QTest::mouseClick(w->pbUpdateAccount, Qt::LeftButton);
            QTRY_COMPARE(User::Password, demo);
        }
    }

    // The values are longer than typing allows: 133 characters for the username, 130, 125 and 100
    // for the others. They must still be shown in full and sent in full.
    void longSessionValuesAreShownAndSentWhole()
    {
        User::Username = QString(121, 'u') + "@example.com";
        User::FirstName = QString(130, 'F');
        User::LastName = QString(125, 'L');
        User::Answer = QString(100, 'a');
        winAccount *w = winAccount::shared();
        QCOMPARE(w->tfUsername->text(), User::Username);
        QCOMPARE(w->tfFN->text(), User::FirstName);
        QCOMPARE(w->tfLN->text(), User::LastName);
        QCOMPARE(w->tfAnswer->text(), User::Answer);

        QTest::mouseClick(w->pbUpdateAccount, Qt::LeftButton);
        QTRY_COMPARE(w->lbUpdateStatus->text(), QString("You Account has been updated."));
        const DevStore::Request sent = store->lastRequest("UpdateAccount");
        QCOMPARE(sent.field("Username"), QString(121, 'u') + "@example.com");
        QCOMPARE(sent.field("FN"), QString(130, 'F'));
        QCOMPARE(sent.field("LN"), QString(125, 'L'));
        QCOMPARE(sent.field("Answer"), QString(100, 'a'));
        QCOMPARE(User::FirstName, QString(130, 'F'));
        QCOMPARE(User::Answer, QString(100, 'a'));

        // Typing stays bounded: a long value does not grow, and once shortened the limit holds again.
        w->tfAnswer->setFocus();
        w->tfAnswer->end(false);
        // The answer field already holds 100 characters, so the two typed keys are dropped.
        QTest::keyClicks(w->tfAnswer, "bc");
        QCOMPARE(w->tfAnswer->text(), QString(100, 'a'));
        w->tfAnswer->selectAll();
        QTest::keyClicks(w->tfAnswer, QString(90, 'z'));
        // Once all is selected, 90 typed characters are cut to 80, which is the answer field's
        // typing limit.
        QCOMPARE(w->tfAnswer->text(), QString(80, 'z'));
        // Undo for the other cases.
        signInAsDemo();
        w->LoadAccountInfo();
        QTest::mouseClick(w->pbUpdateAccount, Qt::LeftButton);
        QTRY_COMPARE(User::Username, QString("demo"));
        QTRY_VERIFY(w->pbUpdateAccount->isEnabled());
    }

    // The current-password check is expected to compare digests whatever their letter case, and
    // the digest sent is the one Helper::CreateMD5Password makes.
    void currentPasswordCheckIgnoresLetterCase()
    {
        // A settings row may hold the digest in lower case.
        User::Password = Helper::CreateMD5Password("demo").toLower();
        winAccount *w = winAccount::shared();
        w->tfPasswordCurrent->setText("demo");
        w->tfPassword->setText("pw2");
        w->tfPasswordVerify->setText("pw2");
        QTest::mouseClick(w->pbUpdateAccount, Qt::LeftButton);
        QTRY_COMPARE(w->lbUpdateStatus->text(), QString("You Account has been updated."));
        QCOMPARE(store->lastRequest("UpdateAccount").field("Password"), Helper::CreateMD5Password("pw2"));
        QCOMPARE(User::Password, Helper::CreateMD5Password("pw2"));
        // Back to the sample password.
        w->tfPasswordCurrent->setText("pw2");
        w->tfPassword->setText("demo");
        w->tfPasswordVerify->setText("demo");
        QTest::mouseClick(w->pbUpdateAccount, Qt::LeftButton);
        QTRY_COMPARE(User::Password, Helper::CreateMD5Password("demo"));
    }

    void refusedUpdateIsRedAndStoresNothing()
    {
        winAccount *w = winAccount::shared();
        w->tfUsername->setText("   "); // the store refuses an empty user name
        w->tfFN->setText("Nobody");
        QTest::mouseClick(w->pbUpdateAccount, Qt::LeftButton);
        QTRY_COMPARE(w->lbUpdateStatus->text(),
                     QString("Can't update your Account at the moment. Please try it again later."));
        // The refusal is shown in kStatusRed, and the session and the saved username keep their
        // earlier values.
        QCOMPARE(w->lbUpdateStatus->palette().color(QPalette::WindowText), kStatusRed);
        QVERIFY(w->pbUpdateAccount->isEnabled());
        QCOMPARE(User::Username, QString("demo"));
        QCOMPARE(User::FirstName, QString("Dana"));
        QCOMPARE(App::instance()->prefs->getPrefItem("username"), QString("demo"));
        // A wrong current password keeps the red colour; the history text too.
        w->tfPasswordCurrent->setText("nope");
        w->tfPassword->setText("a");
        w->tfPasswordVerify->setText("a");
        QTest::mouseClick(w->pbUpdateAccount, Qt::LeftButton);
        // A plain QCOMPARE is enough here, with no wait, because the wrong current password is
        // expected to be reported before any request is sent.
        QCOMPARE(w->lbUpdateStatus->text(), QString("The Current Password is not correct."));
        QCOMPARE(w->lbUpdateStatus->palette().color(QPalette::WindowText), kStatusRed);
    }

    void historyPageRequestsAndFillsTheList()
    {
        winAccount *w = winAccount::showPage(1);
        QVERIFY(w->tbDownloads->clicked());
        // Opening the window at page 1 shows the loading text at once. The text is cleared when
        // the history reply fills the list with the store's 5 rows.
        QCOMPARE(w->lbUpdateStatus->text(), QString("Loading Download History...."));
        QTRY_COMPARE(w->lbHistory->RowCount(), 5);
        QCOMPARE(w->lbUpdateStatus->text(), QString());
        const DevStore::Request sent = store->lastRequest("GetDownloadHistory");
        QCOMPARE(sent.field("UserID"), QString("1001"));
        // The history request's user agent is built from the application's major and minor version
        // and the request's own function name.
        QCOMPARE(sent.userAgent, QString("QVD %1.%2 | JKT | GetDownloadHistory").arg(App::MajorVersion).arg(App::MinorVersion));
        QCOMPARE(store->requestCount("GetDownloadHistory"), 1);

        // Account page and back: a new request, the list starts empty again.
        QTest::mouseClick(w->tbAccount, Qt::LeftButton);
        QCOMPARE(w->PagePanel1->currentIndex(), 0);
        QVERIFY(w->tbAccount->clicked() && !w->tbDownloads->clicked());
        QTest::mouseClick(w->tbDownloads, Qt::LeftButton);
        // Going back to the history page empties the list at once, and the new reply refills it.
        // The request count grows to 2.
        QCOMPARE(w->lbHistory->RowCount(), 0);
        QTRY_COMPARE(w->lbHistory->RowCount(), 5);
        QCOMPARE(store->requestCount("GetDownloadHistory"), 2);
        // The toggle of the page shown stays pressed and sends nothing.
        QTest::mouseClick(w->tbDownloads, Qt::LeftButton);
        QVERIFY(w->tbDownloads->clicked());
        QVERIFY(requestsSettle());
        QCOMPARE(store->requestCount("GetDownloadHistory"), 2);
    }

    void lateHistoryReplyDoesNotReopenTheWindow()
    {
        // The window is closed straight after the history request goes out, so its reply can
        // arrive with no window open. The test expects that reply not to open the window again.
        winAccount::showPage(1);
        winAccount::existing()->close();
        QVERIFY(requestsSettle()); // the reply, if its request still stands, has come and been handled
        QVERIFY(!winAccount::existing());
    }

    void mainWindowOpensTheWindowOnItsPages()
    {
        winMain::shared();
        // The menu bar's history item opens the window at page 1 and loads the history once. The
        // account item then reuses the same window and turns it to page 0.
        MenuBar1::shared()->item("NavigationDownloadHistory")->trigger();
        QTRY_VERIFY(winAccount::existing());
        winAccount *w = winAccount::existing();
        QCOMPARE(w->PagePanel1->currentIndex(), 1);
        QVERIFY(w->tbDownloads->clicked() && !w->tbAccount->clicked());
        QTRY_COMPARE(w->lbHistory->RowCount(), 5);
        QCOMPARE(store->requestCount("GetDownloadHistory"), 1);

        MenuBar1::shared()->item("NavigationAccountPanel")->trigger();
        QCOMPARE(winAccount::existing(), w);
        QCOMPARE(w->PagePanel1->currentIndex(), 0);
        QVERIFY(w->tbAccount->clicked() && !w->tbDownloads->clicked());
        closeAccountWindow();

        // The sign-in label's menu: "Account" and "Downloads" open the window at their page and
        // load the history as well.
        winMain *main = winMain::shared();
        main->show();
        main->changeSignInLabel("demo");
        QVERIFY(QTest::qWaitForWindowExposed(main));
        // Both rows of the sign-in menu are tried in turn. The request log is cleared first in
        // each pass, so each pass must send exactly one history request, even when it opens page
        // 0.
        for (int page : {0, 1}) {
            store->clearRequests();
            QTest::mouseClick(main->labelSignIn, Qt::LeftButton, {}, QPoint(20, 10));
            QMenu *menu = nullptr;
            QTRY_VERIFY((menu = main->findChild<QMenu *>("signInMenu")) && menu->isVisible());
            // The menu and its rows are found by object name, and the click goes to the centre of
            // the row's own geometry.
            QAction *row = menu->findChild<QAction *>(page == 0 ? "Account" : "Downloads");
            QVERIFY(row);
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(row).center());
            QTRY_VERIFY((w = winAccount::existing()));
            QCOMPARE(w->PagePanel1->currentIndex(), page);
            QCOMPARE(w->tbDownloads->clicked(), page == 1);
            QVERIFY(App::instance()->WinShown);
            QTRY_COMPARE(w->lbHistory->RowCount(), 5);
            QCOMPARE(store->requestCount("GetDownloadHistory"), 1);
            closeAccountWindow();
        }
    }

    // A part is available only when the limit is a positive number, its count is below the limit
    // and its mark is not "y". The count and the limit are compared as numbers: "9" is below "10",
    // though as text "9" would sort after it.
    void partRule_data()
    {
        QTest::addColumn<QString>("max");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<bool>("available");
        QTest::newRow("below the limit") << "5" << "4" << "n" << true;
        QTest::newRow("at the limit") << "5" << "5" << "n" << false;
        QTest::newRow("pending") << "5" << "0" << "y" << false;
        QTest::newRow("max empty") << "" << "0" << "n" << false;
        QTest::newRow("max zero") << "0" << "0" << "n" << false;
        QTest::newRow("count empty reads 0") << "1" << "" << "n" << true;
        QTest::newRow("numbers, not texts") << "10" << "9" << "n" << true;
    }
    void partRule()
    {
        QFETCH(QString, max);
        QFETCH(QString, count);
        QFETCH(QString, mark);
        QFETCH(bool, available);
        // An amount of "1" gives the record one part. partAvailable takes the part number counted
        // from 1.
        QCOMPARE(HistoryList::partAvailable(*record("1", max, {count}, {mark}), 1), available);
    }

    // partAt returns the part number under a point, or 0 when the point is on no part. Part 1
    // answers from x 51 to 144 and y 31 to 45. Part 2 answers from x 154, so x 150 on its picture
    // gives 0. Part 6 answers up to x 634.
    void clickAreas_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("part");
        QTest::newRow("x 50") << 50 << 38 << 0;
        QTest::newRow("x 51") << 51 << 38 << 1;
        QTest::newRow("x 144") << 144 << 38 << 1;
        QTest::newRow("x 145") << 145 << 38 << 0;
        QTest::newRow("x 150 on part 2's picture") << 150 << 38 << 0;
        QTest::newRow("x 154") << 154 << 38 << 2;
        QTest::newRow("y 30") << 60 << 30 << 0;
        QTest::newRow("y 31") << 60 << 31 << 1;
        QTest::newRow("y 45") << 60 << 45 << 1;
        QTest::newRow("y 46") << 60 << 46 << 0;
        QTest::newRow("part 6 end") << 634 << 38 << 6;
        QTest::newRow("past part 6") << 635 << 38 << 0;
    }
    void clickAreas()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, part);
        QCOMPARE(HistoryList::partAt(x, y), part);
    }

    void partClicksQueueOnceThenRefuse()
    {
        winAccount *w = winAccount::showPage(1);
        QTRY_COMPARE(w->lbHistory->RowCount(), 5);
        // The list is emptied and replaced with one record of 8 parts and a limit of 5. Part 1 has
        // count 0 and so is available, and part 2 has count 5 and is at its limit.
        w->lbHistory->RefreshList();
        w->lbHistory->AddItem(record("8", "5", {"0", "5"}));
        store->setTransferRate(1000); // the download stays pending while the clicks go on
        const int jobsBefore = DownloadJobList::instance().downloadList().size();

        // The point (60, 38) lies in part 1's click area. The part is marked "y" at once, before
        // the store has answered.
        QTest::mouseClick(w->lbHistory->viewport(), Qt::LeftButton, {}, QPoint(60, 38));
        QCOMPARE(w->lbUpdateStatus->text(), QString("Preparing Download..."));
        QCOMPARE(w->lbHistory->historyList.first()->value("progress1"), QString("y"));
        QTRY_COMPARE(store->requestCount("GetDownload"), 1);
        QCOMPARE(store->lastRequest("GetDownload").field("ProductID"), QString("1"));
        QCOMPARE(store->lastRequest("GetDownload").field("ProductFile"), QString("1"));

        // Pending now: the same part is refused and nothing more is sent.
        QTest::mouseClick(w->lbHistory->viewport(), Qt::LeftButton, {}, QPoint(60, 38));
        QCOMPARE(w->lbUpdateStatus->text(), QString("You have reached the maximum Downloads."));
        // Part 2 is at its limit.
        w->lbUpdateStatus->clear();
        QTest::mouseClick(w->lbHistory->viewport(), Qt::LeftButton, {}, QPoint(160, 38));
        QCOMPARE(w->lbUpdateStatus->text(), QString("You have reached the maximum Downloads."));
        // Parts 3 and 4 are beyond the counts read (0) and below the limit. Two quick clicks on
        // them queue both: the second arrives as a double click.
        auto xOfPart = [](int part) {
            for (int x = 0; x < 700; ++x)
                if (HistoryList::partAt(x, 38) == part)
                    return x + 10;
            return -1;
        };
        w->lbHistory->historyList.first()->setValue("product_id", "3"); // a product of four files
        QTest::mouseClick(w->lbHistory->viewport(), Qt::LeftButton, {}, QPoint(xOfPart(3), 38));
        QTest::mouseDClick(w->lbHistory->viewport(), Qt::LeftButton, {}, QPoint(xOfPart(4), 38));
        QTest::mouseRelease(w->lbHistory->viewport(), Qt::LeftButton, {}, QPoint(xOfPart(4), 38));
        // Three GetDownload requests are expected: part 1 of product 1, and parts 3 and 4 of
        // product 3.
        QTRY_COMPARE(store->requestCount("GetDownload"), 3);
        QStringList files;
        for (const DevStore::Request &r : store->requests())
            if (r.funct == "GetDownload")
                files << r.field("ProductID") + "/" + r.field("ProductFile");
        files.sort(); // the store answers in parallel
        QCOMPARE(files, QStringList({"1/1", "3/3", "3/4"}));
        QTRY_COMPARE(DownloadJobList::instance().downloadList().size(), jobsBefore + 3);
        // All downloads are cancelled and the rate is set back to 0, and any download manager the
        // clicks opened is closed. No transfers or window are left for later tests.
        DownloadJobList::instance().CancelAllDownloads();
        store->setTransferRate(0);
        if (winDownloadManager *m = winDownloadManager::existing())
            m->close();
    }

    void countsAreReadAsNumbers_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("max");
        QTest::addColumn<QStringList>("counts");
        // The list draws one part button for each entry.
        QTest::addColumn<QList<bool>>("parts"); // one entry per part button drawn: available or not
        // Files "3.0" give three parts against a limit of "5.0": count "4.0" is still below it and
        // 5 is not.
        QTest::newRow("3.0 files, 5.0 downloads") << "3.0" << "5.0" << QStringList{"0", "4.0", "5"}
                                                 << QList<bool>{true, true, false};
        QTest::newRow("2 files and text, limit 2.5") << "2 files" << "2.5" << QStringList{"2", "3"}
                                                    << QList<bool>{true, false};
        QTest::newRow("amount empty") << "" << "5" << QStringList{} << QList<bool>{};
        QTest::newRow("amount x") << "x" << "5" << QStringList{} << QList<bool>{};
        // A limit that is not a number leaves the single part unavailable.
        QTest::newRow("limit x") << "1" << "x" << QStringList{"0"} << QList<bool>{false};
    }
    void countsAreReadAsNumbers()
    {
        QFETCH(QString, amount);
        QFETCH(QString, max);
        QFETCH(QStringList, counts);
        QFETCH(QList<bool>, parts);
        winAccount *w = winAccount::showPage(1);
        QTRY_COMPARE(w->lbHistory->RowCount(), 5);
        w->lbHistory->RefreshList();
        auto item = record(amount, max, counts);
        for (int n = 1; n <= parts.size(); ++n)
            item->setValue(QStringLiteral("progress%1").arg(n), "n");
        w->lbHistory->AddItem(item);
        // A part counts as drawn when any pixel in the 80 by 12 area at its left edge differs from
        // the odd-row colour. This test's record is the first row after RefreshList, and that row
        // uses the odd-row colour.
        const QImage image = w->lbHistory->viewport()->grab().toImage();
        // The parts' left edges lie 98 pixels apart.
        const int lefts[] = {50, 148, 246, 344, 442, 540};
        for (int n = 1; n <= 6; ++n) {
            const QImage area = image.copy(lefts[n - 1] + 2, 32, 80, 12);
            bool drawn = false;
            for (int y = 0; y < area.height() && !drawn; ++y)
                for (int x = 0; x < area.width() && !drawn; ++x)
                    drawn = QColor(area.pixel(x, y)) != AppColors::LISTBOX_ODD_COLOR;
            QCOMPARE(drawn, n <= parts.size());
            if (n <= parts.size())
                QCOMPARE(HistoryList::partAvailable(*item, n), parts.at(n - 1));
        }
    }

    void rowsAreBandedAndDrawTheirParts()
    {
        winAccount *w = winAccount::showPage(1);
        QTRY_COMPARE(w->lbHistory->RowCount(), 5);
        w->lbHistory->RefreshList();
        w->lbHistory->AddItem(record("2", "5", {"0", "5"}));
        w->lbHistory->AddItem(record("0", "5", {}));
        w->lbHistory->AddItem(record("0", "5", {}));
        const QImage image = w->lbHistory->viewport()->grab().toImage();
        // Rows are 57 pixels high and alternate colours: odd at y 5, even at y 62, odd again at y
        // 119.
        QCOMPARE(QColor(image.pixel(600, 5)), AppColors::LISTBOX_ODD_COLOR);
        QCOMPARE(QColor(image.pixel(600, 57 + 5)), AppColors::LISTBOX_EVEN_COLOR);
        QCOMPARE(QColor(image.pixel(600, 2 * 57 + 5)), AppColors::LISTBOX_ODD_COLOR);
        // Part 1 drawn available, part 2 disabled: the two pictures differ where they are drawn.
        const QImage part1 = image.copy(50, 30, 90, 15);
        const QImage part2 = image.copy(148, 30, 90, 15);
        QVERIFY(part1 != part2);
        // Row 2 has an amount of "0", so where part 1 would sit it shows only its band colour.
        QVERIFY(QColor(image.pixel(60, 57 + 38)) == AppColors::LISTBOX_EVEN_COLOR); // no parts in row 2
    }
};

int main(int argc, char **argv)
{
    // The settings file is pointed at a temporary home, and the screen is set to 1920 by 1200, so
    // the run does not depend on the user's settings or display.
    QTemporaryDir home;
    SettingsFile::pointHomeAt(home.path());
    DesktopScreen::use(home.path(), 1920, 1200, false);
    qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // the settings row keeps the password
    DevStore devstore;
    // The test run stops with exit code 2 before any test when the local store cannot be started.
    if (!devstore.start(0))
        return 2;
    store = &devstore;
    // These are set before App is constructed, so anything that reads them during start-up sees
    // the local store's address and host.
    qputenv("QUILLORA_STORE", devstore.baseUrl().toUtf8());
    qputenv("QUILLORA_STORE_DOMAIN", "127.0.0.1");
    AppColors::init();
    // Qt requires this attribute to be set before the application object exists, so it comes
    // before App.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    App app(argc, argv);
    // The preferences are made and loaded before any test, because init writes the saved login
    // into them.
    app.prefs = new AppPreferences;
    app.prefs->loadPreferences();
    app.authPhp = AppColors::HTTP_API_LINK;
    tst_account test;
    // Lets QFINDTESTDATA look for files relative to this source file's folder.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_account.moc"
