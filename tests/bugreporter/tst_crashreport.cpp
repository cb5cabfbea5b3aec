// The crash path: a crash of a child process leads to a fresh report process that shows the form
// with the crash note, and the child ends with exit code 1; SIGALRM and SIGTRAP show the form in
// the process itself; SIGTERM quits without a report; a crash in report mode just ends. The report
// process inherits nothing of the crashed one, reads only the program's own notes, and a note whose
// form never closed is offered once at the next start.
#include "bugreporter/BugReporter.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "mainwindow/AppHandlers.h"
#include "platform/CrashHooks.h"
#include "platform/Dialogs.h"
#include "support/SettingsFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QDateTime>
#include <QMap>
#include <QPushButton>
#include <QWebEngineView>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/NetworkInfo.h"

namespace {

const char *kChildVar = "TST_CRASH_CHILD";   // what the child does
const char *kOutVar = "TST_CRASH_OUT";       // where a form's observations go
const char *kCrashInFormVar = "TST_CRASH_IN_FORM";
const char *kKeepFormVar = "TST_KEEP_FORM";       // the report form stays up after it is recorded
const char *kTokenVar = "TST_CRASH_TOKEN";        // marks the web engine helpers of one test
const char *kMarkerVar = "TST_CRASH_MARKER";      // a file the child makes when it is ready

// The web engine helper processes that carry this test's token in their environment.
int helperCount(const QByteArray &token)
{
    int n = 0;
    const QByteArray mark = QByteArray(kTokenVar) + '=' + token;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
        if (pid.isEmpty() || !pid.at(0).isDigit())
            continue;
        QFile cmdline("/proc/" + pid + "/cmdline"), environ("/proc/" + pid + "/environ"), stat("/proc/" + pid + "/stat");
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains("QtWebEngineProcess"))
            continue;
        if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z "))
            continue; // ended, not yet reaped
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark))
            ++n;
    }
    return n;
}

#pragma GCC diagnostic ignored "-Wterminate" // on purpose: an exception nobody catches
[[gnu::noinline]] void throwThroughNoexcept(bool really) noexcept
{
    if (really)
        throw std::runtime_error("boom from a handler");
}

// An exit handler registered as a library registers one when it is loaded: before any object of
// the program exists, so at exit it runs after they have all been destroyed. It faults once: a
// program started again in its place would not crash again.
bool g_faultAtExit = false;
void faultAtExit()
{
    if (!g_faultAtExit)
        return;
    const int fd = ::open(QFile::encodeName(qEnvironmentVariable(kMarkerVar)).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0)
        *static_cast<volatile int *>(nullptr) = 1;
}
[[gnu::constructor(101)]] void registerExitHandlerFirst()
{
    atexit(&faultAtExit);
}

// Answers every form by writing what it shows, then cancelling it.
void recordForms()
{
    Dialogs::setTestResponder([](const Dialogs::Shown &shown) {
        if (shown.kind != Dialogs::Kind::Window)
            return int(Dialogs::CancelButton);
        auto *form = qobject_cast<BugReporter *>(shown.dialog.data());
        if (qEnvironmentVariableIsSet(kCrashInFormVar))
            raise(SIGSEGV);
        const QString note = CrashHooks::crashReportNote(QCoreApplication::arguments());
        QByteArray helpers;
        if (qEnvironmentVariableIsSet(kTokenVar)) {
            // While the form is up, the crashed program's web engine helpers must go.
            const QByteArray token = qgetenv(kTokenVar);
            const bool gone = QTest::qWaitFor([&] { return helperCount(token) == 0; }, 60000);
            helpers = "helpers alive: " + QByteArray::number(gone ? 0 : helperCount(token)) + "\n";
        }
        QSaveFile out(qEnvironmentVariable(kOutVar));
        out.open(QIODevice::WriteOnly);
        out.write((form->Reason->text() + "\n").toUtf8());
        out.write(QByteArray("note present: ") + (QFile::exists(note) ? "yes" : "no") + "\n");
        out.write("pid: " + QByteArray::number(getpid()) + "\n");
        out.write(helpers);
        out.write(form->iDetails->toPlainText().toUtf8());
        out.commit();
        if (qEnvironmentVariableIsSet(kKeepFormVar))
            return int(Dialogs::KeepOpen);
        return int(QDialog::Rejected);
    });
}

void touch(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

// The note is a pipe the test reads: the crash path waits inside its open() while two more crash
// signals are sent to the crashing thread.
[[noreturn]] void crashWithSignalsArriving()
{
    const QByteArray note = QFile::encodeName(CrashHooks::notePath());
    if (mkfifo(note.constData(), 0600) != 0)
        _exit(3);
    const pthread_t crashing = pthread_self();
    const QByteArray syscallFile = "/proc/self/task/" + QByteArray::number(getpid()) + "/syscall";
    const QByteArray inOpen = QByteArray::number(SYS_openat) + ' ';
    const QString marker = qEnvironmentVariable(kMarkerVar);
    static std::atomic<bool> crashed{false};
    std::thread([=] {
        while (!crashed)
            std::this_thread::yield();
        for (;;) {
            QFile f(QString::fromLatin1(syscallFile));
            if (f.open(QIODevice::ReadOnly) && f.readAll().startsWith(inOpen))
                break;
            std::this_thread::yield();
        }
        pthread_kill(crashing, SIGABRT);
        pthread_kill(crashing, SIGBUS);
        touch(marker);
        for (;;)
            pause();
    }).detach();
    crashed = true;
    *static_cast<volatile int *>(nullptr) = 1;
    _exit(4);
}

// Two worker threads that fault at the same moment, as a real program's threads may.
[[noreturn]] void crashOnTwoThreads()
{
    static pthread_barrier_t together;
    pthread_barrier_init(&together, nullptr, 2);
    for (int i = 0; i < 2; ++i) {
        std::thread([] {
            pthread_barrier_wait(&together);
            *static_cast<volatile int *>(nullptr) = 1;
        }).detach();
    }
    for (;;)
        pause();
}

// Crash signals sent from outside land on whichever thread does not block them: a few idle
// threads give them somewhere to go besides the one on its crash path. The note is a pipe the
// test reads, so that the first signal's path is still under way when the others come.
int waitForOutsideSignals(App &app)
{
    if (mkfifo(QFile::encodeName(CrashHooks::notePath()).constData(), 0600) != 0)
        _exit(3);
    for (int i = 0; i < 3; ++i)
        std::thread([] {
            for (;;)
                pause();
        }).detach();
    QTimer::singleShot(0, &app, [] { touch(qEnvironmentVariable(kMarkerVar)); });
    app.exec();
    _exit(4);
}

[[noreturn]] void crashWithWebViews()
{
    auto *view = new QWebEngineView;
    view->resize(300, 200);
    bool loaded = false;
    QObject::connect(view, &QWebEngineView::loadFinished, view, [&loaded](bool) { loaded = true; });
    view->setHtml(QStringLiteral("<p>a page</p>"));
    view->show();
    if (!QTest::qWaitFor([&] { return loaded; }, 120000))
        _exit(5); // no page, so no helpers to see go
    QFile out(qEnvironmentVariable(kMarkerVar));
    out.open(QIODevice::WriteOnly);
    out.write("helpers before the crash: " + QByteArray::number(helperCount(qgetenv(kTokenVar))) + "\n");
    out.close();
    *static_cast<volatile int *>(nullptr) = 1;
    _exit(4);
}

// The report form's connection check against a resolver that never answers, then the end.
int quitAfterLookupsPassTheirLimit(App &app)
{
    NetworkInfo::setResolverForTests([](const QByteArray &) {
        std::this_thread::sleep_for(std::chrono::hours(24));
        return false;
    });
    BugReporter::lookupTimeoutMs = 200;
    QString caption;
    Dialogs::setTestResponder([&caption](const Dialogs::Shown &shown) {
        auto *form = qobject_cast<BugReporter *>(shown.dialog.data());
        caption = QTest::qWaitFor([form] { return !form->isChecking(); }, 30000) ? form->SendButton->text()
                                                                                 : QStringLiteral("still checking");
        return int(QDialog::Rejected);
    });
    QTimer::singleShot(0, [&app] {
        BugReporter::showBugReport(QString());
        app.exit(0);
    });
    const int code = app.exec();
    QFile out(qEnvironmentVariable(kOutVar));
    out.open(QIODevice::WriteOnly);
    out.write(caption.toUtf8() + "\n");
    return code;
}

int childMain(App &app, const QByteArray &mode)
{
    if (mode == "lookup-quit")
        return quitAfterLookupsPassTheirLimit(app);
    BugReporter::init();
    recordForms();
    if (mode == "offer") {
        // The start's offer runs first; then the program ends.
        QTimer::singleShot(0, &app, [&app] { app.exit(0); });
        app.exec();
        QFile out(qEnvironmentVariable(kOutVar) + ".forms");
        out.open(QIODevice::WriteOnly);
        out.write("forms: " + QByteArray::number(Dialogs::recorded().size()) + "\n");
        return 0;
    }
    if (mode == "storm")
        crashWithSignalsArriving();
    if (mode == "webview")
        crashWithWebViews();
    if (mode == "two-threads")
        crashOnTwoThreads();
    if (mode == "outside-signals")
        return waitForOutsideSignals(app);
    if (mode == "exit-fault") {
        // A normal quit; the fault comes once main has returned.
        QTimer::singleShot(0, &app, [&app] { app.exit(0); });
        app.exec();
        g_faultAtExit = true;
        return 0;
    }
    if (mode == "segv")
        *static_cast<volatile int *>(nullptr) = 1;
    else if (mode == "abort")
        abort();
    else if (mode == "throw")
        throwThroughNoexcept(true);
    const int sig = mode == "alarm" ? SIGALRM : mode == "trap" ? SIGTRAP : SIGTERM;
    QTimer::singleShot(0, [sig] { raise(sig); });
    const int code = app.exec();
    QFile out(qEnvironmentVariable(kOutVar));
    out.open(QIODevice::WriteOnly);
    out.write("forms: " + QByteArray::number(Dialogs::recorded().size()) + "\n");
    return code;
}

} // namespace

class tst_crashreport : public QObject
{
    Q_OBJECT
    QTemporaryDir home;

    QString crashFolder() const { return home.filePath("child-data/Quillora/crash"); }
    QString outFile() const { return home.filePath("form.txt"); }

    QString markerFile() const { return home.filePath("marker"); }

    QProcessEnvironment childEnv(const QString &mode) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildVar, mode);
        env.insert(kOutVar, outFile());
        env.insert(kMarkerVar, markerFile());
        env.insert("XDG_DATA_HOME", home.filePath("child-data"));
        env.insert("QUILLORA_REACHABILITY_HOSTS", "127.0.0.1");
        env.insert("QUILLORA_UPDATE_HOST", "http://127.0.0.1:9"); // nothing is sent anywhere
        if (mode == "crash-in-form")
            env.insert(kCrashInFormVar, "1");
        if (mode == "exit-fault") {
            // Freed memory is overwritten at once, so that a read of it shows.
            env.insert("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0");
            env.insert("MALLOC_PERTURB_", "85");
        }
        return env;
    }

    int runChild(const QString &mode, const QStringList &args = {}, QProcess::ExitStatus *status = nullptr,
                 const QMap<QString, QString> &extra = {})
    {
        QProcess child;
        QProcessEnvironment env = childEnv(mode);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            env.insert(it.key(), it.value());
        child.setProcessEnvironment(env);
        // The report process outlives the child and writes to the same output: not into a pipe
        // that closes with this QProcess.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), args);
        // A child with a web view may wait a slow step for its page.
        if (!child.waitForFinished(2 * kSlowStepMs))
            return -100;
        if (status)
            *status = child.exitStatus();
        return child.exitCode();
    }

    QString readOut() { return readFile(outFile()); }

    QStringList notes() const { return QDir(crashFolder()).entryList({"crash-*.txt"}, QDir::Files | QDir::System); }

    QString readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // All a writer puts into a named pipe, once it has opened it and closed it again.
    QByteArray readPipe(const QString &path)
    {
        QByteArray content;
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return content;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, kSlowStepMs) <= 0)
                break;
            char buf[4096];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0)
                content.append(buf, n);
            else if (!(n < 0 && errno == EAGAIN))
                break;
        }
        ::close(fd);
        return content;
    }

private slots:
    void initTestCase()
    {
        // Report processes outlive the crashed child: they come to this process, which can then
        // see how they end.
        QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    void init()
    {
        QFile::remove(outFile());
        QFile::remove(outFile() + ".forms");
        QFile::remove(markerFile());
        QDir(crashFolder()).removeRecursively();
    }

    void cleanup()
    {
        // Report processes and helpers that ended here; every QProcess of a test is done by now.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    void crashLeadsToAReportProcess_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("noteLine");
        QTest::newRow("segmentation fault") << "segv" << "Signal: 11 SIGSEGV";
        QTest::newRow("abort") << "abort" << "Signal: 6 SIGABRT";
        QTest::newRow("uncaught C++ exception") << "throw" << "Exception: std::runtime_error";
        QTest::newRow("fault after a normal quit, once main has returned") << "exit-fault" << "Signal: 11 SIGSEGV";
    }
    void crashLeadsToAReportProcess()
    {
        QFETCH(QString, mode);
        QFETCH(QString, noteLine);
        QProcess::ExitStatus status = QProcess::CrashExit;
        QCOMPARE(runChild(mode, {}, &status), 1);
        QCOMPARE(status, QProcess::NormalExit);
        // The report process runs on its own; its form shows the crash.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(outFile()), kSlowStepMs);
        const QStringList lines = readOut().split('\n');
        QCOMPARE(lines.value(0), QString("This application crashed recently. You can send a bug report to us so we can fix it:"));
        QCOMPARE(lines.value(1), QString("note present: yes"));
        QVERIFY(lines.filter(QRegularExpression("^Crashreport: crash-\\d+\\.txt$")).size() == 1);
        QVERIFY2(lines.contains(noteLine), qPrintable(readOut()));
        QVERIFY(lines.contains("Backtrace:"));
        QVERIFY(lines.contains("Just a test for the application state"));
        // Once the form has closed (here: cancelled) the note is gone.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(crashFolder()).entryList({"crash-*.txt"}, QDir::Files).isEmpty(), kSlowStepMs);
    }

    void reportSignalsShowTheFormHere_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("SIGALRM") << "alarm";
        QTest::newRow("SIGTRAP") << "trap";
    }
    void reportSignalsShowTheFormHere()
    {
        QFETCH(QString, mode);
        QCOMPARE(runChild(mode), 1);
        QCOMPARE(readOut().section('\n', 0, 0),
                 QString("This application has produced an error. Please fill this form so we can locate the bug and fix "
                         "it: Signal on Mac OS X"));
        QVERIFY(QDir(crashFolder()).entryList(QDir::Files).isEmpty());
    }

    void terminationQuitsWithoutAReport()
    {
        QCOMPARE(runChild("term"), 0);
        QCOMPARE(readOut(), QString("forms: 0\n"));
        QVERIFY(QDir(crashFolder()).entryList(QDir::Files).isEmpty());
    }

    void crashInReportModeJustEnds()
    {
        QVERIFY(QDir().mkpath(crashFolder()));
        const QString note = crashFolder() + "/crash-777.txt";
        QFile f(note);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Reason: signal\nSignal: 11 SIGSEGV\n");
        f.close();
        QProcess::ExitStatus status = QProcess::NormalExit;
        runChild("crash-in-form", {"--crash-report", note}, &status);
        QCOMPARE(status, QProcess::CrashExit);
        // No further report process: the handler writes its note before it would start one, and
        // the child has ended, so no new note means none was started.
        QCOMPARE(QDir(crashFolder()).entryList(QDir::Files), QStringList{"crash-777.txt"});
        QVERIFY(!QFile::exists(outFile()));
    }

    void crashSignalsDuringTheCrashPathWait()
    {
        QProcess child;
        child.setProcessEnvironment(childEnv("storm"));
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        const QByteArray note = QFile::encodeName(crashFolder() + QStringLiteral("/crash-%1.txt").arg(child.processId()));
        // The SEGV path is inside its open() and SIGABRT and SIGBUS have been sent.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(markerFile()) || child.state() == QProcess::NotRunning, 60000);
        QVERIFY2(QFile::exists(markerFile()), "the crash path was cut short");
        const int fd = ::open(note.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        QByteArray content;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 60000) <= 0)
                break;
            char buf[4096];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0)
                content.append(buf, n);
            else if (!(n < 0 && errno == EAGAIN))
                break;
        }
        ::close(fd);
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 1);
        // The first signal's path completed: its whole note, then the report process.
        QVERIFY2(content.contains("Signal: 11 SIGSEGV\n"), content.constData());
        QVERIFY(content.contains("Backtrace:\n"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(outFile()), 60000);
        QCOMPARE(readOut().section('\n', 0, 0),
                 QString("This application crashed recently. You can send a bug report to us so we can fix it:"));
    }

    // Crash signals on several threads at once: the first one's path writes its whole note and
    // starts the report process, the others wait for it; never the default action.
    void crashesOnSeveralThreadsStillReport_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("two threads fault together") << "two-threads";
        QTest::newRow("20 SIGSEGVs from outside, 20 ms apart") << "outside-signals";
    }
    void crashesOnSeveralThreadsStillReport()
    {
        QFETCH(QString, mode);
        for (int run = 0; run < 5; ++run) {
            init();
            QProcess child;
            child.setProcessEnvironment(childEnv(mode));
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForStarted());
            const qint64 pid = child.processId();
            QByteArray held; // the note, read from its pipe
            if (mode == "outside-signals") {
                QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(markerFile()) || child.state() == QProcess::NotRunning, kSlowStepMs);
                QVERIFY(QFile::exists(markerFile()));
                // No event processing during the burst: the child is not reaped, so its pid
                // stays its own even if it has ended.
                for (int i = 0; i < 20; ++i) {
                    kill(pid_t(pid), SIGSEGV);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                held = readPipe(crashFolder() + QStringLiteral("/crash-%1.txt").arg(pid));
            }
            QVERIFY(child.waitForFinished(kSlowStepMs));
            QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(QStringLiteral("run %1").arg(run)));
            QCOMPARE(child.exitCode(), 1);

            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(outFile()), kSlowStepMs);
            const QStringList lines = readOut().split('\n');
            QCOMPARE(lines.value(0), QString("This application crashed recently. You can send a bug report to us so we can fix it:"));
            QStringList note;
            if (mode == "outside-signals") {
                note = QString::fromLatin1(held).split('\n');
                if (note.last().isEmpty())
                    note.removeLast();
            } else {
                // The note as the form shows it.
                const int from = lines.indexOf(QRegularExpression("^Crashreport: crash-\\d+\\.txt$"));
                const int to = lines.indexOf("Just a test for the application state");
                QVERIFY2(from >= 0 && to > from, qPrintable(readOut()));
                note = lines.mid(from + 1, to - from - 1);
            }
            // Whole: its own lines in order, ending with a whole frame.
            QCOMPARE(note.value(0), QString("Reason: signal"));
            QCOMPARE(note.value(1), QString("Signal: 11 SIGSEGV"));
            QCOMPARE(note.value(2), QStringLiteral("Pid: %1").arg(pid));
            QVERIFY2(QRegularExpression("^Time: \\d+$").match(note.value(3)).hasMatch(), qPrintable(note.value(3)));
            QCOMPARE(note.value(4), QString("Backtrace:"));
            QVERIFY2(note.size() > 5, qPrintable(note.join('\n')));
            const QRegularExpression frame(QStringLiteral("\\[0x[0-9a-f]+\\]$"));
            for (const QString &l : note.mid(5))
                QVERIFY2(frame.match(l).hasMatch(), qPrintable(l));
            if (mode == "two-threads")
                QTRY_VERIFY_WITH_TIMEOUT(notes().isEmpty(), kSlowStepMs); // the form has closed
            cleanup();
        }
    }

    void reportProcessHoldsNothingOfTheCrashedOne()
    {
        const QByteArray token = QByteArray::number(getpid()) + "-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        QCOMPARE(runChild("webview", {}, nullptr, {{kTokenVar, token}}), 1);
        const QString before = readFile(markerFile());
        QVERIFY2(before.startsWith("helpers before the crash: ") && before.section(": ", 1).trimmed().toInt() > 0,
                 qPrintable(before));
        // The form writes what it sees once the helpers are gone, or after a minute without.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(outFile()), 120000);
        QVERIFY2(readOut().contains("\nhelpers alive: 0\n"), qPrintable(readOut().left(300)));
        QCOMPARE(helperCount(token), 0);
    }

    void foreignFilesAreNotReadAsNotes_data()
    {
        QTest::addColumn<QString>("path");   // what the command line names
        QTest::addColumn<QString>("target"); // the file with the secret
        QTest::newRow("settings file") << "child-data/Quillora/settings.dat" << "child-data/Quillora/settings.dat";
        QTest::newRow("note name in another folder") << "elsewhere/crash-12.txt" << "elsewhere/crash-12.txt";
        QTest::newRow("other name inside the crash folder")
            << "child-data/Quillora/crash/passwords.txt" << "child-data/Quillora/crash/passwords.txt";
        QTest::newRow("note-like name inside the crash folder")
            << "child-data/Quillora/crash/crash-12a.txt" << "child-data/Quillora/crash/crash-12a.txt";
        QTest::newRow("link in the crash folder") << "child-data/Quillora/crash/crash-13.txt" << "secret.txt";
    }
    void foreignFilesAreNotReadAsNotes()
    {
        QFETCH(QString, path);
        QFETCH(QString, target);
        QVERIFY(QDir(home.path()).mkpath("elsewhere"));
        QVERIFY(QDir().mkpath(crashFolder()));
        QFile secret(home.filePath(target));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("password = SECRET-DIGEST\n");
        secret.close();
        if (path != target)
            QVERIFY(QFile::link(home.filePath(target), home.filePath(path)));
        runChild("report", {"--crash-report", home.filePath(path)});
        const QString shown = readOut();
        QVERIFY(shown.startsWith("This application crashed recently."));
        QVERIFY(!shown.contains("SECRET"));
        QVERIFY(!shown.contains("Crashreport: "));
        QVERIFY(QFileInfo::exists(home.filePath(path)));
        QVERIFY(QFileInfo::exists(home.filePath(target)));
    }

    void unfinishedReportIsOfferedOnceAtTheNextStart()
    {
        // A crash whose report process keeps its form up.
        QCOMPARE(runChild("segv", {}, nullptr, {{kKeepFormVar, "1"}}), 1);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(outFile()), 60000);
        const pid_t reporter = readOut().section("pid: ", 1).section('\n', 0, 0).toInt();
        QVERIFY(reporter > 0);
        QCOMPARE(notes().size(), 1);
        const QString note = notes().first();

        // A start meanwhile leaves that note to the form that shows it.
        QFile::remove(outFile());
        QCOMPARE(runChild("offer"), 0);
        QCOMPARE(readFile(outFile() + ".forms"), QString("forms: 0\n"));
        QCOMPARE(notes(), QStringList{note});

        // Ended from outside, the report process ends cleanly and keeps the note.
        QCOMPARE(kill(reporter, SIGTERM), 0);
        int status = -1;
        bool reaped = false;
        QTRY_VERIFY_WITH_TIMEOUT(reaped || (reaped = waitpid(reporter, &status, WNOHANG) == reporter), 30000);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(notes(), QStringList{note});

        // The next start offers it once, with the crash prompt, and removes it.
        QCOMPARE(runChild("offer"), 0);
        QCOMPARE(readFile(outFile() + ".forms"), QString("forms: 1\n"));
        const QStringList lines = readOut().split('\n');
        QCOMPARE(lines.value(0), QString("This application crashed recently. You can send a bug report to us so we can fix it:"));
        QVERIFY(lines.contains("Crashreport: " + note));
        QVERIFY(lines.contains("Signal: 11 SIGSEGV"));
        QVERIFY(notes().isEmpty());
        QFile::remove(outFile());
        QCOMPARE(runChild("offer"), 0);
        QCOMPARE(readFile(outFile() + ".forms"), QString("forms: 0\n"));
    }

    void quittingNeverWaitsForLookups()
    {
        // The resolver never answers; the check gives up at its limit and the program ends.
        QCOMPARE(runChild("lookup-quit"), 0);
        QCOMPARE(readOut(), QString("Save...\n"));
    }
};

int main(int argc, char **argv)
{
    const QByteArray mode = qgetenv(kChildVar);
    if (!mode.isEmpty()) {
        // As the program starts: a report process when a crash hook started it.
        AppColors::init();
        App app(argc, argv);
        AppHandlers::install();
        const QString note = CrashHooks::crashReportNote(QCoreApplication::arguments());
        if (!note.isEmpty()) {
            recordForms();
            return BugReporter::ShowCrashReport(note);
        }
        return childMain(app, mode);
    }
    QApplication app(argc, argv);
    tst_crashreport test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashreport.moc"
