// The report's texts: the application details for fixed facts, memory and date forms, and the
// report lines the form's fields give.
#include "bugreporter/BugReporter.h"
#include "core/AppColors.h"
#include "platform/RuntimeException.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "support/SettingsFile.h"

namespace {

// Builds one complete set of facts so that every report line is predictable. Each test copies it
// and changes only the fields it varies. The memory figures reuse the formatMemory cases. The page
// counts times the 4096-byte page size give the Computer lines: 300 free pages are 1228800 bytes,
// exactly 1200 KB, while 2000 inactive pages are 8192000 bytes, about 7.8 MB, shown as 8 MB.
BugReporter::Facts fixedFacts()
{
    BugReporter::Facts f;
    f.now = QDateTime(QDate(2013, 4, 5), QTime(14, 3, 9));
    f.hasExecutable = true;
    f.exeName = "Quillora";
    f.exePath = "/opt/quillora/Quillora";
    f.exeSize = 1234567;
    f.exeModified = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    f.exeCreated = QDateTime(); // the file system keeps none
    f.major = 1;
    f.minor = 2;
    f.bug = 3;
    f.nonRelease = 44;
    f.longVersion = "Quillora 1.2.3";
    f.shortVersion = "1.2.3";
    f.packageInfo = "final";
    f.userName = "Ada Lovelace";
    f.computerName = "engine";
    f.osName = "Linux";
    f.osVersion = "6.1.0-18-amd64";
    f.processorCount = 8;
    f.commandLine = "/opt/quillora/Quillora --flag";
    f.physicalRam = 8.0 * 1024 * 1024 * 1024;
    f.memoryUsed = 1499;
    f.objectCount = 321;
    f.residentSize = 1500 * 1024;
    f.virtualSize = 1500 * 1024 - 1;
    f.maxResidentSize = 2047;
    f.pageIns = 17;
    f.pageSize = 4096;
    f.freePages = 300;
    f.inactivePages = 2000;
    f.activePages = 3000;
    f.wiredPages = 4000;
    return f;
}

// kHead, kExecutable, kMachine and kTail are the fixed blocks DetailsLines is expected to give for
// fixedFacts, in that order. Each block ends with an empty line, and kExecutable appears only when
// hasExecutable is set.
const QStringList kHead = {
    "Current date: 2013-04-05 14:03:09", "",
};
const QStringList kExecutable = {
    "Executable Name: Quillora",
    "Executable Path: /opt/quillora/Quillora",
    "Executable Size: 1234567",
    "Executable Modification Date: 2026-01-02 03:04:05",
    "Executable Creation Date: n/a",
    "",
};
// Version joins major, minor, bug and nonRelease with dots, as 1.2.3.44. The expected totals match
// free plus inactive, 2300 pages or about 8.98 MB shown as 9 MB, and active plus wired, 7000 pages
// or about 27.3 MB shown as 27 MB.
const QStringList kMachine = {
    "Version: 1.2.3.44",
    "Long Version: Quillora 1.2.3",
    "Short Version: 1.2.3",
    "Package Info: final",
    "",
    "User name: Ada Lovelace",
    "Computer name: engine",
    "OS Name: Linux",
    "OS Version: 6.1.0-18-amd64",
    "ProcessorCount: 8",
    "CommandLine: /opt/quillora/Quillora --flag",
    "PhysicalRAM: 8192 MB",
    "Runtime.MemoryUsed: 1499 Bytes",
    "Runtime.ObjectCount: 321",
    "Application Resident Size: 1 MB",
    "Application Virtual Size: 1500 KB",
    "Application Integral Max Resident Size: 2 KB",
    "Application Page Ins: 17",
    "Computer Free Memory: 1200 KB",
    "Computer Inactive Memory: 8 MB",
    "Computer Active Memory: 12 MB",
    "Computer Wired Memory: 16 MB",
    "Computer Total Free Memory: 9 MB",
    "Computer Total Used Memory: 27 MB",
    "",
};
// Error and crash-note lines come before this block and custom data after it, as the rows below
// expect.
const QStringList kTail = {"Just a test for the application state", ""};

} // namespace

class tst_reporttext : public QObject
{
    Q_OBJECT
private slots:
    // A value moves up from Bytes to KB, or from KB to MB, once it reaches 1500 of the current
    // unit, and is then rounded to the nearest whole unit. For 1500 × 1024 − 1 bytes the KB
    // quotient is 1499.999, still below 1500, so the value stays in KB and rounds to 1500 KB. One
    // more byte gives about 1.46 MB, shown as 1 MB.
    void formatMemory_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0 Bytes";
        QTest::newRow("just below a kilobyte step") << 1499.0 << "1499 Bytes";
        QTest::newRow("1500 goes up a unit") << 1500.0 << "1 KB";
        QTest::newRow("rounds to nearest") << 2047.0 << "2 KB";
        QTest::newRow("quotient just below 1500") << 1500.0 * 1024 - 1 << "1500 KB";
        QTest::newRow("1500 KB goes up a unit") << 1500.0 * 1024 << "1 MB";
        QTest::newRow("no unit above MB") << 8.0 * 1024 * 1024 * 1024 << "8192 MB";
        QTest::newRow("negative") << -5.0 << "-5 Bytes";
    }
    void formatMemory()
    {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(BugReporter::FormatMemory(bytes), text);
    }

    // An invalid date reads n/a. A valid one is written as year-month-day and
    // hours:minutes:seconds with zero padding, and the year is padded to four digits.
    void dateString_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QDateTime() << "n/a";
        QTest::newRow("example") << QDateTime(QDate(2013, 4, 5), QTime(14, 3, 9)) << "2013-04-05 14:03:09";
        QTest::newRow("midnight, one-digit fields") << QDateTime(QDate(987, 1, 2), QTime(0, 0, 0)) << "0987-01-02 00:00:00";
    }
    void dateString()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, text);
        QCOMPARE(BugReporter::DateString(date), text);
    }

    // afterMachine holds the expected lines from the interface count onward, since the blocks
    // before it depend only on hasExecutable. notLogged lists lines that must be absent from the
    // debug log.
    void detailsLines_data()
    {
        QTest::addColumn<bool>("hasExecutable");
        QTest::addColumn<int>("interfaces");
        QTest::addColumn<QString>("context");
        QTest::addColumn<bool>("withError");
        QTest::addColumn<QByteArray>("crashNote"); // empty: none
        QTest::addColumn<QString>("customData");
        QTest::addColumn<QStringList>("afterMachine"); // the lines from the interface count on
        QTest::addColumn<QStringList>("notLogged");

        const QStringList noNet = {"Network Inteface count: 0", ""};
        QTest::newRow("plain") << true << 0 << "" << false << QByteArray() << ""
                               << (noNet + QStringList{"Context: ", ""} + kTail) << QStringList{};
        // Each interface gives its IPAddress, MACAddress and SubnetMask lines in that order, with
        // one empty line after the last interface rather than after each.
        QTest::newRow("two interfaces, a context")
            << true << 2 << "from the menu" << false << QByteArray() << ""
            << QStringList{"Network Inteface count: 2",
                           "IPAddress: 10.0.0.1", "MACAddress: 00:11:22:33:44:01", "SubnetMask: 255.255.255.0",
                           "IPAddress: 10.0.0.2", "MACAddress: 00:11:22:33:44:02", "SubnetMask: 255.255.255.0",
                           "", "Context: from the menu", ""} + kTail
            << QStringList{};
        // An error adds Exception Type, Message and Error Number after the context, followed by
        // two empty lines. The type stays empty for the RuntimeException used here.
        QTest::newRow("an error")
            << true << 0 << "" << true << QByteArray() << ""
            << noNet + QStringList{"Context: ", "", "Exception Type: ", "Message: row 12", "Error Number: 7", "", ""} + kTail
            << QStringList{};
        // The note file mixes CRLF and LF endings and ends with a newline. The report names only
        // the file, not its path, and then gives each note line without its line ending; the final
        // newline adds no empty line. The last line is compared through QString::fromLatin1.
        QTest::newRow("a crash note")
            << true << 0 << "" << false << QByteArray("Reason: signal\r\nSignal: 11 SIGSEGV\n\xe9t\xe9\n") << ""
            << noNet + QStringList{"Context: ", "", "Crashreport: crash-4242.txt", "Reason: signal", "Signal: 11 SIGSEGV",
                                   QString::fromLatin1("\xe9t\xe9")} + kTail
            << QStringList{"Crashreport: crash-4242.txt", "Reason: signal", "Signal: 11 SIGSEGV"};
        // Custom data follows kTail, and an empty line comes after it.
        QTest::newRow("custom data")
            << true << 0 << "" << false << QByteArray() << "tenant 9"
            << noNet + QStringList{"Context: ", ""} + kTail + QStringList{"tenant 9", ""} << QStringList{};
        // Without an executable only kExecutable drops out, and the rest matches the plain row.
        QTest::newRow("no executable") << false << 0 << "" << false << QByteArray() << ""
                                       << (noNet + QStringList{"Context: ", ""} + kTail) << QStringList{};
    }
    void detailsLines()
    {
        QFETCH(bool, hasExecutable);
        QFETCH(int, interfaces);
        QFETCH(QString, context);
        QFETCH(bool, withError);
        QFETCH(QByteArray, crashNote);
        QFETCH(QString, customData);
        QFETCH(QStringList, afterMachine);
        QFETCH(QStringList, notLogged);

        BugReporter::Facts facts = fixedFacts();
        facts.hasExecutable = hasExecutable;
        // Counting from 1 makes the addresses end in .1 and .2, as the two-interface row expects.
        for (int i = 1; i <= interfaces; ++i)
            facts.interfaces.append({QStringLiteral("10.0.0.%1").arg(i), QStringLiteral("00:11:22:33:44:0%1").arg(i),
                                     QStringLiteral("255.255.255.0")});
        // QTemporaryDir removes the note when the test returns. With an empty crashNote no file is
        // written, and note stays an empty path.
        QTemporaryDir dir;
        QString note;
        if (!crashNote.isEmpty()) {
            note = dir.filePath("crash-4242.txt");
            QFile f(note);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(crashNote);
        }
        // Custom data is static state that DetailsLines reads. It is cleared right after the call,
        // so later rows and tests start without it.
        BugReporter::SetCustomData(customData);
        RuntimeException error(QStringLiteral("row 12"), 7);
        QStringList log;
        const QStringList lines = BugReporter::DetailsLines(facts, context, withError ? &error : nullptr, note, &log);
        BugReporter::SetCustomData(QString());

        const QStringList expected = kHead + (hasExecutable ? kExecutable : QStringList()) + kMachine + afterMachine;
        QCOMPARE(lines, expected);
        // Every line reaches the debug log, except those of the crash note.
        for (const QString &l : notLogged)
            QVERIFY2(!log.contains(l), qPrintable(l));
        // Without a note the log equals the report. With one, the four crash lines, the name and
        // three note lines, are kept out of the log, hence the difference of four.
        if (crashNote.isEmpty())
            QCOMPARE(log, lines);
        else
            QCOMPARE(log.size(), lines.size() - 4);
        // The note is still there: the form deletes it once it has closed.
        if (!note.isEmpty())
            QVERIFY(QFile::exists(note));
    }

    // A note path that does not exist still gives the Crashreport line with the file's name, and
    // kTail follows it directly, so no note lines appear. The log pointer may be null.
    void missingCrashNoteGivesItsNameOnly()
    {
        const QStringList lines =
            BugReporter::DetailsLines(fixedFacts(), QString(), nullptr, "/nonexistent/crash-1.txt", nullptr);
        const qsizetype at = lines.indexOf("Crashreport: crash-1.txt");
        QVERIFY(at > 0);
        QCOMPARE(lines.mid(at + 1), kTail);
    }

    // Description text is split on CRLF, LF and lone CR alike. A trailing CR leaves a final empty
    // line, and empty text still gives one empty line.
    void reportLinesFromTheFields_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("descriptionLines");
        QTest::newRow("mixed line ends") << "a\r\nb\n\nc" << QStringList{"a", "b", "", "c"};
        QTest::newRow("lone carriage returns") << "x\ry\r" << QStringList{"x", "y", ""};
        QTest::newRow("empty") << "" << QStringList{""};
    }
    void reportLinesFromTheFields()
    {
        QFETCH(QString, description);
        QFETCH(QStringList, descriptionLines);
        BugReporter form;
        form.SetClassificationBugReport();
        form.iName->setText("Ada");
        form.iCompany->setText("Engines Ltd");
        form.iEmail->setText("ada@example.org");
        form.iComputer->setText("engine");
        form.iProduct->setText("Quillora 1.2.3");
        // Index 2 reads as Crash in the report, as the expected lines show.
        form.iClassification->setCurrentIndex(2);
        form.iDescription->setPlainText(description);
        form.iSteps->setPlainText("1. open\n2. crash");
        form.iComment->setText("Quillora 1.2.3");
        form.iDetails->setPlainText("Current date: x\n\nJust a test for the application state\n");

        // Each section is a heading, its text split into lines, and an empty line. The Details
        // text ends with a newline, so it gives an empty line of its own before the section's
        // closing one.
        const QStringList expected = QStringList{"Name: Ada", "Company: Engines Ltd", "Email: ada@example.org",
                                                 "Computer: engine", "Product: Quillora 1.2.3", "Classification: Crash",
                                                 "", "Description:"}
                                     + descriptionLines
                                     + QStringList{"", "Steps:", "1. open", "2. crash", "", "Comment:", "Quillora 1.2.3",
                                                   "", "Details:", "Current date: x", "",
                                                   "Just a test for the application state", "", ""};
        const QStringList lines = form.MakeReport();
        QCOMPARE(lines, expected);
        // No report line keeps a CR or LF, whatever the fields held.
        for (const QString &l : lines)
            QVERIFY(!l.contains('\n') && !l.contains('\r'));
        QCOMPARE(form.MakeReport(), lines); // reading the form changes nothing
    }

    // With steps disabled, the Steps section reads n/a followed by an empty line. The sixth line,
    // index 5 after the five contact lines, is the classification, which has no value in this
    // set-up.
    void featureRequestStepsReadNA()
    {
        BugReporter form;
        form.SetClassificationFeatureRequest();
        form.DisableSteps();
        const QStringList lines = form.MakeReport();
        const qsizetype steps = lines.indexOf("Steps:");
        QVERIFY(steps > 0);
        QCOMPARE(lines.at(steps + 1), QString("n/a"));
        QCOMPARE(lines.at(steps + 2), QString());
        QCOMPARE(lines.value(5), QString("Classification: "));
    }
};

int main(int argc, char **argv)
{
    // The settings home is pointed at a fresh temporary directory before colours are initialised
    // and the application is built. The directory lives until main returns, after qExec.
    QTemporaryDir home;
    SettingsFile::pointHomeAt(home.path());
    AppColors::init();
    QApplication app(argc, argv);
    tst_reporttext t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_reporttext.moc"
