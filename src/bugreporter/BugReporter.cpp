#include "bugreporter/BugReporter.h"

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
    // The note is a file the crashed process wrote, or the reason itself.
    QString reason = note;
    QFile file(note);
    if (!note.isEmpty() && file.open(QIODevice::ReadOnly))
        reason = QString::fromUtf8(file.read(64 * 1024)).trimmed();
    ShowExceptionReporter(reason, QString());
    return 1;
}
