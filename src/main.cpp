#include "bugreporter/BugReporter.h"
#include "core/App.h"
#include "core/AppColors.h"

int main(int argc, char **argv)
{
    // Process-wide values first, before the application object exists.
    AppColors::init();
    App app(argc, argv);

    // A crash hook of an earlier process started this one to tell the user about the crash.
    const QStringList args = QCoreApplication::arguments();
    const qsizetype crash = args.indexOf(QStringLiteral("--crash-report"));
    if (crash >= 0)
        return BugReporter::ShowCrashReport(args.value(crash + 1));

    app.start();
    return app.exec();
}
