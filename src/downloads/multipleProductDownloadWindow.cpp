/*
 * Shows a sheet offering to download the product selected in the main window's product list,
 * either now or later, or to cancel. shared() builds it only when none is open and then runs
 * Event_Open. Event_Open reads the selected row's product into actProduct and passes the text
 * template to fillText. If no product is found, the sheet closes itself. The widgets are made here
 * and handed to CodeDialogBase::buildSheet. Each button's handler forwards to a base method:
 * close, downloadNow or downloadLater.
 */
#include "downloads/multipleProductDownloadWindow.h"

#include "controls/CustomButton.h"
#include "controls/Pictures.h"
#include "core/AppColors.h"
#include "core/ProductRecord.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "platform/Locks.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace {
// Null whenever no sheet exists, so shared() knows to create one.
QPointer<multipleProductDownloadWindow> openSheet;
}

// Both occurrences of %%product_name%% are placeholders in the template.
const QString multipleProductDownloadWindow::kTextTemplate = QStringLiteral(
    "You can download %%product_name%% now. To download %%product_name%% later, open the Account Panel and switch "
    "to the Download Section.");

multipleProductDownloadWindow *multipleProductDownloadWindow::shared()
{
    if (!openSheet) {
        openSheet = new multipleProductDownloadWindow(winMain::existing());
        // Runs only when the sheet is created, so reusing an open sheet keeps the product it first
        // read, even if the selection has changed since.
        openSheet->Event_Open();
    }
    return openSheet;
}

multipleProductDownloadWindow *multipleProductDownloadWindow::existing() { return openSheet; }

multipleProductDownloadWindow::multipleProductDownloadWindow(QWidget *parent) : CodeDialogBase(parent)
{
    setObjectName(QStringLiteral("multipleProductDownloadWindow"));
    lbText = new QLabel(this);
    lbText->setObjectName(QStringLiteral("lbText"));
    Locks::place(lbText, 142, 66, 438, 63);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Locks::place(Label2, 142, 6, 438, 48);
    // Two HttpSocket children live with the sheet and go when it is deleted.
    TCPSocketAddTOHistory = new HttpSocket(this);
    TCPSocketAddTOHistory->setObjectName(QStringLiteral("TCPSocketAddTOHistory"));
    TCPSocketFileInfo = new HttpSocket(this);
    TCPSocketFileInfo->setObjectName(QStringLiteral("TCPSocketFileInfo"));
    bcCancel = new CustomButton(this);
    bcCancel->setObjectName(QStringLiteral("bcCancel"));
    Locks::place(bcCancel, 20, 143, 115, 28);
    cbDownloadNow = new CustomButton(this);
    cbDownloadNow->setObjectName(QStringLiteral("cbDownloadNow"));
    Locks::place(cbDownloadNow, 436, 144, 150, 28);
    cbDownloadLater = new CustomButton(this);
    cbDownloadLater->setObjectName(QStringLiteral("cbDownloadLater"));
    Locks::place(cbDownloadLater, 277, 144, 150, 28);
    Canvas1 = new QLabel(this);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Locks::place(Canvas1, 20, 14, 100, 100);

    // All widgets must exist before this call, since buildSheet receives them.
    buildSheet(Label2, bcCancel, cbDownloadNow, cbDownloadLater);
    // Set after buildSheet, so this image wins if buildSheet assigns one too.
    cbDownloadNow->normalImage = Pictures::DownloadNow();
    // The raw template shows until Event_Open fills it for a product.
    lbText->setText(kTextTemplate);
    lbText_Open();
    Label2_Open();

    connect(bcCancel, &CustomButton::Action, this, &multipleProductDownloadWindow::bcCancel_Action);
    connect(cbDownloadNow, &CustomButton::Action, this, &multipleProductDownloadWindow::cbDownloadNow_Action);
    connect(cbDownloadLater, &CustomButton::Action, this, &multipleProductDownloadWindow::cbDownloadLater_Action);
}

multipleProductDownloadWindow::~multipleProductDownloadWindow() = default;

void multipleProductDownloadWindow::lbText_Open()
{
    QPalette pal = lbText->palette();
    pal.setColor(QPalette::WindowText, AppColors::DIALOG_TEXT_COLOR);
    lbText->setPalette(pal);
}

void multipleProductDownloadWindow::Label2_Open()
{
    QPalette pal = Label2->palette();
    pal.setColor(QPalette::WindowText, AppColors::DIALOG_TITEL_COLOR_OK);
    Label2->setPalette(pal);
}

void multipleProductDownloadWindow::Event_Open()
{
    winMain *main = winMain::existing();
    // actProduct stays unset if there is no main window or no list.
    if (main && main->lbProductList)
        actProduct = main->lbProductList->getProduct(main->lbProductList->selectedRow);
    if (!actProduct) {
        // Nothing selected, nothing to redeem the code for: the sheet goes away unused.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    fillText(kTextTemplate);
}

void multipleProductDownloadWindow::bcCancel_Action() { close(); }

void multipleProductDownloadWindow::cbDownloadNow_Action() { downloadNow(); }

void multipleProductDownloadWindow::cbDownloadLater_Action() { downloadLater(); }
