/*
 * A single shared sheet confirms a one-product download code. shared() builds it on the main
 * window and runs Event_Open. Event_Open looks up DownloadCode::productID in the main window's
 * product list to set actProduct, then hands kTextTemplate to fillText. The three buttons either
 * hand off to the base class's downloadNow or downloadLater, or close the sheet. Event_Close
 * empties the main window's code field.
 */
#include "downloads/oneProductDownloadWindow.h"

#include "controls/CustomButton.h"
#include "controls/Pictures.h"
#include "controls/ZandrovexTextField.h"
#include "core/AppColors.h"
#include "core/DownloadCode.h"
#include "core/ProductRecord.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "platform/Locks.h"

#include <QLabel>
#include <QPointer>

namespace {
// QPointer becomes null once the sheet is destroyed, so shared() and existing() never return a
// deleted sheet, and the next shared() builds a fresh one.
QPointer<oneProductDownloadWindow> openSheet;
}

// The constructor shows this template as it stands, placeholder included; the real text comes from
// Event_Open, which passes it to fillText once actProduct is known.
const QString oneProductDownloadWindow::kTextTemplate = QStringLiteral(
    "You can download the product \"%%product_name%%\" now. To download this product later, open the Account "
    "Panel and switch to the Download Section.");

oneProductDownloadWindow *oneProductDownloadWindow::shared()
{
    if (!openSheet) {
        // Event_Open runs only when the sheet is created, so calling shared() while a sheet is
        // open does not look the product up again.
        openSheet = new oneProductDownloadWindow(winMain::existing());
        openSheet->Event_Open();
    }
    return openSheet;
}

oneProductDownloadWindow *oneProductDownloadWindow::existing() { return openSheet; }

oneProductDownloadWindow::oneProductDownloadWindow(QWidget *parent) : CodeDialogBase(parent)
{
    setObjectName(QStringLiteral("oneProductDownloadWindow"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Locks::place(Label1, 142, 6, 438, 48);
    lbText = new QLabel(this);
    lbText->setObjectName(QStringLiteral("lbText"));
    Locks::place(lbText, 142, 66, 438, 63);
    TCPSocketAddTOHistory = new HttpSocket(this);
    TCPSocketAddTOHistory->setObjectName(QStringLiteral("TCPSocketAddTOHistory"));
    TCPSocketFileInfo = new HttpSocket(this);
    TCPSocketFileInfo->setObjectName(QStringLiteral("TCPSocketFileInfo"));
    bcDownloadNow = new CustomButton(this);
    bcDownloadNow->setObjectName(QStringLiteral("bcDownloadNow"));
    Locks::place(bcDownloadNow, 437, 144, 150, 28);
    bcDownloadLater = new CustomButton(this);
    bcDownloadLater->setObjectName(QStringLiteral("bcDownloadLater"));
    Locks::place(bcDownloadLater, 278, 144, 150, 28);
    bcOpenAccount = new CustomButton(this);
    bcOpenAccount->setObjectName(QStringLiteral("bcOpenAccount"));
    Locks::place(bcOpenAccount, 20, 143, 115, 28);
    Canvas1 = new QLabel(this);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Locks::place(Canvas1, 20, 14, 100, 100);

    // buildSheet receives the title label and the three buttons, so it must come after all of them
    // are created.
    buildSheet(Label1, bcOpenAccount, bcDownloadNow, bcDownloadLater);
    bcDownloadNow->normalImage = Pictures::DownloadNow1();
    lbText->setText(kTextTemplate);
    Label1_Open();
    lbText_Open();

    // Each handler does nothing but forward to the base class, so the sheet's behaviour lives in
    // CodeDialogBase.
    connect(bcDownloadNow, &CustomButton::Action, this, &oneProductDownloadWindow::bcDownloadNow_Action);
    connect(bcDownloadLater, &CustomButton::Action, this, &oneProductDownloadWindow::bcDownloadLater_Action);
    connect(bcOpenAccount, &CustomButton::Action, this, &oneProductDownloadWindow::bcOpenAccount_Action);
}

oneProductDownloadWindow::~oneProductDownloadWindow() = default;

void oneProductDownloadWindow::Label1_Open()
{
    QPalette pal = Label1->palette();
    pal.setColor(QPalette::WindowText, AppColors::DIALOG_TITEL_COLOR_OK);
    Label1->setPalette(pal);
}

void oneProductDownloadWindow::lbText_Open()
{
    QPalette pal = lbText->palette();
    pal.setColor(QPalette::WindowText, AppColors::DIALOG_TEXT_COLOR);
    lbText->setPalette(pal);
}

void oneProductDownloadWindow::Event_Open()
{
    winMain *main = winMain::existing();
    // If there is no main window or no product list, actProduct keeps its old value, and the
    // fallback below applies when that value is empty.
    if (main && main->lbProductList)
        actProduct = main->lbProductList->ReturnProductByProductID(DownloadCode::productID);
    if (!actProduct) {
        // The catalogue does not list the code's product: it is still redeemed by its id.
        actProduct = std::make_shared<ProductRecord>();
        // The id is stored as the name too, so the record has a value for both keys even though
        // the catalogue gave nothing.
        actProduct->setValue(QStringLiteral("id"), DownloadCode::productID);
        actProduct->setValue(QStringLiteral("name"), DownloadCode::productID);
    }
    fillText(kTextTemplate);
}

void oneProductDownloadWindow::Event_Close()
{
    // Clears the code the user typed, but only when both the main window and its field exist.
    if (winMain *main = winMain::existing())
        if (main->txtDownloadCode)
            main->txtDownloadCode->setText(QString());
}

void oneProductDownloadWindow::bcDownloadNow_Action() { downloadNow(); }

void oneProductDownloadWindow::bcDownloadLater_Action() { downloadLater(); }

// bcOpenAccount is the sheet's Cancel button. It only closes the sheet; nothing is redeemed.
void oneProductDownloadWindow::bcOpenAccount_Action() { close(); }
