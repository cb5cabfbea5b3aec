#include "platform/WebEngineLog.h"

#include <QLoggingCategory>

namespace WebEngineLog {

namespace {

constexpr char kReport[] = "qt.webenginecontext";

QLoggingCategory::CategoryFilter previous = nullptr;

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
    asked(); // made before the filter runs: making a category inside it would wait on itself
    // Installing runs the filter over the categories there are, before it knows the previous one:
    // they stay as they are, and the report's comes with the engine.
    previous = QLoggingCategory::installFilter(filter);
}

} // namespace WebEngineLog
