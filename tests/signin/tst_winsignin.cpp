// The sign-in window as the user meets it: its pages, the moves between them, limits, the
// sign-in button's timer, the automatic-login boxes and the account form's completeness check.
#include "signin/winSignIn.h"

#include "SignInTestMain.h"
#include "signin/ProgressWheel.h"
#include "signin/winForgotPassword.h"
#include "signin/winSignInSuccess.h"
#include "mainwindow/winMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include "support/TestSupport.h"

class tst_winsignin : public QObject
{
    Q_OBJECT
private slots:
    // init runs before every case: it sets auto_login to "no" first, so the window built next
    // starts with cbAutoLogin unticked. It then takes the shared window and waits until it is
    // exposed, so the focus, painting and geometry checks see a window that is really shown.
    void init();
    void cleanup();

    void newWindowIsInItsInitialState();
    void disabledExampleIsDrawnGreyed();
    void fieldLimits_data();
    void fieldLimits();
    void termsTextIsReadOnlyAndScrollsOnlyVertically();
    void tabOrderOfTheSignInPage();
    void pageMoves_data();
    void pageMoves();
    void cancelOnTheTermsPageClosesTheWindow();
    void agreementIsResetByBackToLogin();
    void formCheck_data();
    void formCheck();
    void choosingThePromptAgainDisablesCreate();
    void formIsKeptAcrossPageMoves();
    void signInButtonFollowsTheFieldsWithinASecond();
    void autoLoginBoxesWriteTheSetting();
    void closingDestroysTheWindowAndStateStartsAfresh();
    void windowsPlaceThemselvesOverTheMainWindow_data();
    void windowsPlaceThemselvesOverTheMainWindow();

private:
    // The window under test. init sets it, and cases that close and reopen the window reassign it.
    // Closing destroys the window, so this pointer must not be used after a close until it is
    // fetched again.
    winSignIn *w = nullptr;
    // Finds a button by object name and returns null when no child has that name; pageMoves
    // reports that name if the lookup fails.
    QAbstractButton *button(const QString &name) { return w->findChild<QAbstractButton *>(name); }
};

void tst_winsignin::init()
{
    App::instance()->prefs->updatePrefItem(QStringLiteral("auto_login"), QStringLiteral("no"));
    w = winSignIn::shared();
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
}

void tst_winsignin::cleanup()
{
    // existing() yields the open window or null. The window may be destroyed some time after
    // close(), so QTRY_VERIFY retries until it is gone. The next init's shared() call can then
    // build a fresh window instead of reusing a dying one.
    if (winSignIn *open = winSignIn::existing()) {
        open->close();
        QTRY_VERIFY(!winSignIn::existing());
    }
    w = nullptr;
}

void tst_winsignin::newWindowIsInItsInitialState()
{
    // While the window is open, shared() hands back the same instance rather than a second window.
    QCOMPARE(winSignIn::shared(), w); // one window only
    QCOMPARE(w->windowTitle(), QStringLiteral("Sign In"));
    QCOMPARE(w->size(), QSize(560, 272));
    QCOMPARE(w->minimumSize(), w->maximumSize()); // the user cannot resize it
    QVERIFY(w->isVisible());
    QCOMPARE(w->PagePanel1->count(), 5);
    QCOMPARE(w->PagePanel1->currentIndex(), 0);
    // The page stack fills the window exactly, so the window's size is the size of the page shown.
    QCOMPARE(w->PagePanel1->geometry(), w->rect());
    // The fifth page (index 4) holds no widgets at all.
    QVERIFY(w->PagePanel1->widget(4)->children().isEmpty());

    QVERIFY(!w->pbSignIn->isEnabled());
    QCOMPARE(w->pbSignIn->text(), QStringLiteral("SignIn"));
    QVERIFY(w->pwSignIn->isHidden());
    QVERIFY(w->lbStatus->text().isEmpty());
    QVERIFY(!w->cbAutoLogin->isChecked());
    QVERIFY(w->tfUsername->hasFocus());
    QCOMPARE(w->tfPassword->echoMode(), QLineEdit::Password);
    QCOMPARE(w->tfUsername->echoMode(), QLineEdit::Normal);

    // activation page: plain state
    QVERIFY(!w->actLabel1->isHidden());
    QVERIFY(!w->actLabel2->isHidden());
    QVERIFY(!w->pbCreateNewAccount2->isHidden());
    QVERIFY(w->actLabel11->isHidden());
    QVERIFY(w->actLabel21->isHidden());
    // The alignment is a combination of flags, so the horizontal-centre bit is masked out before
    // comparing.
    QCOMPARE(w->txtActivateCode->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    QCOMPARE(w->txtActivateCode->placeholderText(), QStringLiteral("e.g ") + winSignIn::kExampleActivationCode);
    QVERIFY(w->Label12->text().endsWith(QStringLiteral("(e.g. ") + winSignIn::kExampleActivationCode + ")"));
    // The example code has six characters, the same as the activation-code field's limit in
    // fieldLimits.
    QCOMPARE(w->kExampleActivationCode.size(), 6);

    QVERIFY(!w->cbAgree->isChecked());
    QVERIFY(!w->pbAgree->isEnabled());
    QVERIFY(!w->pbContinue->isEnabled());
    QVERIFY(w->cbNewsStore->isChecked());
    QVERIFY(w->cbNewsOffers->isChecked());
    QVERIFY(!w->CheckBox2->isChecked());
    // Index 0 of the country list is the prompt, not a country. formCheck treats choosing it as an
    // incomplete form.
    QCOMPARE(w->pmCountry->count(), 198);
    QCOMPARE(w->pmCountry->currentIndex(), 0);
    QCOMPARE(w->pmCountry->currentText(), QStringLiteral("Select your Country"));
    // The security-question list also keeps its prompt at index 0, followed by 14 questions.
    QCOMPARE(w->pmQuestion->count(), 15);
    QCOMPARE(w->pmQuestion->currentIndex(), 0);
    for (QLineEdit *f : {w->tfUsername1, w->tfPassword1, w->tfPasswordVerify, w->tfFN, w->tfLN, w->tfAnswer})
        QVERIFY(f->text().isEmpty());
    QCOMPARE(w->tfPassword1->echoMode(), QLineEdit::Password);
    QCOMPARE(w->tfPasswordVerify->echoMode(), QLineEdit::Password);
}

// Grabs Label6's area and takes the bottom-right pixel as background. Every other pixel counts as
// ink, and the lowest lightness (0 black to 255 white) is tracked. The disabled label must draw
// more than 20 ink pixels, none darker than 100. An enabled label on the same page must reach
// below 60, so the difference is the greying, not the font.
void tst_winsignin::disabledExampleIsDrawnGreyed()
{
    QVERIFY(!w->Label6->isEnabled());
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QImage shown = w->grab(w->Label6->geometry()).toImage();
    // This relies on the label's text never reaching its bottom-right pixel.
    const QRgb background = shown.pixel(shown.width() - 1, shown.height() - 1);
    int darkest = 255;
    int ink = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != background) {
                ++ink;
                darkest = qMin(darkest, QColor(shown.pixel(x, y)).lightness());
            }
    QVERIFY(ink > 20); // the text is drawn
    QVERIFY2(darkest > 100, qPrintable(QString("darkest text pixel %1").arg(darkest)));
    // An enabled label of the page draws black.
    const QImage enabled = w->grab(w->Label3->geometry()).toImage();
    // The enabled label takes the minimum over every pixel, since any dark pixel can only come
    // from its text.
    int enabledDarkest = 255;
    for (int y = 0; y < enabled.height(); ++y)
        for (int x = 0; x < enabled.width(); ++x)
            enabledDarkest = qMin(enabledDarkest, QColor(enabled.pixel(x, y)).lightness());
    QVERIFY(enabledDarkest < 60);
}

void tst_winsignin::fieldLimits_data()
{
    QTest::addColumn<QString>("field");
    // A limit of 0 marks a field with no limit; the test then types 300 characters and expects all
    // of them to remain.
    QTest::addColumn<int>("limit"); // 0: any length
    QTest::newRow("activation code") << "txtActivateCode" << 6;
    QTest::newRow("password") << "tfPassword1" << 20;
    QTest::newRow("password again") << "tfPasswordVerify" << 20;
    QTest::newRow("user name") << "tfUsername1" << 120;
    QTest::newRow("first name") << "tfFN" << 120;
    QTest::newRow("last name") << "tfLN" << 120;
    QTest::newRow("answer") << "tfAnswer" << 80;
    QTest::newRow("sign-in user name") << "tfUsername" << 0;
    QTest::newRow("sign-in password") << "tfPassword" << 0;
}

void tst_winsignin::fieldLimits()
{
    QFETCH(QString, field);
    QFETCH(int, limit);
    auto *f = w->findChild<QLineEdit *>(field);
    QVERIFY(f);
    // One character more than the limit is typed: for the activation code that is 7, and 6 must
    // stay. With limit 0, 300 are typed and 300 must stay.
    const QString typed(limit ? limit + 1 : 300, QLatin1Char('7'));
    // The field gets focus first so that the typed keys reach it.
    f->setFocus();
    QTest::keyClicks(f, typed);
    QCOMPARE(f->text().size(), limit ? limit : 300);
}

void tst_winsignin::termsTextIsReadOnlyAndScrollsOnlyVertically()
{
    QPlainTextEdit *ta = w->taTermsAndConditions;
    QVERIFY(ta->isReadOnly());
    QCOMPARE(ta->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(ta->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    const QString text = ta->toPlainText();
    // The text's length is printed when the check fails, so a truncated text can be told apart
    // from a missing one.
    QVERIFY2(text.size() > 25000, qPrintable(QString::number(text.size())));
    QVERIFY(text.contains(QStringLiteral("PRIVACY POLICY")));
    QVERIFY(text.contains(QStringLiteral("Zandrovex")));
    // Showing the terms page lays out the text box, so the typing goes to a shown widget and the
    // scroll bar has a real range.
    w->pbCreateNewAccount->click();
    QTest::keyClicks(ta, QStringLiteral("xyz"));
    QCOMPARE(ta->toPlainText(), text);
    // A vertical range above zero shows the text overflows the box, so the user has to scroll it.
    QVERIFY(ta->verticalScrollBar()->maximum() > 0);
}

void tst_winsignin::tabOrderOfTheSignInPage()
{
    // Tab visits the shown page's controls in this order, then starts again.
    const QList<QWidget *> order{w->pbSignIn, w->pbCreateNewAccount, w->pbForgetPassword, w->PushButton1,
                                 w->cbAutoLogin, w->tfPassword, w->tfUsername};
    for (int i = 0; i < order.size(); ++i) {
        // From each widget, the focus chain is followed past any widget that does not take Tab
        // focus or is hidden within the window. Hidden widgets include the other pages' controls.
        // The first hit must be the next entry in the list.
        QWidget *next = order.at(i)->nextInFocusChain();
        while (next && !((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(w)))
            next = next->nextInFocusChain();
        // The modulo wraps the last entry, tfUsername, back to pbSignIn, so Tab cycles. A chain
        // that runs out gives null and fails the comparison.
        QCOMPARE(next, order.at((i + 1) % order.size()));
    }
}

void tst_winsignin::pageMoves_data()
{
    // Each row lists buttons clicked in order, then the page index, title and fixed size expected
    // afterwards. Pages are: 0 sign-in, 1 activation, 2 terms, 3 account form.
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");

    const QString terms = QStringLiteral("Terms and Conditions");
    const QString create = QStringLiteral("Create New Account");
    const QString activate = QStringLiteral("Activate Your Account");
    const QString signIn = QStringLiteral("Sign In");
    QTest::newRow("create account -> terms") << QStringList{"pbCreateNewAccount"} << 2 << terms << QSize(724, 551);
    QTest::newRow("agree -> form") << QStringList{"pbCreateNewAccount", "cbAgree", "pbAgree"} << 3 << create
                                   << QSize(560, 564);
    QTest::newRow("terms back -> sign in") << QStringList{"pbCreateNewAccount", "pbAgree11"} << 0 << signIn
                                           << QSize(560, 272);
    QTest::newRow("form back -> sign in") << QStringList{"pbCreateNewAccount", "cbAgree", "pbAgree", "pbAgree1"} << 0
                                          << signIn << QSize(560, 272);
    QTest::newRow("activate account") << QStringList{"PushButton1"} << 1 << activate << QSize(560, 217);
    QTest::newRow("activation back") << QStringList{"PushButton1", "PushButton2"} << 0 << signIn << QSize(560, 272);
    QTest::newRow("activation -> terms") << QStringList{"PushButton1", "pbCreateNewAccount2"} << 2 << terms
                                         << QSize(724, 551);
    // With cbAgree unticked, clicking Agree must leave the window on the terms page.
    QTest::newRow("unticked box: Agree does nothing") << QStringList{"pbCreateNewAccount", "pbAgree"} << 2 << terms
                                                      << QSize(724, 551);
}

void tst_winsignin::pageMoves()
{
    QFETCH(QStringList, clicks);
    QFETCH(int, page);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    // In the middle of the screen, where the largest page fits around the window's centre.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centring first leaves room on every side, so growing to the terms page's 724 by 551 is not
    // pushed by the screen-edge rule tested at the end of this file.
    w->move(screen.center() - QPoint(w->width() / 2, w->height() / 2));
    for (const QString &name : clicks) {
        QAbstractButton *b = button(name);
        QVERIFY2(b, qPrintable(name));
        const QPointF centre = QRectF(w->geometry()).center();
        QTest::mouseClick(b, Qt::LeftButton);
        // every move keeps the window's centre
        QVERIFY(qAbs(QRectF(w->geometry()).center().x() - centre.x()) <= 1.0);
        QVERIFY(qAbs(QRectF(w->geometry()).center().y() - centre.y()) <= 1.0);
    }
    QCOMPARE(w->PagePanel1->currentIndex(), page);
    QVERIFY(w->PagePanel1->isVisible());
    QCOMPARE(w->windowTitle(), title);
    QCOMPARE(w->size(), size);
    // Minimum and maximum equal the page's size, so every page stays fixed and cannot be resized.
    QCOMPARE(w->minimumSize(), size);
    QCOMPARE(w->maximumSize(), size);
    QCOMPARE(w->PagePanel1->geometry(), w->rect());
}

void tst_winsignin::cancelOnTheTermsPageClosesTheWindow()
{
    w->pbCreateNewAccount->click();
    w->pbCancel2->click();
    // The Cancel button on the terms page closes the window, and closing destroys it, as the wait
    // for existing() to become null shows.
    QTRY_VERIFY(!winSignIn::existing());
}

// Ticking the box enables Agree and unticking disables it. After ticking again and going back to
// sign-in, reopening the terms shows the box unticked and Agree disabled again. Any later pass
// through the terms therefore has to tick the box anew.
void tst_winsignin::agreementIsResetByBackToLogin()
{
    w->pbCreateNewAccount->click();
    QTest::mouseClick(w->cbAgree, Qt::LeftButton);
    QVERIFY(w->pbAgree->isEnabled());
    QTest::mouseClick(w->cbAgree, Qt::LeftButton);
    QVERIFY(!w->pbAgree->isEnabled());
    QTest::mouseClick(w->cbAgree, Qt::LeftButton);
    w->pbAgree11->click();
    w->pbCreateNewAccount->click();
    QVERIFY(!w->cbAgree->isChecked());
    QVERIFY(!w->pbAgree->isEnabled());

}

void tst_winsignin::formCheck_data()
{
    QTest::addColumn<QStringList>("texts"); // user, password, verify, first, last, answer
    QTest::addColumn<int>("country");
    QTest::addColumn<int>("question");
    QTest::addColumn<bool>("enabled");
    const QStringList full{"a@b.example", "secret", "secret", "Ann", "Lee", "Rex"};
    // Copies the complete row and empties entry i, so each row misses exactly one field.
    auto without = [&](int i) {
        QStringList t = full;
        t[i].clear();
        return t;
    };
    QTest::newRow("complete") << full << 5 << 3 << true;
    QTest::newRow("no user name") << without(0) << 5 << 3 << false;
    QTest::newRow("no password") << without(1) << 5 << 3 << false;
    QTest::newRow("no verification") << without(2) << 5 << 3 << false;
    QTest::newRow("no first name") << without(3) << 5 << 3 << false;
    QTest::newRow("no last name") << without(4) << 5 << 3 << false;
    QTest::newRow("no answer") << without(5) << 5 << 3 << false;
    // Index 0 of either list is its prompt and counts as no choice.
    QTest::newRow("country prompt") << full << 0 << 3 << false;
    QTest::newRow("question prompt") << full << 5 << 0 << false;
    // Fields holding only spaces count as filled, because the check looks at emptiness without
    // trimming.
    QTest::newRow("blanks count as text") << QStringList{" ", " ", " ", " ", " ", " "} << 5 << 3 << true;
    // The check is for completeness only: differing passwords still enable Continue.
    QTest::newRow("passwords differ") << QStringList{"a@b.example", "one", "two", "Ann", "Lee", "Rex"} << 12 << 14
                                      << true;
}

void tst_winsignin::formCheck()
{
    QFETCH(QStringList, texts);
    QFETCH(int, country);
    QFETCH(int, question);
    QFETCH(bool, enabled);
    // The form page is reached the way a user gets there: terms, tick the box, then Agree.
    w->pbCreateNewAccount->click();
    QTest::mouseClick(w->cbAgree, Qt::LeftButton);
    w->pbAgree->click();
    const QList<QLineEdit *> fields{w->tfUsername1, w->tfPassword1, w->tfPasswordVerify, w->tfFN, w->tfLN,
                                    w->tfAnswer};
    for (int i = 0; i < fields.size(); ++i) {
        // Empty entries are skipped, so that field stays empty.
        if (!texts.at(i).isEmpty())
            QTest::keyClicks(fields.at(i), texts.at(i));
    }
    w->pmCountry->setCurrentIndex(country);
    w->pmQuestion->setCurrentIndex(question);
    QCOMPARE(w->pbContinue->isEnabled(), enabled);
}

// The fields are set without showing the form page, so Continue's state follows edits whatever
// page is shown. With a question chosen but the country still at its prompt, Continue stays
// disabled. Choosing a country enables it, and going back to the prompt disables it again.
void tst_winsignin::choosingThePromptAgainDisablesCreate()
{
    w->tfUsername1->setText("a@b.example");
    w->tfPassword1->setText("x");
    w->tfPasswordVerify->setText("x");
    w->tfFN->setText("A");
    w->tfLN->setText("B");
    w->tfAnswer->setText("C");
    w->pmQuestion->setCurrentIndex(2);
    QVERIFY(!w->pbContinue->isEnabled());
    w->pmCountry->setCurrentIndex(w->pmCountry->findText(QStringLiteral("Germany")));
    QVERIFY(w->pbContinue->isEnabled());
    w->pmCountry->setCurrentIndex(0);
    QVERIFY(!w->pbContinue->isEnabled());
}

void tst_winsignin::formIsKeptAcrossPageMoves()
{
    w->pbCreateNewAccount->click();
    QTest::mouseClick(w->cbAgree, Qt::LeftButton);
    w->pbAgree->click();
    w->tfUsername1->setText("keep@me.example");
    w->tfPassword1->setText("pw");
    w->tfPasswordVerify->setText("pw");
    w->tfFN->setText("F");
    w->tfLN->setText("L");
    w->tfAnswer->setText("A");
    w->pmCountry->setCurrentIndex(3);
    w->pmQuestion->setCurrentIndex(1);
    QVERIFY(w->pbContinue->isEnabled());
    // Back to sign-in and forward again; the box must be ticked again, because going back clears
    // the agreement.
    w->pbAgree1->click();
    w->pbCreateNewAccount->click();
    QTest::mouseClick(w->cbAgree, Qt::LeftButton);
    w->pbAgree->click();
    QCOMPARE(w->PagePanel1->currentIndex(), 3);
    QCOMPARE(w->tfUsername1->text(), QStringLiteral("keep@me.example"));
    // Country index 3, set above, reads "Canada", so the selection survived the moves and not just
    // the text fields.
    QCOMPARE(w->pmCountry->currentText(), QStringLiteral("Canada"));
    QVERIFY(w->pbContinue->isEnabled());
}

void tst_winsignin::signInButtonFollowsTheFieldsWithinASecond()
{
    // The fields are checked every second: each step waits for the next check (a busy machine
    // may make it later, never earlier) and looks at the button then.
    QVERIFY(w->TimerCheckLogInFields->isActive());
    QCOMPARE(w->TimerCheckLogInFields->interval(), 1000);
    QSignalSpy checks(w->TimerCheckLogInFields, &QTimer::timeout);
    QVERIFY(!w->pbSignIn->isEnabled());
    QTest::keyClicks(w->tfUsername, QStringLiteral("demo"));
    // kSlowStepMs comes from the support header. It must exceed the 1000 ms interval for each wait
    // to catch a tick, since the button changes only when the timer fires.
    QVERIFY(checks.wait(kSlowStepMs));
    QVERIFY(!w->pbSignIn->isEnabled()); // password still empty
    // A single space is enough as a password, so the button checks emptiness without trimming.
    QTest::keyClicks(w->tfPassword, QStringLiteral(" "));
    QVERIFY(checks.wait(kSlowStepMs));
    QVERIFY(w->pbSignIn->isEnabled());
    w->tfUsername->clear();
    QVERIFY(checks.wait(kSlowStepMs));
    QVERIFY(!w->pbSignIn->isEnabled());
}

void tst_winsignin::autoLoginBoxesWriteTheSetting()
{
    AppPreferences *prefs = App::instance()->prefs;
    // The window reads the setting when it is built, so it is closed and rebuilt after writing
    // "YES". The upper-case value still ticks cbAutoLogin.
    w->close();
    QTRY_VERIFY(!winSignIn::existing());
    prefs->updatePrefItem(QStringLiteral("auto_login"), QStringLiteral("YES"));
    w = winSignIn::shared();
    QVERIFY(w->cbAutoLogin->isChecked());
    QVERIFY(!w->CheckBox2->isChecked()); // the form's box is not set from the setting

    QTest::mouseClick(w->cbAutoLogin, Qt::LeftButton);
    // Each click writes the setting at once, in lower case: "no" when unticked and "yes" when
    // ticked.
    QCOMPARE(prefs->getPrefItem(QStringLiteral("auto_login")), QStringLiteral("no"));
    QTest::mouseClick(w->cbAutoLogin, Qt::LeftButton);
    QCOMPARE(prefs->getPrefItem(QStringLiteral("auto_login")), QStringLiteral("yes"));

    w->pbCreateNewAccount->click();
    QTest::mouseClick(w->cbAgree, Qt::LeftButton);
    w->pbAgree->click();
    // The form's box writes the same setting, starting from its own unticked state: its first
    // click writes "yes". Neither box follows the other, so cbAutoLogin stays ticked.
    QTest::mouseClick(w->CheckBox2, Qt::LeftButton);
    QCOMPARE(prefs->getPrefItem(QStringLiteral("auto_login")), QStringLiteral("yes"));
    QTest::mouseClick(w->CheckBox2, Qt::LeftButton);
    QCOMPARE(prefs->getPrefItem(QStringLiteral("auto_login")), QStringLiteral("no"));
    QVERIFY(w->cbAutoLogin->isChecked()); // each box keeps its own tick
}

void tst_winsignin::closingDestroysTheWindowAndStateStartsAfresh()
{
    // The QPointer becomes null once the window object is deleted, which shows that close()
    // destroys it rather than hiding it.
    QPointer<winSignIn> first = w;
    w->tfUsername->setText("someone");
    // The activation page changes the size to 560 by 217. The new window must come back at 560 by
    // 272, on page 0, with the typed name gone.
    w->PushButton1->click();
    w->close();
    QTRY_VERIFY(first.isNull());
    QVERIFY(!winSignIn::existing());
    w = winSignIn::shared();
    QVERIFY(w != nullptr);
    QCOMPARE(w->PagePanel1->currentIndex(), 0);
    QVERIFY(w->tfUsername->text().isEmpty());
    QCOMPARE(w->size(), QSize(560, 272));
}

void tst_winsignin::windowsPlaceThemselvesOverTheMainWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QRect>("mainFrame");
    QTest::addColumn<QPoint>("expected");
    // The expected point is the centre of the content frame less half the window's size. Sign-in
    // (560 by 272) is also raised by 250: 100+680-280=500, and 100+480-136-250=194.
    QTest::newRow("sign-in window, 250 higher") << "signin" << QRect(100, 100, 1360, 960) << QPoint(500, 194);
    // The frame is a size plus spare room, and the point sits at the frame's corner plus half the
    // spare room: 100+872/2=536 and 100+818/2=509. This holds if the window is 489 by 142.
    QTest::newRow("reset sheet") << "sheet" << QRect(100, 100, 489 + 872, 142 + 818) << QPoint(536, 509);
    QTest::newRow("success window") << "success" << QRect(100, 100, 481 + 880, 367 + 594) << QPoint(540, 397);
    // Unclamped, x would be -3000+680-280=-2420, so it is pulled to 0. y is -50+480-136-250=44,
    // which stays on the screen and is kept.
    QTest::newRow("kept on the screen") << "signin" << QRect(-3000, -50, 1360, 960) << QPoint(0, 44);
}

void tst_winsignin::windowsPlaceThemselvesOverTheMainWindow()
{
    QFETCH(QString, window);
    QFETCH(QRect, mainFrame);
    QFETCH(QPoint, expected);
    // The sign-in window is closed first so that only the window under test opens.
    w->close();
    QTRY_VERIFY(!winSignIn::existing());
    winMain *main = winMain::shared();
    // Dropping the minimum size lets the content frame below take exactly the requested size.
    main->setMinimumSize(0, 0);
    // Placed by its content area: the menu bar above it must not move the windows.
    main->setContentFrame(mainFrame);
    QCOMPARE(main->contentFrame(), mainFrame);
    // The window's top lies above the content frame's top, so the expected points prove the
    // windows use the content frame and ignore the menu bar's height.
    QVERIFY(main->geometry().top() < mainFrame.top());
    QWidget *opened = nullptr;
    if (window == QLatin1String("signin"))
        opened = w = winSignIn::shared();
    else if (window == QLatin1String("sheet"))
        opened = winForgotPassword::shared();
    else
        opened = winSignInSuccess::shared();
    QCOMPARE(opened->geometry().topLeft(), expected);
    // The other windows are closed here; the sign-in window is left for cleanup.
    if (opened != w)
        opened->close();
}

// The generated meta-object code for this class is included after it, as Q_OBJECT in a .cpp file
// requires.
SIGNIN_TEST_MAIN(tst_winsignin)
#include "tst_winsignin.moc"
