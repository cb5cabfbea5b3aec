/*
 * Supplies the application-state text for reports; here it is one fixed test sentence.
 */
#include "bugreporter/BugReporterConfiguration.h"

namespace BugReporterConfiguration {

QString QueryApplicationState()
{
    return QStringLiteral("Just a test for the application state");
}

} // namespace BugReporterConfiguration
