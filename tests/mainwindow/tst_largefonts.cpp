// Under a desktop font of 20 points the texts that take the system font grow, and their places
// with them: no caption, button or field text is cut, and no two of them overlap.
#include "account/winAccount.h"
#include "core/AppColors.h"
#include "core/User.h"
#include "core/Helper.h"
#include "downloads/winAreYouShure.h"
#include "controls/ColorLabel.h"
#include "controls/CustomPopUp.h"
#include "controls/CustomTextFieldBorder.h"
#include "controls/ProgressBarBVK.h"
#include "controls/ZandrovexTextField.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/PaintCanvas.h"
#include "mainwindow/winMain.h"
#include "platform/SystemFont.h"
#include "mainwindow/winTutorial.h"
#include "signin/winForgotPassword.h"
#include "signin/winSignIn.h"
#include "signin/winSignInSuccess.h"
#include "support/AppTestMain.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyle>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <algorithm>

namespace {

// Pairs a text control's name for the failure messages with the rectangle its text takes, in the
// coordinates of its top-level window; nothingCutOrOverlapping tests every pair of these for
// intersection and tests each one against the window's own rectangle.
struct Shown
{
    // The text in quotes, with "pop-up" or "field" in front for combo boxes and line edits; it is
    // used only to say which control failed.
    QString what;
    QRect place; // in the window
};

// Where a text would be cut: each text control against its own rectangle.
QStringList cutTexts(QWidget *window, QWidget *within, QList<Shown> &places)
{
    // Measures `within` and each of its descendants with the widget's own font metrics. Labels,
    // buttons with text, combo boxes and line edits each append their place to `places`; a message
    // is added when the text needs more room than the control has. `places` is appended to, not
    // cleared, so calls for several parts of one window build one list.
    QStringList cut;
    // The whole widget's rectangle, moved into the window's coordinates by mapping its top-left
    // corner.
    auto inWindow = [window](QWidget *w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    for (QWidget *w : QList<QWidget *>{within} + within->findChildren<QWidget *>()) {
        // Skips hidden controls and children that are top-level windows of their own, since their
        // rectangles are not in this window's coordinates.
        if (!w->isVisibleTo(window) || w->window() != window)
            continue;
        const QFontMetrics fm = w->fontMetrics();
        if (auto *label = qobject_cast<QLabel *>(w)) {
            const QString text = label->text();
            // Empty captions draw nothing. The length of a rich-text label's source says nothing
            // of its drawn width, so those labels are left out.
            if (text.trimmed().isEmpty() || label->textFormat() == Qt::RichText)
                continue;
            // The room inside the label's frame and margins, which the text must fit.
            const QRect box = label->contentsRect();
            // A one-line caption covers the part of its rectangle its text is drawn in.
            const QRect drawn = label->wordWrap() ? label->rect()
                                                  : label->style()->itemTextRect(fm, box, int(label->alignment()), true, text);
            // A wrapped label counts with its whole rectangle, because its lines may fill all of
            // it.
            places.append({"\"" + text + "\"", QRect(label->mapTo(window, drawn.topLeft()), drawn.size())});
            if (label->wordWrap()) {
                // No line breaks inside a word: the longest one fits on a line of its own.
                int longest = 0;
                for (const QString &word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                    longest = qMax(longest, fm.horizontalAdvance(word));
                // A word cannot be broken across lines. A 120 px word in a 100 px box is reported
                // even when the lines would otherwise fit.
                if (longest > box.width())
                    cut << QStringLiteral("\"%1\": a word of %2 px in %3").arg(text).arg(longest).arg(box.width());
                // heightForWidth gives the height the wrapped lines need at the label's present
                // width; anything over the label's height is clipped from the bottom.
                if (label->heightForWidth(label->width()) > label->height())
                    cut << QStringLiteral("\"%1\": %2 px of lines in %3").arg(text).arg(label->heightForWidth(label->width())).arg(label->height());
            } else if (fm.horizontalAdvance(text) > box.width() || fm.height() > box.height()) {
                // A one-line caption must fit both its text's width and one line's height, for
                // example "\"Username:\": 112 x 24 in 106 x 20".
                cut << QStringLiteral("\"%1\": %2 x %3 in %4 x %5").arg(text).arg(fm.horizontalAdvance(text)).arg(fm.height())
                           .arg(box.width()).arg(box.height());
            }
        } else if (auto *button = qobject_cast<QAbstractButton *>(w); button && !button->text().isEmpty()) {
            // The place is the whole button, frame and indicator included.
            places.append({"\"" + button->text() + "\"", inWindow(button)});
            // A line of its text, inside a push button's frame.
            const bool push = button->inherits("QPushButton");
            // A push button's frame is allowed 4 px on each side and 2 px at the top and bottom:
            // an 80 x 20 button leaves 72 x 16 for its text.
            const QRect room = push ? button->rect().adjusted(4, 2, -4, -2) : button->rect();
            // Other buttons, such as check boxes, add their icon width plus 8 px to the text width
            // for the indicator beside it.
            const int wide = fm.horizontalAdvance(button->text()) + (push ? 0 : button->iconSize().width() + 8);
            // The text must fit on one line: either too wide or too high reports it.
            if (wide > room.width() || fm.height() > room.height())
                cut << QStringLiteral("\"%1\": %2 x %3 in %4 x %5").arg(button->text()).arg(wide)
                           .arg(fm.height()).arg(room.width()).arg(room.height());
        } else if (auto *box = qobject_cast<QComboBox *>(w)) {
            // A combo box is checked for its height only; its width is not measured.
            places.append({"pop-up \"" + box->currentText() + "\"", inWindow(box)});
            if (fm.height() > box->height())
                cut << QStringLiteral("pop-up \"%1\": %2 px high in %3").arg(box->currentText()).arg(fm.height()).arg(box->height());
        } else if (auto *field = qobject_cast<QLineEdit *>(w)) {
            // An empty field shows its placeholder, so that text is measured instead.
            const QString shown = field->text().isEmpty() ? field->placeholderText() : field->text();
            const QString what = "field \"" + shown + "\"";
            places.append({what, inWindow(field)});
            // A placeholder shows as it is, whatever the field hides of a text typed.
            const bool legible = field->text().isEmpty() || field->echoMode() == QLineEdit::Normal;
            // Every field must fit a line's height. The width is checked only for text shown as
            // typed, with 4 px allowed for the frame: a 205 px field holds 201 px of text.
            if (fm.height() > field->height() || (legible && fm.horizontalAdvance(shown) > field->width() - 4))
                cut << QStringLiteral("%1: %2 x %3 in %4 x %5").arg(what).arg(fm.horizontalAdvance(shown)).arg(fm.height())
                           .arg(field->width()).arg(field->height());
        }
    }
    return cut;
}

// Opens a window as the user reaches it; within: the parts of it the rows are about.
QWidget *open(const QString &which, QList<QWidget *> &within)
{
    // Sets up the user, pages or outcome each window needs before it is shown. Any `which` not
    // matched below opens the confirmation sheet. `within` is filled only for the main window and
    // the sign-in pages; otherwise the caller measures the whole window.
    QWidget *w = nullptr;
    if (which.startsWith("main window")) {
        winMain *main = winMain::shared();
        // Sets the user's globals by hand, so the signed-in controls show without a store. cleanup
        // logs the user out after each row.
        User::ID = "1001";
        User::Username = "someone@example.com";
        User::isSignIn = true;
        main->Event_Open();
        main->show();
        // Shows the signed-in controls, including the code row below the list; usualSizeAsDrawn
        // hides them again.
        Helper::ShowSignInControls(true);
        main->changeSignInLabel(User::Username);
        // Page 1 of ppMain, the page whose filters and list the column check below expects to be
        // visible.
        main->ppMain->setValue(1);
        // At the size it is drawn for, whatever room the test's screen gives it.
        main->setContentFrame(QRect(main->contentFrame().topLeft(), QSize(1360, 958)));
        w = main;
        // One row measures the signed-in controls panel; the other measures the search row, the
        // filters and the sign-in label at the top.
        if (which == "main window")
            within << main->singedInControls;
        else
            within << main->Canvas4 << main->Canvas1 << main->Label10 << main->lbCategory << main->Label1;
    } else if (which == "account") {
        User::ID = "1001";
        User::Username = "demo";
        User::isSignIn = true;
        // Opens the account window on its first page, for the user set just before.
        w = winAccount::showPage(0);
    } else if (which.endsWith(" page")) {
        // Every name ending in " page" is a page of the sign-in window's PagePanel1; only the page
        // left current after the clicks is measured.
        winSignIn *signIn = winSignIn::shared();
        // Reached as the user reaches them, by the pages' own buttons.
        if (which == "activation page") {
            signIn->PushButton1->click();
        } else if (which != "sign-in page") {
            // The terms page and the create-account page both come after Create New Account. The
            // create-account page also needs the agree box ticked before pbAgree moves on.
            signIn->pbCreateNewAccount->click();
            if (which == "create-account page") {
                signIn->cbAgree->click();
                signIn->pbAgree->click();
            }
        }
        w = signIn;
        within << signIn->PagePanel1->currentWidget();
    } else if (which == "signed-in window") {
        w = winSignInSuccess::shared();
    } else if (which.startsWith("password-reset")) {
        winForgotPassword *sheet = winForgotPassword::shared();
        // A long outcome text with line breaks, so the wrapped-label checks have several lines to
        // measure.
        if (which == "password-reset outcome")
            sheet->showOutcome(Qt::darkGreen,
                               "Your password has been reset. The new password has been sent to this email address: "
                               "\nsomeone@example.com\nPlease check your inbox for the new password.",
                               "OK");
        w = sheet;
    } else if (which == "welcome window") {
        w = winTutorial::shared();
        // The test's screen is narrower than the window: it takes its width back.
        w->resize(w->size().expandedTo(QSize(1297, 517)));
    } else {
        // The rows name this one "confirmation sheet".
        w = winAreYouShure::shared();
    }
    return w;
}

} // namespace

// Each row opens one window through open and measures it; cleanup deletes every top-level window
// and logs the user out, so each row starts from nothing.
class tst_largefonts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Colors are set up before any window is built.
        AppColors::init();
        // The desktop's font, as the toolkit reads it from the desktop at start.
        QApplication::setFont(QFont(QStringLiteral("Liberation Sans"), 20));
        // install reads the application font and sets it again in pixels, which the check below
        // reads.
        SystemFont::install();
        // The layouts' 13 px scaled by the desktop's points over 11: 13 × 20 / 11 = 23.6, rounded
        // to 24.
        QCOMPARE(QApplication::font().pixelSize(), 24);
    }

    // The layouts' 13 px stand for a desktop's usual 11 pt; a larger desktop font grows the texts
    // in proportion, a smaller one leaves them.
    void desktopSizeTaken_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::addColumn<int>("pixels");
        // Below 11 pt the size stays at 13 px: 13 × 9 / 11 = 10.6 is not taken.
        QTest::newRow("9 pt") << 9.0 << 13;
        QTest::newRow("usual 11 pt") << 11.0 << 13;
        // 13 × 16 / 11 = 18.9, rounded to 19.
        QTest::newRow("16 pt") << 16.0 << 19;
        QTest::newRow("20 pt") << 20.0 << 24;
    }
    void desktopSizeTaken()
    {
        QFETCH(qreal, points);
        QFETCH(int, pixels);
        QFont desktop(QStringLiteral("Liberation Sans"));
        desktop.setPointSizeF(points);
        QApplication::setFont(desktop);
        SystemFont::install();
        // Both the application font and the font SystemFont hands out must carry the scaled pixel
        // size.
        QCOMPARE(QApplication::font().pixelSize(), pixels);
        QCOMPARE(SystemFont::font().pixelSize(), pixels);
    }
    void cleanup()
    {
        // Guarded pointers are used because deleting one window can delete others it owns. Those
        // pointers turn null, and deleting null does nothing.
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            windows << w;
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
        // Resets the user globals open set, so the sign-in pages open signed out.
        User::logOutUser();
    }

    // At the desktop's usual size the layouts stand as drawn: each window at its size, its
    // controls where they were placed.
    void usualSizeAsDrawn_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("control"); // empty: the window's content
        QTest::addColumn<QRect>("place");
        // An empty control compares only the content's size, against the window's size as drawn.
        QTest::newRow("sign-in page") << "sign-in page" << "" << QRect(0, 0, 560, 272);
        QTest::newRow("Create New Account") << "sign-in page" << "pbCreateNewAccount" << QRect(242, 68, 154, 20);
        QTest::newRow("Username:") << "sign-in page" << "Label3" << QRect(20, 144, 106, 20);
        QTest::newRow("username field") << "sign-in page" << "tfUsername" << QRect(134, 142, 205, 22);
        QTest::newRow("Forgot Password?") << "sign-in page" << "pbForgetPassword" << QRect(361, 176, 143, 20);
        QTest::newRow("Activate Account") << "sign-in page" << "PushButton1" << QRect(20, 231, 145, 20);
        QTest::newRow("SignIn") << "sign-in page" << "pbSignIn" << QRect(453, 232, 80, 20);
        QTest::newRow("activation page") << "activation page" << "" << QRect(0, 0, 560, 217);
        QTest::newRow("code field") << "activation page" << "txtActivateCode" << QRect(245, 143, 123, 22);
        QTest::newRow("terms page") << "terms page" << "" << QRect(0, 0, 724, 551);
        QTest::newRow("agree box") << "terms page" << "cbAgree" << QRect(344, 485, 361, 20);
        QTest::newRow("create-account page") << "create-account page" << "" << QRect(0, 0, 560, 564);
        QTest::newRow("country") << "create-account page" << "pmCountry" << QRect(21, 278, 305, 20);
        QTest::newRow("automatic login") << "create-account page" << "CheckBox2" << QRect(338, 279, 201, 20);
        QTest::newRow("Create New Account below") << "create-account page" << "pbContinue" << QRect(394, 523, 146, 20);
        QTest::newRow("signed-in window") << "signed-in window" << "" << QRect(0, 0, 481, 367);
        QTest::newRow("don't show again") << "signed-in window" << "CheckBox1" << QRect(23, 327, 252, 20);
        QTest::newRow("password-reset sheet") << "password-reset sheet" << "" << QRect(0, 0, 489, 142);
        QTest::newRow("reset outcome") << "password-reset outcome" << "Label1" << QRect(102, 19, 367, 71);
        QTest::newRow("reset outcome's button") << "password-reset outcome" << "pbCancelClose" << QRect(204, 102, 80, 20);
        // The same size open gives the welcome window, so the row holds however narrow the test's
        // screen is.
        QTest::newRow("welcome window") << "welcome window" << "" << QRect(0, 0, 1297, 517);
        QTest::newRow("welcome's Create a new Account") << "welcome window" << "pbNext" << QRect(1088, 477, 189, 20);
        // Main window places are taken in its central widget's coordinates, not the whole
        // window's.
        QTest::newRow("sign-in label") << "main window's sign-in and search" << "labelSignIn" << QRect(1140, 9, 198, 20);
        QTest::newRow("search field") << "main window's sign-in and search" << "txtBrowse" << QRect(87, 46, 285, 18);
        QTest::newRow("list") << "main window's sign-in and search" << "listBorder" << QRect(17, 149, 371, 800);
    }
    void usualSizeAsDrawn()
    {
        QFETCH(QString, which);
        QFETCH(QString, control);
        QFETCH(QRect, place);
        // 11 pt is the size at which the layouts' 13 px stand unscaled.
        QApplication::setFont(QFont(QStringLiteral("Liberation Sans"), 11));
        SystemFont::install();
        QList<QWidget *> within;
        QWidget *w = open(which, within);
        QVERIFY(w);
        auto *main = qobject_cast<winMain *>(w);
        if (main) {
            // The window as first drawn, before the code row takes its place below the list.
            Helper::ShowSignInControls(false);
            // The content frame is set to 1360 x 958 again after the signed-in controls are
            // hidden.
            main->setContentFrame(QRect(main->contentFrame().topLeft(), QSize(1360, 958)));
        }
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // For the main window, the rectangles are in its central widget's coordinates, as the rows
        // give them.
        QWidget *content = main ? main->centralWidget() : w;
        if (control.isEmpty()) {
            // A window row checks its size only; nothing else is compared.
            QCOMPARE(content->size(), place.size());
            return;
        }
        // Searches all descendants by object name, so nested controls are found.
        QWidget *c = w->findChild<QWidget *>(control);
        QVERIFY(c);
        QCOMPARE(QRect(c->mapTo(content, QPoint(0, 0)), c->size()), place);
    }

    void nothingCutOrOverlapping_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<qreal>("points");
        // Twelve windows at each of 20 pt and 16 pt give 24 rows, named as in "main window at 20
        // pt".
        for (qreal points : {20.0, 16.0}) {
            const QString at = QStringLiteral(" at %1 pt").arg(points);
            for (const char *which : {"confirmation sheet", "account", "main window", "main window's sign-in and search",
                                      "sign-in page", "activation page", "terms page", "create-account page",
                                      "signed-in window", "password-reset sheet", "password-reset outcome", "welcome window"})
                QTest::newRow(qPrintable(which + at)) << QString::fromLatin1(which) << points;
        }
    }
    void nothingCutOrOverlapping()
    {
        QFETCH(QString, which);
        QFETCH(qreal, points);
        QFont desktop(QStringLiteral("Liberation Sans"));
        desktop.setPointSizeF(points);
        QApplication::setFont(desktop);
        SystemFont::install();
        QList<QWidget *> within;
        QWidget *w = open(which, within);
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // With no parts named, the whole window is measured.
        if (within.isEmpty())
            within << w;
        QList<Shown> places;
        QStringList cut;
        // All parts fill one list of places, so texts from different parts are also tested against
        // each other.
        for (QWidget *part : std::as_const(within))
            cut << cutTexts(w, part, places);
        // Guards against measuring nothing at all. A part must show at least one text, and a whole
        // window at least two, so that the overlap test has a pair.
        QVERIFY(places.size() >= (within.first() != w ? 1 : 2));
        if (auto *main = qobject_cast<winMain *>(w)) {
            // The search row, the two filters, the list and the code row each give way to the one above.
            auto in = [w](QWidget *c) { return QRect(c->mapTo(w, QPoint(0, 0)), c->size()); };
            const QList<QWidget *> column{main->Canvas1, main->pmCategory, main->pmFormat, main->listBorder,
                                          main->singedInControls};
            for (int i = 0; i + 1 < column.size(); ++i)
                QVERIFY2(in(column[i]).bottom() < in(column[i + 1]).top(),
                         qPrintable(column[i]->objectName() + " over " + column[i + 1]->objectName()));
            // The code row must still be shown after the column has grown.
            QVERIFY(main->singedInControls->isVisible());
            // The user's name keeps clear of the progress bar beside it.
            QVERIFY2(!in(main->labelSignIn).intersects(in(main->ProgressBarBVK1)),
                     qPrintable(QStringLiteral("name from %1, bar to %2").arg(in(main->labelSignIn).left()).arg(in(main->ProgressBarBVK1).right())));
        }
        if (auto *signIn = qobject_cast<winSignIn *>(w); signIn && which == "create-account page") {
            // The fields drawn to the form's right edge still end together.
            QList<int> ends;
            for (QWidget *c : QList<QWidget *>{signIn->tfUsername1, signIn->tfPasswordVerify, signIn->tfLN,
                                               signIn->pmQuestion, signIn->tfAnswer, signIn->pbContinue})
                ends << c->geometry().right();
            const auto [low, high] = std::minmax_element(ends.cbegin(), ends.cend());
            // The right edges may differ by at most 2 px, for example 538 to 540.
            QVERIFY2(*high - *low <= 2, qPrintable(QStringLiteral("right edges from %1 to %2").arg(*low).arg(*high)));
        }
        // Every cut text is listed in one failure message, not only the first.
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
        QStringList overlapping;
        // Each pair is compared once: n places make n(n − 1) / 2 tests, and rectangles sharing
        // even one pixel count as overlapping.
        for (int i = 0; i < places.size(); ++i)
            for (int j = i + 1; j < places.size(); ++j)
                if (places[i].place.intersects(places[j].place))
                    overlapping << places[i].what + " and " + places[j].what;
        QVERIFY2(overlapping.isEmpty(), qPrintable(overlapping.join("\n")));
        // And the window shows them all.
        for (const Shown &s : std::as_const(places))
            QVERIFY2(QRect(QPoint(0, 0), w->size()).contains(s.place), qPrintable(s.what));
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_largefonts>(argc, argv);
}

#include "tst_largefonts.moc"
