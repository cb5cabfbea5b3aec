#pragma once

#include <QProcessEnvironment>
#include <QStringList>

// How long a test waits for a step that a loaded machine can make slow: a first page in the web
// engine, a child process, a transfer. QTRY_* and QSignalSpy::wait return as soon as the condition
// holds, so a generous bound costs nothing when the machine is idle.
inline constexpr int kSlowStepMs = 60000;

// Stands in for the system's resolver for the rest of the test, so that nothing depends on the
// site's DNS: only localhost and numeric addresses resolve, and a host name in a request fails as
// an unknown host. Answers the names the stand-in was asked, in order.
void useTestResolver();
QStringList namesLookedUp();

// Waits until every store request the program has started, or queued to start, has been answered
// and its reply handled, so the store has recorded all of them: a check that some request never
// came holds from then on, unless something starts one later by a timer of its own.
bool requestsSettle();

// The texts of the message boxes shown so far, in order; those reading leaveOut (the proxy login's
// own title, say) left out.
QStringList shownTexts(const QString &leaveOut = {});

class DevStore;

// Starts the local store and points the program at it, as the catalogue's tests need it: the
// store's addresses read again, sign-in asked of it, no longer a first run (no welcome window), and
// every message box answered with its action button. False when the store did not start.
bool pointProgramAtStore(DevStore *store);

// The program started by a test as a child process of its own executable: its home and XDG
// folders in home, the local store at storeUrl for all its hosts.
QProcessEnvironment programEnvironment(const QString &home, const QString &storeUrl);
struct ChildRun
{
    bool ok = false; // ended by itself with exit code 0
    QByteArray out;  // what it printed on standard output, trimmed
    QByteArray report; // that and its standard error, for a failure's message
};
// Runs this executable in that environment until it ends; killed after three slow steps.
ChildRun runChild(const QProcessEnvironment &env);

// Runs this executable again with variable set to name, for tests whose every row needs a process
// of its own; true when the child ended by itself with exit code 0 within four slow steps. out
// gets what it printed.
bool rowPassesInChild(const char *variable, const QByteArray &name, QByteArray *out);
// The parent's side of such a test: one row for each name (eachRow), each passing only where its
// child does.
int runRowsInChildren(int argc, char **argv, const char *variable, const QByteArrayList &names);

class winSignIn;
// Opens the Sign In window, types the login and clicks Sign In, as a user does; null when the
// button stayed disabled.
winSignIn *clickSignIn(const QString &username, const QString &password);

class QImage;
// The largest difference of a colour channel between two pictures of one size.
int largestDifference(const QImage &a, const QImage &b);
