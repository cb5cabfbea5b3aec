#pragma once
// Process hooks. A crash signal (SEGV, BUS, ILL, FPE, ABRT) or an uncaught
// C++ exception writes a short note into a file prepared in advance, starts a
// fresh process of the program with "--crash-report <note>" so that it can
// show the report form, and ends the crashed process with exit code 1. The
// fresh process inherits no descriptor but 0-2 and a lock on its note.
// SIGTERM, SIGINT and SIGHUP become a quit request on the event loop; SIGALRM
// and SIGTRAP a report request there.
//
// The note is plain text, one "Name: value" per line:
//   Reason: signal | exception
//   Signal: 11 SIGSEGV          (signals)
//   Exception: <type name>      (exceptions; "Message: <what()>" follows when known)
//   Pid: <crashed process id>
//   Time: <seconds since 1970>
//   Backtrace:                  (then one frame per line)
#include <QString>
#include <QStringList>
#include <functional>

namespace CrashHooks {

inline constexpr const char *kReportOption = "--crash-report";

struct Options
{
    QString noteFolder;      // empty: <application data>/Quillora/crash (made 0700)
    QString program;         // empty: this program
    QStringList programArgs; // put before "--crash-report <note>"
};

// Installs the hooks (again: with the new options). Needs the application object.
void install(const Options &options = {});
// Only SIGTERM/SIGINT/SIGHUP to the quit request handler (and SIGALRM/SIGTRAP to the report
// handler when asked): for a process that must not start report processes of its own.
void armEndSignals(bool withReportSignals);
// The note a crash of this process would write.
QString notePath();
// While on, SIGTERM/SIGINT/SIGHUP end the process at once with exit code 0, from the signal
// handler, instead of asking the event loop: for a program still starting, whose loop may be
// busy for seconds making its window and has nothing yet to keep. Off by default.
void setQuitAtOnce(bool on);
// What to do on SIGTERM/SIGINT/SIGHUP (runs on the event loop, gets the signal
// number). Without one, QCoreApplication::quit().
void setQuitRequestHandler(std::function<void(int)> handler);
// What to do on SIGALRM/SIGTRAP (runs on the event loop, gets the signal
// number). Without one, QCoreApplication::exit(1).
void setReportSignalHandler(std::function<void(int)> handler);
// The note named by "--crash-report <note>" in a program's arguments, or "".
QString crashReportNote(const QStringList &arguments);
// The folder the notes go to.
QString noteFolder();
// Whether path is a note of this program: a plain file named crash-<digits>.txt right in the
// note folder. Nothing else is read or deleted as a note.
bool isNote(const QString &path);
// A note that a crashed process left behind and no report process shows (a report process
// holds a lock on its note while it lives): the newest one, locked for this process until
// releaseClaimedNote(); the older ones are removed. "" when there is none.
QString claimLeftoverNote();
void releaseClaimedNote();

} // namespace CrashHooks
