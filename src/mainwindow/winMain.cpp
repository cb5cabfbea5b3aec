#include "mainwindow/winMain.h"

#include <QWebEngineView>

#include "account/winAccount.h"
#include "bugreporter/BugReporter.h"
#include "controls/ActionLabel.h"
#include "controls/ColorLabel.h"
#include "controls/MyCustomNSScroller.h"
#include "controls/CustomButton.h"
#include "controls/CustomPopUp.h"
#include "controls/CustomTextFieldBorder.h"
#include "controls/CustomToggleButton1.h"
#include "controls/CustomWindowFrame.h"
#include "controls/Pictures.h"
#include "controls/ProgressBarBVK.h"
#include "controls/ZandrovexTextField.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/CoreEvents.h"
#include "core/Helper.h"
#include "core/MenuBar1.h"
#include "core/Parser.h"
#include "core/User.h"
#include "controls/FadeTransition.h"
#include "controls/ControlPaint.h"
#include "controls/FontWarmUp.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/PaintCanvas.h"
#include "mainwindow/PlayDemoSounds.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/WindowSplitter.h"
#include "mainwindow/winTutorial.h"
#include "downloads/winDownloadManager.h"
#include "signin/winSignIn.h"
#include "updater/UpdateWindow.h"
#include "updater/UpdaterEngine.h"
#include "platform/Dialogs.h"
#include "platform/FixedPalette.h"
#include "platform/ScreenFit.h"
#include "platform/HttpSocket.h"
#include "platform/Locks.h"
#include "platform/SystemFont.h"
#include "platform/WebViewDrawing.h"

#include <QApplication>
#include <cmath>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>
#include <memory>

namespace {

QPointer<winMain> sharedWindow;

const QColor kSignInGrey(0x7F, 0x7F, 0x7F);
const QColor kSignInPressed(0xD1, 0xD2, 0xAB);

// The top strip's two texts as the layout draws them.
constexpr int kStatusLineWidth = 431;
constexpr int kSignInWidth = 198;
// How much higher the list column and the divider end while the demo player has a row of its own.
constexpr int kDemoRowLift = 40;

bool equalsNoCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A setting's text as a whole number: its leading number, truncated; 0 when there is none.
int wholeNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)"));
    const auto m = number.match(text);
    if (!m.hasMatch())
        return 0;
    const double v = m.captured(1).toDouble();
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return int(v);
}

// Places a control at window content coordinates, whatever its parent.
void placeAt(QWidget *w, int left, int top, int width, int height, Locks::Edges locks)
{
    QWidget *parent = w->parentWidget();
    QWidget *content = w->window();
    if (auto *mw = qobject_cast<QMainWindow *>(content); mw && mw->centralWidget())
        content = mw->centralWidget();
    const QPoint origin = parent && parent != content ? parent->mapTo(content, QPoint(0, 0)) : QPoint(0, 0);
    Locks::place(w, left - origin.x(), top - origin.y(), width, height, locks);
    // A panel's pages take its size at once, before their own controls are placed on them.
    if (auto *panel = qobject_cast<PagePanel *>(w))
        panel->syncPages();
}

// The window's own background, which its open handler gives it.
QColor ownBackground()
{
    return equalsNoCase(AppColors::APP_BACKGROUND, QStringLiteral("black")) ? Qt::black : Qt::white;
}

// Labels lie on the window's own background (the sign-in label on the top strip's white).
void setTextColor(QLabel *label, const QColor &c)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, FixedPalette::readableOn(c, ownBackground()));
    label->setPalette(pal);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Shared instance and construction

winMain *winMain::shared()
{
    if (!sharedWindow) {
        sharedWindow = new winMain;
        // During start-up the event loop opens it after the application's start handler.
        if (!App::startingUp()) {
            sharedWindow->Event_Open();
            sharedWindow->show();
        }
    }
    return sharedWindow;
}

winMain *winMain::existing()
{
    return sharedWindow;
}

winMain::winMain(QWidget *parent)
    : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("winMain"));
    // Its two web views come after it first shows; the surface they need, before.
    WebViewDrawing::prepareWindow(this);
    Layout();
    CreateControls();
    AddMenuHandlers();
    // Core's session steps and catalogue records reach this window only this way.
    CoreEvents &events = CoreEvents::instance();
    connect(&events, &CoreEvents::productsArrived, lbProductList, &ProductList::addProducts);
    connect(&events, &CoreEvents::signedOut, this, &winMain::CoreEvents_SignedOut);
    connect(&events, &CoreEvents::signInControlsShown, this, &winMain::CoreEvents_SignInControlsShown);
    connect(&events, &CoreEvents::autoLoginRequested, this, &winMain::CoreEvents_AutoLoginRequested);
    connect(HTMLHome, &HTMLViewer::DocumentComplete, this, [this] { homePageArrived = true; });
    connect(HTMLHome, &HTMLViewer::Error, this, [this] { homePageArrived = true; });
    // The controls' own open events, before the window's. The web views open once the window
    // has been opened and shown: their engine takes a while to start.
    WindowSplitter1_Open();
}

winMain::~winMain() = default;

void winMain::Layout()
{
    // The menu bar and the frame settings. The title view draws the title; the window's own one
    // is for window lists and tools that read it.
    setMenuBar(MenuBar1::shared());
    setWindowTitle(AppColors::APP_TITLE);
    content = new QWidget(this);
    content->setObjectName(QStringLiteral("content"));
    setCentralWidget(content);
    // The controls are placed against the design size; the locks take it from there.
    content->resize(1360, 960);
    setContentMinimum(1260, 790);
    setMaximumSize(32000, 32000);
    resize(1360, 960 + chromeHeight());
    placeCentred();
    FadeTransition::prepare(this);
}

void winMain::CreateControls()
{
    _CreateControls0();
    _CreateControls1();
    bindCatalogHandlers();
}

void winMain::_CreateControls0()
{
    const auto LT = Locks::Left | Locks::Top;
    const auto LTRB = Locks::Left | Locks::Top | Locks::Right | Locks::Bottom;

    ppMain = new PagePanel(2, content);
    ppMain->setObjectName(QStringLiteral("ppMain"));
    placeAt(ppMain, 1, 41, 1360, 917, LTRB);
    QWidget *home = ppMain->page(0);
    QWidget *catalog = ppMain->page(1);

    Label1 = new QLabel(QStringLiteral("Format"), catalog);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    {
        QFont f = Label1->font();
        f.setPixelSize(12);
        Label1->setFont(f);
    }
    // The layout gives this caption white text, which the white page hides; it takes the
    // colour of the two captions above it instead.
    setTextColor(Label1, AppColors::DEFAULT_TEXT_COLOR);
    placeAt(Label1, 17, 117 + searchRise, 42, 20, LT);

    HTMLHome = new HTMLViewer(home);
    HTMLHome->setObjectName(QStringLiteral("HTMLHome"));
    placeAt(HTMLHome, 17, 41, 1338, 903, LTRB);
    connect(HTMLHome, &HTMLViewer::DocumentBegin, this, &winMain::HTMLHome_DocumentBegin);
    connect(HTMLHome, &HTMLViewer::DocumentProgressChanged, this, &winMain::HTMLHome_DocumentProgressChanged);
    connect(HTMLHome, &HTMLViewer::DocumentComplete, this, &winMain::HTMLHome_DocumentComplete);
    connect(HTMLHome, &HTMLViewer::Error, this, &winMain::HTMLHome_Error);

    // Under a larger desktop font the search row grows to its field's text, and the filters and
    // the list below it give way.
    searchRise = qMax(0, QFontMetrics(QApplication::font()).height() + 2 - 18);

    lbCategory = new ColorLabel(QStringLiteral("Category"), catalog);
    lbCategory->setObjectName(QStringLiteral("lbCategory"));
    placeAt(lbCategory, 17, 82 + searchRise, 51, 20, LT);

    Label10 = new ColorLabel(QStringLiteral("Search"), catalog);
    Label10->setObjectName(QStringLiteral("Label10"));
    placeAt(Label10, 17, 45 + searchRise / 2, 49, 20, LT);
    for (ColorLabel *c : {lbCategory, Label10}) {
        QFont f = c->font();
        f.setPixelSize(12);
        c->setFont(f);
    }

    Canvas1 = new CustomTextFieldBorder(catalog);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    placeAt(Canvas1, 74, 41, 314, 28 + searchRise, LT);

    txtBrowse = new ZandrovexTextField(Canvas1);
    txtBrowse->setObjectName(QStringLiteral("txtBrowse"));
    txtBrowse->setPlaceholderText(QStringLiteral("Enter a Keyword"));
    placeAt(txtBrowse, 87, 46, 285, 18 + searchRise, LT);

    HTMLInfo = new HTMLViewer(catalog);
    HTMLInfo->setObjectName(QStringLiteral("HTMLInfo"));
    placeAt(HTMLInfo, 396, 41, 961, 877, LTRB);
    connect(HTMLInfo, &HTMLViewer::DocumentComplete, this, &winMain::HTMLInfo_DocumentComplete);
    connect(HTMLInfo, &HTMLViewer::StatusChanged, this, &winMain::HTMLInfo_StatusChanged);
    connect(HTMLInfo, &HTMLViewer::Error, this, &winMain::HTMLInfo_Error);
    connect(HTMLInfo, &HTMLViewer::SecurityChanged, this, &winMain::HTMLInfo_SecurityChanged);
    connect(HTMLInfo, &HTMLViewer::DocumentBegin, this, &winMain::HTMLInfo_DocumentBegin);
    connect(HTMLInfo, &HTMLViewer::DocumentProgressChanged, this, &winMain::HTMLInfo_DocumentProgressChanged);

    const auto RB = Locks::Right | Locks::Bottom;
    const QColor mark(0x54, 0x54, 0x54);
    Label8 = new QLabel(QStringLiteral("Powered by"), catalog);
    Label8->setObjectName(QStringLiteral("Label8"));
    Label8->setTextFormat(Qt::PlainText);
    {
        QFont f = Label8->font();
        f.setPixelSize(12);
        f.setItalic(true);
        Label8->setFont(f);
    }
    setTextColor(Label8, mark);
    placeAt(Label8, 1235, 921, 108, 17, RB);

    Label9 = new QLabel(QStringLiteral("Zandrovex"), catalog);
    Label9->setObjectName(QStringLiteral("Label9"));
    Label9->setTextFormat(Qt::PlainText);
    Label9->setWordWrap(true);
    {
        QFont f = Label9->font();
        f.setPixelSize(16);
        f.setBold(true);
        Label9->setFont(f);
    }
    setTextColor(Label9, mark);
    placeAt(Label9, 1239, 935, 115, 23, RB);

    Canvas2 = new PaintCanvas(catalog);
    Canvas2->setObjectName(QStringLiteral("Canvas2"));
    Canvas2->setBackdrop(Pictures::ZandrovexLogo34x34());
    placeAt(Canvas2, 1196, 921, 35, 35, RB);

    // Under a larger desktop font the download-code row grows to its field's text: taller, the
    // list above it giving way, and its field wider where Verify's caption leaves the room.
    const QFontMetrics codeFont(QApplication::font());
    codeRise = qMax(0, codeFont.height() + 2 - 18);
    const int codeWiden = qBound(0, codeFont.horizontalAdvance(QStringLiteral("Enter Download Code")) + 4 - 225,
                                 111 - (int(std::ceil(ControlPaint::stringWidth(ControlPaint::font(QStringLiteral("Helvetica"), 14),
                                                                                   QStringLiteral("Verify")))) + 20));

    listBorder = new PaintCanvas(catalog);
    listBorder->setObjectName(QStringLiteral("listBorder"));
    placeAt(listBorder, 17, 149 + searchRise, 371, 765 - codeRise - searchRise, Locks::Left | Locks::Top | Locks::Bottom);
    connect(listBorder, &PaintCanvas::Paint, this, &winMain::listBorder_Paint);

    lbProductList = new ProductList(listBorder);
    lbProductList->setObjectName(QStringLiteral("lbProductList"));
    placeAt(lbProductList, 18, 150 + searchRise, 369, 763 - codeRise - searchRise, LTRB);

    pmFormat = new CustomPopUp(catalog);
    pmFormat->setObjectName(QStringLiteral("pmFormat"));
    pmFormat->setText(QStringLiteral("0"));
    pmFormat->setListIndex(0);
    placeAt(pmFormat, 74, 113 + searchRise, 314, 28, LT);

    pmCategory = new CustomPopUp(catalog);
    pmCategory->setObjectName(QStringLiteral("pmCategory"));
    pmCategory->setText(QStringLiteral("0"));
    pmCategory->setListIndex(0);
    placeAt(pmCategory, 74, 77 + searchRise, 314, 28, LT);

    WindowSplitter1 = new WindowSplitter(catalog);
    WindowSplitter1->setObjectName(QStringLiteral("WindowSplitter1"));
    WindowSplitter1->MinBeforeArea = 386;
    WindowSplitter1->MinAfterArea = 500;
    placeAt(WindowSplitter1, 389, 43, 7, 913, Locks::Top | Locks::Bottom);

    singedInControls = new PagePanel(2, catalog);
    singedInControls->setObjectName(QStringLiteral("singedInControls"));
    placeAt(singedInControls, 17, 924 - codeRise, 371, 28 + codeRise, Locks::Left | Locks::Bottom);
    QWidget *codeEntry = singedInControls->page(0);
    QWidget *codeChoice = singedInControls->page(1);

    dCodeCanvas = new CustomTextFieldBorder(codeEntry);
    dCodeCanvas->setObjectName(QStringLiteral("dCodeCanvas"));
    placeAt(dCodeCanvas, 17, 924 - codeRise, 248 + codeWiden, 28 + codeRise, Locks::Left | Locks::Right | Locks::Bottom);

    txtDownloadCode = new ZandrovexTextField(dCodeCanvas);
    txtDownloadCode->setObjectName(QStringLiteral("txtDownloadCode"));
    txtDownloadCode->setPlaceholderText(QStringLiteral("Enter Download Code"));
    placeAt(txtDownloadCode, 28, 929 - codeRise, 225 + codeWiden, 18 + codeRise, Locks::Left | Locks::Right | Locks::Bottom);

    bVerify = new CustomButton(codeEntry);
    bVerify->setObjectName(QStringLiteral("bVerify"));
    bVerify->text = QStringLiteral("Verify");
    bVerify->normalImage = Pictures::Verify();
    bVerify->hitImage = Pictures::VerifyPressed();
    placeAt(bVerify, 277 + codeWiden, 924 - codeRise, 111 - codeWiden, 28 + codeRise, RB);

    // Their pictures are stored, not drawn; the captions say what they do.
    bCancel = new CustomButton(codeChoice);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bCancel->text = QStringLiteral("Cancel");
    bCancel->normalImage = Pictures::Cancel();
    bCancel->hitImage = Pictures::CancelPressed();
    placeAt(bCancel, 21, 924 - codeRise, 115, 28 + codeRise, Locks::Left | Locks::Bottom);

    bDownload = new CustomButton(codeChoice);
    bDownload->setObjectName(QStringLiteral("bDownload"));
    bDownload->text = QStringLiteral("Select Product");
    bDownload->normalImage = Pictures::SelectProduct();
    bDownload->hitImage = Pictures::SelectProductPressed();
    placeAt(bDownload, 243, 924 - codeRise, 145, 28 + codeRise, RB);

    singedInControls->hide();

    PlayDemoSounds1 = new PlayDemoSounds(catalog);
    PlayDemoSounds1->setObjectName(QStringLiteral("PlayDemoSounds1"));
    PlayDemoSounds1->setAutoFillBackground(true);
    {
        QPalette pal = PlayDemoSounds1->palette();
        pal.setColor(QPalette::Window, Qt::white);
        PlayDemoSounds1->setPalette(pal);
    }
    placeAt(PlayDemoSounds1, 394, 919, 799, 38, Locks::Left | Locks::Right | Locks::Bottom);
    PlayDemoSounds1->hide();

    TCPSocketLoadProducts = new HttpSocket(this);
    TCPSocketLoadProducts->setObjectName(QStringLiteral("TCPSocketLoadProducts"));
    TCPSocketAutoLogin = new HttpSocket(this);
    TCPSocketAutoLogin->setObjectName(QStringLiteral("TCPSocketAutoLogin"));
    TCPSocketCheckCode = new HttpSocket(this);
    TCPSocketCheckCode->setObjectName(QStringLiteral("TCPSocketCheckCode"));
    // A store that never answers must not keep the catalogue waiting for the whole session:
    // a product-list request that has had no data for a while has failed.
    catalogNoData = new QTimer(this);
    catalogNoData->setObjectName(QStringLiteral("catalogNoData"));
    catalogNoData->setSingleShot(true);
    connect(catalogNoData, &QTimer::timeout, this, &winMain::catalogRequestTimedOut);
    connect(TCPSocketLoadProducts, &HttpSocket::ReceiveProgress, catalogNoData, [this] {
        if (catalogNoData->isActive())
            catalogNoData->start();
    });
    connect(TCPSocketAutoLogin, &HttpSocket::PageReceived, this, &winMain::TCPSocketAutoLogin_PageReceived);
    connect(TCPSocketAutoLogin, &HttpSocket::Connected, this, &winMain::TCPSocketAutoLogin_Connected);
    connect(TCPSocketAutoLogin, &HttpSocket::Error, this, &winMain::TCPSocketAutoLogin_Error);

    Canvas4 = new PaintCanvas(content);
    Canvas4->setObjectName(QStringLiteral("Canvas4"));
    placeAt(Canvas4, 401, 5, 947, 28, Locks::Left | Locks::Top | Locks::Right);
    connect(Canvas4, &PaintCanvas::Paint, this, &winMain::Canvas4_Paint);

    auto *signInLabel = new ActionLabel(QStringLiteral("SignIn"), Canvas4);
    connect(signInLabel, &ActionLabel::Activated, this, &winMain::labelSignIn_Action);
    labelSignIn = signInLabel;
    labelSignIn->setObjectName(QStringLiteral("labelSignIn"));
    labelSignIn->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labelSignIn->setContextMenuPolicy(Qt::DefaultContextMenu);
    setTextColor(labelSignIn, kSignInGrey);
    {
        // Under a larger desktop font the caption takes the strip's height and room to its left
        // in proportion; its right edge stays.
        const int high = qBound(20, labelSignIn->fontMetrics().height(), 28);
        const int wide = qMin(kSignInWidth * SystemFont::pixelSize() / SystemFont::DefaultPixelSize, 1338 - 843);
        signInFullWidth = qMax(kSignInWidth, wide);
        placeAt(labelSignIn, 1338 - signInFullWidth, high > 20 ? 5 + (28 - high) / 2 : 9, signInFullWidth, high,
                Locks::Top | Locks::Right);
    }
    labelSignIn->installEventFilter(this);

    ProgressBarBVK1 = new ProgressBarBVK(Canvas4);
    ProgressBarBVK1->setObjectName(QStringLiteral("ProgressBarBVK1"));
    ProgressBarBVK1->hasBorder = true;
    ProgressBarBVK1->setValue(0);
    ProgressBarBVK1->setText(QString());
    placeAt(ProgressBarBVK1, 406, 9, kStatusLineWidth, 20, LT);

    // The captions beside the filters name them for assistive tools; the search field lies in its
    // border, away from its caption, and the code field has none.
    lbCategory->setBuddy(pmCategory);
    Label1->setBuddy(pmFormat);
    Label10->setBuddy(txtBrowse);
    txtBrowse->setAccessibleName(Label10->text());
    txtDownloadCode->setAccessibleName(QStringLiteral("Download Code"));
    lbProductList->setAccessibleName(QStringLiteral("Products"));
}

void winMain::_CreateControls1()
{
    const auto LT = Locks::Left | Locks::Top;

    Canvas9 = new CustomToggleButton1(content);
    Canvas9->setObjectName(QStringLiteral("Canvas9"));
    Canvas9->Text = QStringLiteral("Home");
    Canvas9->Tranparenz = 0;
    Canvas9->normalImage = Pictures::HOME();
    Canvas9->hitImage = Pictures::HOMEPressed();
    placeAt(Canvas9, 17, 5, 180, 28, LT);
    connect(Canvas9, &CustomToggleButton1::Action, this, &winMain::Canvas9_Action);

    Canvas10 = new CustomToggleButton1(content);
    Canvas10->setObjectName(QStringLiteral("Canvas10"));
    Canvas10->Text = QStringLiteral("Catalog");
    Canvas10->Tranparenz = 50;
    Canvas10->normalImage = Pictures::CATALOG();
    Canvas10->hitImage = Pictures::CATALOGPressed();
    Canvas10->setEnabled(false);
    placeAt(Canvas10, 207, 5, 180, 28, LT);
    connect(Canvas10, &CustomToggleButton1::Action, this, &winMain::Canvas10_Action);
}

void winMain::bindCatalogHandlers()
{
    // The catalogue list, its filters and the code panel are handled in winMainCatalog.cpp;
    // each event goes to the slot named after its control and event.
    struct Binding {
        QObject *sender;
        const char *signal;
        const char *slot;
    };
    const Binding bindings[] = {
        {txtBrowse, SIGNAL(textChanged(QString)), SLOT(txtBrowse_TextChange())},
        {lbProductList, SIGNAL(CellClick(int,int,int,int)), SLOT(lbProductList_CellClick(int,int,int,int))},
        {lbProductList, SIGNAL(KeyDown(QString)), SLOT(lbProductList_KeyDown(QString))},
        {pmFormat, SIGNAL(Change()), SLOT(pmFormat_Change())},
        {pmCategory, SIGNAL(Change()), SLOT(pmCategory_Change())},
        {bVerify, SIGNAL(Action()), SLOT(bVerify_Action())},
        {bCancel, SIGNAL(Action()), SLOT(bCancel_Action())},
        {bDownload, SIGNAL(Action()), SLOT(bDownload_Action())},
        {TCPSocketLoadProducts, SIGNAL(PageReceived(QString,int,HttpSocket::Headers,QByteArray)),
         SLOT(TCPSocketLoadProducts_PageReceived(QString,int,HttpSocket::Headers,QByteArray))},
        {TCPSocketLoadProducts, SIGNAL(Error(int,QString)), SLOT(TCPSocketLoadProducts_Error(int,QString))},
        {TCPSocketLoadProducts, SIGNAL(Connected()), SLOT(TCPSocketLoadProducts_Connected())},
        {TCPSocketCheckCode, SIGNAL(Error(int,QString)), SLOT(TCPSocketCheckCode_Error(int,QString))},
        {TCPSocketCheckCode, SIGNAL(PageReceived(QString,int,HttpSocket::Headers,QByteArray)),
         SLOT(TCPSocketCheckCode_PageReceived(QString,int,HttpSocket::Headers,QByteArray))},
        {TCPSocketCheckCode, SIGNAL(Connected()), SLOT(TCPSocketCheckCode_Connected())},
    };
    for (const Binding &b : bindings) {
        // A handler that is not there yet stays unbound.
        const QByteArray slot = QMetaObject::normalizedSignature(b.slot + 1);
        if (metaObject()->indexOfSlot(slot.constData()) >= 0)
            connect(b.sender, b.signal, this, b.slot);
    }
    // The code field's Return key.
    if (metaObject()->indexOfSlot("txtDownloadCode_KeyDown(QString)") >= 0)
        txtDownloadCode->installEventFilter(this);
}

// ---------------------------------------------------------------------------------------------
// Window frame, open and close

QAction *winMain::menuItem(const QString &name) const
{
    if (!menuWidget())
        return nullptr;
    for (QAction *a : menuWidget()->findChildren<QAction *>()) {
        if (a->objectName() == name)
            return a;
    }
    for (QMenu *m : menuWidget()->findChildren<QMenu *>()) {
        if (m->objectName() == name)
            return m->menuAction();
    }
    return nullptr;
}

void winMain::placeCentred()
{
    // Centred with its menu bar and title strip, by the frame the window system gives it.
    ScreenFit::placeByDefault(this);
    ScreenFit::keepOnScreen(this);
}

int winMain::chromeHeight() const
{
    // Laid out, the content area shows where it starts; before that, the bands above it tell.
    if (isVisible() && content && content->y() > 0)
        return content->y();
    int h = menuWidget() ? menuWidget()->sizeHint().height() : 0;
    if (customFrame)
        h += CustomWindowFrame::StripHeight;
    return h;
}

QRect winMain::contentFrame() const
{
    const int chrome = chromeHeight();
    const QRect g = geometry();
    return QRect(g.left(), g.top() + chrome, g.width(), g.height() - chrome);
}

QRect winMain::placementFrame()
{
    return sharedWindow ? sharedWindow->contentFrame() : QRect();
}

void winMain::setContentFrame(const QRect &frame)
{
    const int chrome = chromeHeight();
    setGeometry(frame.left(), frame.top() - chrome, frame.width(), frame.height() + chrome);
}

void winMain::setContentMinimum(int width, int height)
{
    contentMinimum = QSize(width, height);
    setMinimumSize(width, height + chromeHeight());
}

void winMain::SizeWindow(const QList<QRect> &screens)
{
    const QRect main = screens.value(0);
    AppPreferences *prefs = App::instance() ? App::instance()->prefs : nullptr;

    if (main.height() > 800 && main.width() > 1280) {
        const QString firstRun = prefs ? prefs->getPrefItem(QStringLiteral("first_run")) : QString();
        if (firstRun.isEmpty() || equalsNoCase(firstRun, QStringLiteral("yes"))) {
            QRect f = contentFrame();
            f.setSize(QSize(1360, 960));
            setContentFrame(f);
            winTutorial::shared();
            if (prefs)
                prefs->updatePrefItem(QStringLiteral("first_run"), QStringLiteral("no"));
        } else {
            QRect f;
            f.setTop(wholeNumber(prefs->getPrefItem(QStringLiteral("win_top"))));
            f.setLeft(wholeNumber(prefs->getPrefItem(QStringLiteral("win_left"))));
            f.setWidth(wholeNumber(prefs->getPrefItem(QStringLiteral("win_width"))));
            f.setHeight(wholeNumber(prefs->getPrefItem(QStringLiteral("win_height"))));
            f.setWidth(qMax(f.width(), contentMinimum.width()));
            f.setHeight(qMax(f.height(), contentMinimum.height()));
            // A frame saved on a screen that is gone would put the window out of reach.
            bool onScreen = false;
            for (const QRect &s : screens) {
                const QRect common = s.intersected(f);
                if (common.width() >= 50 && common.height() >= 50)
                    onScreen = true;
            }
            if (!onScreen) {
                f.setSize(f.size().boundedTo(main.size()).expandedTo(contentMinimum));
                f.moveCenter(main.center());
            }
            setContentFrame(f);
        }
    } else {
        // The fixed size is below the layout's minimum height, which would otherwise swallow it.
        setContentMinimum(1260, 740);
        QRect f = contentFrame();
        f.setSize(QSize(1260, 740));
        setContentFrame(f);
        // Narrowed: centred again, not left where the wider window's left edge was.
        placeCentred();
    }
}

void winMain::Event_Open()
{
    // 1: the window's background.
    {
        // Its texts (the menu bar's too) in colours made for it, not the desktop theme's.
        FixedPalette::apply(this, ownBackground());
        setAutoFillBackground(true);
    }
    // 2-4: the drawn title, its colours set before it joins the window.
    if (!customFrame) {
        const QRect frame = contentFrame();
        customFrame = new CustomWindowFrame;
        customFrame->setObjectName(QStringLiteral("customFrame"));
        customFrame->BackColor = AppColors::APP_TITELBACKGROUND;
        customFrame->TitleColor = AppColors::APP_TITEL_COLOR;
        customFrame->TitleShadowColor = AppColors::APP_TITLE_SHADOW;
        customFrame->TitleShadowDeltaY = 1;
        customFrame->TitleTopPadding = 20;
        customFrame->BorderImage = Pictures::FrameBorderImage();
        customFrame->TitleText = AppColors::APP_TITLE;
        customFrame->insertInto(this);
        setContentMinimum(contentMinimum.width(), contentMinimum.height());
        setContentFrame(frame);
        placeCentred();
    }

    // 5-7: size and place by the screen rule.
    QList<QRect> screens;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screens.append(primary->availableGeometry());
    for (QScreen *s : QGuiApplication::screens()) {
        if (s != QGuiApplication::primaryScreen())
            screens.append(s->availableGeometry());
    }
    SizeWindow(screens);
    // Whatever the rule gave, the whole window (menu bar and title strip included) stays on the
    // screen; on a screen too small for the layout's sizes the list gives up the height.
    ScreenFit::mayShrinkBelowMinimum(this);
    ScreenFit::keepOnScreen(this);

    // 8: automatic sign-in.
    AppPreferences *prefs = App::instance() ? App::instance()->prefs : nullptr;
    if (prefs && equalsNoCase(prefs->getPrefItem(QStringLiteral("auto_login")), QStringLiteral("yes")))
        Helper::AutoLogin();

    // 9: the catalogue list's filter controls.
    lbProductList->formatPopUp = pmFormat;
    lbProductList->categoryPopUp = pmCategory;
    lbProductList->searchField = txtBrowse;

    // 10, 11: the Home page toggle and the demo player.
    Canvas9->setClicked(true);
    PlayDemoSounds1->ResetDemo();

    // 12: the updater, last; release notes it offers wait for the home page, which loads next.
    UpdateWindow::waitForHomePage(HTMLHome);
    UpdaterEngine::Init(AppColors::URL_UPDATE_PATH, QString());

    // The web engine starts once the window has been drawn, or a moment later at the latest.
    openWebViewsAfterFirstDrawing();
}

namespace {

// Names a view and the engine's own widgets in it (which come with a page) for assistive tools.
void nameForAssistiveTools(HTMLViewer *view, const char *name)
{
    view->setAccessibleName(QString::fromLatin1(name));
    const auto nameInner = [view] {
        for (QWidget *inner = view->engineView(); inner; inner = inner->focusProxy())
            inner->setAccessibleName(view->accessibleName());
    };
    nameInner();
    QObject::connect(view, &HTMLViewer::DocumentComplete, view, nameInner);
}

// Sees the window's first drawing; the drawing reaches the screen once the loop comes round.
class FirstDrawing : public QObject
{
public:
    FirstDrawing(QWidget *window, std::function<void()> then)
        : QObject(window)
        , then(std::move(then))
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [this] { happened(); });
        return false;
    }
    void happened()
    {
        if (auto call = std::exchange(then, nullptr))
            call();
        deleteLater();
    }

private:
    std::function<void()> then;
};

} // namespace

void winMain::openWebViewsAfterFirstDrawing()
{
    auto *drawn = new FirstDrawing(this, [this] { openHomeView(); });
    QTimer::singleShot(kWebViewsLatestMs, drawn, [drawn] { drawn->happened(); });
}

void winMain::openHomeView()
{
    HTMLHome_Open();
    nameForAssistiveTools(HTMLHome, "Home page");
    // Until the home page has come (or failed), the loop and the machine are its: the details
    // view and the first Catalog visit are readied after it, or after a while without it.
    auto *wait = new QTimer(this);
    wait->setSingleShot(true);
    wait->setTimerType(Qt::PreciseTimer); // a coarse one may end the wait 5 % early
    const auto arrived = [this, wait] {
        if (!wait->isActive())
            return;
        wait->stop();
        wait->deleteLater();
        // From the loop, after all that the page's arrival does.
        QTimer::singleShot(0, this, [this] { readyAfterHomePage(); });
    };
    connect(HTMLHome, &HTMLViewer::DocumentComplete, wait, arrived);
    connect(HTMLHome, &HTMLViewer::Error, wait, arrived);
    connect(wait, &QTimer::timeout, this, [this, wait] {
        wait->deleteLater();
        readyAfterHomePage();
    });
    wait->start(kReadyAfterHomeLatestMs);
}

void winMain::openDetailsView()
{
    if (detailsViewOpened)
        return;
    detailsViewOpened = true;
    HTMLInfo_Open();
    nameForAssistiveTools(HTMLInfo, "Product details");
}

void winMain::readyAfterHomePage()
{
    openDetailsView();
    // The details view's first use, done while nothing waits instead of inside the first
    // catalogue click.
    QTimer::singleShot(0, HTMLInfo, [this] { HTMLInfo->warmUp(); });
    // So is the Catalog page's first showing (the details view's surface, some 10 ms, and
    // its first frame, a copy of the whole view into new memory, as long again).
    QTimer::singleShot(0, this, [this] {
        if (ppMain->Value() != 1)
            warmUpCatalogPage();
        // And its fonts (drawing the page itself costs a pause as long as the one it saves).
        FontWarmUp::forPage(ppMain->page(1));
        // And the network's set-up, which the first request, the catalogue's often, would
        // otherwise do inside its click.
        HttpSocket::prepare();
        // And the move and resize events the window's controls still hold from being laid out
        // while hidden (the pop-up menus among them): the fade's first drawing of the window
        // sends them all, inside the click, unless they have gone. A drawing of one pixel.
        QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
        render(&pixel, QPoint(), QRegion(0, 0, 1, 1), QWidget::DrawChildren);
    });
}

void winMain::warmUpCatalogPage()
{
    // Shown where it cannot be seen until the details view has drawn the engine's first frame:
    // the view draws once on being shown and again when that frame is in, though a drawing for
    // its layout can come between; and no sooner than the home page has loaded, or failed to (the
    // Catalog toggle takes clicks only then; a visit before takes the page over), which is
    // later than that frame unless the home page comes very fast. At most a few seconds; a frame
    // not drawn by then is left to the first visit.
    ppMain->showUnseen(1);
    QWebEngineView *details = HTMLInfo->engineView();
    auto *surface = details ? details->findChild<QQuickWidget *>() : nullptr;
    if (!surface || !ppMain->isUnseen(1)) {
        ppMain->endUnseen();
        return;
    }
    auto *longest = new QTimer(this);
    longest->setSingleShot(true);
    longest->setTimerType(Qt::PreciseTimer);
    struct Progress {
        int drawings = 0;
        bool homeDone = false;
    };
    auto progress = std::make_shared<Progress>();
    progress->homeDone = homePageArrived;
    const auto end = [this, longest] {
        longest->stop();
        longest->deleteLater();
        ppMain->endUnseen();
    };
    const auto endWhenBoth = [progress, end] {
        if (progress->drawings >= 2 && progress->homeDone)
            end();
    };
    connect(longest, &QTimer::timeout, this, end);
    connect(surface->quickWindow(), &QQuickWindow::afterRendering, longest, [progress, endWhenBoth] {
        ++progress->drawings;
        endWhenBoth();
    }, Qt::QueuedConnection);
    const auto homeDone = [progress, endWhenBoth] {
        progress->homeDone = true;
        endWhenBoth();
    };
    connect(HTMLHome, &HTMLViewer::DocumentComplete, longest, homeDone);
    connect(HTMLHome, &HTMLViewer::Error, longest, homeDone);
    longest->start(kCatalogWarmUpLongestMs);
}

bool winMain::Event_Close()
{
    App *app = App::instance();
    if (app && app->prefs) {
        const QRect frame = contentFrame();
        app->prefs->updatePrefItem(QStringLiteral("win_top"), QString::number(frame.top()));
        app->prefs->updatePrefItem(QStringLiteral("win_left"), QString::number(frame.left()));
        app->prefs->updatePrefItem(QStringLiteral("win_width"), QString::number(frame.width()));
        app->prefs->updatePrefItem(QStringLiteral("win_height"), QString::number(frame.height()));
    }
    return app ? app->Quit(0) : true;
}

void winMain::closeEvent(QCloseEvent *event)
{
    // The quit check may call the quit off (downloads running): the window then stays open.
    if (Event_Close())
        event->accept();
    else
        event->ignore();
}

void winMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    fitTopStrip();
    Event_Resizing();
}

void winMain::Event_Resizing()
{
    // The catalogue page's controls follow the window only while it shows; entering the
    // page runs this again.
    if (!WindowSplitter1 || !content || ppMain->Value() != 1 || !ppMain->page(1)->isVisible())
        return;
    const int P = WindowSplitter1->Position();
    const int S = WindowSplitter1->width();
    const int A = WindowSplitter1->MinAfterArea;
    const int W = content->width();
    if (W < P + S + A)
        WindowSplitter1->setPosition(W - S - A);
    arrangeDemoRow();
}

void winMain::arrangeDemoRow()
{
    if (!PlayDemoSounds1 || !ppMain->page(1)->isVisible())
        return;
    const int needed = PlayDemoSounds1->rowWidth();
    const bool own = Canvas2->x() - 3 - (HTMLInfo->x() - 2) < needed;
    if (own != demoRowOwn) {
        demoRowOwn = own;
        const int lift = own ? kDemoRowLift : -kDemoRowLift;
        listBorder->resize(listBorder->width(), listBorder->height() - lift);
        singedInControls->move(singedInControls->x(), singedInControls->y() - lift);
        WindowSplitter1->resize(WindowSplitter1->width(), WindowSplitter1->height() - lift);
    }
    QRect row = PlayDemoSounds1->geometry();
    bool markShown = true;
    if (own) {
        // Its first button under the list's left edge; the mark keeps its corner only where the
        // buttons leave it room, else the row runs to the details' right edge.
        row.setLeft(listBorder->x() - PlayDemoSounds1->b1->x());
        markShown = Canvas2->x() - 3 - row.left() >= needed;
        row.setRight(markShown ? Canvas2->x() - 4 : HTMLInfo->geometry().right());
    } else {
        row.setLeft(HTMLInfo->x() - 2);
        row.setRight(Canvas2->x() - 4);
    }
    PlayDemoSounds1->setGeometry(row);
    for (QWidget *mark : {static_cast<QWidget *>(Canvas2), static_cast<QWidget *>(Label8), static_cast<QWidget *>(Label9)})
        mark->setVisible(markShown);
}

void winMain::fitTopStrip()
{
    if (!labelSignIn || !ProgressBarBVK1)
        return;
    // Where the strip is too short for both as drawn, the sign-in label gives up the room beside
    // its text first (it is right-aligned), then the status line what is left.
    const QRect label = labelSignIn->geometry();
    const QMargins m = labelSignIn->contentsMargins();
    const int text = labelSignIn->fontMetrics().horizontalAdvance(labelSignIn->text()) + m.left() + m.right();
    const int room = label.x() + label.width() - ProgressBarBVK1->x() - 4;
    const int labelWidth = qBound(qMin(text, signInFullWidth), room - kStatusLineWidth, signInFullWidth);
    const int lineWidth = qBound(0, room - labelWidth, kStatusLineWidth);
    labelSignIn->setGeometry(label.x() + label.width() - labelWidth, label.y(), labelWidth, label.height());
    ProgressBarBVK1->resize(lineWidth, ProgressBarBVK1->height());
}

void winMain::WindowSplitter1_Open()
{
    WindowSplitter1->AddControl(listBorder, true);
    WindowSplitter1->AddControl(txtBrowse, true);
    WindowSplitter1->AddControl(pmCategory, true);
    WindowSplitter1->AddControl(pmFormat, true);
    WindowSplitter1->AddControl(Canvas1, true);
    WindowSplitter1->AddControl(singedInControls, true);
    WindowSplitter1->AddControl(HTMLInfo, false);
    WindowSplitter1->AddControl(PlayDemoSounds1, false);
    connect(WindowSplitter1, &WindowSplitter::Moved, this, &winMain::arrangeDemoRow);
}

void winMain::ShowHelpMessage()
{
    Dialogs::MsgBox(QStringLiteral("If you experience any problems feel free to email") + QLatin1Char('\n')
                        + AppColors::SUPPORT_EMAIL,
                    this);
}

// ---------------------------------------------------------------------------------------------
// Page switching

void winMain::startFade()
{
    // The fade keeps itself alive until it has faded out.
    auto *fade = new FadeTransition(this);
    fade->Perform(0.5);
}

void winMain::firstCatalogEntry()
{
    if (ProductsLoaded)
        return;
    lbProductList->DeleteAllCategories();
    lbProductList->DeleteAllFormats();
    lbProductList->ResetAll();
    pmFormat->setListIndex(0);
    pmCategory->setListIndex(0);
    // The catalogue request belongs with the catalogue handlers.
    QMetaObject::invokeMethod(this, "LoadProduct", Qt::DirectConnection);
    ProductsLoaded = true;
}

void winMain::showHomePage(bool fromMenu)
{
    if (ppMain->Value() != 0) {
        startFade();
        ppMain->setValue(0);
        singedInControls->setValue(0);
        txtDownloadCode->setText(QString());
        if (QAction *a = menuItem(QStringLiteral("NavigationHome")))
            a->setChecked(true);
        if (QAction *a = menuItem(QStringLiteral("NavigationProductListing")))
            a->setChecked(false);
        Helper::ShowSignInControls(false);
        Canvas10->setClicked(false);
        if (fromMenu)
            Canvas9->setClicked(true);
        PlayDemoSounds1->Stop();
    }
    if (!equalsNoCase(lastHomePage, AppColors::HTTP_HOME_LINK))
        HTMLHome->LoadURL(AppColors::HTTP_HOME_LINK);
}

void winMain::showCatalogPage(bool fromMenu)
{
    openDetailsView();
    if (ppMain->Value() != 1) {
        startFade();
        ppMain->setValue(1);
        if (QAction *a = menuItem(QStringLiteral("NavigationHome")))
            a->setChecked(false);
        if (QAction *a = menuItem(QStringLiteral("NavigationProductListing")))
            a->setChecked(true);
        firstCatalogEntry();
        Helper::ShowSignInControls(User::isSignIn);
        Canvas9->setClicked(false);
        if (fromMenu)
            Canvas10->setClicked(true);
        Event_Resizing();
    } else if (!ProductsLoaded) {
        // Back on the page after a failed catalogue load: this click is the "try it again".
        firstCatalogEntry();
    }
    txtBrowse->setText(QString());
}

void winMain::catalogLinkEntry(const QString &productId)
{
    openDetailsView();
    startFade();
    ppMain->setValue(1);
    if (QAction *a = menuItem(QStringLiteral("NavigationHome")))
        a->setChecked(false);
    if (QAction *a = menuItem(QStringLiteral("NavigationProductListing")))
        a->setChecked(true);
    firstCatalogEntry();
    lbProductList->SelectProductbyID(productId);
    Helper::ShowSignInControls(User::isSignIn);
    Canvas9->setClicked(false);
    // Every other way onto the Catalog page leaves its toggle pressed; so does this one.
    Canvas10->setClicked(true);
    Event_Resizing();
}

void winMain::Canvas9_Action(bool)
{
    showHomePage(false);
}

void winMain::Canvas10_Action(bool)
{
    showCatalogPage(false);
}

bool winMain::_NavigationHome_Action()
{
    showHomePage(true);
    return false;
}

bool winMain::_NavigationProductListing_Action()
{
    showCatalogPage(true);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Home page and product details views

QString winMain::CatalogLinkProductID(const QString &address)
{
    const QStringList pieces = address.split(QStringLiteral("&&"));
    if (pieces.size() < 2)
        return QString();
    const QStringList parts = pieces.at(1).split(QLatin1Char('='));
    if (parts.size() < 2)
        return QString();
    return parts.at(1);
}

bool winMain::IsStoreAddress(const QString &address, const QString &domain)
{
    const QUrl url(address);
    const QString host = url.host().toLower();
    QString d = domain.trimmed().toLower();
    if (d.startsWith(QLatin1Char('.')))
        d.remove(0, 1);
    if (host.isEmpty() || d.isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return host == d || host.endsWith(QLatin1Char('.') + d);
}

bool winMain::MayOpenInBrowser(const QString &address)
{
    const QString scheme = QUrl(address).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

// Where a page draws no background of its own, a view shows the window's: the window's plain fill
// lies beneath both views, and a view drawing that colour itself, opaque, shows the same while
// the window is not drawn beneath it at each of its frames.
QColor winMain::webViewBackdrop() const
{
    return palette().color(QPalette::Window);
}

void winMain::HTMLHome_Open()
{
    HTMLHome->viewerPage()->setBackgroundColor(webViewBackdrop());
    HTMLHome->LoadURL(AppColors::HTTP_HOME_LINK);
    VScroller = installDarkScroller(HTMLHome);
}

void winMain::HTMLInfo_Open()
{
    HTMLInfo->viewerPage()->setBackgroundColor(webViewBackdrop());
    VScroller1 = installDarkScroller(HTMLInfo);
}

MyCustomNSScroller *winMain::installDarkScroller(HTMLViewer *view)
{
    // Overlay scroll bars need no dressing; the classic, always shown kind does.
    if (!MyCustomNSScroller::platformHasClassicScrollers())
        return nullptr;
    view->viewerPage(); // makes the engine's view
    QWebEngineView *engine = view->engineView();
    if (!engine)
        return nullptr;
    auto *scroller = new MyCustomNSScroller(-10, 0, 15, view->height(), view);
    scroller->knobSlotImage = Pictures::CustomNSscrollerDarkKnobSlot();
    scroller->knobImage = Pictures::CustomNSscrollerDarkKnob();
    scroller->IncrArrowImage = Pictures::CustomNSscrollerDarkIncrArrow();
    scroller->DecrArrowImage = Pictures::CustomNSscrollerDarkDecrArrow();
    scroller->BackColor = QColor::fromHsvF(0, 0, 0.22, 1);
    scroller->installOn(engine);
    return scroller;
}

void winMain::HTMLHome_DocumentBegin(const QString &address)
{
    if (address.contains(QStringLiteral("xyvcatalog"), Qt::CaseInsensitive)) {
        loadCatalog = true;
        SelectedProductID = CatalogLinkProductID(address);
        catalogLinkEntry(SelectedProductID);
        return;
    }
    loadCatalog = false;
    Canvas10->Tranparenz = 100;
    Canvas10->setEnabled(false);
    Canvas10->update();
    lastHomePage = address;
    ProgressBarBVK1->setText(QStringLiteral("Loading, please standby for Quillora data ..."));
    ProgressBarBVK1->setValue(0);
    ProgressBarBVK1->hasBorder = true;
    ProgressBarBVK1->setVisible(true);
    ProgressBarBVK1->update();
}

void winMain::HTMLHome_DocumentProgressChanged(const QString &, int percent)
{
    ProgressBarBVK1->setValue(percent);
}

void winMain::HTMLHome_DocumentComplete(const QString &)
{
    ProgressBarBVK1->setVisible(false);
    Canvas10->Tranparenz = 0;
    Canvas10->setEnabled(true);
    Canvas10->update();
}

void winMain::HTMLHome_Error(int, const QString &message)
{
    Dialogs::MsgBox(message, this);
}

void winMain::HTMLInfo_DocumentBegin(const QString &address)
{
    if (IsStoreAddress(address, AppColors::STORE_DOMAIN)) {
        ProgressBarBVK1->setText(QStringLiteral("Loading Product Information ..."));
        ProgressBarBVK1->setValue(0);
        ProgressBarBVK1->hasBorder = true;
        ProgressBarBVK1->setVisible(true);
        ProgressBarBVK1->update();
        return;
    }
    if (MayOpenInBrowser(address))
        QDesktopServices::openUrl(QUrl(address));
    HTMLInfo->Cancel();
}

void winMain::HTMLInfo_DocumentProgressChanged(const QString &, int percent)
{
    ProgressBarBVK1->setValue(percent);
}

void winMain::HTMLInfo_DocumentComplete(const QString &)
{
    ProgressBarBVK1->setVisible(false);
}

void winMain::HTMLInfo_Error(int, const QString &)
{
    // A details page that failed or timed out does not leave its caption up for good; the user
    // can select the product again.
    if (ProgressBarBVK1->text() == QLatin1String("Loading Product Information ..."))
        ProgressBarBVK1->setVisible(false);
    // Nor does the view go on showing the page before it, beside another selected product.
    HTMLInfo->ShowEmptyPage();
}

void winMain::HTMLInfo_StatusChanged(const QString &)
{
}

void winMain::HTMLInfo_SecurityChanged(bool)
{
}

void winMain::lbLoadHTML(const QString &productId)
{
    // The identifier goes into the query percent-encoded, so it cannot change the address.
    const QString id = QString::fromLatin1(QUrl::toPercentEncoding(productId));
    openDetailsView();
    HTMLInfo->LoadURLMBS(AppColors::URL_PRODUCT_DETAILS + id, 1, 2.0);
}

void winMain::Canvas4_Paint(QPainter &g)
{
    g.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, Canvas4->width() - 1, Canvas4->height() - 1);
    g.setPen(Qt::NoPen);
    g.setBrush(AppColors::BUTTON_NORMAL_BACKGROUND);
    g.drawRoundedRect(r, 5, 5);
    g.setPen(AppColors::BUTTON_NORMAL_BORDER);
    g.setBrush(Qt::NoBrush);
    g.drawRoundedRect(r, 5, 5);
}

void winMain::listBorder_Paint(QPainter &g)
{
    g.setPen(AppColors::BUTTON_NORMAL_BORDER);
    g.setBrush(Qt::NoBrush);
    g.drawRect(0, 0, listBorder->width() - 1, listBorder->height() - 1);
}

// ---------------------------------------------------------------------------------------------
// The automatic sign-in reply

void winMain::TCPSocketAutoLogin_PageReceived(const QString &, int, const HttpSocket::Headers &,
                                              const QByteArray &content)
{
    // The session keeps the digest this request sent, not what the settings hold by now.
    if (Parser::parseServerMessage(content, Parser::AutoLogin, StoreRequest::sentOn(TCPSocketAutoLogin))) {
        winMain::shared()->changeSignInLabel(User::Username);
        Helper::ShowSignInControls(true);
    } else {
        Dialogs::MsgBox(QStringLiteral("Login was not succesful. Please check you Login details."), this);
    }
}

void winMain::TCPSocketAutoLogin_Connected()
{
}

void winMain::TCPSocketAutoLogin_Error(int code, const QString &message)
{
    // A failed connection stays quiet, but a proxy that stopped the sign-in says so: it is the
    // user's to mend.
    if (code == HttpSocket::ProxyRefused)
        Dialogs::MsgBox(message, this);
}

void winMain::CoreEvents_AutoLoginRequested()
{
    Helper::AutoLogin(TCPSocketAutoLogin);
}

void winMain::CoreEvents_SignedOut()
{
    labelSignIn->setText(QStringLiteral("SignIn"));
    fitTopStrip();
    singedInControls->setValue(0);
}

void winMain::CoreEvents_SignInControlsShown(bool show)
{
    // The window's height here is its content area's, below the menu bar and the drawn title.
    const int height = centralWidget() ? centralWidget()->height() : this->height();
    listBorder->resize(listBorder->width(),
                       height - (show ? 191 + codeRise : 158) - searchRise - (demoRowOwn ? kDemoRowLift : 0));
    singedInControls->setVisible(show);
}

// ---------------------------------------------------------------------------------------------
// The sign-in label

void winMain::changeSignInLabel(const QString &name)
{
    setTextColor(labelSignIn, kSignInGrey);
    labelSignIn->setText(name);
    fitTopStrip();
    // A sign-in shows in the menus at once, so that its shortcuts work before a menu is opened.
    Event_EnableMenuItems();
}

void winMain::labelSignIn_MouseEnter()
{
    setTextColor(labelSignIn, kSignInGrey);
}

void winMain::labelSignIn_MouseExit()
{
    setTextColor(labelSignIn, kSignInGrey);
}

bool winMain::labelSignIn_MouseDown(int, int)
{
    setTextColor(labelSignIn, kSignInPressed);
    return true;
}

void winMain::labelSignIn_MouseUp(int x, int y)
{
    if (equalsNoCase(labelSignIn->text(), QStringLiteral("SignIn"))) {
        winSignIn *signIn = winSignIn::shared();
        signIn->show();
        signIn->raise();
        setTextColor(labelSignIn, kSignInGrey);
        return;
    }
    if (x < 0 || x > labelSignIn->width() || y < 0 || y > labelSignIn->height()) {
        setTextColor(labelSignIn, kSignInGrey);
        return;
    }
    showSignInMenu(labelSignIn->mapToGlobal(QPoint(x, y)));
}

void winMain::labelSignIn_Action()
{
    // The keyboard's click: signed out it opens the sign-in window, signed in the menu beneath.
    if (equalsNoCase(labelSignIn->text(), QStringLiteral("SignIn"))) {
        labelSignIn_MouseUp(0, 0);
        return;
    }
    showSignInMenu(labelSignIn->mapToGlobal(QPoint(0, labelSignIn->height())));
}

void winMain::showSignInMenu(const QPoint &globalPos)
{
    // The menu is shown without blocking the event loop; its choice arrives as a signal.
    delete signInPopUp;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("signInMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString &row : {QStringLiteral("Account"), QStringLiteral("Downloads")})
        menu->addAction(row)->setObjectName(row);
    menu->addSeparator();
    menu->addAction(QStringLiteral("SignOut"))->setObjectName(QStringLiteral("SignOut"));
    connect(menu, &QMenu::triggered, this, [this](QAction *a) { signInMenuChosen(a->text()); });
    connect(menu, &QMenu::aboutToHide, this, [this] { setTextColor(labelSignIn, kSignInGrey); });
    signInPopUp = menu;
    menu->popup(globalPos);
}

void winMain::signInMenuChosen(const QString &row)
{
    if (row == QLatin1String("Account"))
        openAccountWindow(0);
    else if (row == QLatin1String("Downloads"))
        openAccountWindow(1);
    else if (row == QLatin1String("SignOut")) {
        User::logOutUser();
        Event_EnableMenuItems();
    }
    setTextColor(labelSignIn, kSignInGrey);
}

bool winMain::labelSignIn_ConstructContextualMenu(QMenu *base, int, int)
{
    if (equalsNoCase(labelSignIn->text(), QStringLiteral("SignIn")))
        return false;
    // The same rows as a click, acting the same way.
    for (const QString &row : {QStringLiteral("Account"), QStringLiteral("Downloads")})
        base->addAction(row);
    base->addSeparator();
    base->addAction(QStringLiteral("SignOut"));
    connect(base, &QMenu::triggered, this, [this](QAction *a) { signInMenuChosen(a->text()); });
    return true;
}

void winMain::openAccountWindow(int page)
{
    winAccount::openFromSignInLabel(page);
}

bool winMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == labelSignIn) {
        switch (event->type()) {
        case QEvent::Enter:
            labelSignIn_MouseEnter();
            break;
        case QEvent::Leave:
            labelSignIn_MouseExit();
            break;
        case QEvent::MouseButtonPress: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::LeftButton) {
                const QPoint p = me->position().toPoint();
                return labelSignIn_MouseDown(p.x(), p.y());
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::LeftButton) {
                const QPoint p = me->position().toPoint();
                labelSignIn_MouseUp(p.x(), p.y());
                return true;
            }
            break;
        }
        case QEvent::ContextMenu: {
            auto *ce = static_cast<QContextMenuEvent *>(event);
            auto *menu = new QMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            if (labelSignIn_ConstructContextualMenu(menu, ce->pos().x(), ce->pos().y()))
                menu->popup(ce->globalPos());
            else
                delete menu;
            return true;
        }
        default:
            break;
        }
    } else if (watched == txtDownloadCode && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        // Only Return is character 13; the keypad's Enter is not.
        const QString key = ke->key() == Qt::Key_Return ? QString(QChar(13)) : ke->text();
        bool handled = false;
        QMetaObject::invokeMethod(this, "txtDownloadCode_KeyDown", Qt::DirectConnection,
                                  Q_RETURN_ARG(bool, handled), Q_ARG(QString, key));
        return handled;
    }
    return QMainWindow::eventFilter(watched, event);
}

QList<QWidget *> winMain::tabStops() const
{
    QList<QWidget *> stops{Canvas9, Canvas10, labelSignIn, HTMLHome, txtBrowse, pmCategory, pmFormat, lbProductList,
                           txtDownloadCode, bVerify, bCancel, bDownload, HTMLInfo};
    if (PlayDemoSounds1)
        stops << PlayDemoSounds1->b1 << PlayDemoSounds1->b2 << PlayDemoSounds1->b3 << PlayDemoSounds1->b4
              << PlayDemoSounds1->b5;
    return stops;
}

bool winMain::focusNextPrevChild(bool next)
{
    // The controls are made page by page and the web views' own views last: their making order is
    // no reading order. A web view gives the focus back here past its last link.
    const QList<QWidget *> stops = tabStops();
    QWidget *focus = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; focus && i < stops.size(); ++i) {
        if (stops.at(i) && (stops.at(i) == focus || stops.at(i)->isAncestorOf(focus)))
            at = i;
    }
    if (at < 0)
        return QMainWindow::focusNextPrevChild(next);
    const qsizetype n = stops.size();
    for (qsizetype step = 1; step < n; ++step) {
        QWidget *candidate = stops.at(((next ? at + step : at - step) % n + n) % n);
        QWidget *taker = candidate;
        while (taker && taker->focusProxy())
            taker = taker->focusProxy();
        if (taker && (taker->focusPolicy() & Qt::TabFocus) && candidate->isVisible() && candidate->isEnabled()
            && candidate->window() == this) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Menus

void winMain::AddMenuHandlers()
{
    const struct {
        const char *item;
        bool (winMain::*handler)();
    } bindings[] = {
        {"DownloadItem", &winMain::_DownloadItem_Action},
        {"mItemBugReport", &winMain::_mItemBugReport_Action},
        {"mItemCheckUpdate", &winMain::_mItemCheckUpdate_Action},
        {"mItemFeature", &winMain::_mItemFeature_Action},
        {"NavigationAccountPanel", &winMain::_NavigationAccountPanel_Action},
        {"NavigationDownloadHistory", &winMain::_NavigationDownloadHistory_Action},
        {"NavigationHome", &winMain::_NavigationHome_Action},
        {"NavigationProductListing", &winMain::_NavigationProductListing_Action},
    };
    for (const auto &b : bindings) {
        if (QAction *a = menuItem(QLatin1String(b.item))) {
            const auto handler = b.handler;
            connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        }
    }
    for (const char *name : {"NavigationHome", "NavigationProductListing"}) {
        if (QAction *a = menuItem(QLatin1String(name)))
            a->setCheckable(true);
    }
    // The menu update runs whenever a menu of the bar opens.
    if (menuWidget()) {
        for (QMenu *m : menuWidget()->findChildren<QMenu *>())
            connect(m, &QMenu::aboutToShow, this, &winMain::Event_EnableMenuItems);
    }
    Event_EnableMenuItems();
}

void winMain::Event_EnableMenuItems()
{
    const bool signedIn = User::isSignIn;
    for (const char *name : {"DownloadItem", "NavigationDownloadHistory", "NavigationAccountPanel",
                             "UntitledSeparator0", "UntitledSeparator"}) {
        if (QAction *a = menuItem(QLatin1String(name)))
            a->setVisible(signedIn);
    }
}

bool winMain::event(QEvent *event)
{
    // A shortcut is looked up after this event: bring the signed-in items up to date first.
    if (event->type() == QEvent::ShortcutOverride)
        Event_EnableMenuItems();
    return QMainWindow::event(event);
}

bool winMain::_DownloadItem_Action()
{
    winDownloadManager *manager = winDownloadManager::shared();
    manager->show();
    manager->raise();
    manager->activateWindow();
    return true;
}

bool winMain::_mItemBugReport_Action()
{
    BugReporter::showBugReport(QString());
    return true;
}

bool winMain::_mItemFeature_Action()
{
    BugReporter::showFeatureRequest(QString());
    return true;
}

bool winMain::_mItemCheckUpdate_Action()
{
    UpdateWindow::offerAtOnce();
    UpdaterEngine::CheckForUpdates();
    return true;
}

bool winMain::_NavigationAccountPanel_Action()
{
    winAccount::showPage(0);
    return true;
}

bool winMain::_NavigationDownloadHistory_Action()
{
    winAccount::showPage(1);
    return true;
}
