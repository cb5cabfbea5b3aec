#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

#include "platform/CrashHooks.h"
#include "support/TestSupport.h"

// The test runs itself as a child that installs the hooks and then crashes.
// Instead of the program, the hooks start a shell that copies the note aside.
static const char *kModeVar = "QUILLORA_CRASHHOOKS_CHILD";
static const char *kDirVar = "QUILLORA_CRASHHOOKS_DIR";

#pragma GCC diagnostic ignored "-Wterminate" // on purpose: an exception nobody catches
[[gnu::noinline]] static void throwThroughNoexcept(bool really) noexcept
{
    if (really)
        throw std::runtime_error("boom from a handler");
}

// An exception whose message itself crashes: a fault inside the crash path.
struct BrokenMessage : std::exception
{
    bool aborts;
    explicit BrokenMessage(bool abortInstead) : aborts(abortInstead) {}
    const char *what() const noexcept override
    {
        if (aborts)
            abort();
        return *static_cast<const char *volatile *>(nullptr);
    }
};

[[gnu::noinline]] static void throwBrokenThroughNoexcept(bool aborts) noexcept
{
    throw BrokenMessage(aborts);
}

// An exit handler registered as a library registers one when it is loaded: before any object of
// the program exists, so at exit it runs after they have all been destroyed.
static bool g_faultAtExit = false;
static void faultAtExit()
{
    if (g_faultAtExit)
        *static_cast<volatile int *>(nullptr) = 1;
}
[[gnu::constructor(101)]] static void registerExitHandlerFirst()
{
    atexit(&faultAtExit);
}

class tst_CrashHooks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QByteArray mode = qgetenv(kModeVar);
        if (mode.isEmpty())
            return;
        CrashHooks::Options options;
        options.noteFolder = qEnvironmentVariable(kDirVar);
        options.program = QStringLiteral("/bin/sh");
        // The option file is renamed into place last, so once it is there everything is written.
        options.programArgs = {QStringLiteral("-c"),
                               QStringLiteral("cp \"$1\" \"$1.seen\"; echo \"$0\" > \"$1.tmp\"; mv \"$1.tmp\" \"$1.option\"")};
        CrashHooks::install(options);
        if (mode == "segv") {
            *static_cast<volatile int *>(nullptr) = 1;
        } else if (mode == "fpe") {
            raise(SIGFPE);
        } else if (mode == "abort") {
            abort();
        } else if (mode == "throw") {
            throwThroughNoexcept(true);
        } else if (mode == "message-aborts" || mode == "message-faults") {
            throwBrokenThroughNoexcept(mode == "message-aborts");
        } else if (mode == "exit-fault") {
            // A normal quit; the fault comes after main has returned.
            g_faultAtExit = true;
            QTimer::singleShot(0, [] { QCoreApplication::quit(); });
            QCoreApplication::exec();
            return;
        } else if (mode == "quit") {
            int got = 0;
            CrashHooks::setQuitRequestHandler([&](int sig) {
                got = sig;
                QCoreApplication::quit();
            });
            QTimer::singleShot(0, [] { kill(getpid(), SIGTERM); });
            QCoreApplication::exec();
            _exit(got == SIGTERM ? 42 : 3);
        } else if (mode.startsWith("at-once ")) {
            // A program still making its window: its loop does not run.
            CrashHooks::setQuitAtOnce(true);
            raise(mode.mid(8).toInt());
            // The handler has run (a signal raised is handled before raise returns).
            std::fputs("handled\n", stdout);
            std::fflush(stdout);
            for (int i = 0; i < 600; ++i)
                sleep(1);
            _exit(98);
        }
        _exit(99); // the hooks did not end the process
    }

    void crashWritesNoteAndStartsReporter_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("noteLines");
        QTest::newRow("segv") << "segv" << QStringList{"Reason: signal", "Signal: 11 SIGSEGV"};
        QTest::newRow("fpe") << "fpe" << QStringList{"Reason: signal", "Signal: 8 SIGFPE"};
        QTest::newRow("abort") << "abort" << QStringList{"Reason: signal", "Signal: 6 SIGABRT"};
        QTest::newRow("uncaught exception")
            << "throw"
            << QStringList{"Reason: exception", "Exception: std::runtime_error", "Message: boom from a handler"};
    }

    void crashWritesNoteAndStartsReporter()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, noteLines);
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kModeVar, mode);
        env.insert(kDirVar, dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("reportOptionIsFound")});
        QVERIFY(child.waitForFinished(kSlowStepMs));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(QDir(dir.path()).entryList({"crash-*.txt.option"}).size(), 1, kSlowStepMs);
        const QString note = dir.path() + '/' + QDir(dir.path()).entryList({"crash-*.txt"}).value(0);
        QFile option(note + ".option");
        QVERIFY(option.open(QIODevice::ReadOnly));
        QCOMPARE(option.readAll().trimmed(), QByteArray("--crash-report"));
        QFile seen(note + ".seen");
        QVERIFY(seen.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(seen.readAll()).split('\n');
        for (const QString &l : noteLines)
            QVERIFY2(lines.contains(l), qPrintable(l));
        // The note is named after the crashed process.
        const QString pidLine = lines.filter(QRegularExpression("^Pid: \\d+$")).value(0);
        QVERIFY(!pidLine.isEmpty());
        QVERIFY(note.endsWith(QStringLiteral("/crash-%1.txt").arg(pidLine.mid(5))));
        QVERIFY(lines.contains(QStringLiteral("Backtrace:")));
        QCOMPARE(QFile::permissions(note) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    // A crash inside the crash path ends the process at once: it neither waits for itself nor
    // starts a report process.
    void faultInsideTheCrashPathEndsAtOnce_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("killedBySignal");
        QTest::newRow("abort") << "message-aborts" << false;
        QTest::newRow("segmentation fault") << "message-faults" << true;
    }
    void faultInsideTheCrashPathEndsAtOnce()
    {
        QFETCH(QString, mode);
        QFETCH(bool, killedBySignal);
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kModeVar, mode);
        env.insert(kDirVar, dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("reportOptionIsFound")});
        QVERIFY2(child.waitForFinished(kSlowStepMs), "the crash path waits for itself");
        if (killedBySignal) {
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 1);
        }
        QVERIFY(QDir(dir.path()).entryList({"*.option"}).isEmpty());
    }

    // A fault while the program ends, after main has returned and the program's objects are gone,
    // still starts the report process with the note; run after run. Freed memory is overwritten at
    // once in the child, so that a read of it shows.
    void crashAfterMainReturnedStartsTheReport()
    {
        for (int run = 0; run < 10; ++run) {
            QTemporaryDir dir;
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(kModeVar, QStringLiteral("exit-fault"));
            env.insert(kDirVar, dir.path());
            env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.tcache_count=0"));
            env.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("85"));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("reportOptionIsFound")});
            QVERIFY(child.waitForStarted(kSlowStepMs));
            const qint64 pid = child.processId();
            QVERIFY(child.waitForFinished(kSlowStepMs));
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 1);

            const QString note = dir.filePath(QStringLiteral("crash-%1.txt").arg(pid));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(note + ".option"), kSlowStepMs);
            QFile option(note + ".option");
            QVERIFY(option.open(QIODevice::ReadOnly));
            QCOMPARE(option.readAll().trimmed(), QByteArray("--crash-report"));
            QFile seen(note + ".seen");
            QVERIFY2(seen.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("run %1").arg(run)));
            QVERIFY(seen.readAll().contains("Signal: 11 SIGSEGV\n"));
        }
    }

    void terminationSignalIsAQuitRequest()
    {
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kModeVar, QStringLiteral("quit"));
        env.insert(kDirVar, dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("reportOptionIsFound")});
        QVERIFY(child.waitForFinished(kSlowStepMs));
        QCOMPARE(child.exitCode(), 42);
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty()); // no crash note
    }

    // While the program is still starting, a signal to end ends it at once with 0, its loop not
    // asked; a report signal is still the loop's.
    void endSignalWhileStartingEndsAtOnce_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode"); // -1: still running
        QTest::newRow("TERM") << SIGTERM << 0;
        QTest::newRow("HUP") << SIGHUP << 0;
        QTest::newRow("INT") << SIGINT << 0;
        QTest::newRow("ALRM, a report signal") << SIGALRM << -1;
    }
    void endSignalWhileStartingEndsAtOnce()
    {
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kModeVar, QStringLiteral("at-once %1").arg(signal));
        env.insert(kDirVar, dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("reportOptionIsFound")});
        QVERIFY(child.waitForStarted(kSlowStepMs));
        if (exitCode < 0) {
            // Handed to the loop, which does not run: the child goes on past it.
            QVERIFY(QTest::qWaitFor([&] { return child.readAllStandardOutput().contains("handled")
                                                 || child.state() == QProcess::NotRunning; }, kSlowStepMs));
            QCOMPARE(child.state(), QProcess::Running);
            child.kill();
            QVERIFY(child.waitForFinished(kSlowStepMs));
            return;
        }
        QVERIFY(child.waitForFinished(kSlowStepMs));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), exitCode);
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty()); // no crash note
    }

    void reportOptionIsFound()
    {
        QCOMPARE(CrashHooks::crashReportNote({"Quillora", "--crash-report", "/tmp/n.txt"}), QStringLiteral("/tmp/n.txt"));
        QCOMPARE(CrashHooks::crashReportNote({"Quillora"}), QString());
        QCOMPARE(CrashHooks::crashReportNote({"Quillora", "--crash-report"}), QString());
    }
};

QTEST_GUILESS_MAIN(tst_CrashHooks) // the child is this program again: no GUI to start
#include "tst_CrashHooks.moc"
