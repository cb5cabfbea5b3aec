#include "mainwindow/winTutorial.h"

#include "controls/Pictures.h"
#include "mainwindow/PaintCanvas.h"
#include "mainwindow/winMain.h"
#include "platform/Locks.h"
#include "signin/winSignIn.h"

#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace {
QPointer<winTutorial> sharedWindow;
}

winTutorial *winTutorial::shared()
{
    if (!sharedWindow) {
        sharedWindow = new winTutorial;
        // Centred over the main window.
        const QRect m = winMain::placementFrame();
        if (!m.isNull())
            sharedWindow->setGeometry(m.left() + (m.width() - sharedWindow->width()) / 2,
                                      m.top() + (m.height() - sharedWindow->height()) / 2, sharedWindow->width(),
                                      sharedWindow->height());
        sharedWindow->show();
    }
    return sharedWindow;
}

winTutorial *winTutorial::existing()
{
    return sharedWindow;
}

winTutorial::winTutorial(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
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

    setTabOrder(pbNext, pbBack);
    pbNext->setFocus();

    connect(pbNext, &QPushButton::clicked, this, &winTutorial::pbNext_Action);
    connect(pbBack, &QPushButton::clicked, this, &winTutorial::pbBack_Action);
}

void winTutorial::keyPressEvent(QKeyEvent *event)
{
    // Return acts on the default button wherever the focus is.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        pbNext->click();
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
