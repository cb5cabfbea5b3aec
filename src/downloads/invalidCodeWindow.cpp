/*
 * Shows a modal sheet over the main window telling the user a download code was rejected, with one
 * "Try Again" button that just closes it. shared() builds the sheet only when none is open, and
 * openSheet tracks it so that later calls reuse it. The constructor lays out fixed-size widgets,
 * colours the labels through Label2_Open and lbText_Open, and centres the sheet over the main
 * window's placement frame. Return, Enter and Escape all press the button.
 */
#include "downloads/invalidCodeWindow.h"

#include "controls/CustomButton.h"
#include "controls/Pictures.h"
#include "core/AppColors.h"
#include "mainwindow/winMain.h"
#include "platform/FixedPalette.h"
#include "platform/Locks.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>

namespace {
// A QPointer turns null when the sheet is deleted, which WA_DeleteOnClose does on close, so the
// next shared() call makes a new sheet.
QPointer<invalidCodeWindow> openSheet;
}

// The "\r" marks the paragraph break; the constructor turns it into "\n" for the label.
const QString invalidCodeWindow::kText = QStringLiteral(
    "Please try again by copying your download code into the box or type it very carefully if printed. \r"
    "If you are unable to verify your code please contact the person who supplied it to you to confirm it's "
    "validity.");

invalidCodeWindow *invalidCodeWindow::shared()
{
    // The failed check is always the main window's: the sheet hangs from it.
    if (!openSheet)
        openSheet = new invalidCodeWindow(winMain::existing());
    return openSheet;
}

invalidCodeWindow *invalidCodeWindow::existing() { return openSheet; }

invalidCodeWindow::invalidCodeWindow(QWidget *parent) : QWidget(parent, Qt::Dialog)
{
    // Closing deletes the sheet, which clears openSheet.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("invalidCodeWindow"));
    // A sheet shows no title; a window here does, so it carries the program's name.
    setWindowTitle(AppColors::APP_TITLE);
    setFixedSize(600, 195);
    setAutoFillBackground(true);
    FixedPalette::apply(this, QColor(0x36, 0x36, 0x36));

    Label2 = new QLabel(QStringLiteral("Sorry that download code is not valid."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont head = Label2->font();
    head.setPixelSize(22);
    head.setBold(true);
    // Our system font runs wider than the one the layout was drawn with: shrink until the line fits.
    while (head.pixelSize() > 12 && QFontMetrics(head).horizontalAdvance(Label2->text()) > 448)
        head.setPixelSize(head.pixelSize() - 1);
    Label2->setFont(head);
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    Locks::place(Label2, 132, 6, 448, 48);

    lbText = new QLabel(this);
    lbText->setObjectName(QStringLiteral("lbText"));
    lbText->setTextFormat(Qt::PlainText);
    // A label breaks lines at "\n"; the text itself keeps its carriage return.
    lbText->setText(QString(kText).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    QFont body = lbText->font();
    body.setPixelSize(12);
    lbText->setFont(body);
    lbText->setWordWrap(true);
    lbText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Locks::place(lbText, 132, 52, 446, 91);

    bcTryAgain = new CustomButton(this);
    bcTryAgain->setObjectName(QStringLiteral("bcTryAgain"));
    bcTryAgain->text = QStringLiteral("Try Again");
    bcTryAgain->normalImage = Pictures::Tryitagain();
    bcTryAgain->hitImage = Pictures::TryitagainPressed();
    Locks::place(bcTryAgain, 430, 156, 150, 28);

    Canvas1 = new QLabel(this);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Canvas1->setPixmap(Pictures::button_cancel());
    Canvas1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Locks::place(Canvas1, 20, 21, 100, 100);

    // Screen readers announce the heading and the body text.
    setAccessibleName(Label2->text());
    setAccessibleDescription(lbText->text());

    Label2_Open();
    lbText_Open();
    connect(bcTryAgain, &CustomButton::Action, this, &invalidCodeWindow::bcTryAgain_Action);

    // With a frame of x = 100 and width = 1000, the 600-px sheet goes to x = 300, level with the
    // frame's top. A null frame leaves the default position.
    const QRect frame = winMain::placementFrame();
    if (!frame.isNull())
        move(frame.x() + (frame.width() - width()) / 2, frame.y());
}

invalidCodeWindow::~invalidCodeWindow() = default;

void invalidCodeWindow::Label2_Open()
{
    QPalette pal = Label2->palette();
    // The warning colour goes through readableOn together with the label's own background, so the
    // heading stays legible on the dark fill set above.
    pal.setColor(QPalette::WindowText, FixedPalette::readableOn(AppColors::DIALOG_TITLE_COLOR_WARNING, pal.color(QPalette::Window)));
    Label2->setPalette(pal);
}

void invalidCodeWindow::lbText_Open()
{
    QPalette pal = lbText->palette();
    pal.setColor(QPalette::WindowText, AppColors::DIALOG_TEXT_COLOR);
    lbText->setPalette(pal);
}

void invalidCodeWindow::bcTryAgain_Action() { close(); }

void invalidCodeWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus is set after the base show so that the button takes keyboard input at once.
    bcTryAgain->setFocus(Qt::OtherFocusReason);
}

void invalidCodeWindow::keyPressEvent(QKeyEvent *event)
{
    // The keypad Enter key carries KeypadModifier, so that modifier alone still counts as a plain
    // press, while Shift, Ctrl and others let the key fall through to QWidget.
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (plain && (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        // Goes through the button, as a mouse press would, rather than calling close() directly.
        bcTryAgain->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
