#include "core/App.h"

#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/Helper.h"
#include "core/MenuBar1.h"
#include "core/MyGrowlApplicationBridge.h"
#include "platform/CrashHooks.h"
#include "platform/Dialogs.h"
#include "platform/RuntimeException.h"
#include "platform/ScreenFit.h"
#include "platform/SystemFont.h"

#include <QAction>
#include <QTimer>

App::App(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // Only a quit request ends the program: the main window's close handler makes one.
    setQuitOnLastWindowClosed(false);
    current = this;
    SystemFont::install();
    ScreenFit::install();
}

App::~App()
{
    delete prefs;
    prefs = nullptr;
    if (current == this)
        current = nullptr;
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

App::Handlers &App::handlers()
{
    static Handlers registered;
    return registered;
}

bool App::startingUp()
{
    App *app = instance();
    return app && !app->opened;
}

bool App::event(QEvent *event)
{
    if (event->type() == QEvent::Quit && !quitting) {
        Quit(0);
        return true;
    }
    return QApplication::event(event);
}

bool App::notify(QObject *receiver, QEvent *event)
{
    // Exceptions never cross the event loop.
    try {
        return QApplication::notify(receiver, event);
    } catch (const RuntimeException &error) {
        unhandled(error);
    } catch (const std::exception &error) {
        unhandled(RuntimeException(QString::fromLocal8Bit(error.what())));
    } catch (...) {
        unhandled(RuntimeException(QStringLiteral("unknown exception")));
    }
    return false;
}

void App::unhandled(const RuntimeException &error)
{
    bool handled = false;
    try {
        handled = Event_UnhandledException(error);
    } catch (...) {
        handled = false;
    }
    if (!handled)
        exit(1);
}

bool App::Event_CancelClose()
{
    const Handlers &work = handlers();
    if (!work.workRunning || !work.workRunning())
        return false;
    Dialogs::MessageDialogSpec msgSpec;
    msgSpec.icon = Dialogs::Icon::Caution;
    msgSpec.message = QStringLiteral("Quillora still downloads some Files.");
    msgSpec.explanation = QStringLiteral("If you close the Application now, you have to redownload the Files.");
    msgSpec.actionCaption = QStringLiteral("Close Application");
    msgSpec.cancelCaption = QStringLiteral("Cancel");
    if (Dialogs::messageDialog(msgSpec) == Dialogs::ActionButton) {
        if (work.cancelAllWork)
            work.cancelAllWork();
        return false;
    }
    return true;
}

void App::Event_Open()
{
    if (handlers().installErrorHooks)
        handlers().installErrorHooks();
    prefs = new AppPreferences;
    prefs->loadPreferences();
    authPhp = Helper::createAccessURL();
    // Without a notification service notices are dropped, so there is nothing to load and
    // nothing that can fail.
    ZandrovexGrowl = new MyGrowlApplicationBridge(this);
}

bool App::Event_UnhandledException(const RuntimeException &error)
{
    const Handlers &registered = handlers();
    return registered.unhandledError && registered.unhandledError(error);
}

void App::start()
{
    MenuBar1 *bar = MenuBar1::shared();
    connect(bar->item(QStringLiteral("HelpAbout")), &QAction::triggered, this, &App::_HelpAbout_Action);
    connect(bar->item(QStringLiteral("HelpHelp")), &QAction::triggered, this, &App::_HelpHelp_Action);
    QWidget *window = handlers().defaultWindow ? handlers().defaultWindow() : nullptr;
    QObject *windowContext = window ? static_cast<QObject *>(window) : this;
    // Two events, so that an error in the start handler still lets the main window open.
    QTimer::singleShot(0, this, [this] { Event_Open(); });
    QTimer::singleShot(0, windowContext, [this, window, windowContext] {
        auto openWindow = [this, window] {
            opened = true;
            if (window && handlers().openDefaultWindow)
                handlers().openDefaultWindow(window);
            // From here on the session ends through the loop, which keeps what it has to keep.
            CrashHooks::setQuitAtOnce(false);
        };
        // The main window reads the settings, the password among them, which a running keyring
        // may still be answering for (it may be asking the user to unlock it).
        if (prefs && !prefs->isReady())
            prefs->whenReady([windowContext, openWindow] { QTimer::singleShot(0, windowContext, openWindow); }, 15000);
        else
            openWindow();
    });
}

bool App::Quit(int exitCode)
{
    if (quitting)
        return true;
    if (inQuitCheck)
        return false;
    inQuitCheck = true;
    bool keepRunning = true;
    try {
        keepRunning = Event_CancelClose();
    } catch (...) {
        inQuitCheck = false;
        throw;
    }
    inQuitCheck = false;
    if (quitting)
        return true; // the session ended while the question was open
    if (keepRunning)
        return false;
    quitting = true;
    closeAllWindows();
    exit(exitCode);
    return true;
}

void App::EndSession(int exitCode)
{
    if (quitting)
        return;
    quitting = true;
    if (handlers().cancelAllWork)
        handlers().cancelAllWork();
    closeAllWindows();
    exit(exitCode); // also ends a quit question that is open
}

bool App::_HelpAbout_Action()
{
    if (handlers().showAbout)
        handlers().showAbout();
    return true;
}

bool App::_HelpHelp_Action()
{
    if (handlers().showHelp)
        handlers().showHelp();
    return true;
}
