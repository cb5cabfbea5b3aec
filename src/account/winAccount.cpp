/*
 * The account settings window, with an account form on one page and the download history on the
 * other, held in a stacked panel that two toggle buttons switch between. shared() builds the
 * window only while openWindow is null, then fills the form with the countries, questions and
 * session user details before showing it. Switching pages reloads that page: the form from User,
 * or the history through a store request whose records reach lbHistory as CoreEvents signals.
 * Update Account validates the password fields, keeps a copy of the request it sends, and on a
 * good reply copies those sent values into User and the preferences. Closing clears App's WinShown
 * flag.
 */
#include "account/winAccount.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>

#include "controls/ColorLabel.h"
#include "controls/CustomButton.h"
#include "controls/CustomPopUp.h"
#include "controls/CustomTextFieldBorder.h"
#include "controls/CustomToggleButton.h"
#include "controls/Pictures.h"
#include "controls/ZandrovexTextField.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/CoreEvents.h"
#include "core/Helper.h"
#include "core/Parser.h"
#include "core/User.h"
#include "downloads/HistoryList.h"
#include "mainwindow/winMain.h"
#include "platform/FixedPalette.h"
#include "platform/Locks.h"
#include "signin/countryList.h"

namespace {

// A field's length limit bounds typing only: a session value longer than it is shown (and sent)
// whole, and the field takes no more characters than it holds until it is back within the limit.
void showWhole(QLineEdit *field, const QString &text)
{
    // On a field's first call the "typingLimit" property does not exist yet, so ok is false; the
    // field's own maxLength is stored there and the textEdited hook is installed, once per field.
    bool ok = false;
    const int limit = field->property("typingLimit").toInt(&ok);
    if (!ok) {
        field->setProperty("typingLimit", field->maxLength());
        // Example: with a limit of 120 and a 150-character session value, maxLength becomes 150.
        // Deleting down to 130 sets it to max(120, 130) = 130, so typing cannot grow the text
        // back. Once the text is at or below 120, the limit is 120 again.
        QObject::connect(field, &QLineEdit::textEdited, field, [field] {
            const int typing = field->property("typingLimit").toInt();
            field->setMaxLength(qMax(typing, int(field->text().size())));
        });
    }
    const int typing = field->property("typingLimit").toInt();
    // maxLength is raised before setText because QLineEdit cuts any text longer than its
    // maxLength.
    field->setMaxLength(qMax(typing, int(text.size())));
    field->setText(text);
}

// Base size of the content; buildControls may add height for larger fonts, and Event_Open centres
// the window using these base values.
constexpr int WindowWidth = 710;
constexpr int WindowHeight = 483;

QString yesNo(const QCheckBox *box) { return box->isChecked() ? QStringLiteral("y") : QStringLiteral("n"); }

// Values other than "y" or "n" in either case, such as an empty string, leave the box as it was.
// The constructor checks both news boxes.
void setFromYesNo(QCheckBox *box, const QString &value)
{
    if (value.compare(QLatin1String("y"), Qt::CaseInsensitive) == 0)
        box->setChecked(true);
    else if (value.compare(QLatin1String("n"), Qt::CaseInsensitive) == 0)
        box->setChecked(false);
}

} // namespace

// A later call returns the existing window as it stands, without reloading its form or moving it.
winAccount *winAccount::shared()
{
    if (!openWindow) {
        openWindow = new winAccount;
        // Placed before it shows, so it does not appear elsewhere first.
        openWindow->Event_Open();
        openWindow->show();
    }
    return openWindow;
}

// setPage runs PagePanel1_Change only when the index actually changes, so showing the page that is
// already current reloads nothing. The toggle buttons are set to match the chosen page.
winAccount *winAccount::showPage(int page)
{
    winAccount *w = shared();
    w->show();
    w->raise();
    w->activateWindow();
    w->tbAccount->setClicked(page == 0);
    w->tbDownloads->setClicked(page == 1);
    w->setPage(page);
    if (App *app = App::instance())
        app->WinShown = true;
    return w;
}

// Unlike showPage, this reloads the account details and requests the history whichever page is
// chosen. It does not raise or activate the window; a window created here is shown by shared().
winAccount *winAccount::openFromSignInLabel(int page)
{
    winAccount *w = shared();
    w->setPage(page);
    w->LoadAccountInfo();
    w->lbHistory->RefreshList();
    w->LoadDownloadHistory();
    w->tbDownloads->setClicked(page == 1);
    w->tbAccount->setClicked(page == 0);
    if (App *app = App::instance())
        app->WinShown = true;
    return w;
}

// WA_DeleteOnClose deletes the window once it is closed. Its size is fixed here, and buildControls
// may enlarge it afterwards.
winAccount::winAccount(QWidget *parent) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Account Settings"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // White, with texts that read on it whatever the desktop's theme.
    FixedPalette::apply(this, Qt::white);
    setAutoFillBackground(true);
    setCentralWidget(new QWidget(this));
    centralWidget()->setFixedSize(WindowWidth, WindowHeight);
    setFixedSize(WindowWidth, WindowHeight);
    buildControls();
}

winAccount::~winAccount() = default;

QColor winAccount::statusNeutralColor() { return AppColors::DEFAULT_TEXT_COLOR; }

void winAccount::buildControls()
{
    QWidget *content = centralWidget();
    using Locks::place;

    // The update and the history requests use separate sockets, so each reply reaches its own
    // handler. Only the update socket reports errors here.
    TCPSocketUpdateAccount = new HttpSocket(this);
    connect(TCPSocketUpdateAccount, &HttpSocket::PageReceived, this, &winAccount::TCPSocketUpdateAccount_PageReceived);
    connect(TCPSocketUpdateAccount, &HttpSocket::Error, this, &winAccount::TCPSocketUpdateAccount_Error);
    TCPSocketGetHIstory = new HttpSocket(this);
    connect(TCPSocketGetHIstory, &HttpSocket::PageReceived, this, &winAccount::TCPSocketGetHIstory_PageReceived);

    // Canvas1 is the status strip behind lbUpdateStatus; eventFilter paints it.
    Canvas1 = new QWidget(content);
    Canvas1->setFocusPolicy(Qt::NoFocus);
    Canvas1->installEventFilter(this);
    place(Canvas1, 267, 14, 429, 28);

    // The label lies on the strip, 8 px in and 4 px down.
    lbUpdateStatus = new QLabel(Canvas1);
    lbUpdateStatus->setTextFormat(Qt::PlainText);
    QFont statusFont = lbUpdateStatus->font();
    statusFont.setPixelSize(12);
    lbUpdateStatus->setFont(statusFont);
    lbUpdateStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbUpdateStatus->setTextInteractionFlags(Qt::NoTextInteraction);
    place(lbUpdateStatus, 275 - 267, 18 - 14, 409, 20);
    // The strip starts empty, in the neutral text colour.
    setStatus(QString(), statusNeutralColor());

    tbAccount = new CustomToggleButton(content);
    tbAccount->Text = QStringLiteral("Account");
    tbAccount->Tranparenz = 0;
    tbAccount->hitImage = Pictures::account_pressed();
    tbAccount->normalImage = Pictures::account_normal1();
    place(tbAccount, 20, 14, 115, 28);
    connect(tbAccount, &CustomToggleButton::Action, this, &winAccount::tbAccount_Action);

    tbDownloads = new CustomToggleButton(content);
    tbDownloads->Text = QStringLiteral("Downloads");
    tbDownloads->Tranparenz = 0;
    tbDownloads->hitImage = Pictures::download_pressed();
    tbDownloads->normalImage = Pictures::downloads_normal1();
    place(tbDownloads, 142, 14, 115, 28);
    connect(tbDownloads, &CustomToggleButton::Action, this, &winAccount::tbDownloads_Action);

    // Page controls keep the window's coordinates: each page spans the window's content.
    PagePanel1 = new QStackedWidget(content);
    place(PagePanel1, 2, 58, 706, 428);
    QWidget *page0 = new QWidget;
    QWidget *page1 = new QWidget;
    PagePanel1->addWidget(page0);
    PagePanel1->addWidget(page1);
    connect(PagePanel1, &QStackedWidget::currentChanged, this, &winAccount::PagePanel1_Change);
    // Converts window coordinates to page coordinates by subtracting the panel's origin (2, 58).
    // For example, tfUsername at (26, 93) lands at (24, 35) on page0.
    const auto onPage = [](QWidget *w, int left, int top, int width, int height) {
        place(w, left - 2, top - 58, width, height);
    };
    // These helpers always parent to page0; the history list on page1 is placed directly.
    const auto field = [&](ZandrovexTextField *&f, int left, int top, int width, int height, int maxLength) {
        f = new ZandrovexTextField(page0);
        f->setMaxLength(maxLength);
        onPage(f, left, top, width, height);
    };
    const auto frame = [&](CustomTextFieldBorder *&c, int left, int top, int width, int height) {
        c = new CustomTextFieldBorder(page0);
        onPage(c, left, top, width, height);
    };
    const auto label = [&](ColorLabel *&l, const QString &text, int left, int top, int width, int height) {
        l = new ColorLabel(text, page0);
        onPage(l, left, top, width, height);
    };

    label(LabelID, QStringLiteral("Username:"), 20, 65, 676, 20);
    frame(Canvas4, 20, 88, 676, 28);
    field(tfUsername, 26, 93, 663, 18, 120);
    label(LabelFN, QStringLiteral("First Name"), 20, 122, 116, 20);
    label(LabelLN, QStringLiteral("Last Name"), 238, 122, 116, 20);
    label(LabelCountry, QStringLiteral("Country"), 453, 122, 106, 20);
    frame(Canvas5, 20, 147, 204, 28);
    frame(Canvas6, 238, 147, 204, 28);
    field(tfLN, 244, 152, 192, 18, 120);
    field(tfFN, 26, 152, 192, 18, 120);

    Separator1 = new QFrame(page0);
    Separator1->setFrameShape(QFrame::HLine);
    Separator1->setFrameShadow(QFrame::Plain);
    Separator1->setStyleSheet(QStringLiteral("color: #E4E4E4"));
    onPage(Separator1, 20, 184, 676, 1);

    pmQuestion = new CustomPopUp(page0);
    pmQuestion->setText(QStringLiteral("0"));
    onPage(pmQuestion, 20, 213, 676, 28);
    pmQuestion->setListIndex(0);
    frame(Canvas7, 20, 248, 676, 28);
    field(tfAnswer, 26, 253, 663, 18, 80);
    label(LabelSecurity,
          QStringLiteral("Enter a question and an answer to help us verify your identity if you forget your password."),
          20, 189, 621, 20);
    label(LabelEmail, QStringLiteral("Would you like to receive the following via email?"), 20, 362, 372, 20);

    // Both boxes start checked, and stay so when User holds neither "y" nor "n".
    cbNewsOffers = new QCheckBox(page0);
    cbNewsOffers->setChecked(true);
    onPage(cbNewsOffers, 20, 411, 17, 23);
    cbNewsStore = new QCheckBox(page0);
    cbNewsStore->setChecked(true);
    onPage(cbNewsStore, 20, 387, 17, 20);

    label(Label1, QStringLiteral("If you want to change your Password, please fill out the three fields below"), 19, 293,
          676, 20);
    QFont small = Label1->font();
    small.setPixelSize(11);
    Label1->setFont(small);
    Label1->setAlignment(Qt::AlignCenter);

    frame(Canvas8, 19, 318, 215, 28);
    field(tfPasswordCurrent, 25, 323, 203, 18, 20);
    tfPasswordCurrent->setPlaceholderText(QStringLiteral("Current Password"));
    frame(Canvas9, 248, 318, 215, 28);
    field(tfPassword, 254, 323, 203, 18, 20);
    tfPassword->setPlaceholderText(QStringLiteral("New Password"));
    frame(Canvas10, 479, 318, 215, 28);
    field(tfPasswordVerify, 485, 323, 203, 18, 20);
    tfPasswordVerify->setPlaceholderText(QStringLiteral("Verify New Password"));
    // Passwords never show on screen.
    for (ZandrovexTextField *f : {tfPasswordCurrent, tfPassword, tfPasswordVerify})
        f->setEchoMode(QLineEdit::Password);

    label(Label2, QStringLiteral("New releases and additions to the Quillora Store"), 42, 388, 419, 20);
    Label2->setFont(small);
    label(Label3,
          QStringLiteral("News, special offers, and information about related products and services from Quillora"),
          42, 413, 531, 20);
    Label3->setFont(small);

    Canvas11 = new CustomButton(page0);
    Canvas11->text = QStringLiteral("Cancel");
    Canvas11->hitImage = Pictures::CancelPressed();
    Canvas11->normalImage = Pictures::Cancel();
    onPage(Canvas11, 394, 442, 115, 28);
    connect(Canvas11, &CustomButton::Action, this, &winAccount::Canvas11_Action);

    pbUpdateAccount = new CustomButton(page0);
    pbUpdateAccount->text = QStringLiteral("Update Account");
    pbUpdateAccount->hitImage = Pictures::UpdateAccountPressed();
    pbUpdateAccount->normalImage = Pictures::UpdateAccount();
    onPage(pbUpdateAccount, 515, 442, 180, 28);
    connect(pbUpdateAccount, &CustomButton::Action, this, &winAccount::pbUpdateAccount_Action);

    pmCountry = new CustomPopUp(page0);
    pmCountry->setText(QStringLiteral("0"));
    onPage(pmCountry, 453, 147, 243, 28);
    pmCountry->setListIndex(0);

    lbHistory = new HistoryList(page1);
    place(lbHistory, 20 - 2, 60 - 58, 676, 407);
    // The history reply's records come from core; a reply that outlives this window goes nowhere.
    connect(&CoreEvents::instance(), &CoreEvents::historyCleared, lbHistory, &HistoryList::RefreshList);
    connect(&CoreEvents::instance(), &CoreEvents::historyItemArrived, lbHistory, &HistoryList::AddItem);

    // Under a larger desktop font the password fields' texts need more than a third of their row
    // each: the three go one under another, and what follows moves down.
    int grown = 0;
    int widest = 0;
    for (ZandrovexTextField *f : {tfPasswordCurrent, tfPassword, tfPasswordVerify})
        widest = qMax(widest, f->fontMetrics().horizontalAdvance(f->placeholderText()) + 8);
    // Each placeholder needs its text width plus 8 px of padding. When the widest exceeds a
    // field's 203 px, every page0 child at page y 288 (window y 346) or lower moves down 70 px.
    // The three password rows are then stacked at full width at window y 318, 353 and 388. They
    // sit above 288 on the page, so the loop does not move them.
    if (widest > tfPassword->width()) {
        const int step = 35;
        for (QWidget *w : page0->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->y() >= 346 - 58)
                place(w, w->x(), w->y() + 2 * step, w->width(), w->height());
        CustomTextFieldBorder *const frames[] = {Canvas8, Canvas9, Canvas10};
        ZandrovexTextField *const fields[] = {tfPasswordCurrent, tfPassword, tfPasswordVerify};
        for (int i = 0; i < 3; ++i) {
            onPage(frames[i], 20, 318 + i * step, 676, 28);
            onPage(fields[i], 26, 323 + i * step, 663, 18);
        }
        grown += 2 * step;
        // page0 grows by the same amount so the moved controls stay inside it.
        page0->resize(page0->width(), page0->height() + grown);
    }
    // Under a larger desktop font the form's texts take more room, and the window grows with them.
    grown += Locks::growForText(page0);
    // Only the height grows; the panel, content and window all take the same extra height, and the
    // width stays fixed.
    if (grown > 0) {
        place(PagePanel1, 2, 58, 706, 428 + grown);
        centralWidget()->setFixedSize(WindowWidth, WindowHeight + grown);
        setFixedSize(WindowWidth, WindowHeight + grown);
    }

    // The fields' text order, for tabbing.
    // Tab goes through the form as it reads, row by row, left to right.
    const QList<QWidget *> order{tbAccount,         tbDownloads, tfUsername,       tfFN,        tfLN,
                                 pmCountry,         pmQuestion,  tfAnswer,         tfPasswordCurrent,
                                 tfPassword,        tfPasswordVerify, cbNewsStore, cbNewsOffers,
                                 Canvas11,          pbUpdateAccount};
    // Each call chains one widget to the next, so Tab follows the list from the toggle buttons to
    // Update Account.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
    // Escape goes through close(), so closeEvent and Event_Close still run.
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);

    // What assistive tools call the form's controls: their captions, else what they show.
    LabelID->setBuddy(tfUsername);
    LabelFN->setBuddy(tfFN);
    LabelLN->setBuddy(tfLN);
    LabelCountry->setBuddy(pmCountry);
    LabelSecurity->setBuddy(pmQuestion);
    Label2->setBuddy(cbNewsStore);
    Label3->setBuddy(cbNewsOffers);
    pmQuestion->setAccessibleName(QStringLiteral("Security question"));
    tfAnswer->setAccessibleName(QStringLiteral("Answer"));
    cbNewsStore->setAccessibleName(Label2->text());
    cbNewsOffers->setAccessibleName(Label3->text());
    for (ZandrovexTextField *f : {tfPasswordCurrent, tfPassword, tfPasswordVerify})
        f->setAccessibleName(f->placeholderText());
}

bool winAccount::eventFilter(QObject *watched, QEvent *event)
{
    // Paints Canvas1 as a rounded strip; returning true stops Canvas1's own paint. The half-pixel
    // inset keeps the antialiased 1 px border inside the widget.
    if (watched == Canvas1 && event->type() == QEvent::Paint) {
        QPainter g(Canvas1);
        g.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0.5, 0.5, Canvas1->width() - 1, Canvas1->height() - 1);
        g.setPen(AppColors::BUTTON_NORMAL_BORDER);
        g.setBrush(AppColors::BUTTON_NORMAL_BACKGROUND);
        g.drawRoundedRect(r, 5, 5);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void winAccount::Event_Open()
{
    LoadCountries();
    LoadQuestions();
    LoadAccountInfo();
    // Centres the window on the main window's placement frame, and keeps the default position when
    // that frame is null. Example: a 1000x800 frame at (100, 50) gives left 100 + 290/2 = 245 and
    // top 50 + 317/2 = 208.5, truncated to 208.
    if (const QRect m = winMain::placementFrame(); !m.isNull()) {
        setGeometry(int(m.left() + (m.width() - WindowWidth) / 2.0), int(m.top() + (m.height() - WindowHeight) / 2.0),
                    WindowWidth, WindowHeight);
    }
}

// Event_Close runs before the base handler; with WA_DeleteOnClose the window is deleted after it
// closes.
void winAccount::closeEvent(QCloseEvent *event)
{
    Event_Close();
    QMainWindow::closeEvent(event);
}

void winAccount::Event_Close()
{
    if (App *app = App::instance())
        app->WinShown = false;
}

void winAccount::Canvas11_Action() { close(); }

// This overload keeps whatever colour the label already has.
void winAccount::setStatus(const QString &text) { lbUpdateStatus->setText(text); }

void winAccount::setStatus(const QString &text, const QColor &color)
{
    QPalette pal = lbUpdateStatus->palette();
    // The colour passes through readableOn against white, the window's background, so the status
    // text stays legible.
    pal.setColor(QPalette::WindowText, FixedPalette::readableOn(color, Qt::white));
    lbUpdateStatus->setPalette(pal);
    lbUpdateStatus->setText(text);
}

int winAccount::page() const { return PagePanel1->currentIndex(); }

void winAccount::setPage(int page)
{
    // Pages outside the panel's range are ignored.
    if (page >= 0 && page < PagePanel1->count())
        PagePanel1->setCurrentIndex(page); // currentChanged runs PagePanel1_Change only on a change
}

void winAccount::choosePage(int page)
{
    tbAccount->setClicked(page == 0);
    tbDownloads->setClicked(page == 1);
    setPage(page);
}

void winAccount::tbAccount_Action(bool) { choosePage(0); }

void winAccount::tbDownloads_Action(bool) { choosePage(1); }

// Runs on every real page change: the history page clears its list and asks the store again, and
// the account page reloads from User, dropping any unsent edits.
void winAccount::PagePanel1_Change()
{
    if (page() == 1) {
        lbHistory->RefreshList();
        LoadDownloadHistory();
    } else {
        LoadAccountInfo();
    }
}

void winAccount::LoadCountries()
{
    // A "-" row becomes a separator in the country pop-up instead of a choice.
    for (const QString &row : accountCountryList()) {
        if (row == QLatin1String("-"))
            pmCountry->AddSeparator();
        else
            pmCountry->AddRow(row);
    }
}

void winAccount::LoadQuestions()
{
    for (const QString &row : questionList())
        pmQuestion->AddRow(row);
}

// Only the current-password field is cleared; the new and verify fields keep what was typed.
void winAccount::LoadAccountInfo()
{
    showWhole(tfUsername, User::Username);
    tfPasswordCurrent->clear();
    showWhole(tfFN, User::FirstName);
    showWhole(tfLN, User::LastName);
    pmCountry->setText(User::Country);
    pmCountry->update();
    pmQuestion->setText(User::Question);
    pmQuestion->update();
    showWhole(tfAnswer, User::Answer);
    setFromYesNo(cbNewsStore, User::NewsStore);
    setFromYesNo(cbNewsOffers, User::NewsOffers);
}

// Both new-password fields need some non-blank text; if either is blank, the update keeps the
// stored password.
bool winAccount::passwordChangeWanted() const
{
    // A new password of blanks alone would be the digest of nothing: no change.
    return !tfPassword->text().trimmed().isEmpty() && !tfPasswordVerify->text().trimmed().isEmpty();
}

void winAccount::pbUpdateAccount_Action()
{
    // Without a wanted password change, the update is sent without checking any of the three
    // password fields.
    if (!passwordChangeWanted()) {
        UpdateAccount(false);
        return;
    }
    // The typed current password is hashed and compared case-insensitively with the stored digest
    // in User::Password. On a mismatch the status keeps its present colour and nothing is sent.
    if (Helper::CreateMD5Password(tfPasswordCurrent->text()).compare(User::Password, Qt::CaseInsensitive) != 0) {
        setStatus(QStringLiteral("The Current Password is not correct."));
        return;
    }
    if (tfPassword->text().compare(tfPasswordVerify->text(), Qt::CaseInsensitive) != 0) {
        setStatus(QStringLiteral("The New Password and the Verify Password to not match."), statusNeutralColor());
        return;
    }
    UpdateAccount(true);
}

void winAccount::UpdateAccount(bool changePassword)
{
    // Without a password change, the stored digest is sent again unchanged. The request is copied
    // into pendingUpdate so the reply handler knows exactly what was sent.
    StoreRequest request(QStringLiteral("UpdateAccount"));
    request.add(QStringLiteral("ID"), User::ID)
        .add(QStringLiteral("Username"), tfUsername->text())
        .add(QStringLiteral("Password"),
             changePassword ? Helper::CreateMD5Password(tfPassword->text()) : User::Password)
        .add(QStringLiteral("FN"), tfFN->text())
        .add(QStringLiteral("LN"), tfLN->text())
        .add(QStringLiteral("Country"), pmCountry->Text())
        .add(QStringLiteral("Question"), pmQuestion->Text())
        .add(QStringLiteral("Answer"), tfAnswer->text())
        .add(QStringLiteral("NewsStore"), yesNo(cbNewsStore))
        .add(QStringLiteral("NewsOffers"), yesNo(cbNewsOffers));
    setStatus(QStringLiteral("Updating Account Information"), statusNeutralColor());
    // The button stays disabled until a reply or an error arrives, so at most one update from this
    // button is under way at a time.
    pbUpdateAccount->setEnabled(false);
    pendingUpdate = request;
    pendingChangesPassword = changePassword;
    request.send(TCPSocketUpdateAccount, StoreRequest::UpdateAccountAgent);
}

void winAccount::TCPSocketUpdateAccount_PageReceived(const QString &, int, const HttpSocket::Headers &,
                                                     const QByteArray &content)
{
    pbUpdateAccount->setEnabled(true);
    // The sent request is taken and pendingUpdate is emptied before parsing, so every reply
    // handles one request exactly once. The parser also receives what was sent.
    const StoreRequest sent = pendingUpdate;
    pendingUpdate = StoreRequest();
    if (!Parser::parseServerMessage(content, Parser::UpdateAccount, sent)) {
        setStatus(QStringLiteral("Can't update your Account at the moment. Please try it again later."),
                  statusFailureColor());
        return;
    }
    // The store accepted what was sent; edits made while the request was under way are not it.
    User::takeSentDetails(sent);
    User::NewsStore = sent.value(QStringLiteral("NewsStore"));
    User::NewsOffers = sent.value(QStringLiteral("NewsOffers"));
    AppPreferences *prefs = App::instance() ? App::instance()->prefs : nullptr;
    // After a password change, both the username and the new digest are saved to the preferences;
    // otherwise only the username is saved.
    if (pendingChangesPassword) {
        User::Password = sent.value(QStringLiteral("Password"));
        if (prefs) {
            prefs->updatePrefItem(QStringLiteral("username"), User::Username);
            prefs->updatePrefItem(QStringLiteral("password"), User::Password);
        }
    } else if (prefs) {
        prefs->updatePrefItem(QStringLiteral("username"), User::Username);
    }
    setStatus(QStringLiteral("You Account has been updated."), statusNeutralColor());
    // The main window's sign-in label shows the new username, if a main window exists.
    if (winMain *main = winMain::existing())
        main->changeSignInLabel(User::Username);
}

// After an error nothing from the request reaches User. The button is enabled again so the user
// can retry.
void winAccount::TCPSocketUpdateAccount_Error(int, const QString &)
{
    pendingUpdate = StoreRequest();
    pbUpdateAccount->setEnabled(true);
    setStatus(QStringLiteral("Can't update your Account at the moment. Please try it again later."),
              statusFailureColor());
}

void winAccount::LoadDownloadHistory()
{
    // The single-argument setStatus keeps the current colour. The reply's records reach lbHistory
    // through the CoreEvents connections made in buildControls.
    setStatus(QStringLiteral("Loading Download History...."));
    StoreRequest request(QStringLiteral("GetDownloadHistory"));
    request.add(QStringLiteral("UserID"), User::ID);
    request.send(TCPSocketGetHIstory);
}

void winAccount::TCPSocketGetHIstory_PageReceived(const QString &, int, const HttpSocket::Headers &,
                                                  const QByteArray &content)
{
    // The status is cleared whether or not the parse succeeds; the parse result is not checked.
    Parser::parseServerMessage(content, Parser::DownloadHistory);
    setStatus(QString());
}
