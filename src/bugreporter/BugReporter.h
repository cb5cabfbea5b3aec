#pragma once
// The bug reporter's entry points for errors: the hooks installed at start, unhandled errors.
#include <QString>

class RuntimeException;

class BugReporter
{
public:
    // Keeps a 1 MiB reserve for the error report and installs, once per process, the hooks for
    // crash signals and uncaught C++ exceptions.
    static void init();

    // An error that no handler caught: asks whether to quit (the process ends at once with exit
    // code 1) or to continue (answers true: the error counts as handled).
    static bool UnhandledException(const RuntimeException &error, const QString &context);

    // In the fresh process that a crash hook started: tells the user about the crash.
    static void ShowExceptionReporter(const QString &reason, const QString &context);

    // The fresh process a crash hook started with "--crash-report <note>": shows the report for
    // the crash the note describes; answers the process's exit code.
    static int ShowCrashReport(const QString &note);

    // Whether the reserve is held (tests).
    static bool hasReserve();
};
