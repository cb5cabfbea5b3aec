// The report form as the user reaches it: the Help menu's two items and an unhandled error open
// it; sending goes to the local store, saving to a real file; the timers and the Option key.
#include "bugreporter/BugReporter.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/MenuBar1.h"
#include "devstore/DevStore.h"
#include "mainwindow/AppHandlers.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"
#include "platform/RuntimeException.h"
#include "platform/SystemInfo.h"
#include "support/SettingsFile.h"
#include "support/TestProxy.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every entry is a loopback address or localhost. initTestCase sets this list as
// QUILLORA_REACHABILITY_HOSTS, and init restores it before each test, so the form's connection
// check finds a connection unless a test swaps the list.
const QString kGoodHosts = QStringLiteral("127.0.0.1,localhost,127.0.0.2,127.0.0.3,127.0.0.4");
// Only the first two entries are loopback; the three .invalid names resolve nowhere. The "no
// connection found" row expects Save... with this list, so two reachable hosts out of five do not
// count as a connection.
const QString kMostlyBadHosts = QStringLiteral("127.0.0.1,localhost,no-such-host.invalid,nor-this.invalid,none.invalid");

// Holds the text of QtDebugMsg messages only. unhandledErrorsOpenFormsOnTop clears it and checks
// its first two entries.
QStringList debugLog;
// The handler that qInstallMessageHandler returned in initTestCase. captureLog passes each message
// on to it, so the normal test output is kept.
QtMessageHandler previousHandler = nullptr;
// Records debug text first, then forwards every message type unchanged.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg)
        debugLog << text;
    // Messages are forwarded only when a previous handler was recorded.
    if (previousHandler)
        previousHandler(type, context, text);
}

// Scans the top-level widgets and keeps the BugReporter instances that are visible. cleanup
// requires this list to be empty, so a form left open fails the test that left it. The
// unhandled-error test uses a count of one to know that the second form has gone.
QList<BugReporter *> openForms()
{
    QList<BugReporter *> forms;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<BugReporter *>(w); form && form->isVisible())
            forms << form;
    return forms;
}

// Sends the key to the form's window handle. A press carries the key's own modifier: Alt for
// Qt::Key_Alt, Shift for anything else. A release carries no modifier, as after the key is let go.
// Holding either key while clicking turns Send into Save..., as savingWritesTheReport checks.
void pressOption(BugReporter *form, Qt::Key key, bool down)
{
    const Qt::KeyboardModifier mod = key == Qt::Key_Alt ? Qt::AltModifier : Qt::ShiftModifier;
    if (down)
        QTest::keyPress(form->windowHandle(), key, mod);
    else
        QTest::keyRelease(form->windowHandle(), key, Qt::NoModifier);
}

// Sets QUILLORA_UPDATE_HOST, or clears it when host is empty. Then it runs AppColors::init again,
// as initTestCase and main do after setting up the environment. Tests call this both before
// opening a form and again after it closes, to restore the default report address.
void setUpdateHost(const QString &host)
{
    if (host.isEmpty())
        qunsetenv("QUILLORA_UPDATE_HOST");
    else
        qputenv("QUILLORA_UPDATE_HOST", host.toUtf8());
    AppColors::init();
}

} // namespace

// Drives each report form through the real Help menu actions. Dialogs' test responders answer
// every window, box and file dialog the form shows. DevStore is a local HTTP server whose address
// goes into QUILLORA_STORE; it records each report posted to it and can be told to fail, stall or
// cut its reply.
class tst_bugreporter : public QObject
{
    Q_OBJECT
    DevStore store;
    QTemporaryDir home;
    // Returned by the responder for every dialog that is not the form window. init resets it to
    // Cancel; the unhandled-error test sets AlternateButton.
    int answer = Dialogs::CancelButton; // for message dialogs and boxes
    // An empty path answers the save dialog as cancelled, which the "dialog cancelled" row relies
    // on.
    QString savePath;                   // what the save dialog answers
    // Cleared in init. Each test checks it is empty only after openFrom returns, that is, after
    // the form has closed.
    QStringList missed;                 // waits inside a form that ran out (see waitInForm)

    // A wait inside the form's modal loop, where QVERIFY cannot end the test: one that runs out is
    // noted, and the test fails on it once the form has closed.
    void waitInForm(const QString &what, const std::function<bool()> &until)
    {
        // qWaitFor keeps the event loop running until the condition holds or kSlowStepMs passes.
        // On a time-out it only records the description, so the drive can still close the form and
        // end the modal loop.
        if (!QTest::qWaitFor(until, kSlowStepMs))
            missed << what;
    }
    // Waits until the form's connection check has finished. The Send button's caption and its
    // enabled state depend on the check's outcome, so tests read or click it only after this.
    void waitChecked(BugReporter *form)
    {
        waitInForm(QStringLiteral("the connection check"), [form] { return !form->isChecking(); });
    }

    // Opens the form through a Help menu item; drive runs inside the form's modal loop and
    // answers as a responder does (KeepOpen leaves the form to close by itself).
    void openFrom(const char *item, std::function<int(BugReporter *)> drive)
    {
        // A Window kind is the form itself, shown modally, so drive decides what happens. Every
        // message box or dialog the form opens in turn gets the current answer.
        Dialogs::setTestResponder([this, drive](const Dialogs::Shown &shown) {
            if (shown.kind == Dialogs::Kind::Window)
                return drive(qobject_cast<BugReporter *>(shown.dialog.data()));
            return answer;
        });
        // Every file dialog gets savePath back; an empty path means the dialog was cancelled.
        Dialogs::setFileTestResponder([this](const Dialogs::Shown &) { return savePath; });
        // The item is looked up by object name on the shared menu bar. trigger runs the form's
        // modal loop before it returns, so the checks after openFrom see the finished outcome.
        QAction *action = MenuBar1::shared()->item(QLatin1String(item));
        QVERIFY(action);
        action->trigger();
    }

    // Filters Dialogs::recorded() by kind; tests compare the counts of save dialogs and message
    // boxes.
    QList<Dialogs::Shown> shownOfKind(Dialogs::Kind kind)
    {
        QList<Dialogs::Shown> out;
        for (const Dialogs::Shown &s : Dialogs::recorded())
            if (s.kind == kind)
                out << s;
        return out;
    }

private slots:
    void initTestCase()
    {
        useTestResolver(); // the unknown report and reachability hosts resolve nowhere, whatever the site's DNS
        // The store must be listening before its baseUrl goes into the environment.
        QVERIFY(store.start());
        // With QUILLORA_UPDATE_HOST unset, reports reach this store: sendDeliversTheReport finds
        // them posted to /services/bugreporter.php.
        qputenv("QUILLORA_STORE", store.baseUrl().toUtf8());
        // The address that appears in the "please email it" message after saving.
        qputenv("QUILLORA_REPORT_EMAIL", "reports@test.example");
        qputenv("QUILLORA_REACHABILITY_HOSTS", kGoodHosts.toUtf8());
        AppColors::init();
        QVERIFY(winMain::shared()); // binds the Help menu's items
        // Installed last, so the setup's own debug output is not captured.
        previousHandler = qInstallMessageHandler(captureLog);
    }

    // Runs before every data row. It returns the store to accepting reports with no recorded
    // requests, resets the dialog answers and lengthens both timers. The 60 s auto-send period is
    // longer than any wait in the other tests, so only autoSend, which shortens it, sees the form
    // send by itself.
    void init()
    {
        store.setReportMode(DevStore::ReportMode::Accept);
        store.clearRequests();
        answer = Dialogs::CancelButton;
        savePath.clear();
        BugReporter::autoSendPeriodMs = 60000;
        BugReporter::uploadTimeoutSeconds = 60;
        missed.clear();
        qputenv("QUILLORA_REACHABILITY_HOSTS", kGoodHosts.toUtf8());
        // An empty host unsets QUILLORA_UPDATE_HOST, so reports go back to the store.
        setUpdateHost(QString());
    }

    void cleanup()
    {
        // A form left visible here would also sit over the next test's form.
        QVERIFY(openForms().isEmpty());
    }

    void helpMenuOpensTheForm_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("classifications");
        // Whether the step label and field are shown. The feature request hides them and fills the
        // steps with "n/a".
        QTest::addColumn<bool>("steps");
        QTest::newRow("bug report") << "mItemBugReport" << "Please enter your bug report in this form:" << "Description:"
                                    << QStringList{"", "not set", "Crash", "Application freezed", "Data loss",
                                                   "Security Problem", "Performance", "User Interface", "Usability",
                                                   "Bug", "Important Bug"}
                                    << true;
        QTest::newRow("feature request")
            << "mItemFeature" << "Please enter your feature request here:" << "Your feature request:"
            << QStringList{"", "Wish", "Feature request", "Feature order (will cost money)"} << false;
    }
    void helpMenuOpensTheForm()
    {
        QFETCH(QString, item);
        QFETCH(QString, reason);
        QFETCH(QString, caption);
        QFETCH(QStringList, classifications);
        QFETCH(bool, steps);
        // Counts the responder's calls, proving that one menu choice opens exactly one form.
        int opened = 0;
        auto drive = [&](BugReporter *form) {
            ++opened;
            // QVERIFY and QCOMPARE return from the function they are in. Inside this lambda a
            // failure skips only the checks, so Escape below still closes the form and the modal
            // loop ends.
            [&] {
                QVERIFY(form);
                QVERIFY(form->isVisible());
                QCOMPARE(QApplication::activeModalWidget(), form);
                QCOMPARE(form->windowTitle(), QString("BugReporter"));
                QCOMPARE(form->size(), QSize(600, 500));
                QCOMPARE(form->Reason->text(), reason);
                QCOMPARE(form->StaticText4->text(), caption);
                QStringList rows;
                for (int i = 0; i < form->iClassification->count(); ++i)
                    rows << form->iClassification->itemText(i);
                QCOMPARE(rows, classifications);
                QCOMPARE(form->iClassification->currentIndex(), 0);
                QCOMPARE(form->Tab->currentIndex(), 0);
                QCOMPARE(form->iDescription->isVisible(), true);
                QCOMPARE(form->StepLabel->isVisible(), steps);
                QCOMPARE(form->iSteps->isVisible(), steps);
                QCOMPARE(form->iSteps->toPlainText(), steps ? QString() : QString("n/a"));
                // With the steps hidden, the description takes their room: 269 pixels high instead
                // of 136.
                QCOMPARE(form->iDescription->height(), steps ? 136 : 269);
                QCOMPARE(form->iName->text(), SystemInfo::userName());
                QCOMPARE(form->iComputer->text(), SystemInfo::computerName());
                QCOMPARE(form->iEmail->text(), QString());
                QVERIFY(!form->iEmail->isReadOnly());
                QVERIFY(!form->iCompany->isReadOnly());
                QCOMPARE(form->iProduct->text(), App::LongVersion());
                QCOMPARE(form->iComment->text(), App::LongVersion());
                const QString details = form->iDetails->toPlainText();
                QVERIFY(details.startsWith("Current date: "));
                QVERIFY(details.contains("\nContext: \n"));
                QVERIFY(!details.contains("Exception Type: "));
                QVERIFY(details.endsWith("Just a test for the application state\n"));
                // Send's caption is read only after the connection check, since the caption can
                // change when the check ends.
                QVERIFY(QTest::qWaitFor([form] { return !form->isChecking(); }, kSlowStepMs));
                QCOMPARE(form->SendButton->text(), QString("Send"));
                QVERIFY(form->SendButton->isEnabled());
                // Send is not the default button, so Return typed in the description adds a line
                // instead of sending (savingWritesTheReport types one).
                QVERIFY(!form->SendButton->isDefault());
                // The status line lies inside the window.
                QVERIFY(form->rect().contains(form->Status->geometry()));
            }();
            // Escape is Cancel: the report is dropped.
            QTest::keyClick(form->iDescription, Qt::Key_Escape);
            // KeepOpen tells Dialogs not to close the form; it has already closed through Escape.
            return Dialogs::KeepOpen;
        };
        openFrom(qPrintable(item), drive);
        // After a failed check the second open is skipped, so its results cannot hide the first
        // failure.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(opened, 1);
        QVERIFY(store.reports().isEmpty());
        // Chosen again: a new form each time.
        openFrom(qPrintable(item), [&](BugReporter *form) {
            ++opened;
            form->CancelButton->click();
            return Dialogs::KeepOpen;
        });
        QCOMPARE(opened, 2);
        QVERIFY(store.reports().isEmpty());
    }

    // The form opens at 600x500, so 800x600 adds 200 pixels of width and 100 of height. The
    // description was 136 high on opening and is 236 here, taking all 100 extra pixels. Its right
    // edge at 40+720=760 keeps a 40 pixel margin, and Send's right edge at 685+95=780 stays 20
    // pixels from the window's edge.
    void resizingKeepsTheLocks()
    {
        QMap<QString, QRect> grown;
        openFrom("mItemBugReport", [&](BugReporter *form) {
            form->resize(800, 600);
            // Layout can follow the resize only after pending events run, so the width is polled
            // rather than read at once.
            waitInForm("the description's new width", [form] { return form->iDescription->width() == 720; });
            // Geometries are copied by object name inside the modal loop, since the form is gone
            // once openFrom returns.
            for (QWidget *w : {static_cast<QWidget *>(form->iDescription), static_cast<QWidget *>(form->Reason),
                               static_cast<QWidget *>(form->StepLabel), static_cast<QWidget *>(form->iSteps),
                               static_cast<QWidget *>(form->CancelButton), static_cast<QWidget *>(form->SendButton),
                               static_cast<QWidget *>(form->iComment), static_cast<QWidget *>(form->iName),
                               static_cast<QWidget *>(form->LabelName), static_cast<QWidget *>(form->iDetails)})
                grown[w->objectName()] = w->geometry();
            form->CancelButton->click();
            return Dialogs::KeepOpen;
        });
        // Checked first, so a wait that timed out explains the geometry mismatches that follow.
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(", ")));
        QCOMPARE(grown.value("iDescription"), QRect(40, 134, 720, 236));
        QCOMPARE(grown.value("Reason"), QRect(40, 55, 720, 35));
        QCOMPARE(grown.value("StepLabel"), QRect(40, 382, 720, 20));
        QCOMPARE(grown.value("iSteps"), QRect(40, 414, 720, 117));
        QCOMPARE(grown.value("CancelButton"), QRect(578, 560, 95, 20));
        QCOMPARE(grown.value("SendButton"), QRect(685, 560, 95, 20));
        QCOMPARE(grown.value("iComment"), QRect(187, 254, 573, 277));
        QCOMPARE(grown.value("iName"), QRect(187, 55, 573, 22));
        QCOMPARE(grown.value("LabelName"), QRect(40, 57, 135, 20));
        QCOMPARE(grown.value("iDetails"), QRect(40, 55, 720, 476));
    }

    // Behind a proxy the report's host and the reachability hosts resolve only at the proxy: the
    // form offers Send all the same, and the report goes through the proxy.
    void proxyCarriesTheReport()
    {
        TestProxy proxy;
        QVERIFY(proxy.start());
        // The report's upload is expected to go through this proxy, counted below by host and
        // method.
        qputenv("http_proxy", proxy.address().toUtf8());
        // The .invalid host resolves only at the proxy, which the test expects to reach the store
        // at this port.
        setUpdateHost(QStringLiteral("http://reports.quillora-test.invalid:%1").arg(store.port()));
        // Every reachability host is unresolvable, so only the proxy setting can lead the check to
        // offer Send.
        qputenv("QUILLORA_REACHABILITY_HOSTS", "no-such-host.invalid,nor-this.invalid,none.invalid");
        // The current length of the lookup list; only names looked up after this point are checked
        // at the end.
        const qsizetype lookedUp = namesLookedUp().size();
        QString caption;
        openFrom("mItemBugReport", [&](BugReporter *form) {
            QTest::keyClicks(form->iDescription, "Sent through the proxy.");
            waitChecked(form);
            caption = form->SendButton->text();
            // Any other caption would lead to saving, so the form is cancelled to end the modal
            // loop, and the caption check reports the failure.
            if (caption != QLatin1String("Send")) {
                form->CancelButton->click();
                return Dialogs::KeepOpen;
            }
            QTest::mouseClick(form->SendButton, Qt::LeftButton);
            return Dialogs::KeepOpen; // the store's reply closes it
        });
        // Unset after the form closes, so later tests connect directly.
        qunsetenv("http_proxy");
        setUpdateHost(QString());
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(", ")));
        QCOMPARE(caption, QString("Send"));
        QCOMPARE(store.reports().size(), 1);
        QVERIFY(store.reports().first().contains("Sent through the proxy."));
        // Exactly one POST for the report's host passed through the proxy.
        QCOMPARE(proxy.count("reports.quillora-test.invalid", "POST"), 1);
        // (An earlier test's lookups may still come in.)
        const QStringList asked = namesLookedUp().mid(lookedUp).filter(".invalid");
        // No .invalid name was looked up locally; resolving them was left to the proxy.
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join(' ')));
    }

    void sendDeliversTheReport_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("comment");
        // Characters that form encoding must escape, plus blank, CR, LF and tab.
        QString every = QStringLiteral("%&=,/\\][{}`~-_()*^$#!+;<> \r\n.?:'\"\t");
        QString big;
        big.reserve(3 * 1024 * 1024);
        // Each chunk is 1000 x's plus " äöü %&=+\n", 1010 characters. 3*1024*1024 is 3145728, so
        // the loop stops after 3115 chunks, at 3146150 characters.
        while (big.size() < 3 * 1024 * 1024)
            big += QString(1000, QLatin1Char('x')) + QStringLiteral(" äöü %&=+\n");
        // An empty description makes the drive type a sentence key by key.
        QTest::newRow("typed") << QString() << QString();
        QTest::newRow("every escaped character, non-ASCII and NUL")
            << every + QStringLiteral("Grüße ✓ \U0001F600") + QChar(0) + "after NUL" << QString(QChar(0)) + "x" + every;
        QTest::newRow("several megabytes") << big << QString();
    }
    void sendDeliversTheReport()
    {
        QFETCH(QString, description);
        QFETCH(QString, comment);
        QByteArray expected;
        openFrom("mItemBugReport", [&](BugReporter *form) {
            if (description.isEmpty())
                QTest::keyClicks(form->iDescription, "It froze when I clicked Play.");
            else
                form->iDescription->setPlainText(description);
            if (!comment.isEmpty())
                form->iComment->setText(comment);
            waitChecked(form);
            // The report's lines as MakeReport builds them just before sending, joined by newlines
            // in UTF-8: the exact bytes the store must receive.
            expected = form->MakeReport().join('\n').toUtf8();
            QTest::mouseClick(form->SendButton, Qt::LeftButton);
            // One upload at a time.
            if (form->SendButton->isEnabled())
                expected = "Send stayed enabled";
            return Dialogs::KeepOpen; // the store's reply closes it
        });
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(", ")));
        QVERIFY(expected.contains("Description:"));
        const QList<QByteArray> reports = store.reports();
        QCOMPARE(reports.size(), 1);
        // Sizes are compared first, so a length mismatch shows as two numbers before the byte
        // comparison.
        QCOMPARE(reports.first().size(), expected.size());
        QVERIFY(reports.first() == expected);
        const DevStore::Request sent = store.requests().last();
        QCOMPARE(sent.method, QString("POST"));
        QCOMPARE(sent.path, QString("/services/bugreporter.php"));
        QCOMPARE(sent.httpVersion, QString("HTTP/1.0"));
        QCOMPARE(sent.header("Content-type"), QString("application/x-www-form-urlencoded"));
        QCOMPARE(sent.header("User-agent"), QString()); // none, unlike the store's requests
        // The whole report travels in the single form field named text.
        QCOMPARE(sent.fields.size(), 1);
        QCOMPARE(sent.fields.first().first, QString("text"));
        QVERIFY(sent.body.startsWith("text="));
        // Only the second data row's description starts with '%'.
        if (description.startsWith('%')) {
            QVERIFY(reports.first().contains(QByteArray("after NUL")));
            QVERIFY(reports.first().contains(QByteArray(1, '\0')));
            // The escaped characters travel as %XX, the blank as "+".
            QVERIFY(!sent.body.mid(5).contains('&'));
            QVERIFY(!sent.body.mid(5).contains('='));
            QVERIFY(!sent.body.contains(' '));
            // The characters of every, in order: each one is escaped as %XX, even '-', '_', '*'
            // and '!', and the blank that follows them becomes '+'.
            QVERIFY(sent.body.contains("%25%26%3D%2C%2F%5C%5D%5B%7B%7D%60%7E%2D%5F%28%29%2A%5E%24%23%21%2B%3B%3C%3E+"));
            // Newline travels as %0A, while . ? : ' " and tab pass through unescaped.
            QVERIFY(sent.body.contains("%0A.?:'\"\t"));
        }
    }

    void failedUploadKeepsTheForm_data()
    {
        QTest::addColumn<int>("mode"); // -1: nobody listens on the report address
        QTest::addColumn<QString>("status");
        QTest::newRow("500") << int(DevStore::ReportMode::Fail500) << "Error: 500";
        QTest::newRow("404") << int(DevStore::ReportMode::Fail404) << "Error: 404";
        // With the upload time-out set to 2 s below, the stalled reply ends in the same status as
        // a refused connection.
        QTest::newRow("stalled past the time limit") << int(DevStore::ReportMode::Stall) << "Error: 102";
        QTest::newRow("connection refused") << -1 << "Error: 102";
    }
    void failedUploadKeepsTheForm()
    {
        QFETCH(int, mode);
        QFETCH(QString, status);
        if (mode >= 0) {
            store.setReportMode(DevStore::ReportMode(mode));
        } else {
            // Listening picks a free local port; closing it again leaves nobody at that address,
            // so the upload is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            setUpdateHost(QStringLiteral("http://127.0.0.1:%1").arg(port));
        }
        // Short, so the stalled row reaches its error within the wait in waitInForm.
        BugReporter::uploadTimeoutSeconds = 2;
        QString seenStatus, duringUpload, after;
        bool disabledWhileSending = false, enabledAfter = false, stillOpen = false, resent = false;
        openFrom("mItemBugReport", [&](BugReporter *form) {
            QTest::keyClicks(form->iDescription, "report that must not be lost");
            waitChecked(form);
            QTest::mouseClick(form->SendButton, Qt::LeftButton);
            // Read right after the click: Send is greyed while an upload runs.
            disabledWhileSending = !form->SendButton->isEnabled();
            if (mode == int(DevStore::ReportMode::Stall)) {
                // The store holds the request first; only then does the form's status turn to
                // "Connected".
                waitInForm("the stalled upload", [&] { return store.stalledReports() == 1; });
                waitInForm("\"Connected\"", [&] { return form->Status->text() == "Connected"; });
                duringUpload = form->Status->text();
            }
            waitInForm("the error", [&] { return form->Status->text().startsWith("Error"); });
            seenStatus = form->Status->text();
            enabledAfter = form->SendButton->isEnabled();
            stillOpen = form->isVisible();
            // Accepting again lets the second Send succeed.
            store.setReportMode(DevStore::ReportMode::Accept);
            // In the refused row nothing listens at the report address, so a resend cannot succeed
            // and the form is cancelled.
            if (mode >= 0) {
                // The form still holds the report: a second Send delivers it.
                QTest::mouseClick(form->SendButton, Qt::LeftButton);
                resent = true;
                return Dialogs::KeepOpen;
            }
            form->CancelButton->click();
            return Dialogs::KeepOpen;
        });
        setUpdateHost(QString());
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(", ")));
        QVERIFY(disabledWhileSending);
        QCOMPARE(seenStatus, status);
        QVERIFY(enabledAfter);
        QVERIFY(stillOpen);
        if (mode == int(DevStore::ReportMode::Stall))
            QCOMPARE(duringUpload, QString("Connected"));
        if (resent) {
            // The stalled request from the first attempt must be let go before the reports are
            // counted.
            QTRY_COMPARE(store.stalledReports(), 0);
            const QList<QByteArray> reports = store.reports();
            // The store keeps each posted report whatever its answer, so two equal entries show
            // that the resend carried the same text.
            QCOMPARE(reports.size(), 2);
            QCOMPARE(reports.last(), reports.first());
            QVERIFY(reports.last().contains("report that must not be lost"));
        }
    }

    // The status alone says whether the report arrived; the reply's body is never waited for.
    void deliveryIsDecidedByTheStatus_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("body cut off after the headers") << int(DevStore::ReportMode::Cut);
        QTest::newRow("body that never ends") << int(DevStore::ReportMode::Endless);
    }
    void deliveryIsDecidedByTheStatus()
    {
        QFETCH(int, mode);
        store.setReportMode(DevStore::ReportMode(mode));
        // Far beyond the wait below: only the status can close the form in time.
        BugReporter::uploadTimeoutSeconds = 600;
        bool closedByItself = false;
        QString status;
        openFrom("mItemBugReport", [&](BugReporter *form) {
            QTest::keyClicks(form->iDescription, "delivered once the status is in");
            waitChecked(form);
            QTest::mouseClick(form->SendButton, Qt::LeftButton);
            // The form may be deleted once it closes, so it is reached only through this guard.
            QPointer<BugReporter> guard(form);
            // Up to 60 s, far less than the 600 s time-out: only the status line of the reply can
            // end the wait early.
            closedByItself = QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 60000);
            if (guard && guard->isVisible()) {
                status = guard->Status->text();
                guard->CancelButton->click();
            }
            return Dialogs::KeepOpen;
        });
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(", ")));
        // On failure, the status line the form showed is printed.
        QVERIFY2(closedByItself, qPrintable(status));
        QCOMPARE(store.reports().size(), 1);
        QVERIFY(store.reports().first().contains("delivered once the status is in"));
    }

    // No field cuts what the user pastes.
    void pastedTextArrivesWhole_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("label");
        QTest::newRow("comments") << "iComment" << "Comment:";
        QTest::newRow("name") << "iName" << "Name: ";
    }
    void pastedTextArrivesWhole()
    {
        QFETCH(QString, field);
        QFETCH(QString, label);
        QString pasted;
        // Numbered lines until at least 100000 characters, then trimmed to exactly 100000.
        for (int i = 0; pasted.size() < 100000; ++i)
            pasted += QStringLiteral("log line %1 ").arg(i);
        pasted.truncate(100000);
        QApplication::clipboard()->setText(pasted);
        int shown = 0;
        openFrom("mItemBugReport", [&](BugReporter *form) {
            auto *edit = form->findChild<QLineEdit *>(field);
            // The name and comment fields sit on tab 1.
            form->Tab->setCurrentIndex(1);
            edit->setFocus();
            // Select-all first, so the paste replaces the text the field already holds, such as
            // the user name in iName.
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            shown = int(edit->text().size());
            waitChecked(form);
            QTest::mouseClick(form->SendButton, Qt::LeftButton);
            return Dialogs::KeepOpen;
        });
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(", ")));
        QCOMPARE(shown, 100000);
        QCOMPARE(store.reports().size(), 1);
        const QStringList lines = QString::fromUtf8(store.reports().first()).split('\n');
        // The comment's text fills the line after "Comment:", while the name follows "Name: " on
        // the same line.
        if (label == "Comment:")
            QCOMPARE(lines.value(lines.indexOf(label) + 1), pasted);
        else
            QVERIFY(lines.contains(label + pasted));
    }

    void unresolvableReportHostTurnsToSaving()
    {
        // A report address that cannot resolve: the upload fails at lookup rather than at the
        // server.
        setUpdateHost(QStringLiteral("http://no-such-host.invalid"));
        int saveDialogs = 0;
        QString caption;
        openFrom("mItemBugReport", [&](BugReporter *form) {
            waitChecked(form);
            QTest::mouseClick(form->SendButton, Qt::LeftButton);
            // After the failed send a box explains the problem and a save dialog opens by itself;
            // the cancelled dialog leaves the form open.
            waitInForm("the save dialog", [&] { return shownOfKind(Dialogs::Kind::SaveFile).size() == 1; });
            waitInForm("\"Save...\"", [&] { return form->SendButton->text() == "Save..."; });
            caption = form->SendButton->text();
            // Send now reads Save..., so this click opens a second save dialog; hence the count of
            // 2.
            QTest::mouseClick(form->SendButton, Qt::LeftButton); // saves from now on
            saveDialogs = int(shownOfKind(Dialogs::Kind::SaveFile).size());
            form->CancelButton->click();
            return Dialogs::KeepOpen;
        });
        setUpdateHost(QString());
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(", ")));
        const QList<Dialogs::Shown> boxes = shownOfKind(Dialogs::Kind::MsgBox);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, QString("There is a problem with the internet connection. You can now save the "
                                             "report and send it manually by email."));
        QCOMPARE(caption, QString("Save..."));
        QCOMPARE(saveDialogs, 2);
    }

    void savingWritesTheReport_data()
    {
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QString>("updateHost");
        QTest::addColumn<int>("key"); // held while clicking; 0: none
        QTest::newRow("no connection found") << kMostlyBadHosts << "" << 0;
        QTest::newRow("report address is not http") << kGoodHosts << "ftp://127.0.0.1" << 0;
        QTest::newRow("Option (Alt) held") << kGoodHosts << "" << int(Qt::Key_Alt);
        QTest::newRow("Shift held") << kGoodHosts << "" << int(Qt::Key_Shift);
    }
    void savingWritesTheReport()
    {
        QFETCH(QString, hosts);
        QFETCH(QString, updateHost);
        QFETCH(int, key);
        qputenv("QUILLORA_REACHABILITY_HOSTS", hosts.toUtf8());
        if (!updateHost.isEmpty())
            setUpdateHost(updateHost);
        QTemporaryDir dir;
        // The file name has a blank in it.
        savePath = dir.filePath("My Report.txt");
        QStringList lines;
        QString captionBefore, captionHeld, captionAfter;
        openFrom("mItemBugReport", [&](BugReporter *form) {
            QTest::keyClicks(form->iDescription, "first");
            // Return adds a line break in the description and does not send.
            QTest::keyClick(form->iDescription, Qt::Key_Return);
            QTest::keyClicks(form->iDescription, "second");
            waitChecked(form);
            // Lets pending events run, so the caption read next has settled.
            QTest::qWait(0);
            captionBefore = form->SendButton->text();
            lines = form->MakeReport();
            if (key) {
                pressOption(form, Qt::Key(key), true);
                // While the key is held the caption is Save..., and it turns back to Send once the
                // key is let go.
                waitInForm("\"Save...\" while the key is held", [&] { return form->SendButton->text() == "Save..."; });
                captionHeld = form->SendButton->text();
                pressOption(form, Qt::Key(key), false);
                waitInForm("\"Send\" once the key is let go", [&] { return form->SendButton->text() == "Send"; });
                captionAfter = form->SendButton->text();
                // Pressed again, so the click below happens with the key held and therefore saves.
                pressOption(form, Qt::Key(key), true);
            }
            form->SendButton->click();
            if (key)
                pressOption(form, Qt::Key(key), false);
            return Dialogs::KeepOpen; // saving closes it
        });
        setUpdateHost(QString());
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(", ")));
        if (key) {
            QCOMPARE(captionBefore, QString("Send"));
            QCOMPARE(captionHeld, QString("Save..."));
            QCOMPARE(captionAfter, QString("Send"));
        } else {
            QCOMPARE(captionBefore, QString("Save..."));
        }
        const QList<Dialogs::Shown> dialogs = shownOfKind(Dialogs::Kind::SaveFile);
        QCOMPARE(dialogs.size(), 1);
        // The dialog suggests Report.txt and offers a text-file filter; the answer still comes
        // from savePath.
        QCOMPARE(dialogs.first().text, QString("Report.txt"));
        QCOMPARE(dialogs.first().explanation, QString("Text files (*.txt)"));
        QFile file(savePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // The file holds the report's lines joined by newlines, plus one final newline.
        QCOMPARE(content, (lines.join('\n') + '\n').toUtf8());
        QVERIFY(content.startsWith("Name: "));
        // Ending in "\n\n" means the report's last line is empty.
        QVERIFY(content.endsWith("\n\n"));
        // No group or other bits: only the owner may read or write the saved report.
        QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        const QList<Dialogs::Shown> boxes = shownOfKind(Dialogs::Kind::MsgBox);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text, QString("The file was saved. Please email it to reports@test.example. Thank you."));
        // Saving sends nothing to the store.
        QVERIFY(store.reports().isEmpty());
    }

    void savingFailureKeepsTheForm_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("missing folder") << "missing/Report.txt";
        QTest::newRow("a folder of that name") << "taken";
        if (geteuid() != 0) // root writes anywhere
            QTest::newRow("read-only folder") << "readonly/Report.txt";
        // An empty target leaves savePath empty, which cancels the save dialog.
        QTest::newRow("dialog cancelled") << "";
    }
    void savingFailureKeepsTheForm()
    {
        QFETCH(QString, target);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("taken"));
        QVERIFY(QDir(dir.path()).mkdir("readonly"));
        // Read and enter only, for its owner, so a file cannot be created inside.
        QFile::setPermissions(dir.filePath("readonly"), QFile::ReadOwner | QFile::ExeOwner);
        savePath = target.isEmpty() ? QString() : dir.filePath(target);
        // With most hosts unreachable, the first click on Send saves instead of sending.
        qputenv("QUILLORA_REACHABILITY_HOSTS", kMostlyBadHosts.toUtf8());
        bool stillOpen = false;
        openFrom("mItemBugReport", [&](BugReporter *form) {
            waitChecked(form);
            QTest::mouseClick(form->SendButton, Qt::LeftButton);
            stillOpen = form->isVisible();
            form->CancelButton->click();
            return Dialogs::KeepOpen;
        });
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(", ")));
        QVERIFY(stillOpen);
        const QList<Dialogs::Shown> boxes = shownOfKind(Dialogs::Kind::MsgBox);
        if (target.isEmpty()) {
            // A cancelled dialog is not an error, so no box appears.
            QVERIFY(boxes.isEmpty());
        } else {
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes.first().text, QString("Failed to create text file."));
        }
        // Neither a report file nor a hidden file is left behind in the folder, whatever the
        // target was.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
        QVERIFY(QDir(dir.filePath("taken")).isEmpty());
        // Write access comes back so the temporary folder can be removed.
        QFile::setPermissions(dir.filePath("readonly"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(QDir(dir.filePath("readonly")).isEmpty());
    }

    void autoSend_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("sends");
        QTest::newRow("untouched bug report") << "mItemBugReport" << "" << true;
        QTest::newRow("untouched feature request") << "mItemFeature" << "" << true;
        QTest::newRow("name typed") << "mItemBugReport" << "name" << true;
        QTest::newRow("comment typed") << "mItemBugReport" << "comment" << true;
        QTest::newRow("another tab shown") << "mItemBugReport" << "tab" << false;
        QTest::newRow("description typed") << "mItemBugReport" << "description" << false;
        QTest::newRow("steps typed") << "mItemBugReport" << "steps" << false;
        // Send is clicked with Shift held, so the save dialog opens and is cancelled.
        QTest::newRow("Send clicked, save dialog cancelled") << "mItemBugReport" << "save" << false;
    }
    void autoSend()
    {
        QFETCH(QString, item);
        QFETCH(QString, action);
        QFETCH(bool, sends);
        // Saving waits for the connection check (Send is greyed until then): room for it first.
        const int period = action == "save" ? 5000 : 1500;
        // 1500 ms in most rows, so the form sends by itself within the 4000 ms wait below
        // (2*1500+1000).
        BugReporter::autoSendPeriodMs = period;
        bool timerStopped = false, closedByItself = false, armedBeforeClick = true;
        openFrom(qPrintable(item), [&](BugReporter *form) {
            if (action == "name")
                QTest::keyClicks(form->iName, "x");
            else if (action == "comment")
                QTest::keyClicks(form->iComment, "x");
            else if (action == "tab")
                QTest::mouseClick(form->Tab, Qt::LeftButton, {}, form->Tab->tabRect(2).center());
            else if (action == "description")
                QTest::keyClicks(form->iDescription, "x");
            else if (action == "steps")
                QTest::keyClicks(form->iSteps, "x");
            else if (action == "save") {
                waitChecked(form);
                // The timer must still be running after the connection check, or the row would
                // prove nothing about the click.
                armedBeforeClick = form->AutoSendTimer->isActive();
                pressOption(form, Qt::Key_Shift, true);
                form->SendButton->click();
                pressOption(form, Qt::Key_Shift, false);
            }
            // Any of the description, steps, tab or save actions stops the timer; typing a name or
            // a comment does not.
            timerStopped = !form->AutoSendTimer->isActive();
            QPointer<BugReporter> guard(form);
            // Two periods plus one second: room for the timer to fire and the upload to close the
            // form.
            closedByItself = QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 2 * period + 1000);
            if (guard && guard->isVisible())
                guard->CancelButton->click();
            return Dialogs::KeepOpen;
        });
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(", ")));
        QVERIFY(armedBeforeClick);
        // The timer is stopped exactly in the rows that do not send.
        QCOMPARE(timerStopped, !sends);
        QCOMPARE(closedByItself, sends);
        QCOMPARE(store.reports().size(), sends ? 1 : 0);
        // Once the user has acted, no second save dialog opens by itself.
        QCOMPARE(shownOfKind(Dialogs::Kind::SaveFile).size(), action == "save" ? 1 : 0);
        if (sends && item == "mItemFeature")
            QVERIFY(store.reports().first().contains("\nSteps:\nn/a\n"));
    }

    void unhandledErrorsOpenFormsOnTop()
    {
        answer = Dialogs::AlternateButton; // "Continue"
        debugLog.clear();
        QList<QString> reasons;
        QList<BugReporter *> forms;
        bool firstInFrontAgain = false;
        QString details;
        // The form's object is reached through shown.dialog. Each form's reason is recorded, and
        // the form is closed with Cancel.
        Dialogs::setTestResponder([&](const Dialogs::Shown &shown) -> int {
            if (shown.kind != Dialogs::Kind::Window)
                return answer;
            auto *form = qobject_cast<BugReporter *>(shown.dialog.data());
            forms << form;
            reasons << form->Reason->text();
            if (forms.size() == 1) {
                details = form->iDetails->toPlainText();
                // An error while the form is open opens a second one on top.
                QTimer::singleShot(0, [] { throw NilObjectException(QStringLiteral("second")); });
                // Done once the second form has been recorded and only this first one is still
                // open.
                waitInForm("the second form, closed", [&] { return forms.size() == 2 && openForms().size() == 1; });
                // After the form on top closes, the first one must be the active modal widget
                // again.
                firstInFrontAgain = QApplication::activeModalWidget() == form;
            }
            form->CancelButton->click();
            return Dialogs::KeepOpen;
        });
        bool after = false;
        // Thrown from inside the event loop; the test expects it to open a form and not to end the
        // process.
        QTimer::singleShot(0, [] { throw OutOfBoundsException(QStringLiteral("row 12"), 7); });
        // Queued after the throw, so it can run only once handling of the first error has let the
        // event loop go on.
        QTimer::singleShot(0, [&after] { after = true; });
        // A long time limit: two forms, their questions and the nested modal loops all run before
        // this.
        QTRY_VERIFY_WITH_TIMEOUT(after, 20000);
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(", ")));
        const QString prompt = "This application has produced an error. Please fill this form so we can locate the bug and fix it:  ";
        QCOMPARE(reasons, (QList<QString>{prompt, prompt}));
        QVERIFY(firstInFrontAgain);
        // The exception's message and the number 7 it was given appear in the form's details,
        // after an empty Exception Type.
        QVERIFY(details.contains("\nContext: \n\nException Type: \nMessage: row 12\nError Number: 7\n\n\nJust a test"));
        // Each form is followed by the question; "Continue" goes on.
        QList<Dialogs::Kind> kinds;
        for (const Dialogs::Shown &s : Dialogs::recorded())
            kinds << s.kind;
        // The second form opens and closes inside the first, and its question comes before the
        // first form's: Window, Window, then the two questions.
        QCOMPARE(kinds, (QList<Dialogs::Kind>{Dialogs::Kind::Window, Dialogs::Kind::Window, Dialogs::Kind::MessageDialog,
                                               Dialogs::Kind::MessageDialog}));
        // The error's name (empty) and its message reach the debug log first.
        QVERIFY(debugLog.size() > 2);
        QCOMPARE(debugLog.mid(0, 2), (QStringList{QString(), "row 12"}));
    }
};

int main(int argc, char **argv)
{
    // Settings are pointed at a temporary home before App is built, so preferences are loaded
    // from, and saved to, that folder.
    QTemporaryDir home;
    SettingsFile::pointHomeAt(home.path());
    AppColors::init();
    App app(argc, argv);
    // Installed before the tests run, so errors thrown in the event loop open report forms.
    AppHandlers::install();
    app.prefs = new AppPreferences;
    app.prefs->loadPreferences();
    // The test object is built after App exists, since its DevStore is created along with it.
    tst_bugreporter t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_bugreporter.moc"
