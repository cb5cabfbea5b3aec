// The application object: start-up order, the quit check, unhandled errors, the Help commands.
#include "bugreporter/BugReporter.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/MenuBar1.h"
#include "downloads/DownloadJobList.h"
#include "downloads/WorkThread.h"
#include "mainwindow/AppHandlers.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/aboutWindow.h"
#include "mainwindow/winMain.h"
#include "platform/CrashHooks.h"
#include "platform/Dialogs.h"
#include "platform/RuntimeException.h"
#include "platform/SpecialFolders.h"
#include "support/SettingsFile.h"
#include "devstore/DevStore.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <linux/capability.h>
#include <sys/syscall.h>

namespace {

// The shared job list is emptied first. Any letter other than 'c' leaves the new job as it was
// built, and the quit checks read such a job as active. The jobs are never run.
void setJobs(const QString &states) // one letter a job: a = active, c = cancelled (stopped or finished)
{
    DownloadJobList &list = DownloadJobList::instance();
    // Iterates over a copy because remove changes the list while the loop walks it.
    for (WorkThread *job : QList<WorkThread *>(list.downloadList()))
        list.remove(job);
    for (QChar state : states) {
        auto *job = new WorkThread;
        if (state == QLatin1Char('c'))
            job->Cancel();
        list.append(job);
    }
}

// Reads the list back in the same one-letter form and the same order that setJobs uses.
QString jobStates()
{
    QString states;
    for (const WorkThread *job : DownloadJobList::instance().downloadList())
        states += job->isActive() ? QLatin1Char('a') : QLatin1Char('c');
    return states;
}

// The quit question's text and explanation are compared exactly wherever the question is expected.
const QString kQuitMessage = QStringLiteral("Quillora still downloads some Files.");
const QString kQuitExplanation = QStringLiteral("If you close the Application now, you have to redownload the Files.");

// Run in a child process: an unhandled error answered with "Quit".
int unhandledErrorThenQuit(App &app)
{
    // Every box is answered with its first button; for the error question that is "Quit", as
    // unhandledErrorAsksAndContinues shows.
    Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });
    // Thrown from inside the event loop, so it reaches the application's handling of unhandled
    // errors and not this function.
    QTimer::singleShot(0, [] { throw NilObjectException(QStringLiteral("no window")); });
    // If choosing Quit did not end the run, the exit code is 7, which the parent sees instead of
    // the expected 1.
    QTimer::singleShot(5000, &app, [&app] { app.exit(7); });
    return app.exec();
}

// Run in a child process: a termination signal while two downloads run ends the session. Prints
// the questions shown, then each job's state, status and bytes on disk; exit code 7 when the
// program was still running a second after the signal.
int terminateWhileDownloading(App &app)
{
    BugReporter::init();
    DevStore store;
    // Port 0 lets the store pick a free port; exit code 9 marks a store that would not start,
    // apart from a failed session end.
    if (!store.start(0))
        return 9;
    // An 8 MiB file at 256 KiB a second takes about 32 seconds, so both downloads are still
    // mid-transfer when the signal comes.
    store.setFileSize("1", 8 * 1024 * 1024);
    store.setTransferRate(256 * 1024);
    const QByteArray how = qgetenv("TST_APP_SIGNAL_HOW");
    const int sig = qEnvironmentVariableIntValue("TST_APP_SIGNAL");
    for (int file = 1; file <= 2; ++file) {
        auto *job = new WorkThread;
        job->u = store.fileUrl("1", file);
        job->fileID = QString::number(file);
        job->productID = "1";
        DownloadJobList::instance().append(job);
        job->Run();
    }
    // Raises the signal in this same process, then arms a one-second timer that exits with 7 if
    // the session has not ended by then.
    auto sendSignal = [sig, &app] {
        ::kill(::getpid(), sig);
        QTimer::singleShot(1000, &app, [&app] { app.exit(7); });
    };
    // The responder sends the signal itself and spins the event loop for up to 5 seconds until the
    // app is quitting. The signal is therefore handled while the quit question is still waiting.
    // The Cancel answered afterwards must not keep the session alive.
    if (how == "during-question") {
        // The signal arrives while the menu's quit question waits for a person.
        Dialogs::setTestResponder([&](const Dialogs::Shown &) {
            sendSignal();
            QDeadlineTimer deadline(5000);
            while (!app.isQuitting() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            return int(Dialogs::CancelButton);
        });
    } else {
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::CancelButton); });
    }
    // True once every job has a file of at least 64 KiB on disk, so both downloads have really
    // begun writing. With no jobs it would hold at once.
    auto partial = [] {
        for (const WorkThread *job : DownloadJobList::instance().downloadList()) {
            if (job->DiskFileName.isEmpty()
                || QFileInfo(QDir(SpecialFolders::downloads()).filePath(job->DiskFileName)).size() < 64 * 1024)
                return false;
        }
        return true;
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!partial())
            return;
        poll.stop();
        // In this mode, quitting from the menu shows the question, and the responder above
        // delivers the signal.
        if (how == "during-question")
            MenuBar1::shared()->item("FileQuit")->trigger();
        else
            sendSignal();
    });
    poll.start(20);
    // A hard cap: exit code 8 if nothing ended the loop within 20 seconds.
    QTimer::singleShot(20000, &app, [&app] { app.exit(8); });
    const int code = app.exec();
    // The parent expects the questions first and then one line per job, beginning "c Download was
    // stopped. ", twice.
    for (const Dialogs::Shown &shown : Dialogs::recorded())
        std::printf("%s\n", qPrintable(shown.text));
    for (const WorkThread *job : DownloadJobList::instance().downloadList()) {
        const qint64 size = QFileInfo(QDir(SpecialFolders::downloads()).filePath(job->DiskFileName)).size();
        std::printf("%c %s %lld\n", job->isActive() ? 'a' : 'c', qPrintable(job->DownloadStatus), size);
    }
    return code;
}

// Root writes into read-only folders; without these capabilities the mode bits bind it too.
// Capabilities are per thread: this holds for the calling (main) thread, where the settings are written.
bool dropFileOverrides()
{
    // A process that is not root has no capability that overrides the mode bits, so there is
    // nothing to drop.
    if (::geteuid() != 0)
        return true;
    // pid 0 in the header means the calling thread. Version 3 splits the capability bits over two
    // 32-bit words, hence two data entries.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // Each capability clears bit cap % 32 of word cap / 32, in both the effective and the
    // permitted set, so it cannot be raised again; a capability numbered 35 would clear bit 3 of
    // data[1].
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Run in a child process: the program starts for real, its settings folder turns read-only, and
// a termination signal arrives. Exit code 7 when it was still running a second after the signal.
int terminateWithUnwritableSettings(App &app)
{
    // Exit code 9 tells a failure to drop privileges apart from a failure of the behaviour under
    // test.
    if (!dropFileOverrides())
        return 9;
    const int sig = qEnvironmentVariableIntValue("TST_APP_SIGNAL");
    bool late = false;
    // As the program starts: a signal before its window ends it at once, one after goes through
    // the session's end.
    CrashHooks::setQuitAtOnce(true);
    app.start();
    // Signalled once the web view has begun its page, so that the second below measures the
    // session's end, not the web engine's start-up.
    bool settled = false;
    // Connected straight after start, before the loop runs, so the page's beginning cannot be
    // missed.
    if (winMain *window = winMain::existing())
        QObject::connect(window->HTMLHome, &HTMLViewer::DocumentBegin, &app, [&settled] { settled = true; });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        winMain *window = winMain::existing();
        // Waits until the window is shown, the preferences are loaded and the page has begun, so
        // the folder is locked only after start-up has written what it needs.
        if (!window || !window->isVisible() || !app.prefs || !settled)
            return;
        poll.stop();
        const QString folder = QFileInfo(AppPreferences::settingsFilePath()).absolutePath();
        // 0500 leaves the owner read and search but not write. Exit code 10 marks a folder whose
        // mode could not be changed.
        if (::chmod(QFile::encodeName(folder).constData(), 0500) != 0) {
            app.exit(10);
            return;
        }
        ::kill(::getpid(), sig);
        // A box waiting inside the session's end would let this run; the session's own exit
        // code, set after the box, must not hide it.
        QTimer::singleShot(1000, &app, [&app, &late] {
            late = true;
            app.exit(7);
        });
    });
    poll.start(20);
    QTimer::singleShot(60000, &app, [&app] { app.exit(8); });
    const int code = app.exec();
    // If the watchdog fired, 7 wins over whatever code the session's end set later.
    return late ? 7 : code;
}

} // namespace

class tst_App : public QObject
{
    Q_OBJECT
    QTemporaryDir home;

private slots:
    void initTestCase()
    {
        // Every settings file of this process goes under the temporary home.
        QVERIFY(home.isValid());
        SettingsFile::pointHomeAt(home.path());
        // Unsetting the session bus keeps the desktop's services out of the run.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // This address comes back in the Help command's message.
        qputenv("QUILLORA_SUPPORT_EMAIL", "help@test.example");
        // A local port that nothing serves; start-up builds its API address from it, as the
        // start-up test compares.
        qputenv("QUILLORA_STORE", "http://127.0.0.1:9");
        AppColors::init();
        // The default answer for any box a test does not answer itself.
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::CancelButton); });
    }

    // Recorded boxes are cleared before each test, so each count covers one test only.
    void init() { Dialogs::clearRecorded(); }

    // Test slots run in the order they are declared. This one creates the main window that the
    // later tests use, and closingTheMainWindow, the last, destroys it.
    void startUpOpensTheMainWindowAfterTheStartHandler()
    {
        App *app = App::instance();
        QVERIFY(app);
        QVERIFY(!winMain::existing());
        // What the main window can rely on when it opens.
        struct ShowWatch : QObject
        {
            bool settingsReady = false;
            bool eventFilter(QObject *, QEvent *event) override
            {
                App *app = App::instance();
                // Samples at the very Show event whether the preferences, with a window width of
                // 1360, and the API address are already in place.
                if (event->type() == QEvent::Show)
                    settingsReady = app->prefs && app->prefs->getPrefItem("win_width") == "1360" && !app->authPhp.isEmpty();
                return false;
            }
        } watch;
        app->start();
        winMain *window = winMain::existing();
        QVERIFY(window);
        window->installEventFilter(&watch);
        QVERIFY(!window->isVisible());
        QVERIFY(!app->prefs); // the start handler runs on the loop
        QTRY_VERIFY(window->isVisible());
        window->removeEventFilter(&watch);
        QVERIFY(watch.settingsReady);
        QVERIFY(app->prefs);
        QCOMPARE(app->authPhp, QString("http://127.0.0.1:9/v1/"));
        QCOMPARE(app->authPhp, AppColors::HTTP_API_LINK);
        // A fresh home gives a first run.
        QCOMPARE(app->prefs->getPrefItem("first_run"), QString("yes"));
        QVERIFY(QFile::exists(home.path() + "/data/Quillora/settings.dat"));
        // Owner-only, although the crash hooks put their folder into it first.
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(home.path() + "/data/Quillora").constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        // Start-up makes the bug reporter's reserve; unhandledErrorAsksAndContinues then expects
        // it to be used up.
        QVERIFY(BugReporter::hasReserve());
        QVERIFY(!App::startingUp());
        QCOMPARE(winMain::shared(), window);
        QCOMPARE(window->menuBar(), static_cast<QMenuBar *>(MenuBar1::shared()));
    }

    void quitCheck_data()
    {
        QTest::addColumn<QString>("jobs");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("keepRunning");
        QTest::addColumn<QString>("jobsAfter");
        QTest::newRow("no jobs") << "" << int(Dialogs::CancelButton) << false << false << "";
        QTest::newRow("all stopped or finished") << "cc" << int(Dialogs::CancelButton) << false << false << "cc";
        // Only a later job is active, yet the question still comes: the check looks at every job,
        // not just the first.
        QTest::newRow("a later job runs, cancel") << "ca" << int(Dialogs::CancelButton) << true << true << "ca";
        // Choosing to close cancels every job, the active ones and the others: "aca" becomes
        // "ccc".
        QTest::newRow("running jobs, close application")
            << "aca" << int(Dialogs::ActionButton) << true << false << "ccc";
    }

    void quitCheck()
    {
        QFETCH(QString, jobs);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, keepRunning);
        QFETCH(QString, jobsAfter);
        setJobs(jobs);
        Dialogs::setTestResponder([answer](const Dialogs::Shown &) { return answer; });

        // The return value means "keep running": true only when the question was answered with
        // Cancel.
        QCOMPARE(App::instance()->Event_CancelClose(), keepRunning);
        const auto shown = Dialogs::recorded();
        QCOMPARE(shown.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(shown.first().kind, Dialogs::Kind::MessageDialog);
            QCOMPARE(shown.first().icon, Dialogs::Icon::Caution);
            QCOMPARE(shown.first().text, kQuitMessage);
            QCOMPARE(shown.first().explanation, kQuitExplanation);
            QCOMPARE(shown.first().buttons, (QList<QString>{"Close Application", "Cancel"}));
            QVERIFY(!shown.first().windowModal);
        }
        QCOMPARE(jobStates(), jobsAfter);
        // Even when the answer allows closing, the check alone does not start quitting.
        QVERIFY(!App::instance()->isQuitting());
    }

    void unhandledErrorAsksAndContinues()
    {
        // The second button, "Continue", keeps the program running.
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::AlternateButton); });
        bool before = false, after = false;
        // Both timers are due at once; the second still runs after the first throws, which shows
        // the loop carried on past the error.
        QTimer::singleShot(0, [&before] {
            before = true;
            throw OutOfBoundsException(QStringLiteral("row 12"));
        });
        QTimer::singleShot(0, [&after] { after = true; });
        QTRY_VERIFY(after);
        QVERIFY(before);
        // The report form first, then the question.
        const auto shown = Dialogs::recorded();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.first().kind, Dialogs::Kind::Window);
        QCOMPARE(shown.first().text, QString("BugReporter"));
        QCOMPARE(shown.last().text, QString("The application had an error. Do you want to quit or do you want to continue?"));
        QCOMPARE(shown.last().explanation,
                 QString("If you continue the application may not work correctly as the current state may be undefined."));
        QCOMPARE(shown.last().icon, Dialogs::Icon::Caution);
        QCOMPARE(shown.last().buttons, (QList<QString>{"Quit", "Continue"}));
        QVERIFY(!BugReporter::hasReserve());

        // A plain C++ exception takes the same road.
        Dialogs::clearRecorded();
        bool later = false;
        QTimer::singleShot(0, [] { throw std::runtime_error("plain"); });
        QTimer::singleShot(0, [&later] { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(Dialogs::recorded().size(), 2);
    }

    // The child runs unhandledErrorThenQuit; exit code 1 means Quit ended it, rather than the
    // watchdog's 7.
    void unhandledErrorQuitEndsWithExitCode1()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TST_APP_CHILD", "unhandled-quit");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
    }

    // A child of this test in the given mode, signalled with sig, with a home of its own.
    static QProcessEnvironment signalChildEnvironment(const char *mode, int sig, const QString &childHome)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TST_APP_CHILD", QString::fromLatin1(mode));
        env.insert("TST_APP_SIGNAL", QString::number(sig));
        env.insert("HOME", childHome);
        env.insert("XDG_DATA_HOME", childHome + "/data");
        env.insert("XDG_CONFIG_HOME", childHome + "/config");
        env.insert("XDG_CACHE_HOME", childHome + "/cache");
        return env;
    }

    void terminationSignalEndsTheSessionWithoutAsking_data()
    {
        QTest::addColumn<int>("sig");
        QTest::addColumn<QByteArray>("how");
        QTest::addColumn<QByteArray>("questions");
        // An empty questions value means the output must begin straight with the job lines: no box
        // at all.
        QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("") << QByteArray("");
        QTest::newRow("SIGINT") << int(SIGINT) << QByteArray("") << QByteArray("");
        QTest::newRow("SIGHUP") << int(SIGHUP) << QByteArray("") << QByteArray("");
        QTest::newRow("SIGTERM while the menu's quit question is open")
            << int(SIGTERM) << QByteArray("during-question") << QByteArray("Quillora still downloads some Files.\n");
    }

    void terminationSignalEndsTheSessionWithoutAsking()
    {
        QFETCH(int, sig);
        QFETCH(QByteArray, how);
        QFETCH(QByteArray, questions);
        QProcess child;
        // One home per row, named by signal number and mode, so rows never share files.
        const QString childHome = home.path() + "/terminate-" + QString::number(sig) + how;
        QProcessEnvironment env = signalChildEnvironment("terminate", sig, childHome);
        env.insert("TST_APP_SIGNAL_HOW", QString::fromLatin1(how));
        // The downloads are written here, and the partial files are counted in it afterwards.
        QVERIFY(QDir().mkpath(childHome + "/Downloads"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray out = child.readAllStandardOutput();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Exit code 0 means the session ended within the one-second watchdog and the 20-second
        // cap.
        QVERIFY2(child.exitCode() == 0, out + child.readAllStandardError());
        QVERIFY2(out.startsWith(questions + "c Download was stopped. "), out);
        // Both partial files stay on disk for a later resume.
        const QStringList files = QDir(childHome + "/Downloads").entryList(QDir::Files);
        QCOMPARE(files.size(), 2);
        for (const QString &name : files) {
            const qint64 size = QFileInfo(childHome + "/Downloads/" + name).size();
            // Each file is at least 64 KiB but short of the full 8 MiB: partial, neither deleted
            // nor finished.
            QVERIFY2(size >= 64 * 1024 && size < 8 * 1024 * 1024, qPrintable(name));
        }
        QCOMPARE(out.count("c Download was stopped. "), 2);
    }

    // Quitting writes the window's frame; when that fails the session still ends at once,
    // without a box that waits for a click, and the failure is logged.
    void terminationSignalWithUnwritableSettings_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationSignalWithUnwritableSettings()
    {
        QFETCH(int, sig);
        QProcess child;
        const QString childHome = home.path() + "/unwritable-" + QString::number(sig);
        const QProcessEnvironment env = signalChildEnvironment("terminate-unwritable", sig, childHome);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        // Longer than the child's own 60-second cap, so the child always decides the outcome.
        QVERIFY(child.waitForFinished(90000));
        const QByteArray err = child.readAllStandardError();
        // Write access is given back, so that rereading the settings and removing the temporary
        // folder can succeed.
        QFile::setPermissions(childHome + "/data/Quillora", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(QString::number(child.exitCode()) + "\n" + err));
        // The failure to write a window row must show up in the child's error output.
        QVERIFY2(QString::fromLocal8Bit(err).contains(QRegularExpression("settings: the row win_\\w+ could not be written")), err);
        // The frame was not written (the folder really was read-only) and the file still reads.
        AppPreferences reread;
        // The data folder is pointed at the child's home just long enough to load the child's
        // file, then pointed back.
        qputenv("XDG_DATA_HOME", QFile::encodeName(childHome + "/data"));
        reread.loadPreferences();
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
        const QStringList frame{reread.getPrefItem("win_top"), reread.getPrefItem("win_left"),
                                reread.getPrefItem("win_width"), reread.getPrefItem("win_height")};
        // These are the values a fresh start writes, as the start-up test also reads 1360 for the
        // width, not the frame at the time of the signal.
        QCOMPARE(frame, (QStringList{"100", "100", "1360", "960"}));
    }

    void helpCommandShowsTheSupportAddress()
    {
        MenuBar1::shared()->item("HelpHelp")->trigger();
        const auto shown = Dialogs::recorded();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().kind, Dialogs::Kind::MsgBox);
        QCOMPARE(shown.first().text, QString("If you experience any problems feel free to email\nhelp@test.example"));
    }

    void aboutCommandShowsOneAboutWindow()
    {
        QVERIFY(!aboutWindow::existing());
        MenuBar1::shared()->item("HelpAbout")->trigger();
        QPointer<aboutWindow> about = aboutWindow::existing();
        QVERIFY(about);
        QTRY_VERIFY(about->isVisible());
        // Again: the open one, not a second.
        MenuBar1::shared()->item("HelpAbout")->trigger();
        int count = 0;
        // Counts every top-level widget that is an aboutWindow, so a second, hidden copy would
        // also be caught.
        for (QWidget *w : QApplication::topLevelWidgets())
            count += qobject_cast<aboutWindow *>(w) ? 1 : 0;
        QCOMPARE(count, 1);
        QCOMPARE(aboutWindow::existing(), about.data());
        about->close();
        // The QPointer turns null once the window is destroyed, so closing it must delete it.
        QTRY_VERIFY(about.isNull());
    }

    void quitMenuRunsTheQuitCheck()
    {
        // One active job makes quitting ask.
        setJobs("a");
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::CancelButton); });
        MenuBar1::shared()->item("FileQuit")->trigger();
        QCOMPARE(Dialogs::recorded().size(), 1);
        QVERIFY(!App::instance()->isQuitting());
        // A quit from outside the program asks the same.
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(App::instance(), &quit);
        QCOMPARE(Dialogs::recorded().size(), 2);
        QVERIFY(!App::instance()->isQuitting());
        QVERIFY(winMain::existing() && winMain::existing()->isVisible());
        QCOMPARE(jobStates(), QString("a"));
    }

    // Last: the second close quits.
    void closingTheMainWindow()
    {
        winMain *window = winMain::existing();
        QVERIFY(window);
        window->setGeometry(120, 130, 900, 700);
        // The settings keep the content area, below the menu bar and the drawn title.
        const QRect frame = window->contentFrame();
        setJobs("a");

        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::CancelButton); });
        // Refused with Cancel, yet the frame is already in the preferences in memory.
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QCOMPARE(jobStates(), QString("a"));
        QCOMPARE(Dialogs::recorded().size(), 1);
        QCOMPARE(Dialogs::recorded().first().text, kQuitMessage);
        AppPreferences *prefs = App::instance()->prefs;
        QCOMPARE(prefs->getPrefItem("win_top"), QString::number(frame.top()));
        QCOMPARE(prefs->getPrefItem("win_left"), QString::number(frame.left()));
        QCOMPARE(prefs->getPrefItem("win_width"), QString::number(frame.width()));
        QCOMPARE(prefs->getPrefItem("win_height"), QString::number(frame.height()));

        Dialogs::clearRecorded();
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });
        // With Close Application, the close goes through, the job is cancelled, and quitting
        // starts.
        QVERIFY(window->close());
        QCOMPARE(jobStates(), QString("c"));
        QVERIFY(App::instance()->isQuitting());
        QTRY_VERIFY(!winMain::existing());

        // The frame reaches the file.
        AppPreferences reread;
        reread.loadPreferences();
        QCOMPARE(reread.getPrefItem("win_width"), QString::number(frame.width()));
        QCOMPARE(reread.getPrefItem("win_top"), QString::number(frame.top()));
    }
};

// The application object must be an App, so this test builds it itself instead of QTEST_MAIN.
int main(int argc, char **argv)
{
    // Colours are set up before the App is built, and the handlers are installed before any child
    // mode branches off, so the children run with the same set-up as the tests.
    AppColors::init();
    App app(argc, argv);
    AppHandlers::install();
    const QByteArray child = qgetenv("TST_APP_CHILD");
    // The child modes are chosen through an environment variable. Each runs one scenario and
    // returns its own exit code instead of running the tests.
    if (child == "unhandled-quit")
        return unhandledErrorThenQuit(app);
    if (child == "terminate")
        return terminateWhileDownloading(app);
    if (child == "terminate-unwritable")
        return terminateWithUnwritableSettings(app);
    tst_App test;
    // Lets QTest resolve the data files of this source.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_App.moc"
