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
    // The desktop's proxy settings take a while (a PAC file fetched and run): asked now, off the
    // loop, they are in by the time the first page and the first request need them.
    WebPageNetwork::askProxyEarly();
    App app(argc, argv);
    WebEngineLog::keepReportQuiet();
    WebViewDrawing::choose();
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
