#include "core/App.h"
#include "core/AppColors.h"
#include "mainwindow/winMain.h"

#include <QTimer>

int main(int argc, char **argv)
{
    AppColors::init();
    App app(argc, argv);
    winMain *window = winMain::shared();
    QTimer::singleShot(0, &app, [&app] { app.Event_Open(); });
    QTimer::singleShot(0, window, [window] {
        window->Event_Open();
        window->show();
    });
    return app.exec();
}
