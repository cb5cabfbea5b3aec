// The crash path: a crash of a child process leads to a fresh report process that shows the form
// with the crash note, and the child ends with exit code 1; SIGALRM and SIGTRAP show the form in
// the process itself; SIGTERM quits without a report; a crash in report mode just ends.
#include "bugreporter/BugReporter.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "mainwindow/AppHandlers.h"
#include "platform/CrashHooks.h"
#include "platform/Dialogs.h"
#include "support/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <stdexcept>
#include <unistd.h>

namespace {

const char *kChildVar = "TST_CRASH_CHILD";   // what the child does
const char *kOutVar = "TST_CRASH_OUT";       // where a form's observations go
const char *kCrashInFormVar = "TST_CRASH_IN_FORM";

#pragma GCC diagnostic ignored "-Wterminate" // on purpose: an exception nobody catches
[[gnu::noinline]] void throwThroughNoexcept(bool really) noexcept
{
    if (really)
        throw std::runtime_error("boom from a handler");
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
        const QString note = QCoreApplication::arguments().value(2);
        QSaveFile out(qEnvironmentVariable(kOutVar));
        out.open(QIODevice::WriteOnly);
        out.write((form->Reason->text() + "\n").toUtf8());
        out.write(QByteArray("note present: ") + (QFile::exists(note) ? "yes" : "no") + "\n");
        out.write(form->iDetails->toPlainText().toUtf8());
        out.commit();
        return int(QDialog::Rejected);
    });
}

int childMain(App &app, const QByteArray &mode)
{
    BugReporter::init();
    recordForms();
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

    int runChild(const QString &mode, const QStringList &args = {}, QProcess::ExitStatus *status = nullptr)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildVar, mode);
        env.insert(kOutVar, outFile());
        env.insert("XDG_DATA_HOME", home.filePath("child-data"));
        env.insert("QUILLORA_REACHABILITY_HOSTS", "127.0.0.1");
        if (mode == "crash-in-form")
            env.insert(kCrashInFormVar, "1");
        child.setProcessEnvironment(env);
        // The report process outlives the child and writes to the same output: not into a pipe
        // that closes with this QProcess.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), args);
        if (!child.waitForFinished(30000))
            return -100;
        if (status)
            *status = child.exitStatus();
        return child.exitCode();
    }

    QString readOut()
    {
        QFile f(outFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void init()
    {
        QFile::remove(outFile());
        QDir(crashFolder()).removeRecursively();
    }

    void crashLeadsToAReportProcess_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("noteLine");
        QTest::newRow("segmentation fault") << "segv" << "Signal: 11 SIGSEGV";
        QTest::newRow("abort") << "abort" << "Signal: 6 SIGABRT";
        QTest::newRow("uncaught C++ exception") << "throw" << "Exception: std::runtime_error";
    }
    void crashLeadsToAReportProcess()
    {
        QFETCH(QString, mode);
        QFETCH(QString, noteLine);
        QProcess::ExitStatus status = QProcess::CrashExit;
        QCOMPARE(runChild(mode, {}, &status), 1);
        QCOMPARE(status, QProcess::NormalExit);
        // The report process runs on its own; its form shows the crash.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(outFile()), 30000);
        const QStringList lines = readOut().split('\n');
        QCOMPARE(lines.value(0), QString("This application crashed recently. You can send a bug report to us so we can fix it:"));
        QCOMPARE(lines.value(1), QString("note present: yes"));
        QVERIFY(lines.filter(QRegularExpression("^Crashreport: crash-\\d+\\.txt$")).size() == 1);
        QVERIFY2(lines.contains(noteLine), qPrintable(readOut()));
        QVERIFY(lines.contains("Backtrace:"));
        QVERIFY(lines.contains("Just a test for the application state"));
        // Once the form has closed (here: cancelled) the note is gone.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(crashFolder()).entryList({"crash-*.txt"}, QDir::Files).isEmpty(), 30000);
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
        // No further report process: no new note, no form answered.
        QTest::qWait(500);
        QCOMPARE(QDir(crashFolder()).entryList(QDir::Files), QStringList{"crash-777.txt"});
        QVERIFY(!QFile::exists(outFile()));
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
