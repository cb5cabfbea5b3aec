#include "signin/winSignInSuccess.h"

#include "signin/SignInCommon.h"

#include "controls/Pictures.h"
#include "platform/Locks.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

using namespace SignInCommon;

QPointer<winSignInSuccess> winSignInSuccess::instance;

winSignInSuccess *winSignInSuccess::shared()
{
    if (!instance) {
        instance = new winSignInSuccess;
        instance->show();
        instance->Event_Open();
    }
    return instance;
}

winSignInSuccess *winSignInSuccess::existing()
{
    return instance;
}

winSignInSuccess::winSignInSuccess(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("winSignInSuccess"));
    SignInCommon::dress(this);
    setWindowTitle(QString());
    setWindowModality(Qt::ApplicationModal);
    setFont(textFont(0));
    // Fixed at the size its texts leave it, once they are placed.
    resize(481, 367);

    // Created in tab order.
    Canvas1 = pictureCanvas(this, Pictures::Qlra_64(), 23, 19, 67, 65);
    pbCancel = new QPushButton(QStringLiteral("OK"), this);
    Locks::place(pbCancel, 381, 327, 80, 20);
    pbCancel->setDefault(true);
    Label2 = label(this, QStringLiteral("You are now signed in."), 102, 19, 229, 20, 14, true);
    Label2->setWordWrap(true);
    Canvas2 = pictureCanvas(this, Pictures::example_2(), 63, 96, 380, 207);
    Label3 = label(this,
                   QStringLiteral("To access your Account click on your username (email) in the top right corner "
                                  "and select 'Account'."),
                   102, 43, 359, 41);
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    CheckBox1 = new QCheckBox(QStringLiteral("Don't show this window again"), this);
    Locks::place(CheckBox1, 23, 327, 252, 20);
    // Under a larger desktop font the texts take more room, and the window grows with them.
    Locks::growForText(this);
    setFixedSize(size());

    // Each control answers to its own name.
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    pbCancel->setObjectName(QStringLiteral("pbCancel"));
    Label2->setObjectName(QStringLiteral("Label2"));
    Canvas2->setObjectName(QStringLiteral("Canvas2"));
    Label3->setObjectName(QStringLiteral("Label3"));
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));

    // Its title bar stays empty; assistive tools name it by its headline.
    setAccessibleName(Label2->text());
    setTabOrder(pbCancel, CheckBox1);
    connect(pbCancel, &QPushButton::clicked, this, &winSignInSuccess::pbCancel_Action);
    connect(CheckBox1, &QCheckBox::clicked, this, &winSignInSuccess::CheckBox1_Action);
}

void winSignInSuccess::Event_Open()
{
    centreOnMainWindow(this);
}

void winSignInSuccess::pbCancel_Action()
{
    close();
}

void winSignInSuccess::CheckBox1_Action()
{
    setPref(QStringLiteral("show_login_info"), CheckBox1->isChecked() ? QStringLiteral("no") : QStringLiteral("yes"));
}

void winSignInSuccess::keyPressEvent(QKeyEvent *event)
{
    // No cancel button: only OK (or Return) closes the window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void winSignInSuccess::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
}
