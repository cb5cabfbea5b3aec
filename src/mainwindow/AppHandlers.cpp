/*
 * Fills the App's handler slots with lambdas that reach the window and download layers: error
 * hooks and reports go to BugReporter, running-work checks and cancelling to the download list,
 * and the default window and Help commands to the shared main and about windows.
 */
#include "mainwindow/AppHandlers.h"

#include "bugreporter/BugReporter.h"
#include "core/App.h"
#include "mainwindow/aboutWindow.h"
#include "downloads/DownloadJobList.h"
#include "mainwindow/winMain.h"
#include "platform/RuntimeException.h"

namespace AppHandlers {

void install()
{
    App::Handlers &handlers = App::handlers();
    handlers.installErrorHooks = [] { BugReporter::init(); };
    handlers.unhandledError = [](const RuntimeException &error) {
        return BugReporter::UnhandledException(error, QString());
    };
    handlers.workRunning = [] { return DownloadJobList::instance().DownloadInProgress(); };
    handlers.cancelAllWork = [] { DownloadJobList::instance().CancelAllDownloads(); };
    handlers.defaultWindow = []() -> QWidget * { return winMain::shared(); };
    handlers.openDefaultWindow = [](QWidget *window) {
        // The static_cast is unchecked, so any widget passed here must be a winMain.
        auto *main = static_cast<winMain *>(window);
        main->Event_Open();
        main->show();
    };
    handlers.showAbout = [] {
        aboutWindow *about = aboutWindow::shared();
        about->show();
        // Raising and activating also brings an About window that is already shown to the front.
        about->raise();
        about->activateWindow();
    };
    handlers.showHelp = [] { winMain::shared()->ShowHelpMessage(); };
}

} // namespace AppHandlers
