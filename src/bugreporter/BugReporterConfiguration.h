#pragma once
// What the program adds about its own state to every report's details.
#include <QString>

namespace BugReporterConfiguration {

QString QueryApplicationState();

} // namespace BugReporterConfiguration
