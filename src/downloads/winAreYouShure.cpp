/*
 * A single shared "Are you sure?" dialog has no parent window and deletes itself on close. Whoever
 * asks sets type and downloadType on shared() and then calls showModal. On its first show it
 * centres itself on the main window's placement frame. Yes looks up the asking sheet through
 * caller() and, if that sheet has a product, redeems the code for it; No or Escape closes both
 * this dialog and that sheet. The checkbox writes the sure_dialog preference as soon as it is
 * toggled.
 */
#include "downloads/winAreYouShure.h"

#include "controls/Pictures.h"
#include "core/App.h"
#include "core/AppPreferences.h"
#include "downloads/CodeDialogBase.h"
#include "downloads/multipleProductDownloadWindow.h"
#include "downloads/oneProductDownloadWindow.h"
#include "mainwindow/winMain.h"
#include "platform/Locks.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

// Because of WA_DeleteOnClose, closing the dialog deletes it and this pointer then reads null, so
// shared() makes a new one next time.
QPointer<winAreYouShure> openQuestion;

// The sheet that asked, found without creating one.
CodeDialogBase *caller(int type)
{
    // Uses existing() so that it never creates a sheet. If the user has already closed the sheet,
    // this returns nullptr.
    if (type == 0)
        return oneProductDownloadWindow::existing();
    return multipleProductDownloadWindow::existing();
}

} // namespace

winAreYouShure *winAreYouShure::shared()
{
    if (!openQuestion)
        openQuestion = new winAreYouShure;
    return openQuestion;
}

winAreYouShure *winAreYouShure::existing() { return openQuestion; }

winAreYouShure::winAreYouShure(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                          | Qt::CustomizeWindowHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("winAreYouShure"));
    setWindowTitle(QStringLiteral("Are you sure?"));
    resize(529, 130);
    setMinimumSize(64, 64);

    Canvas1 = new QLabel(this);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Canvas1->setPixmap(Pictures::Qlra_64());
    Canvas1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Locks::place(Canvas1, 20, 14, 64, 64);

    Label1 = new QLabel(QStringLiteral("Are you sure to use this Download Code?"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Locks::place(Label1, 96, 14, 413, 20);

    Label2 = new QLabel(QStringLiteral("By clicking 'yes' the download code will be redeemed and added to your account. "
                                       "Click 'no' if you don't wish to do this."),
                        this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont small = Label2->font();
    small.setPixelSize(11);
    Label2->setFont(small);
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Locks::place(Label2, 96, 46, 413, 32);

    pbUseCode = new QPushButton(QStringLiteral("Yes"), this);
    pbUseCode->setObjectName(QStringLiteral("pbUseCode"));
    // Enter answers Yes. No is kept from becoming the default when it has focus.
    pbUseCode->setDefault(true);
    Locks::place(pbUseCode, 429, 89, 80, 20);

    pbCancel = new QPushButton(QStringLiteral("No"), this);
    pbCancel->setObjectName(QStringLiteral("pbCancel"));
    pbCancel->setAutoDefault(false);
    Locks::place(pbCancel, 337, 89, 80, 20);

    ckShowDialog = new QCheckBox(QStringLiteral("Don't show this Dialog again."), this);
    ckShowDialog->setObjectName(QStringLiteral("ckShowDialog"));
    QFont boxFont = ckShowDialog->font();
    boxFont.setPixelSize(12);
    ckShowDialog->setFont(boxFont);
    Locks::place(ckShowDialog, 20, 90, 229, 20);

    // Under a larger desktop font the texts take more room, and the sheet grows with them.
    Locks::growForText(this);

    setTabOrder(pbUseCode, pbCancel);
    setTabOrder(pbCancel, ckShowDialog);

    connect(pbUseCode, &QPushButton::clicked, this, &winAreYouShure::pbUseCode_Action);
    connect(pbCancel, &QPushButton::clicked, this, &winAreYouShure::pbCancel_Action);
    connect(ckShowDialog, &QCheckBox::toggled, this, &winAreYouShure::ckShowDialog_Action);
}

winAreYouShure::~winAreYouShure() = default;

void winAreYouShure::showModal()
{
    setWindowModality(Qt::ApplicationModal);
    show();
    activateWindow();
}

void winAreYouShure::showEvent(QShowEvent *event)
{
    // The flag makes Event_Open run on the first show only, so a later re-show keeps wherever the
    // dialog was moved to. By the first show, width() and height() already include growForText.
    if (!opened) {
        opened = true;
        Event_Open();
    }
    QDialog::showEvent(event);
}

void winAreYouShure::Event_Open()
{
    const QRect frame = winMain::placementFrame();
    // With a null frame the dialog stays where the window system put it.
    if (frame.isNull())
        return;
    // Example: frame x 100, width 800, dialog width 529 gives 100 + 400 − 264.5 = 235.5, which is
    // then truncated to 235.
    const double left = frame.x() + frame.width() / 2.0 - width() / 2.0;
    const double top = frame.y() + frame.height() / 2.0 - height() / 2.0;
    // Whole pixels by truncation.
    move(int(left), int(top));
}

void winAreYouShure::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape goes through No's handler, so it closes the asking sheet as well, not just this
        // dialog.
        pbCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void winAreYouShure::pbUseCode_Action()
{
    CodeDialogBase *d = caller(type);
    // If there is no sheet or it has no product, nothing is redeemed and the dialog only closes.
    if (d && d->actProduct) {
        d->AddProductToHistory();
        // Only Download Now (a nonzero downloadType) asks for the product's file info as well.
        if (downloadType != 0)
            d->RequestFileInfo();
        CodeDialogBase::ShowThanks();
        CodeDialogBase::DeselectCatalog();
        // Download Later closes the sheet. After Download Now the sheet stays open.
        if (downloadType == 0)
            d->close();
    }
    close();
}

void winAreYouShure::pbCancel_Action()
{
    close();
    // type can still be read after close() because WA_DeleteOnClose defers the deletion through
    // deleteLater.
    if (CodeDialogBase *d = caller(type))
        d->close();
}

void winAreYouShure::ckShowDialog_Action()
{
    // A ticked box stores "no" and an unticked one "yes". Nothing is written when there is no App
    // or no preferences.
    if (App *app = App::instance(); app && app->prefs)
        app->prefs->updatePrefItem(QStringLiteral("sure_dialog"),
                                   ckShowDialog->isChecked() ? QStringLiteral("no") : QStringLiteral("yes"));
}
