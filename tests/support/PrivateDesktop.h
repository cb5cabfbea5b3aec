#pragma once
// Runs a test where drawing and the loop's timing are as users meet them: on a real X server with
// a window manager (a private Xvfb and openbox, with a home of their own), the test program starts
// itself again there.
#include <QString>

namespace PrivateDesktop {

// Whether this process is the run on the private desktop (its marker variable is set).
bool inside(const char *marker);

// Starts this program again on a private desktop with the marker variable set and the same
// arguments, and returns its exit code; 1, with the reason, when the desktop did not start.
// Call with no application object of its own kind yet (a QCoreApplication is made here).
// openboxRules, when given, are <application> rules added to openbox's usual settings; screen is
// the X server's screen, in pixels.
int runAgain(const char *marker, int argc, char **argv, const QString &openboxRules = {},
             const QString &screen = QStringLiteral("1600x1000"));

} // namespace PrivateDesktop
