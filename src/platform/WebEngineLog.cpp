#include "platform/WebEngineLog.h"

#include <QLoggingCategory>

namespace WebEngineLog {

namespace {

constexpr char kReport[] = "qt.webenginecontext";

QLoggingCategory::CategoryFilter previous = nullptr;
QtMessageHandler previousHandler = nullptr;

// The engine tells it through the toolkit's own logging, as an informational message of the
// default category, once per process when the sandbox is off.
bool isSandboxNotice(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    return type == QtInfoMsg && qstrcmp(context.category ? context.category : "default", "default") == 0
           && message == QLatin1String("Sandboxing disabled by user.");
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isSandboxNotice(type, context, message))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

// The report's category as it would be were it quiet by default: what the user's rules, and only
// they, make of it. The toolkit keeps it up to date with the rules like any category.
QLoggingCategory &asked()
{
    static QLoggingCategory category(kReport, QtWarningMsg);
    return category;
}

void filter(QLoggingCategory *category)
{
    if (!previous)
        return;
    previous(category);
    if (category == &asked() || qstrcmp(category->categoryName(), kReport) != 0)
        return;
    previous(&asked());
    for (QtMsgType type : {QtDebugMsg, QtInfoMsg})
        category->setEnabled(type, asked().isEnabled(type));
}

} // namespace

void keepReportQuiet()
{
    if (previous)
        return;
    previousHandler = qInstallMessageHandler(handler);
    asked(); // made before the filter runs: making a category inside it would wait on itself
    // Installing runs the filter over the categories there are, before it knows the previous one:
    // they stay as they are, and the report's comes with the engine.
    previous = QLoggingCategory::installFilter(filter);
}

} // namespace WebEngineLog
