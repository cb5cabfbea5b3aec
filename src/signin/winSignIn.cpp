/*
 * Builds and runs the sign-in window: one top-level widget whose stacked panel holds the sign-in,
 * activation, terms and create-account pages, and sends four kinds of store request from them.
 * Each request is a StoreRequest kept in a member and sent on its own HttpSocket. The matching
 * PageReceived slot passes the reply, together with that same stored request, to
 * Parser::parseServerMessage to decide success. Page changes go through movePage, which resizes
 * the fixed-size window around its centre, adding the size each page grew by when its text was
 * fitted in the constructor. shared() and existing() keep one window at a time; it deletes itself
 * on close, and the guarded pointer then empties so the next shared() builds a fresh one.
 */
#include "signin/winSignIn.h"

#include "signin/ProgressWheel.h"
#include "signin/SignInCommon.h"
#include "signin/countryList.h"
#include "signin/winForgotPassword.h"
#include "signin/winSignInSuccess.h"

#include "controls/Pictures.h"
#include "core/App.h"
#include "core/AppPreferences.h"
#include "core/Helper.h"
#include "core/Parser.h"
#include "core/User.h"
#include "mainwindow/winMain.h"
#include "platform/Bundle.h"
#include "platform/Dialogs.h"
#include "platform/HttpSocket.h"
#include "platform/Locks.h"
#include "platform/ScreenFit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace SignInCommon;

// Guarded pointer to the single window; it turns null when the window is deleted on close, which
// is what lets shared() build a new one.
QPointer<winSignIn> winSignIn::instance;
// Shown in the greyed hint beside the username field.
const QString winSignIn::kExampleEmail = QStringLiteral("you@example.com");
// Used in the activation page's instruction text and as the code field's placeholder.
const QString winSignIn::kExampleActivationCode = QStringLiteral("482915");

namespace {

// Window titles that movePage sets as the pages change; the sign-in title is also set in the
// constructor.
const QString kTitleSignIn = QStringLiteral("Sign In");
const QString kTitleActivate = QStringLiteral("Activate Your Account");
const QString kTitleTerms = QStringLiteral("Terms and Conditions");
const QString kTitleCreate = QStringLiteral("Create New Account");
// The content size the window takes for each page.
const QSize kPageSize[4] = {{560, 272}, {560, 217}, {724, 551}, {560, 564}};
// Shown in a message box when either the create-account reply or the activation reply does not
// parse as a success.
const QString kCreateFailed =
    QStringLiteral("There seems to be a problem. Username may already be used. Please try again");

// Reads the terms as UTF-8 from the bundle's resources; if the file cannot be opened it returns an
// empty string and the terms area stays blank.
QString termsText()
{
    QFile f(Bundle::resourcePath(QStringLiteral("terms.txt")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Makes a line edit placed at fixed coordinates on the page. A maxLength of 0 or less keeps Qt's
// default limit, and masked turns on password echo.
QLineEdit *textField(QWidget *page, int l, int t, int w, int h, int maxLength = 0, bool masked = false)
{
    auto *f = new QLineEdit(page);
    Locks::place(f, l, t, w, h);
    if (maxLength > 0)
        f->setMaxLength(maxLength);
    if (masked)
        f->setEchoMode(QLineEdit::Password);
    return f;
}

QPushButton *pushButton(QWidget *page, const QString &caption, int l, int t, int w, int h)
{
    auto *b = new QPushButton(caption, page);
    Locks::place(b, l, t, w, h);
    // No auto-default, so focusing a button does not make it the Return target; keyPressEvent
    // sends Return to the page's own default button instead.
    b->setAutoDefault(false);
    return b;
}

// A size of 0 keeps the font the check box inherits from the window; a positive size sets it
// through textFont.
QCheckBox *checkBox(QWidget *page, const QString &caption, int l, int t, int w, int h, int size = 0)
{
    auto *c = new QCheckBox(caption, page);
    Locks::place(c, l, t, w, h);
    if (size > 0)
        c->setFont(textFont(size));
    return c;
}

// Sunken horizontal line that divides page sections.
QFrame *separator(QWidget *page, int l, int t, int w, int h)
{
    auto *s = new QFrame(page);
    s->setFrameShape(QFrame::HLine);
    s->setFrameShadow(QFrame::Sunken);
    Locks::place(s, l, t, w, h);
    return s;
}

} // namespace

// Returns the live window or builds one. A new window is positioned by Event_Open and only then
// shown. A window that already exists is returned as it is, neither moved nor shown again.
winSignIn *winSignIn::shared()
{
    if (!instance) {
        instance = new winSignIn;
        // Placed before it shows, so it does not appear elsewhere first.
        instance->Event_Open();
        instance->show();
    }
    return instance;
}

// Unlike shared(), never creates a window; returns nullptr once the window has closed and been
// deleted.
winSignIn *winSignIn::existing()
{
    return instance;
}

// Frame with a title and a close button only. The order of steps matters: the timer and sockets
// come first, then the pages are built and measured, then the window takes the measured size and
// the controls are named.
winSignIn::winSignIn(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // Closing deletes the window, so all form state is lost and the static pointer empties.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("winSignIn"));
    SignInCommon::dress(this);
    setWindowTitle(kTitleSignIn);
    setFont(textFont(0));
    // Provisional size for the sign-in page; it is replaced at the end of the constructor once the
    // pages have grown for their text.
    setFixedSize(560, 272);

    // Checks the sign-in fields once a second, alongside the textChanged connections made in
    // buildSignInPage, to keep the SignIn button's enabled state current.
    TimerCheckLogInFields = new QTimer(this);
    TimerCheckLogInFields->setInterval(1000);
    connect(TimerCheckLogInFields, &QTimer::timeout, this, &winSignIn::TimerCheckLogInFields_Action);

    // One socket per request type, so each reply reaches the slot that holds the request it
    // belongs to. Only the login socket has its Error signal connected.
    TCPSocketLogin = new HttpSocket(this);
    TCPSocketForgotPassword = new HttpSocket(this);
    TCPSocketCreateAccount = new HttpSocket(this);
    TCPSocketActivateAccount = new HttpSocket(this);
    connect(TCPSocketLogin, &HttpSocket::PageReceived, this, &winSignIn::TCPSocketLogin_PageReceived);
    connect(TCPSocketLogin, &HttpSocket::Error, this, &winSignIn::TCPSocketLogin_Error);
    connect(TCPSocketForgotPassword, &HttpSocket::PageReceived, this,
            &winSignIn::TCPSocketForgotPassword_PageReceived);
    connect(TCPSocketCreateAccount, &HttpSocket::PageReceived, this,
            &winSignIn::TCPSocketCreateAccount_PageReceived);
    connect(TCPSocketActivateAccount, &HttpSocket::PageReceived, this,
            &winSignIn::TCPSocketActivateAccount_PageReceived);

    // The panel always covers the content area.
    PagePanel1 = new QStackedWidget(this);
    // Zero margins let the stacked panel fill the whole window, so the window's size is the
    // current page's size.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PagePanel1);
    // The panel gets five pages, but only the first four receive content and a base size below.
    for (int i = 0; i < 5; ++i)
        PagePanel1->addWidget(new QWidget);
    // Each page at the size the window takes for it, so that a larger desktop font grows it.
    for (int i = 0; i < 4; ++i)
        PagePanel1->widget(i)->resize(kPageSize[i]);
    // The build methods assign the member controls that the tab orders, nameControls and every
    // slot use, so they must run before any of those.
    buildSignInPage(PagePanel1->widget(PageSignIn));
    buildActivationPage(PagePanel1->widget(PageActivate));
    buildTermsPage(PagePanel1->widget(PageTerms));
    buildCreateAccountPage(PagePanel1->widget(PageCreateAccount));
    // Measures each page's growth. Example: if growForText enlarges the sign-in page from 560x272
    // to 600x290, its pageGrowth is 40x18, and every later move to that page adds it.
    for (int i = 0; i < 4; ++i) {
        QWidget *p = PagePanel1->widget(i);
        Locks::growForText(p);
        pageGrowth[i] = p->size() - kPageSize[i];
    }
    // The window starts at the sign-in page's grown size, the same size a later movePage back to
    // that page produces.
    setFixedSize(kPageSize[PageSignIn] + pageGrowth[PageSignIn]);
    PagePanel1->setCurrentIndex(PageSignIn);
    // Runs only after every member control exists, since each NAME call dereferences its member.
    nameControls();

    // Started last, so the first tick finds the fields already built.
    TimerCheckLogInFields->start();
}

winSignIn::~winSignIn() = default;

// Sets each listed control's object name to its member name, then names the panel's pages page0,
// page1 and so on by index.
void winSignIn::nameControls()
{
    // Each control answers to its own name (findChild, accessibility).
#define NAME(member) member->setObjectName(QStringLiteral(#member));
    // The macro's #member turns each member's name into a string; for example, NAME(tfUsername)
    // sets the object name "tfUsername".
    NAME(TimerCheckLogInFields) NAME(TCPSocketLogin) NAME(TCPSocketForgotPassword) NAME(TCPSocketCreateAccount)
    NAME(TCPSocketActivateAccount) NAME(PagePanel1)
    NAME(Canvas1) NAME(Label1) NAME(Label2) NAME(pbCreateNewAccount) NAME(Separator1) NAME(Label5) NAME(tfUsername)
    NAME(Label3) NAME(Label6) NAME(tfPassword) NAME(Label4) NAME(pbForgetPassword) NAME(cbAutoLogin)
    NAME(PushButton1) NAME(pbSignIn) NAME(lbStatus) NAME(pwSignIn)
    NAME(Canvas2) NAME(actLabel1) NAME(actLabel11) NAME(actLabel2) NAME(actLabel21) NAME(pbCreateNewAccount2)
    NAME(Separator2) NAME(Label12) NAME(txtActivateCode) NAME(Label9) NAME(PushButton2) NAME(pbCreateNewAccount1)
    NAME(Canvas3) NAME(Label13) NAME(Label14) NAME(taTermsAndConditions) NAME(cbAgree) NAME(pbCancel2)
    NAME(pbAgree11) NAME(pbAgree)
    NAME(Canvas4) NAME(Label29) NAME(Label30) NAME(Label22) NAME(tfUsername1) NAME(Label18) NAME(Label19)
    NAME(tfPassword1) NAME(tfPasswordVerify) NAME(Label27) NAME(Label28) NAME(tfFN) NAME(tfLN) NAME(Separator3)
    NAME(Label23) NAME(pmCountry) NAME(CheckBox2) NAME(Separator4) NAME(Label17) NAME(pmQuestion) NAME(tfAnswer)
    NAME(Label7) NAME(cbNewsStore) NAME(cbNewsOffers) NAME(pbAgree1) NAME(pbContinue)
#undef NAME
    for (int i = 0; i < PagePanel1->count(); ++i)
        PagePanel1->widget(i)->setObjectName(QStringLiteral("page%1").arg(i));
}

// Builds the sign-in page at fixed coordinates, with the username and password fields at its
// centre and, beside the SignIn button, a status label and a hidden progress wheel.
void winSignIn::buildSignInPage(QWidget *page)
{
    Canvas1 = pictureCanvas(page, Pictures::Qlra_64(), 20, 14, 67, 65);
    Label1 = label(page, QStringLiteral("Sign In to download from the Quillora Store"), 105, 14, 428, 20, 0, true,
                   Qt::AlignHCenter);
    Label2 = label(page, QStringLiteral("To create a Quillora Account, click Create New Account"), 105, 36, 428, 20,
                   11, false, Qt::AlignHCenter);
    pbCreateNewAccount = pushButton(page, QStringLiteral("Create New Account"), 242, 68, 154, 20);
    Separator1 = separator(page, 20, 107, 525, 2);
    Label5 = label(page, QStringLiteral("If you have a Quillora Account enter your Quillora ID and password."), 81,
                   113, 398, 20, 11);
    tfUsername = textField(page, 134, 142, 205, 22);
    Label3 = label(page, QStringLiteral("Username:"), 20, 144, 106, 20, 0, true, Qt::AlignRight);
    Label6 = label(page, QStringLiteral("Example: ") + kExampleEmail, 361, 145, 182, 20, 11);
    // Disabled so the example address shows greyed, as a hint rather than a caption.
    Label6->setEnabled(false);
    tfPassword = textField(page, 134, 173, 205, 22, 0, true);
    Label4 = label(page, QStringLiteral("Password:"), 20, 176, 106, 20, 0, true, Qt::AlignRight);
    pbForgetPassword = pushButton(page, QStringLiteral("Forgot Password?"), 361, 176, 143, 20);
    cbAutoLogin = checkBox(page, QStringLiteral("Enable Automatic Login"), 134, 200, 203, 20, 12);
    PushButton1 = pushButton(page, QStringLiteral("Activate Account"), 20, 231, 145, 20);
    pbSignIn = pushButton(page, QStringLiteral("SignIn"), 453, 232, 80, 20);
    pbSignIn->setDefault(true);
    // SignIn starts disabled and is enabled only while both fields hold text.
    pbSignIn->setEnabled(false);
    // Empty to begin with; the login slots write progress text and failure messages into it.
    lbStatus = label(page, QString(), 177, 233, 249, 20, 12, false, Qt::AlignRight);
    pwSignIn = new ProgressWheel(page);
    Locks::place(pwSignIn, 432, 235, 16, 16);
    // Hidden until a login is sent; hidden again when a reply or a proxy refusal arrives.
    pwSignIn->hide();

    // Each setTabOrder call links one pair, so together the calls chain the focus order from one
    // control to the next.
    setTabOrder(pbSignIn, pbCreateNewAccount);
    setTabOrder(pbCreateNewAccount, pbForgetPassword);
    setTabOrder(pbForgetPassword, PushButton1);
    setTabOrder(PushButton1, cbAutoLogin);
    setTabOrder(cbAutoLogin, tfPassword);
    setTabOrder(tfPassword, tfUsername);

    // The button follows the fields at once, so that Return right after typing signs in; the
    // timer stays for what changes the fields without an edit.
    connect(tfUsername, &QLineEdit::textChanged, this, &winSignIn::TimerCheckLogInFields_Action);
    connect(tfPassword, &QLineEdit::textChanged, this, &winSignIn::TimerCheckLogInFields_Action);
    // Buddies tie each caption's mnemonic, and assistive tools, to its field.
    Label3->setBuddy(tfUsername);
    Label4->setBuddy(tfPassword);

    connect(pbSignIn, &QPushButton::clicked, this, &winSignIn::pbSignIn_Action);
    connect(pbCreateNewAccount, &QPushButton::clicked, this, &winSignIn::pbCreateNewAccount_Action);
    connect(pbForgetPassword, &QPushButton::clicked, this, &winSignIn::pbForgetPassword_Action);
    connect(cbAutoLogin, &QCheckBox::clicked, this, &winSignIn::cbAutoLogin_Action);
    connect(PushButton1, &QPushButton::clicked, this, &winSignIn::PushButton1_Action);
}

// Builds the activation page. It holds two header sets at the same place: a sign-in style heading
// with a create-account button, and a thank-you heading with its text. setActivationThankYouState
// picks which set is visible.
void winSignIn::buildActivationPage(QWidget *page)
{
    Canvas2 = pictureCanvas(page, Pictures::Qlra_64(), 20, 14, 67, 65);
    actLabel1 = label(page, QStringLiteral("Sign In to download from the Quillora Store"), 105, 14, 428, 20, 0, true,
                      Qt::AlignHCenter);
    actLabel11 = label(page, QStringLiteral("Thank's for creating a new Account."), 106, 14, 428, 20, 0, true,
                       Qt::AlignHCenter);
    actLabel2 = label(page, QStringLiteral("To create a Quillora Account, click Create New Account"), 105, 36, 428,
                      20, 11, false, Qt::AlignHCenter);
    actLabel21 = label(page,
                       QStringLiteral("Thank's for creating a new Account at Quillora. You should get an eMail with "
                                      "an Activation Code within a few minutes."),
                       105, 39, 428, 34, 11, false, Qt::AlignHCenter);
    actLabel21->setWordWrap(true);
    actLabel21->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    pbCreateNewAccount2 = pushButton(page, QStringLiteral("Create New Account"), 242, 68, 154, 20);
    Separator2 = separator(page, 20, 106, 525, 2);
    Label12 = label(page,
                    QStringLiteral("Please Enter the Activation Code, which we sent you by Email. (e.g. ") +
                        kExampleActivationCode + QLatin1Char(')'),
                    75, 113, 410, 20, 11, false, Qt::AlignHCenter);
    // Limited to six characters, the length of the example code, and centred.
    txtActivateCode = textField(page, 245, 143, 123, 22, 6);
    txtActivateCode->setAlignment(Qt::AlignCenter);
    txtActivateCode->setPlaceholderText(QStringLiteral("e.g ") + kExampleActivationCode);
    Label9 = label(page, QStringLiteral("Code:"), 193, 145, 40, 20, 12, true, Qt::AlignRight);
    PushButton2 = pushButton(page, QStringLiteral("Back to Login"), 20, 177, 145, 20);
    // This button, captioned Activate Account, sends the code through pbCreateNewAccount1_Action
    // and ActivateAccount.
    pbCreateNewAccount1 = pushButton(page, QStringLiteral("Activate Account"), 404, 177, 130, 20);
    // The page starts with the sign-in style headers until an account creation succeeds.
    setActivationThankYouState(false);

    Label9->setBuddy(txtActivateCode);
    setTabOrder(txtActivateCode, pbCreateNewAccount1);
    setTabOrder(pbCreateNewAccount1, pbCreateNewAccount2);
    setTabOrder(pbCreateNewAccount2, PushButton2);

    connect(pbCreateNewAccount1, &QPushButton::clicked, this, &winSignIn::pbCreateNewAccount1_Action);
    connect(pbCreateNewAccount2, &QPushButton::clicked, this, &winSignIn::pbCreateNewAccount2_Action);
    connect(PushButton2, &QPushButton::clicked, this, &winSignIn::PushButton2_Action);
}

// Builds the terms page: a read-only text area filled from the bundled terms file, an agreement
// check box that gates the Agree button, and Cancel and Back to Login buttons.
void winSignIn::buildTermsPage(QWidget *page)
{
    Canvas3 = pictureCanvas(page, Pictures::Qlra_35(), 20, 14, 34, 34);
    Label13 = label(page, QStringLiteral("Terms and Conditions and Quillora Privacy Policy"), 66, 14, 639, 20, 16,
                    true);
    Label14 = label(page, QStringLiteral("You must agree to these terms and conditions in order to use this service."),
                    66, 35, 639, 14, 11);
    taTermsAndConditions = new QPlainTextEdit(page);
    Locks::place(taTermsAndConditions, 20, 60, 685, 413);
    taTermsAndConditions->setReadOnly(true);
    // Lines wrap at the widget's width, so only vertical scrolling is ever needed.
    taTermsAndConditions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    taTermsAndConditions->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    taTermsAndConditions->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    taTermsAndConditions->setFrameShape(QFrame::StyledPanel);
    {
        // White background and black text, set over the inherited palette, so the terms read as a
        // plain document.
        QPalette pal = taTermsAndConditions->palette();
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Text, Qt::black);
        taTermsAndConditions->setPalette(pal);
    }
    taTermsAndConditions->setPlainText(termsText());
    cbAgree = checkBox(page, QStringLiteral("I have read and agree to these terms and conditions."), 344, 485, 361,
                       20);
    pbCancel2 = pushButton(page, QStringLiteral("Cancel"), 20, 517, 80, 20);
    pbAgree11 = pushButton(page, QStringLiteral("Back to Login"), 496, 517, 117, 20);
    pbAgree = pushButton(page, QStringLiteral("Agree"), 625, 517, 80, 20);
    // Agree stays disabled until cbAgree is ticked; resetAgreement returns both controls to this
    // state.
    pbAgree->setEnabled(false);

    setTabOrder(pbAgree, pbCancel2);
    setTabOrder(pbCancel2, cbAgree);
    setTabOrder(cbAgree, pbAgree11);
    setTabOrder(pbAgree11, taTermsAndConditions);

    connect(cbAgree, &QCheckBox::clicked, this, &winSignIn::cbAgree_Action);
    connect(pbCancel2, &QPushButton::clicked, this, &winSignIn::pbCancel2_Action);
    connect(pbAgree11, &QPushButton::clicked, this, &winSignIn::pbAgree11_Action);
    connect(pbAgree, &QPushButton::clicked, this, &winSignIn::pbAgree_Action);
}

// Builds the create-account form. The email and names take up to 120 characters, each password 20
// and the answer 80; country and question come from countryList and questionList.
void winSignIn::buildCreateAccountPage(QWidget *page)
{
    Canvas4 = pictureCanvas(page, Pictures::Qlra_35(), 20, 14, 34, 34);
    Label29 = label(page, QStringLiteral("Provide Quillora ID Details"), 66, 14, 463, 20, 16, true);
    Label30 = label(page, QStringLiteral("Please enter your Account Details in the Form below."), 66, 35, 639, 14, 11);
    Label22 = label(page, QStringLiteral("Email (this will be your username). Must be a valid Email address."), 20, 63,
                    448, 20, 0, true);
    tfUsername1 = textField(page, 20, 88, 519, 22, 120);
    Label18 = label(page, QStringLiteral("Password"), 20, 122, 106, 20, 0, true);
    Label19 = label(page, QStringLiteral("Verify Password"), 277, 122, 120, 20, 0, true);
    tfPassword1 = textField(page, 20, 151, 245, 22, 20, true);
    tfPasswordVerify = textField(page, 277, 151, 263, 22, 20, true);
    Label27 = label(page, QStringLiteral("First Name"), 20, 185, 116, 20, 0, true);
    Label28 = label(page, QStringLiteral("Last Name"), 277, 185, 116, 20, 0, true);
    tfFN = textField(page, 20, 208, 244, 22, 120);
    tfLN = textField(page, 277, 208, 262, 22, 120);
    Separator3 = separator(page, 21, 242, 519, 1);
    Label23 = label(page, QStringLiteral("Country"), 21, 254, 106, 20, 0, true);
    pmCountry = new QComboBox(page);
    Locks::place(pmCountry, 21, 278, 305, 20);
    pmCountry->setMaxVisibleItems(20);
    // Filled before the currentIndexChanged connection is made further down, so filling does not
    // run CheckUserInput.
    fillPopUpRows(pmCountry, countryList());
    CheckBox2 = checkBox(page, QStringLiteral("Enable Automatic Login"), 338, 279, 201, 20);
    Separator4 = separator(page, 21, 311, 519, 6);
    Label17 = label(page,
                    QStringLiteral("Select a question and an answer to help us verify your identity if you forget "
                                   "your password."),
                    21, 323, 519, 35, 0, true);
    Label17->setWordWrap(true);
    Label17->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pmQuestion = new QComboBox(page);
    Locks::place(pmQuestion, 21, 370, 519, 20);
    fillPopUpRows(pmQuestion, questionList());
    tfAnswer = textField(page, 21, 402, 519, 22, 80);
    // The captions name the fields for assistive tools.
    Label22->setBuddy(tfUsername1);
    Label18->setBuddy(tfPassword1);
    Label19->setBuddy(tfPasswordVerify);
    Label27->setBuddy(tfFN);
    Label28->setBuddy(tfLN);
    Label23->setBuddy(pmCountry);
    Label17->setBuddy(pmQuestion);
    Label7 = label(page, QStringLiteral("Would you like to receive the following via email?"), 21, 436, 365, 20, 0,
                   true);
    cbNewsStore = checkBox(page, QStringLiteral("New releases and additions to the Quillora Store"), 21, 460, 393,
                           20, 10);
    // Both newsletter boxes start ticked; CreateAccount sends their states as y or n.
    cbNewsStore->setChecked(true);
    cbNewsOffers = checkBox(page,
                            QStringLiteral("News, special offers, and information about related products and "
                                           "services from Quillora"),
                            21, 485, 519, 20, 10);
    cbNewsOffers->setChecked(true);
    pbAgree1 = pushButton(page, QStringLiteral("Back to Login"), 21, 523, 117, 20);
    pbContinue = pushButton(page, QStringLiteral("Create New Account"), 394, 523, 146, 20);
    pbContinue->setDefault(true);
    // Continue starts disabled; CheckUserInput enables it only when the form is complete.
    pbContinue->setEnabled(false);

    setTabOrder(pbAgree1, tfUsername1);
    setTabOrder(tfUsername1, tfPassword1);
    setTabOrder(tfPassword1, tfPasswordVerify);
    setTabOrder(tfPasswordVerify, tfFN);
    setTabOrder(tfFN, tfLN);
    setTabOrder(tfLN, pmCountry);
    setTabOrder(pmCountry, CheckBox2);
    setTabOrder(CheckBox2, pmQuestion);
    setTabOrder(pmQuestion, tfAnswer);
    setTabOrder(tfAnswer, cbNewsStore);
    setTabOrder(cbNewsStore, cbNewsOffers);
    setTabOrder(cbNewsOffers, pbContinue);

    // Every field and both combo boxes re-run CheckUserInput on any change, so Continue follows
    // the form as it is edited.
    connect(tfUsername1, &QLineEdit::textChanged, this, &winSignIn::tfUsername1_TextChange);
    connect(tfPassword1, &QLineEdit::textChanged, this, &winSignIn::tfPassword1_TextChange);
    connect(tfPasswordVerify, &QLineEdit::textChanged, this, &winSignIn::tfPasswordVerify_TextChange);
    connect(tfFN, &QLineEdit::textChanged, this, &winSignIn::tfFN_TextChange);
    connect(tfLN, &QLineEdit::textChanged, this, &winSignIn::tfLN_TextChange);
    connect(tfAnswer, &QLineEdit::textChanged, this, &winSignIn::tfAnswer_TextChange);
    connect(pmCountry, &QComboBox::currentIndexChanged, this, &winSignIn::pmCountry_Change);
    connect(pmQuestion, &QComboBox::currentIndexChanged, this, &winSignIn::pmQuestion_Change);
    connect(CheckBox2, &QCheckBox::clicked, this, &winSignIn::CheckBox2_Action);
    connect(pbAgree1, &QPushButton::clicked, this, &winSignIn::pbAgree1_Action);
    connect(pbContinue, &QPushButton::clicked, this, &winSignIn::pbContinue_Action);
}

// ---------------------------------------------------------------- opening and page moves

void winSignIn::Event_Open()
{
    // Centred horizontally on the main window, 250 pixels higher than centred.
    const QRect m = winMain::placementFrame();
    // A null frame from placementFrame leaves the window where Qt puts it. Example: a main frame
    // at x 100, 1200 wide, and a 560-wide window give x = 100 + (1200 - 560) / 2 = 420.
    if (!m.isNull())
        placeWindow(this, m.x() + (m.width() - width()) / 2.0, m.y() + (m.height() - height()) / 2.0 - 250);
    tfUsername->setFocus();
    // The box mirrors the auto_login preference, matching yes in any letter case; setChecked emits
    // no clicked signal, so cbAutoLogin_Action does not rewrite the preference here.
    cbAutoLogin->setChecked(pref(QStringLiteral("auto_login")).compare(QLatin1String("yes"), Qt::CaseInsensitive) ==
                            0);
}

// Switches the panel to the page and resizes the fixed-size window for it, hiding the panel until
// the move is done. A width of -1 keeps the larger of the current width and the page's grown base
// width; any other width, and every height, has that page's growth added.
void winSignIn::movePage(int page, const QString &title, int width, int height)
{
    PagePanel1->hide();
    PagePanel1->setCurrentIndex(page);
    setWindowTitle(title);
    // A page grown for a larger desktop font takes as much more room.
    const QSize grown = page >= 0 && page < 4 ? pageGrowth[page] : QSize(0, 0);
    const int pageWidth = page >= 0 && page < 4 ? kPageSize[page].width() + grown.width() : 0;
    // Example with no growth: PushButton1 on the 560x272 sign-in page asks for (-1, 217), which
    // gives max(560, 560) = 560 wide and 217 high.
    const int w = width < 0 ? qMax(this->width(), pageWidth) : width + grown.width();
    const int h = height + grown.height();
    // The resize keeps the window's centre where it was.
    const QRect g = geometry();
    const double cx = g.x() + g.width() / 2.0;
    const double cy = g.y() + g.height() / 2.0;
    setFixedSize(w, h);
    placeWindow(this, cx - w / 2.0, cy - h / 2.0);
    // Grown near an edge of the screen, it moves back onto it.
    ScreenFit::keepOnScreen(this);
    PagePanel1->show();
}

// Only the sign-in and create-account pages have a default button here; on other pages, or when
// that button is disabled, Return goes to QWidget's own handling.
void winSignIn::keyPressEvent(QKeyEvent *event)
{
    // Return presses the page's default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QPushButton *def = nullptr;
        if (PagePanel1->currentIndex() == PageSignIn)
            def = pbSignIn;
        else if (PagePanel1->currentIndex() == PageCreateAccount)
            def = pbContinue;
        if (def && def->isEnabled()) {
            def->click();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- sign-in page

void winSignIn::TimerCheckLogInFields_Action()
{
    // SignIn is enabled when both fields are non-empty, and whitespace counts as text. The
    // one-second timer and each edit of either field call this.
    pbSignIn->setEnabled(!tfUsername->text().isEmpty() && !tfPassword->text().isEmpty());
}

void winSignIn::cbAutoLogin_Action()
{
    // Stores the choice under auto_login as yes or no; clicked fires on user clicks only.
    setPref(QStringLiteral("auto_login"), cbAutoLogin->isChecked() ? QStringLiteral("yes") : QStringLiteral("no"));
}

void winSignIn::CheckBox2_Action()
{
    // The create page's check box writes the same auto_login preference as the sign-in page's box.
    setPref(QStringLiteral("auto_login"), CheckBox2->isChecked() ? QStringLiteral("yes") : QStringLiteral("no"));
}

void winSignIn::pbSignIn_Action()
{
    // Posts a notice tagged StartLogin, then shows the wheel and a black status line, all before
    // the request goes out.
    postNotice(QStringLiteral("Login at Quillora"), QStringLiteral("Please wait, this can take a few seconds"),
               QStringLiteral("StartLogin"));
    pwSignIn->show();
    setLabelText(lbStatus, QStringLiteral("Login at Quillora Server"), Qt::black);

    // A fresh request replaces the previous one, so the reply slot parses against the latest
    // login. The password is sent in the form that Helper::CreateMD5Password returns, not as
    // typed.
    loginRequest = StoreRequest(QStringLiteral("SignInCustomer"));
    loginRequest.add(QStringLiteral("Username"), tfUsername->text());
    loginRequest.add(QStringLiteral("Password"), Helper::CreateMD5Password(tfPassword->text()));
    loginRequest.send(TCPSocketLogin, QStringLiteral("Zandrovex-SI"));
}

void winSignIn::TCPSocketLogin_PageReceived(const QString &, int, const Headers &, const QByteArray &content)
{
    // The status is cleared and SignIn disabled first; each branch below enables SignIn again.
    setLabelText(lbStatus, QString(), Qt::black);
    pbSignIn->setEnabled(false);

    // The parser judges the reply together with the request that was sent; on success,
    // User::Username is shown as the signed-in user.
    if (Parser::parseServerMessage(content, Parser::SignIn, loginRequest)) {
        pwSignIn->hide();
        pbSignIn->setEnabled(true);
        showSignedInUser(User::Username);
        // What was sent, not what the form holds now.
        setPref(QStringLiteral("username"), loginRequest.value(QStringLiteral("Username")));
        setPref(QStringLiteral("password"), loginRequest.value(QStringLiteral("Password")));
        // Sign-in controls elsewhere are switched on, then the window closes, which deletes it.
        Helper::ShowSignInControls(true);
        close();
        // The success notice and the winSignInSuccess window appear only when show_login_info is
        // yes, in any letter case.
        if (pref(QStringLiteral("show_login_info")).compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0) {
            postNotice(QStringLiteral("Login Successful"), QStringLiteral("You can start to download our Products."),
                       QStringLiteral("LoginSuccessful"));
            winSignInSuccess::shared()->show();
        }
    } else {
        postNotice(QStringLiteral("Wrong Username or Password"),
                   QStringLiteral("Please check your Login Details and try it again."), QStringLiteral("LoginFailed"));
        // The red status names the failure; the wheel hides and SignIn is enabled again so the
        // details can be corrected and resent.
        setLabelText(lbStatus, QStringLiteral("Wrong Username or Password."), QColor(0xFF, 0x00, 0x00));
        pwSignIn->hide();
        pbSignIn->setEnabled(true);
    }
}

// Only a proxy refusal is reported; for any other code this slot changes nothing.
void winSignIn::TCPSocketLogin_Error(int code, const QString &message)
{
    // The proxy's refusal is no judgement of the login details: it is named as the proxy's.
    if (code != HttpSocket::ProxyRefused)
        return;
    // The socket's own message is shown in red, and the form is made ready for another attempt.
    setLabelText(lbStatus, message, QColor(0xFF, 0x00, 0x00));
    pwSignIn->hide();
    pbSignIn->setEnabled(true);
}

// ---------------------------------------------------------------- password reset

void winSignIn::pbForgetPassword_Action()
{
    // The reset is sent for the typed username, so an empty field stops here with a message and
    // puts focus in that field.
    if (tfUsername->text().isEmpty()) {
        Dialogs::MsgBox(QStringLiteral("Please enter your username first."), this);
        tfUsername->setFocus();
        return;
    }
    Dialogs::MessageDialogSpec msgSpec;
    msgSpec.icon = Dialogs::Icon::Caution;
    msgSpec.message = QStringLiteral("This will reset your current password with a new one.");
    msgSpec.explanation = QStringLiteral("The new password will be sent to this email address: ") + tfUsername->text();
    msgSpec.actionCaption = QStringLiteral("Continue");
    msgSpec.cancelCaption = QStringLiteral("Cancel");
    msgSpec.parent = this;
    // The modal dialog runs an event loop in which this window can be closed and deleted; the
    // guard is then null and the method stops before touching the window.
    const QPointer<winSignIn> self(this);
    // Goes on only when the dialog returns its action button, Continue; any other result sends
    // nothing.
    if (Dialogs::messageDialog(msgSpec) != Dialogs::ActionButton || !self)
        return;

    // The sheet is shown before the request goes out, so it is already open when the reply
    // arrives.
    winForgotPassword::shared()->show();

    // The reset request carries only the username.
    forgotRequest = StoreRequest(QStringLiteral("ForgotPassword"));
    forgotRequest.add(QStringLiteral("Username"), tfUsername->text());
    forgotRequest.send(TCPSocketForgotPassword, QStringLiteral("Zandrovex-FP"));
}

void winSignIn::TCPSocketForgotPassword_PageReceived(const QString &, int, const Headers &,
                                                     const QByteArray &content)
{
    // The reply is parsed before the sheet is looked up, so parsing happens even when no outcome
    // can be shown.
    const bool ok = Parser::parseServerMessage(content, Parser::ForgotPassword, forgotRequest);
    // The sheet's Cancel abandons the request, so a reply finds it open; should it be gone,
    // there is nothing to show the outcome in.
    winForgotPassword *sheet = winForgotPassword::existing();
    if (!sheet)
        return;
    if (ok) {
        // Green outcome with an OK caption; the username sits on its own line between the two
        // sentences.
        sheet->showOutcome(QColor(0, 128, 0),
                           QStringLiteral("Your password has been reset. The new password has been sent to this "
                                          "email address: ") +
                               QLatin1Char('\n') + tfUsername->text() + QLatin1Char('\n') +
                               QStringLiteral("Please check your inbox for the new password."),
                           QStringLiteral("OK"));
    } else {
        // Red outcome, with the button captioned Close.
        sheet->showOutcome(QColor(255, 0, 0),
                           QStringLiteral("There seems to be a problem. Please enter your correct username."),
                           QStringLiteral("Close"));
    }
}

// ---------------------------------------------------------------- terms and account pages

void winSignIn::pbCreateNewAccount_Action()
{
    // From the sign-in page to the terms, which must be agreed to before the create form opens.
    movePage(PageTerms, kTitleTerms, 724, 551);
}

void winSignIn::pbCreateNewAccount2_Action()
{
    // The same move to the terms, from the activation page's create-account button.
    movePage(PageTerms, kTitleTerms, 724, 551);
}

// true shows the thank-you heading and text and hides the sign-in style heading, its text and its
// create-account button; false does the reverse.
void winSignIn::setActivationThankYouState(bool thankYou)
{
    actLabel1->setVisible(!thankYou);
    actLabel2->setVisible(!thankYou);
    pbCreateNewAccount2->setVisible(!thankYou);
    actLabel11->setVisible(thankYou);
    actLabel21->setVisible(thankYou);
}

void winSignIn::PushButton1_Action()
{
    // Opening activation from the sign-in page always shows the plain header set and keeps the
    // current width.
    setActivationThankYouState(false);
    movePage(PageActivate, kTitleActivate, -1, 217);
}

void winSignIn::PushButton2_Action()
{
    // Back to the sign-in page at 272 high plus growth; width -1 keeps the current width when that
    // is wider.
    movePage(PageSignIn, kTitleSignIn, -1, 272);
}

void winSignIn::pbCreateNewAccount1_Action()
{
    ActivateAccount();
}

void winSignIn::cbAgree_Action()
{
    // Agree follows the tick both ways.
    pbAgree->setEnabled(cbAgree->isChecked());
}

void winSignIn::pbCancel2_Action()
{
    // Cancel on the terms page closes, and so deletes, the whole window, not just the page.
    close();
}

// Unticks the box and disables Agree, so the next visit to the terms page needs a fresh agreement.
void winSignIn::resetAgreement()
{
    cbAgree->setChecked(false);
    pbAgree->setEnabled(false);
}

void winSignIn::pbAgree11_Action()
{
    resetAgreement();
    // An explicit 560 width rather than -1, so a window at the 724-wide terms size shrinks back to
    // the sign-in width.
    movePage(PageSignIn, kTitleSignIn, 560, 272);
}

void winSignIn::pbAgree1_Action()
{
    resetAgreement();
    // Leaving the create form also clears the agreement, so returning to create an account goes
    // through the terms again.
    movePage(PageSignIn, kTitleSignIn, 560, 272);
}

void winSignIn::pbAgree_Action()
{
    // Reachable only after ticking the box, since Agree stays disabled until then.
    movePage(PageCreateAccount, kTitleCreate, 560, 564);
}

// Each change slot just re-checks the whole form.
void winSignIn::tfUsername1_TextChange() { CheckUserInput(); }
void winSignIn::tfPassword1_TextChange() { CheckUserInput(); }
void winSignIn::tfPasswordVerify_TextChange() { CheckUserInput(); }
void winSignIn::tfFN_TextChange() { CheckUserInput(); }
void winSignIn::tfLN_TextChange() { CheckUserInput(); }
void winSignIn::tfAnswer_TextChange() { CheckUserInput(); }
void winSignIn::pmCountry_Change() { CheckUserInput(); }
void winSignIn::pmQuestion_Change() { CheckUserInput(); }

void winSignIn::CheckUserInput()
{
    // Index 0 of either combo box does not count as a choice. Example: with every text field
    // filled but the country still at row 0, Continue stays disabled.
    pbContinue->setEnabled(!tfUsername1->text().isEmpty() && !tfPassword1->text().isEmpty() &&
                           !tfPasswordVerify->text().isEmpty() && !tfFN->text().isEmpty() &&
                           !tfLN->text().isEmpty() && !tfAnswer->text().isEmpty() && pmCountry->currentIndex() > 0 &&
                           pmQuestion->currentIndex() > 0);
}

void winSignIn::pbContinue_Action()
{
    CreateAccount();
}

// ---------------------------------------------------------------- account creation and activation

void winSignIn::CreateAccount()
{
    // Disabled while the request is out; it comes back only through CheckUserInput, on the next
    // edit of a field or combo box.
    pbContinue->setEnabled(false);
    createRequest = StoreRequest(QStringLiteral("CreateNewAccount"));
    // Username, names and answer are trimmed of surrounding whitespace; the password goes through
    // Helper::CreateMD5Password exactly as typed.
    createRequest.add(QStringLiteral("Username"), tfUsername1->text().trimmed());
    createRequest.add(QStringLiteral("Password"), Helper::CreateMD5Password(tfPassword1->text()));
    createRequest.add(QStringLiteral("FN"), tfFN->text().trimmed());
    createRequest.add(QStringLiteral("LN"), tfLN->text().trimmed());
    // Country and question are sent as their displayed text, not as indexes.
    createRequest.add(QStringLiteral("Country"), pmCountry->currentText());
    createRequest.add(QStringLiteral("Question"), pmQuestion->currentText());
    createRequest.add(QStringLiteral("Answer"), tfAnswer->text().trimmed());
    createRequest.add(QStringLiteral("NewsStore"), cbNewsStore->isChecked() ? QStringLiteral("y") : QStringLiteral("n"));
    createRequest.add(QStringLiteral("NewsOffers"),
                      cbNewsOffers->isChecked() ? QStringLiteral("y") : QStringLiteral("n"));
    createRequest.send(TCPSocketCreateAccount, QStringLiteral("Zandrovex-CNA"));
}

void winSignIn::TCPSocketCreateAccount_PageReceived(const QString &, int, const Headers &, const QByteArray &content)
{
    // Success shows the thank-you header set and moves to the activation page, keeping the width;
    // failure shows kCreateFailed and leaves the form as filled.
    if (Parser::parseServerMessage(content, Parser::CreateAccount, createRequest)) {
        setActivationThankYouState(true);
        movePage(PageActivate, kTitleActivate, -1, 217);
    } else {
        Dialogs::MsgBox(kCreateFailed, this);
    }
}

void winSignIn::ActivateAccount()
{
    // The trimmed code, at most six characters because of the field's limit, is sent as
    // ActivationKey.
    activateRequest = StoreRequest(QStringLiteral("ActivateAccount"));
    activateRequest.add(QStringLiteral("ActivationKey"), txtActivateCode->text().trimmed());
    activateRequest.send(TCPSocketActivateAccount, QStringLiteral("Zandrovex-CNA"));
}

void winSignIn::TCPSocketActivateAccount_PageReceived(const QString &, int, const Headers &,
                                                      const QByteArray &content)
{
    if (Parser::parseServerMessage(content, Parser::Activation, activateRequest)) {
        Dialogs::MessageDialogSpec msgSpec;
        msgSpec.icon = Dialogs::Icon::Caution;
        msgSpec.message = QStringLiteral("Your account is now active");
        msgSpec.explanation = QStringLiteral("Thanks for creating an account on Quillora. I can confirm it is now active "
                                          "so you can log-in and access the full backend interface now. ");
        msgSpec.actionCaption = QStringLiteral("Login Now");
        msgSpec.parent = this;
        // The dialog is modal; if the window is deleted while it is open, the guard turns null and
        // the page move is skipped.
        const QPointer<winSignIn> self(this);
        Dialogs::messageDialog(msgSpec);
        // Once the dialog is dismissed, the window returns to the sign-in page so the newly active
        // account can log in.
        if (self)
            movePage(PageSignIn, kTitleSignIn, -1, 272);
    } else {
        // Any reply not parsed as a success shows the same failure text as a failed account
        // creation.
        Dialogs::MsgBox(kCreateFailed, this);
    }
}
