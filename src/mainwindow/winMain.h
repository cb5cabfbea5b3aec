#pragma once
// The main window: the program's default window and hub. Its top strip holds the page toggles,
// the status line and the sign-in label; its page panel the store's home page (page 0) and the
// catalogue with the product details (page 1).
#include <QByteArray>
#include <QMenu>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>

#include "platform/HttpSocket.h"

namespace Parser {
class ProductListStream;
}

class ColorLabel;
class CustomButton;
class CustomPopUp;
class CustomTextFieldBorder;
class CustomToggleButton1;
class CustomWindowFrame;
class HTMLViewer;
class MyCustomNSScroller;
class PagePanel;
class PaintCanvas;
class PlayDemoSounds;
class ProductRecord;
class ProductList;
class ProgressBarBVK;
class QAction;
class QLabel;
class QPainter;
class QTimer;
class WindowSplitter;
class ZandrovexTextField;

class winMain : public QMainWindow
{
    Q_OBJECT
public:
    // The open main window, created when none exists.
    static winMain *shared();
    // The open main window, or nullptr.
    static winMain *existing();
    // How long the Catalog page's unseen first showing at start may wait for the home page.
    static constexpr int kCatalogWarmUpLongestMs = 5000;
    // The web views open once the window has been drawn, and this long after its opening at most.
    static constexpr int kWebViewsLatestMs = 100;
    // How long the details view and the Catalog page's readying wait for the first home page.
    static constexpr int kReadyAfterHomeLatestMs = 2000;

    ~winMain() override;

    // ---- controls, in the order they are created ----
    PagePanel *ppMain = nullptr;
    QLabel *Label1 = nullptr;
    HTMLViewer *HTMLHome = nullptr;
    ColorLabel *lbCategory = nullptr;
    ColorLabel *Label10 = nullptr;
    CustomTextFieldBorder *Canvas1 = nullptr;
    ZandrovexTextField *txtBrowse = nullptr;
    HTMLViewer *HTMLInfo = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label9 = nullptr;
    PaintCanvas *Canvas2 = nullptr;
    PaintCanvas *listBorder = nullptr;
    ProductList *lbProductList = nullptr;
    CustomPopUp *pmFormat = nullptr;
    CustomPopUp *pmCategory = nullptr;
    WindowSplitter *WindowSplitter1 = nullptr;
    PagePanel *singedInControls = nullptr;
    CustomTextFieldBorder *dCodeCanvas = nullptr;
    ZandrovexTextField *txtDownloadCode = nullptr;
    CustomButton *bVerify = nullptr;
    CustomButton *bCancel = nullptr;
    CustomButton *bDownload = nullptr;
    PlayDemoSounds *PlayDemoSounds1 = nullptr;
    HttpSocket *TCPSocketLoadProducts = nullptr;
    HttpSocket *TCPSocketAutoLogin = nullptr;
    HttpSocket *TCPSocketCheckCode = nullptr;
    PaintCanvas *Canvas4 = nullptr;
    QLabel *labelSignIn = nullptr;
    ProgressBarBVK *ProgressBarBVK1 = nullptr;
    CustomToggleButton1 *Canvas9 = nullptr;
    CustomToggleButton1 *Canvas10 = nullptr;

    // ---- properties ----
    CustomWindowFrame *customFrame = nullptr;
    QString lastHomePage;
    bool loadCatalog = false;
    bool ProductsLoaded = false;
    QString SelectedProductID;
    // The dark picture scrollers of older systems; the web views keep the system's own here.
    MyCustomNSScroller *VScroller = nullptr;
    MyCustomNSScroller *VScroller1 = nullptr;

    // The menu-bar item of that name (menus and separators included), or nullptr.
    QAction *menuItem(const QString &name) const;

    // The window frame as the settings keep it: the content area's left, top, width and height.
    QRect contentFrame() const;
    // What other windows are placed against: the main window's content area, the frame the
    // layouts measure from. Empty when no main window is open.
    static QRect placementFrame();
    void setContentFrame(const QRect &frame);

    // Sizes and places the window by the screen rule. screens: the available areas (without
    // panels and docks) of every screen, the main screen first.
    void SizeWindow(const QList<QRect> &screens);

    // The product identifier a catalogue link carries: the text after the first "&&", up to the
    // next "&&", then after its first "=", up to the next "=". Empty when there is none.
    static QString CatalogLinkProductID(const QString &address);
    // True when the address lies on the store's web domain (its host is the domain or below it).
    static bool IsStoreAddress(const QString &address, const QString &domain);
    // True for the addresses that may be handed to the system's browser.
    static bool MayOpenInBrowser(const QString &address);

    // The pop-up menu of the sign-in label while it is open, else nullptr.
    QMenu *signInMenu() const { return signInPopUp; }

public slots:
    // ---- window events ----
    // The open handler; runs after App::Event_Open.
    virtual void Event_Open();
    // The close handler: writes the frame into the settings, then makes a quit request.
    // Answers whether the quit goes on.
    virtual bool Event_Close();
    void Event_EnableMenuItems();
    void Event_Resizing();

    // ---- control events ----
    void HTMLHome_Open();
    void HTMLHome_DocumentBegin(const QString &address);
    void HTMLHome_DocumentProgressChanged(const QString &address, int percent);
    void HTMLHome_DocumentComplete(const QString &address);
    void HTMLHome_Error(int errorNumber, const QString &message);
    void HTMLInfo_DocumentComplete(const QString &address);
    void HTMLInfo_StatusChanged(const QString &status);
    void HTMLInfo_Error(int errorNumber, const QString &message);
    void HTMLInfo_SecurityChanged(bool secure);
    void HTMLInfo_Open();
    // The background the web views draw where a page draws none: the window's, beneath them.
    QColor webViewBackdrop() const;
    void HTMLInfo_DocumentBegin(const QString &address);
    void HTMLInfo_DocumentProgressChanged(const QString &address, int percent);
    void listBorder_Paint(QPainter &g);
    void WindowSplitter1_Open();
    void TCPSocketAutoLogin_PageReceived(const QString &url, int httpStatus, const HttpSocket::Headers &headers,
                                         const QByteArray &content);
    void TCPSocketAutoLogin_Connected();
    void TCPSocketAutoLogin_Error(int code, const QString &message);

    // What core announces about the session (CoreEvents).
    void CoreEvents_AutoLoginRequested();
    void CoreEvents_SignedOut();
    void CoreEvents_SignInControlsShown(bool show);
    void Canvas4_Paint(QPainter &g);
    void labelSignIn_MouseEnter();
    void labelSignIn_MouseExit();
    void labelSignIn_MouseUp(int x, int y);
    bool labelSignIn_MouseDown(int x, int y);
    bool labelSignIn_ConstructContextualMenu(QMenu *base, int x, int y);
    // Space or Return on the focused label.
    void labelSignIn_Action();
    void Canvas9_Action(bool pressed);
    void Canvas10_Action(bool pressed);

    // ---- menu handlers ----
    bool _DownloadItem_Action();
    bool _mItemBugReport_Action();
    bool _mItemCheckUpdate_Action();
    bool _mItemFeature_Action();
    bool _NavigationAccountPanel_Action();
    bool _NavigationDownloadHistory_Action();
    bool _NavigationHome_Action();
    bool _NavigationProductListing_Action();

    // ---- methods ----
    void changeSignInLabel(const QString &name);
    void lbLoadHTML(const QString &productId);
    // The help message box with the support address.
    void ShowHelpMessage();

    // ==== Catalogue and download-code panel (winMainCatalog.cpp) ====
public:
    // The record of the product last selected in the catalogue list.
    std::shared_ptr<ProductRecord> tmpProduct;

public slots:
    // Posts "LoadProduct" on TCPSocketLoadProducts; the caller empties the list first.
    void LoadProduct();
    // Posts "ValidateDownloadCode" with the code field's text on TCPSocketCheckCode.
    void CheckDownloadCode();

    bool lbProductList_CellClick(int row, int column, int x, int y);
    bool lbProductList_KeyDown(const QString &key);
    void pmFormat_Change();
    void pmCategory_Change();
    void txtBrowse_TextChange();
    bool txtDownloadCode_KeyDown(const QString &key);
    void bVerify_Action();
    void bCancel_Action();
    void bDownload_Action();
    void TCPSocketLoadProducts_PageReceived(const QString &url, int httpStatus, const HttpSocket::Headers &headers,
                                           const QByteArray &content);
    void TCPSocketLoadProducts_Error(int code, const QString &message);
    void TCPSocketLoadProducts_Connected();
    void TCPSocketCheckCode_PageReceived(const QString &url, int httpStatus, const HttpSocket::Headers &headers,
                                        const QByteArray &content);
    void TCPSocketCheckCode_Error(int code, const QString &message);
    void TCPSocketCheckCode_Connected();

private:
    void openOneProductDialog();
    void openMultipleProductDialog();
    void openInvalidCodeWindow();
    // A product-list request is on its way.
    bool catalogRequestPending = false;
    // Code replies that came before the catalogue they need; applied when it arrives.
    bool pendingPricePointNarrowing = false;
    bool pendingSingleProductCode = false;
    // The product-list reply being read as it arrives and handed to the list.
    std::shared_ptr<Parser::ProductListStream> productListStream;
    void dropProductListStream();
    void productListRead(bool ok);
    // Runs while a product-list request waits for data; when it fires the request has failed.
    QTimer *catalogNoData = nullptr;
    void catalogRequestTimedOut();
    // ==== end of the catalogue block ====

protected:
    explicit winMain(QWidget *parent = nullptr);
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void Layout();
    void CreateControls();
    void _CreateControls0();
    void _CreateControls1();
    void AddMenuHandlers();
    // The height of the bands above the content area (menu bar, drawn title).
    int chromeHeight() const;
    void setContentMinimum(int width, int height);
    // The dark picture scroller for a web view, where the system's scroll bars need it.
    MyCustomNSScroller *installDarkScroller(HTMLViewer *view);
    void placeCentred();
    // Binds the catalogue and code-panel events to their handlers by name.
    void bindCatalogHandlers();

    // The moves between the two pages.
    void showHomePage(bool fromMenu);
    void showCatalogPage(bool fromMenu);
    void catalogLinkEntry(const QString &productId);
    void firstCatalogEntry();
    void startFade();
    // The Catalog page's first showing, done at start where it cannot be seen.
    void warmUpCatalogPage();
    void openAccountWindow(int page);
    void signInMenuChosen(const QString &row);
    void showSignInMenu(const QPoint &globalPos);
    // The controls Tab visits, in the order the eye reads the window.
    QList<QWidget *> tabStops() const;

    // Below the layout's minimum width: the demo player's row goes under both columns where its
    // buttons do not fit beside the list, the store's mark stays only where it overlaps nothing,
    // and the status line and the sign-in label share the top strip.
    void arrangeDemoRow();
    void fitTopStrip();
    // The demo player lies on a row of its own under the list and the details; the list column
    // and the divider end higher to leave it room.
    bool demoRowOwn = false;
    // The sign-in label's width as placed: wider under a larger desktop font.
    int signInFullWidth = 198;

    QWidget *content = nullptr;
    // How much taller the search row and the download-code row are under a larger desktop font.
    int searchRise = 0;
    int codeRise = 0;
    QSize contentMinimum;
    QPointer<QMenu> signInPopUp;

    // The web views' opening at start: the home view first, the rest once its page has come.
    void openWebViewsAfterFirstDrawing();
    void openHomeView();
    void openDetailsView();
    void readyAfterHomePage();
    bool detailsViewOpened = false;
    bool homePageArrived = false;
};
