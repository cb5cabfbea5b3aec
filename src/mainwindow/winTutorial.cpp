#include "mainwindow/winTutorial.h"

#include "controls/Pictures.h"
#include "mainwindow/PaintCanvas.h"
#include "mainwindow/winMain.h"
#include "platform/Locks.h"
#include "signin/winSignIn.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace {
QPointer<winTutorial> sharedWindow;
}

winTutorial *winTutorial::shared()
{
    if (!sharedWindow) {
        // The main window is its parent: the window system keeps it above that window, also when
        // a message box comes up over the main window at start.
        winMain *main = winMain::existing();
        sharedWindow = new winTutorial(main);
        if (main && !main->isVisible()) {
            // Opened while the main window opens: it shows once that window is on the screen and
            // has found its place, and centres over that.
            main->winId();
            main->windowHandle()->installEventFilter(sharedWindow);
            sharedWindow->waitingForMain = true;
        } else {
            sharedWindow->placeAndShow();
        }
    }
    return sharedWindow;
}

void winTutorial::placeAndShow()
{
    waitingForMain = false;
    const QRect m = winMain::placementFrame();
    if (!m.isNull())
        setGeometry(m.left() + (m.width() - width()) / 2, m.top() + (m.height() - height()) / 2, width(), height());
    show();
    keepModalInFront();
}

void winTutorial::keepModalInFront()
{
    // A message box that is up stays in front: nothing else takes input while it is.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

winTutorial *winTutorial::existing()
{
    return sharedWindow;
}

// A dialog to the window system: only those it keeps above the window they belong to.
winTutorial::winTutorial(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("winTutorial"));
    setWindowTitle(QStringLiteral("Welcome to the Quillora Download App"));
    resize(1297, 517);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);

    Canvas1 = new PaintCanvas(this);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Canvas1->setBackdrop(Pictures::XyvIntroHelpImage_Samples());
    Locks::place(Canvas1, 20, 14, 1257, 450, Locks::Left | Locks::Top);

    pbNext = new QPushButton(QStringLiteral("Create a new Account"), this);
    pbNext->setObjectName(QStringLiteral("pbNext"));
    Locks::place(pbNext, 1088, 477, 189, 20, Locks::Right | Locks::Bottom);
    pbNext->setDefault(true);

    pbBack = new QPushButton(QStringLiteral("Close"), this);
    pbBack->setObjectName(QStringLiteral("pbBack"));
    Locks::place(pbBack, 20, 477, 100, 20, Locks::Right | Locks::Bottom);

    // Under a larger desktop font the captions take more room, and the window grows with them.
    Locks::growForText(this);

    setTabOrder(pbNext, pbBack);
    pbNext->setFocus();

    connect(pbNext, &QPushButton::clicked, this, &winTutorial::pbNext_Action);
    connect(pbBack, &QPushButton::clicked, this, &winTutorial::pbBack_Action);
    if (parent)
        parent->installEventFilter(this);
}

bool winTutorial::eventFilter(QObject *watched, QEvent *event)
{
    if (waitingForMain && event->type() == QEvent::Expose && parentWidget()
        && watched == parentWidget()->windowHandle() && parentWidget()->windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        waitingForMain = false;
        // After the main window's own fitting to the screen, which this event also set off.
        QTimer::singleShot(0, this, &winTutorial::placeAndShow);
    }
    // The main window makes its native window anew when it gets its web views; the window system
    // then no longer knows that this one belongs to it.
    if (watched == parentWidget() && event->type() == QEvent::WinIdChange) {
        if (waitingForMain) {
            if (QWindow *handle = parentWidget()->windowHandle())
                handle->installEventFilter(this);
        } else if (!attachPending) {
            attachPending = true;
            QTimer::singleShot(0, this, &winTutorial::attachAgain);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void winTutorial::attachAgain()
{
    attachPending = false;
    QWidget *main = parentWidget();
    if (!isVisible() || !main || !main->windowHandle() || !windowHandle())
        return;
    hide();
    windowHandle()->setTransientParent(main->windowHandle());
    show();
    raise();
    activateWindow();
    keepModalInFront();
}

void winTutorial::keyPressEvent(QKeyEvent *event)
{
    // Return acts on the focused button, else on the default one.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto *focused = qobject_cast<QPushButton *>(focusWidget());
        (focused && focused->isEnabled() ? focused : pbNext)->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void winTutorial::pbNext_Action()
{
    winSignIn *signIn = winSignIn::shared();
    signIn->show();
    signIn->raise();
    signIn->activateWindow();
    close();
}

void winTutorial::pbBack_Action()
{
    close();
}
