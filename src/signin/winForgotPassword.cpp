#include "signin/winForgotPassword.h"

#include "signin/SignInCommon.h"
#include "signin/winSignIn.h"

#include "controls/Pictures.h"
#include "platform/Locks.h"
#include "platform/HttpSocket.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace SignInCommon;

QPointer<winForgotPassword> winForgotPassword::instance;

winForgotPassword *winForgotPassword::shared()
{
    if (!instance) {
        instance = new winForgotPassword;
        instance->show();
        instance->Event_Open();
    }
    return instance;
}

winForgotPassword *winForgotPassword::existing()
{
    return instance;
}

winForgotPassword::winForgotPassword(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("winForgotPassword"));
    SignInCommon::dress(this);
    setWindowTitle(QString());
    // Stands for a sheet: nothing else takes input until its button is pressed.
    setWindowModality(Qt::ApplicationModal);
    setFont(textFont(0));
    // Fixed at the size its texts leave it, once they are placed.
    resize(489, 142);

    Canvas1 = pictureCanvas(this, Pictures::Qlra_64(), 23, 19, 67, 65);
    Label1 = label(this, QStringLiteral("Sending your password change request..."), 102, 19, 367, 44, 0, true);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ProgressBar1 = new QProgressBar(this);
    Locks::place(ProgressBar1, 102, 67, 367, 20);
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    pbCancelClose = new QPushButton(QStringLiteral("Cancel"), this);
    Locks::place(pbCancelClose, 204, 102, 80, 20);
    pbCancelClose->setAutoDefault(false);
    pbCancelClose->setDefault(false);
    connect(pbCancelClose, &QPushButton::clicked, this, &winForgotPassword::pbCancelClose_Action);
    // Each control answers to its own name.
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Label1->setObjectName(QStringLiteral("Label1"));
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    pbCancelClose->setObjectName(QStringLiteral("pbCancelClose"));
    // Under a larger desktop font the texts take more room, and the sheet grows with them.
    Locks::growForText(this);
    setFixedSize(size());
}

void winForgotPassword::Event_Open()
{
    centreOnMainWindow(this);
}

void winForgotPassword::showOutcome(const QColor &color, const QString &text, const QString &caption)
{
    setLabelText(Label1, text, color);
    QFont f = Label1->font();
    f.setBold(true);
    Label1->setFont(f);
    pbCancelClose->setText(caption);
    ProgressBar1->hide();
    // The outcome takes the progress bar's place; a longer one, under a larger desktop font,
    // moves the button down and the sheet grows.
    const int room = pbCancelClose->y() - 12 - Label1->y();
    const int needed = qMax(ProgressBar1->geometry().bottom() + 4 - Label1->y(), Label1->heightForWidth(Label1->width()));
    Label1->resize(Label1->width(), needed);
    if (needed > room) {
        pbCancelClose->move(pbCancelClose->x(), pbCancelClose->y() + needed - room);
        setFixedSize(width(), height() + needed - room);
    }
}

void winForgotPassword::pbCancelClose_Action()
{
    if (pbCancelClose->text().compare(QLatin1String("Cancel"), Qt::CaseInsensitive) == 0) {
        // Only an open sign-in window has a request to abandon; a closed one is not brought back.
        if (winSignIn *w = winSignIn::existing())
            w->TCPSocketForgotPassword->abort();
    }
    close();
}

void winForgotPassword::keyPressEvent(QKeyEvent *event)
{
    // Escape presses the button, in every state.
    if (event->key() == Qt::Key_Escape) {
        pbCancelClose->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void winForgotPassword::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
}
