#include "core/App.h"

#include "core/AppPreferences.h"
#include "downloads/DownloadJobList.h"

App::App(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // Only the main window's close handler quits, through the quit check.
    setQuitOnLastWindowClosed(false);
}

App::~App()
{
    delete prefs;
    prefs = nullptr;
}

App *App::instance()
{
    return qobject_cast<App *>(QCoreApplication::instance());
}

QString App::ShortVersion()
{
    return QStringLiteral("%1.%2.%3").arg(MajorVersion).arg(MinorVersion).arg(BugVersion);
}

QString App::LongVersion()
{
    return QStringLiteral("Quillora ") + ShortVersion();
}

QString App::ExecutableFile()
{
    return QCoreApplication::applicationFilePath();
}

bool App::startingUp()
{
    App *app = instance();
    return app && !app->opened;
}

bool App::notify(QObject *receiver, QEvent *event)
{
    return QApplication::notify(receiver, event);
}

bool App::Event_CancelClose()
{
    return DownloadJobList::instance().DownloadInProgress();
}

void App::Event_Open()
{
    prefs = new AppPreferences;
    prefs->loadPreferences();
    opened = true;
}

bool App::Event_UnhandledException(const RuntimeException &)
{
    return false;
}

bool App::Quit(int exitCode)
{
    if (quitting)
        return true;
    if (inQuitCheck)
        return false;
    inQuitCheck = true;
    const bool keepRunning = Event_CancelClose();
    inQuitCheck = false;
    if (keepRunning)
        return false;
    quitting = true;
    closeAllWindows();
    exit(exitCode);
    return true;
}

bool App::_HelpAbout_Action()
{
    return true;
}

bool App::_HelpHelp_Action()
{
    return true;
}
