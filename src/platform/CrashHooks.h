#pragma once
// Process hooks. A crash signal (SEGV, BUS, ILL, FPE, ABRT) or an uncaught
// C++ exception writes a short note into a file prepared in advance, starts a
// fresh process of the program with "--crash-report <note>" so that it can
// show the report form, and ends the crashed process with exit code 1.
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
// The note a crash of this process would write.
QString notePath();
// What to do on SIGTERM/SIGINT/SIGHUP (runs on the event loop, gets the signal
// number). Without one, QCoreApplication::quit().
void setQuitRequestHandler(std::function<void(int)> handler);
// What to do on SIGALRM/SIGTRAP (runs on the event loop, gets the signal
// number). Without one, QCoreApplication::exit(1).
void setReportSignalHandler(std::function<void(int)> handler);
// The note named by "--crash-report <note>" in a program's arguments, or "".
QString crashReportNote(const QStringList &arguments);

} // namespace CrashHooks
