#include "bugreporter/BugReporter.h"

#include "core/App.h"
#include "core/AppPreferences.h"
#include "platform/CrashHooks.h"
#include "platform/Dialogs.h"
#include "platform/RuntimeException.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace {

QByteArray buf;

void releaseReserve()
{
    buf = QByteArray();
}

[[noreturn]] void exitNow(int code)
{
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace

void BugReporter::init()
{
    buf = QByteArray(1048576, '\0');
    static bool hooked = false;
    if (hooked)
        return;
    hooked = true;
    // Crash signals and uncaught C++ exceptions: a fresh process shows the report, this one ends
    // with exit code 1. SIGTERM, SIGINT and SIGHUP end the session: no question, exit 0.
    CrashHooks::setQuitRequestHandler([](int) {
        if (App *app = App::instance())
            app->EndSession(0);
        else
            QCoreApplication::quit();
    });
    // The crash notes go below the settings folder; make that owner-only before they do.
    try {
        AppPreferences::createSettingsFolder();
    } catch (const RuntimeException &) {
        // No data folder: the settings store reports that itself.
    }
    CrashHooks::install();
}

bool BugReporter::hasReserve()
{
    return !buf.isEmpty();
}

bool BugReporter::UnhandledException(const RuntimeException &error, const QString &context)
{
    Q_UNUSED(context);
    releaseReserve();
    qWarning().noquote() << QString();
    qWarning().noquote() << error.message();

    Dialogs::MessageDialogSpec question;
    question.icon = Dialogs::Icon::Caution;
    question.message = QStringLiteral("The application had an error. Do you want to quit or do you want to continue?");
    question.explanation =
        QStringLiteral("If you continue the application may not work correctly as the current state may be undefined.");
    question.actionCaption = QStringLiteral("Quit");
    question.cancelCaption = QString();
    question.alternateCaption = QStringLiteral("Continue");
    if (Dialogs::messageDialog(question) == Dialogs::ActionButton)
        exitNow(1);
    return true;
}

void BugReporter::ShowExceptionReporter(const QString &reason, const QString &context)
{
    Q_UNUSED(context);
    releaseReserve();
    Dialogs::MsgBox(
        QStringLiteral("This application has produced an error. Please fill this form so we can locate the bug and fix it: ")
        + reason);
}

int BugReporter::ShowCrashReport(const QString &note)
{
    // The crashed process's note says whether a signal or an exception ended it.
    QString kind;
    QFile file(note);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.read(64 * 1024).split('\n')) {
            if (line.startsWith("Reason:"))
                kind = QString::fromUtf8(line.mid(7)).trimmed();
        }
    }
    ShowExceptionReporter(kind == QLatin1String("signal") ? QStringLiteral("Signal on Mac OS X")
                                                          : QStringLiteral("C++ exception"),
                          QString());
    return 1;
}
