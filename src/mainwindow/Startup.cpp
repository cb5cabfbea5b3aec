#include "mainwindow/Startup.h"

#include "bugreporter/BugReporter.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "downloads/DownloadJobList.h"
#include "mainwindow/AppHandlers.h"
#include "mainwindow/WebPageNetwork.h"
#include "platform/CrashHooks.h"
#include "platform/WebEngineLog.h"
#include "platform/WebViewDrawing.h"

namespace Startup {

int run(int &argc, char **argv)
{
    // Process-wide values first, before the application object exists.
    AppColors::init();
    App app(argc, argv);
    WebEngineLog::keepReportQuiet();
    WebViewDrawing::choose();
    WebPageNetwork::prepareEngine();
    AppHandlers::install();

    // A crash hook of an earlier process started this one to tell the user about the crash.
    const QString crashNote = CrashHooks::crashReportNote(QCoreApplication::arguments());
    if (!crashNote.isEmpty())
        return BugReporter::ShowCrashReport(crashNote);

    // Until the main window has opened, a signal to end ends the program at once: there is nothing
    // to keep yet, and the loop may be busy for seconds making the window.
    CrashHooks::setQuitAtOnce(true);
    DownloadJobList::removeLeftovers();
    app.start();
    return app.exec();
}

} // namespace Startup
