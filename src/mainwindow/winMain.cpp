#include "mainwindow/winMain.h"

#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/MenuBar1.h"
#include "platform/Dialogs.h"

#include <QCloseEvent>
#include <QPointer>

namespace {
QPointer<winMain> sharedWindow;
}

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
    setMenuBar(MenuBar1::shared());
}

winMain::~winMain() = default;

void winMain::Event_Open()
{
}

bool winMain::Event_Close()
{
    App *app = App::instance();
    if (app && app->prefs) {
        const QRect frame = geometry();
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

void winMain::ShowHelpMessage()
{
    Dialogs::MsgBox(QStringLiteral("If you experience any problems feel free to email") + QLatin1Char('\n')
                        + AppColors::SUPPORT_EMAIL,
                    this);
}
