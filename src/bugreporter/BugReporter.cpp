/*
 * Runs the bug, crash and feature-request report form. Each static entry point builds a
 * BugReporter, fills its read-only details (Facts::take fed through DetailsLines), sets the
 * classification list, calls CheckSending, then shows the form modally and deletes it.
 * CheckSending chooses between Send and Save: it waits for the proxy decision, or looks up a list
 * of hosts. A round counter makes late answers from an older check do nothing. The report text
 * comes from MakeReport, and it is either posted as one form field or written to a text file. An
 * auto-send timer clicks Send by itself unless the user edits the description or steps, changes
 * tab, or clicks Send first.
 */
#include "bugreporter/BugReporter.h"

#include "bugreporter/BugReporterConfiguration.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/StoreRequest.h"
#include "platform/CrashHooks.h"
#include "platform/Dialogs.h"
#include "platform/Locks.h"
#include "platform/ScreenFit.h"
#include "platform/NetworkInfo.h"
#include "platform/ProxyDecision.h"
#include "platform/RuntimeException.h"
#include "platform/SystemFont.h"
#include "platform/SystemInfo.h"

#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <limits>
#include <cstdio>
#include <unistd.h>

// Shared by every window and read only in the constructor, so the setters below change only
// windows built after they run. CustomData is also appended to the details text.
QString BugReporter::CompanyName;
QString BugReporter::EmailAddress;
QString BugReporter::CustomData;
bool BugReporter::CompanyNameReadOnly = false;
bool BugReporter::EmailAddressReadonly = false;
// Caption of the computer field on the "Your details" tab.
const QString BugReporter::kComputer = QStringLiteral("Your Computer:");
// Read by Event_Open when each window opens: 60000 ms means that a form nobody touches clicks Send
// a minute after it opens.
int BugReporter::autoSendPeriodMs = 60000;
// Passed to HttpSocket::setTimeout for each upload.
int BugReporter::uploadTimeoutSeconds = 60;
// Time limit given to each host lookup in CheckSending.
int BugReporter::lookupTimeoutMs = 3000;

namespace {

// A 1 MiB reserve. init allocates it. UnhandledException and ShowExceptionReporter free it before
// they build their forms. hasReserve tells whether it is still held.
QByteArray buf;

void releaseReserve()
{
    buf = QByteArray();
}

// Flushes every C stdio stream, then ends the process with _exit, which skips atexit handlers and
// static destructors.
[[noreturn]] void exitNow(int code)
{
    std::fflush(nullptr);
    ::_exit(code);
}

// UnhandledException appends a space and the exception name to this prompt; ShowExceptionReporter
// appends its reason directly.
const QString kErrorPrompt =
    QStringLiteral("This application has produced an error. Please fill this form so we can locate the bug and fix it: ");
const QString kCrashPrompt =
    QStringLiteral("This application crashed recently. You can send a bug report to us so we can fix it:");

// Builds, shows and destroys one report window.
void run(BugReporter *window)
{
    // If the window is destroyed while it runs, the guard becomes null and the delete does
    // nothing.
    QPointer<BugReporter> guard(window);
    window->showModal();
    delete guard.data();
}

// One-line fields travel as one report line.
QString oneLine(const QString &text)
{
    // "\r\n" is replaced first, so a CRLF line end becomes one space rather than two: "a\r\nb"
    // gives "a b".
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

QString stageName(int code)
{
    // Only 1 and 2 get their own names; every other code, including 0 and negative values, reads
    // as "final".
    switch (code) {
    case 1: return QStringLiteral("alpha");
    case 2: return QStringLiteral("beta");
    default: return QStringLiteral("final");
    }
}

} // namespace

// ---------------------------------------------------------------- entry points

void BugReporter::init()
{
    // The reserve is allocated before the hooked check, so a second call allocates it again but
    // installs no handlers a second time.
    buf = QByteArray(1048576, '\0');
    static bool hooked = false;
    if (hooked)
        return;
    hooked = true;
    // Crash signals and uncaught C++ exceptions: a fresh process shows the report, this one ends
    // with exit code 1. SIGTERM, SIGINT and SIGHUP end the session: no question, exit 0.
    CrashHooks::setQuitRequestHandler([](int) {
        // Without an App instance, only the core event loop is asked to quit.
        if (App *app = App::instance())
            app->EndSession(0);
        else
            QCoreApplication::quit();
    });
    // SIGALRM and SIGTRAP leave the process able to run its loop: the report form here, then the end.
    CrashHooks::setReportSignalHandler([](int) {
        // The form runs in this process, and the process ends with code 1 once the form closes.
        ShowExceptionReporter(QStringLiteral("Signal on Mac OS X"), QString());
        exitNow(1);
    });
    // The crash notes go below the settings folder; make that owner-only before they do.
    try {
        // A RuntimeException from creating the folder is swallowed, so the crash hooks below are
        // still installed.
        AppPreferences::createSettingsFolder();
    } catch (const RuntimeException &) {
        // No data folder: the settings store reports that itself.
    }
    // Both handlers were set above, before this call.
    CrashHooks::install();
    // A note left by a crash whose report never closed (its process was ended or crashed):
    // offered once, once the program is up.
    QTimer::singleShot(0, qApp, [] {
        // Runs on the first pass of the event loop. An empty result means there is no leftover
        // note, and nothing is shown.
        const QString note = CrashHooks::claimLeftoverNote();
        if (note.isEmpty())
            return;
        showCrashForm(note);
        // Released only after the form has closed and showCrashForm has removed the note.
        CrashHooks::releaseClaimedNote();
    });
}

bool BugReporter::hasReserve()
{
    // True from init until the first error form frees the reserve; init makes it true again.
    return !buf.isEmpty();
}

bool BugReporter::UnhandledException(const RuntimeException &error, const QString &context)
{
    // The order is: free the reserve, log the exception name and message, run the form, then ask
    // Quit or Continue. Quit ends the process with code 1, so this never returns; Continue returns
    // true.
    releaseReserve();
    // GetExceptionName returns an empty string, so the prompt ends in a bare space.
    const QString name = GetExceptionName(error);
    log(name);
    log(error.message());

    auto *window = new BugReporter;
    window->SetClassificationBugReport();
    window->Reason->setText(kErrorPrompt + QLatin1Char(' ') + name);
    window->SetDetails(context, &error, QString());
    window->CheckSending();
    run(window);

    Dialogs::MessageDialogSpec question;
    question.icon = Dialogs::Icon::Caution;
    question.message = QStringLiteral("The application had an error. Do you want to quit or do you want to continue?");
    question.explanation =
        QStringLiteral("If you continue the application may not work correctly as the current state may be undefined.");
    question.actionCaption = QStringLiteral("Quit");
    // An empty cancel caption; only Quit and Continue are given captions.
    question.cancelCaption = QString();
    question.alternateCaption = QStringLiteral("Continue");
    if (Dialogs::messageDialog(question) == Dialogs::ActionButton)
        exitNow(1);
    return true;
}

void BugReporter::ShowExceptionReporter(const QString &reason, const QString &context)
{
    // The window is built before the reserve is freed here, the reverse of the order in
    // UnhandledException.
    auto *window = new BugReporter;
    releaseReserve();
    window->SetClassificationBugReport();
    window->Reason->setText(kErrorPrompt + reason);
    window->SetDetails(context, nullptr, QString());
    window->CheckSending();
    run(window);
}

void BugReporter::showBugReport(const QString &context)
{
    // Not an error: the reserve is untouched, and the form gets the bug classification list with
    // no exception in its details.
    auto *window = new BugReporter;
    window->SetDetails(context, nullptr, QString());
    window->Reason->setText(QStringLiteral("Please enter your bug report in this form:"));
    window->SetClassificationBugReport();
    window->CheckSending();
    run(window);
}

void BugReporter::showFeatureRequest(const QString &context)
{
    auto *window = new BugReporter;
    // The feature form relabels the description, uses its own classification list and hides the
    // steps field.
    window->StaticText4->setText(QStringLiteral("Your feature request:"));
    window->Reason->setText(QStringLiteral("Please enter your feature request here:"));
    window->SetDetails(context, nullptr, QString());
    window->SetClassificationFeatureRequest();
    window->DisableSteps();
    window->CheckSending();
    run(window);
}

int BugReporter::ShowCrashReport(const QString &note)
{
    // Ended from outside while the form is up: exit 0 at once, the note kept for the next start.
    CrashHooks::setQuitRequestHandler([](int) { exitNow(0); });
    CrashHooks::armEndSignals(false);
    showCrashForm(note);
    // Returns 1 after the form closes, whatever the user chose on it.
    return 1;
}

void BugReporter::showCrashForm(const QString &note)
{
    // Only a note the hooks wrote is read and deleted, whatever the command line named.
    const bool ours = CrashHooks::isNote(note);
    auto *window = new BugReporter;
    window->SetClassificationBugReport();
    window->Reason->setText(kCrashPrompt);
    window->SetDetails(QString(), nullptr, ours ? note : QString());
    window->CheckSending();
    run(window);
    // The note is removed only after the form has closed, whether the report was sent, saved or
    // cancelled.
    if (ours)
        QFile::remove(note);
}

void BugReporter::SetCompanyName(const QString &name, bool readOnly)
{
    // Takes effect in the next window built; an open form keeps its text and read-only state.
    CompanyName = name;
    CompanyNameReadOnly = readOnly;
}

void BugReporter::SetEmailAddress(const QString &address, bool readOnly)
{
    EmailAddress = address;
    EmailAddressReadonly = readOnly;
}

void BugReporter::SetCustomData(const QString &text)
{
    CustomData = text;
}

QString BugReporter::reportAddress()
{
    // CheckSending accepts this address only with an http or https scheme and a non-empty host;
    // otherwise the form offers Save only.
    return AppColors::UPDATE_HOST + QStringLiteral("/services/bugreporter.php");
}

QStringList BugReporter::reachabilityHosts()
{
    // A set variable wins even when it is empty. An empty value gives no hosts, which makes
    // CheckSending offer Save only.
    QString list = qEnvironmentVariable("QUILLORA_REACHABILITY_HOSTS");
    if (!qEnvironmentVariableIsSet("QUILLORA_REACHABILITY_HOSTS"))
        list = QStringLiteral(QUILLORA_DEFAULT_REACHABILITY_HOSTS);
    QStringList hosts;
    // Entries are split on commas, trimmed, and blanks dropped: " a, ,b " gives [a, b].
    for (const QString &h : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!h.trimmed().isEmpty())
            hosts << h.trimmed();
    return hosts;
}

// ---------------------------------------------------------------- the report text

BugReporter::Facts BugReporter::Facts::take()
{
    // Taken once per SetDetails call, so the details show the state at the moment the form was
    // built.
    Facts f;
    f.memoryUsed = SystemInfo::heapInUse();
    f.now = QDateTime::currentDateTime();
    const QFileInfo exe(App::ExecutableFile());
    // With an empty path or a missing file, hasExecutable stays false and DetailsLines leaves out
    // the whole executable block.
    if (!exe.filePath().isEmpty() && exe.exists()) {
        f.hasExecutable = true;
        f.exeName = exe.fileName();
        f.exePath = exe.absoluteFilePath();
        f.exeSize = exe.size();
        f.exeModified = exe.lastModified();
        f.exeCreated = exe.birthTime();
    }
    f.major = App::MajorVersion;
    f.minor = App::MinorVersion;
    f.bug = App::BugVersion;
    f.nonRelease = App::NonReleaseVersion;
    f.longVersion = App::LongVersion();
    f.shortVersion = App::ShortVersion();
    f.packageInfo = stageName(App::StageCode);
    f.userName = SystemInfo::userName();
    f.computerName = SystemInfo::computerName();
    f.osName = SystemInfo::osName();
    f.osVersion = SystemInfo::osVersion();
    f.processorCount = SystemInfo::processorCount();
    f.commandLine = SystemInfo::commandLine();
    f.physicalRam = SystemInfo::physicalRam();
    f.objectCount = SystemInfo::liveObjectCount();
    const SystemInfo::ProcessMemory mem = SystemInfo::processMemory();
    f.residentSize = mem.residentBytes;
    f.virtualSize = mem.virtualBytes;
    f.maxResidentSize = SystemInfo::maxResidentBytes();
    f.pageIns = SystemInfo::pageIns();
    const SystemInfo::VmStatistics vm = SystemInfo::vmStatistics();
    f.pageSize = vm.pageSize;
    f.freePages = vm.freePages;
    f.inactivePages = vm.inactivePages;
    f.activePages = vm.activePages;
    f.wiredPages = vm.wiredPages;
    for (const SystemInfo::Interface &i : SystemInfo::networkInterfaces())
        f.interfaces.append({i.ipAddress, i.macAddress, i.subnetMask});
    return f;
}

QStringList BugReporter::DetailsLines(const Facts &f, const QString &context, const RuntimeException *error,
                                      const QString &crashFile, QStringList *logged)
{
    QStringList lines;
    // Every line goes to the form; it also goes to the log list when the caller passed one.
    // SetDetails passes one and logs what it collects.
    auto add = [&](const QString &line) {
        lines << line;
        if (logged)
            *logged << line;
    };
    // The page count is multiplied by the page size in double: 262144 pages of 4096 bytes give
    // 1073741824 bytes, which FormatMemory shows as "1024 MB".
    auto pages = [&f](qint64 count) { return FormatMemory(double(f.pageSize) * double(count)); };

    add(QStringLiteral("Current date: ") + DateString(f.now));
    add(QString());
    if (f.hasExecutable) {
        add(QStringLiteral("Executable Name: ") + f.exeName);
        add(QStringLiteral("Executable Path: ") + f.exePath);
        add(QStringLiteral("Executable Size: ") + QString::number(f.exeSize));
        add(QStringLiteral("Executable Modification Date: ") + DateString(f.exeModified));
        add(QStringLiteral("Executable Creation Date: ") + DateString(f.exeCreated));
        add(QString());
    }
    add(QStringLiteral("Version: %1.%2.%3.%4").arg(f.major).arg(f.minor).arg(f.bug).arg(f.nonRelease));
    add(QStringLiteral("Long Version: ") + f.longVersion);
    add(QStringLiteral("Short Version: ") + f.shortVersion);
    add(QStringLiteral("Package Info: ") + f.packageInfo);
    add(QString());
    add(QStringLiteral("User name: ") + f.userName);
    add(QStringLiteral("Computer name: ") + f.computerName);
    add(QStringLiteral("OS Name: ") + f.osName);
    add(QStringLiteral("OS Version: ") + f.osVersion);
    add(QStringLiteral("ProcessorCount: ") + QString::number(f.processorCount));
    add(QStringLiteral("CommandLine: ") + f.commandLine);
    add(QStringLiteral("PhysicalRAM: ") + FormatMemory(f.physicalRam));
    add(QStringLiteral("Runtime.MemoryUsed: ") + FormatMemory(f.memoryUsed));
    add(QStringLiteral("Runtime.ObjectCount: ") + QString::number(f.objectCount));
    add(QStringLiteral("Application Resident Size: ") + FormatMemory(f.residentSize));
    add(QStringLiteral("Application Virtual Size: ") + FormatMemory(f.virtualSize));
    add(QStringLiteral("Application Integral Max Resident Size: ") + FormatMemory(f.maxResidentSize));
    add(QStringLiteral("Application Page Ins: ") + QString::number(f.pageIns));
    add(QStringLiteral("Computer Free Memory: ") + pages(f.freePages));
    add(QStringLiteral("Computer Inactive Memory: ") + pages(f.inactivePages));
    add(QStringLiteral("Computer Active Memory: ") + pages(f.activePages));
    add(QStringLiteral("Computer Wired Memory: ") + pages(f.wiredPages));
    // Cast to qint64 before adding, so the sum is done in 64 bits.
    add(QStringLiteral("Computer Total Free Memory: ") + pages(qint64(f.inactivePages) + f.freePages));
    add(QStringLiteral("Computer Total Used Memory: ") + pages(qint64(f.activePages) + f.wiredPages));
    add(QString());
    add(QStringLiteral("Network Inteface count: ") + QString::number(f.interfaces.size()));
    for (const Facts::Interface &i : f.interfaces) {
        add(QStringLiteral("IPAddress: ") + i.ip);
        add(QStringLiteral("MACAddress: ") + i.mac);
        add(QStringLiteral("SubnetMask: ") + i.mask);
    }
    add(QString());
    add(QStringLiteral("Context: ") + context);
    add(QString());
    if (error) {
        // GetExceptionName returns an empty string, so this line carries only its label.
        add(QStringLiteral("Exception Type: ") + GetExceptionName(*error));
        add(QStringLiteral("Message: ") + error->message());
        add(QStringLiteral("Error Number: ") + QString::number(error->errorNumber()));
        add(QString()); // our errors carry no call stack
        add(QString());
    }
    if (!crashFile.isEmpty()) {
        // The note's lines go to the form, not to the log.
        lines << QStringLiteral("Crashreport: ") + QFileInfo(crashFile).fileName();
        QFile file(crashFile);
        if (file.open(QIODevice::ReadOnly)) {
            // At most 4 MiB of the note is read. One trailing newline is dropped so that no empty
            // last line appears.
            QByteArray content = file.read(4 * 1024 * 1024);
            if (content.endsWith('\n'))
                content.chop(1);
            if (!content.isEmpty())
                for (const QByteArray &line : content.split('\n'))
                    lines << QString::fromLatin1(line.endsWith('\r') ? line.chopped(1) : line);
        }
    }
    // Application state and CustomData each appear only when non-empty, followed by a blank line.
    const QString state = BugReporterConfiguration::QueryApplicationState();
    if (!state.isEmpty()) {
        add(state);
        add(QString());
    }
    if (!CustomData.isEmpty()) {
        add(CustomData);
        add(QString());
    }
    return lines;
}

QString BugReporter::FormatMemory(double bytes)
{
    // Below 1500 the value stays in bytes, below 1500 KB it is shown in KB, otherwise in MB, each
    // rounded to a whole number. 1499 gives "1499 Bytes", 1500 gives "1 KB", and 2000000 gives
    // 1953.1 KB and then "2 MB".
    auto whole = [](double v) { return QString::number(std::llround(v)); };
    if (bytes < 1500)
        return whole(bytes) + QStringLiteral(" Bytes");
    const double kb = bytes / 1024;
    if (kb < 1500)
        return whole(kb) + QStringLiteral(" KB");
    return whole(kb / 1024) + QStringLiteral(" MB");
}

QString BugReporter::DateString(const QDateTime &date)
{
    // An invalid date, such as a birth time the file system cannot report, reads as "n/a".
    if (!date.isValid())
        return QStringLiteral("n/a");
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString BugReporter::GetExceptionName(const RuntimeException &)
{
    // Returns an empty name for every error.
    return QString();
}

QStringList BugReporter::SplitLines(const QString &text)
{
    // CRLF and lone CR both become LF before splitting. Empty text gives one empty line, so each
    // section in MakeReport keeps a line under its label.
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s.split(QLatin1Char('\n'));
}

QString BugReporter::log(const QString &text)
{
    // Written without quotes; the text is returned so a caller can keep using it.
    qDebug().noquote() << text;
    return text;
}

void BugReporter::SetDetails(const QString &context, const RuntimeException *error, const QString &crashFile)
{
    QStringList logged;
    // The crash note's lines reach the form but not the log, because DetailsLines leaves them out
    // of the logged list.
    const QStringList lines = DetailsLines(Facts::take(), context, error, crashFile, &logged);
    for (const QString &line : std::as_const(logged))
        log(line);
    iDetails->setPlainText(lines.join(QLatin1Char('\n')));
}

QStringList BugReporter::MakeReport() const
{
    // One-line header fields first, then each multi-line section under its own label with a blank
    // line before it. DoSend and DoSave both use this text.
    QStringList lines;
    lines << QStringLiteral("Name: ") + oneLine(iName->text());
    lines << QStringLiteral("Company: ") + oneLine(iCompany->text());
    lines << QStringLiteral("Email: ") + oneLine(iEmail->text());
    lines << QStringLiteral("Computer: ") + oneLine(iComputer->text());
    lines << QStringLiteral("Product: ") + oneLine(iProduct->text());
    lines << QStringLiteral("Classification: ") + oneLine(iClassification->currentText());
    lines << QString() << QStringLiteral("Description:") << SplitLines(iDescription->toPlainText());
    lines << QString() << QStringLiteral("Steps:") << SplitLines(iSteps->toPlainText());
    lines << QString() << QStringLiteral("Comment:") << SplitLines(iComment->text());
    lines << QString() << QStringLiteral("Details:") << SplitLines(iDetails->toPlainText());
    lines << QString();
    return lines;
}

// ---------------------------------------------------------------- the window

BugReporter::BugReporter(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                          | Qt::WindowCloseButtonHint)
{
    // The window can be resized by its grip between 64 and 32000 pixels each way and opens at 600
    // by 500.
    setObjectName(QStringLiteral("BugReporter"));
    setWindowTitle(QStringLiteral("BugReporter"));
    setSizeGripEnabled(true);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    resize(600, 500);

    // Plain-text labels, so prompt text containing markup is shown as written.
    auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    auto field = [this](const char *name) {
        auto *f = new QLineEdit(this);
        f->setObjectName(QLatin1String(name));
        f->setMaxLength(std::numeric_limits<int>::max()); // a pasted log arrives whole
        return f;
    };
    // Tab moves focus instead of inserting a tab character. Text wraps at the widget width, so
    // only the vertical scroll bar is ever needed.
    auto area = [this](const char *name) {
        auto *a = new QPlainTextEdit(this);
        a->setObjectName(QLatin1String(name));
        a->setTabChangesFocus(true);
        a->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        a->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        a->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        return a;
    };
    using L = Locks::Edge;

    // The tab panel: its strip and frame; each tab's controls sit on the window at window
    // positions and are shown with their tab.
    Tab = new QTabBar(this);
    Tab->setObjectName(QStringLiteral("Tab"));
    Tab->addTab(QStringLiteral("Description"));
    Tab->addTab(QStringLiteral("Your details"));
    Tab->addTab(QStringLiteral("Application details"));
    Tab->setExpanding(false);
    Tab->setDrawBase(false);
    // The frame starts one pixel above the bottom of the strip and always ends at y 448. For a
    // 24-pixel strip it is placed at y 37 with height 411.
    const int strip = Tab->sizeHint().height();
    TabFrame = new QFrame(this);
    TabFrame->setObjectName(QStringLiteral("TabFrame"));
    TabFrame->setFrameShape(QFrame::StyledPanel);
    Locks::place(TabFrame, 20, 14 + strip - 1, 560, 434 - strip + 1, L::Left | L::Top | L::Right | L::Bottom);
    Locks::place(Tab, 20, 14, 560, strip, L::Left | L::Top | L::Right);
    // Raised above the frame, which was created later and overlaps the strip by that one pixel.
    Tab->raise();

    Reason = label("Reason", QStringLiteral("Reason..."));
    Reason->setWordWrap(true);
    Reason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Locks::place(Reason, 40, 55, 520, 35, L::Left | L::Top | L::Right);
    StaticText4 = label("StaticText4", QStringLiteral("Description:"));
    Locks::place(StaticText4, 40, 102, 520, 20, L::Left | L::Top | L::Right);
    iDescription = area("iDescription");
    Locks::place(iDescription, 40, 134, 520, 136, L::Left | L::Top | L::Right | L::Bottom);
    StepLabel = label("StepLabel", QStringLiteral("Steps to reproduce:"));
    Locks::place(StepLabel, 40, 282, 520, 20, L::Left | L::Right | L::Bottom);
    iSteps = area("iSteps");
    Locks::place(iSteps, 40, 314, 520, 117, L::Left | L::Right | L::Bottom);

    LabelName = label("LabelName", QStringLiteral("Your name:"));
    Locks::place(LabelName, 40, 57, 135, 20);
    iName = field("iName");
    Locks::place(iName, 187, 55, 373, 22, L::Left | L::Top | L::Right);
    StaticText2 = label("StaticText2", QStringLiteral("Your Company:"));
    Locks::place(StaticText2, 40, 90, 135, 20);
    iCompany = field("iCompany");
    Locks::place(iCompany, 187, 89, 373, 22, L::Left | L::Top | L::Right);
    StaticText3 = label("StaticText3", QStringLiteral("Your email address:"));
    Locks::place(StaticText3, 40, 123, 135, 20);
    iEmail = field("iEmail");
    Locks::place(iEmail, 187, 122, 373, 22, L::Left | L::Top | L::Right);
    StaticText5 = label("StaticText5", kComputer);
    Locks::place(StaticText5, 40, 156, 135, 20);
    iComputer = field("iComputer");
    Locks::place(iComputer, 187, 155, 373, 22, L::Left | L::Top | L::Right);
    StaticText6 = label("StaticText6", QStringLiteral("Product:"));
    Locks::place(StaticText6, 40, 189, 135, 20);
    iProduct = field("iProduct");
    Locks::place(iProduct, 187, 188, 373, 22, L::Left | L::Top | L::Right);
    StaticText7 = label("StaticText7", QStringLiteral("Classification:"));
    Locks::place(StaticText7, 40, 222, 135, 20);
    iClassification = new QComboBox(this);
    iClassification->setObjectName(QStringLiteral("iClassification"));
    Locks::place(iClassification, 187, 221, 373, 20, L::Left | L::Top | L::Right);
    StaticText8 = label("StaticText8", QStringLiteral("Comments:"));
    Locks::place(StaticText8, 40, 255, 135, 20);
    iComment = field("iComment");
    iComment->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Locks::place(iComment, 187, 254, 373, 177, L::Left | L::Top | L::Right | L::Bottom);

    iDetails = area("iDetails");
    iDetails->setReadOnly(true);
    Locks::place(iDetails, 40, 55, 520, 376, L::Left | L::Top | L::Right | L::Bottom);

    // Inside the frame, beside the buttons, where it can be read.
    Status = label("Status", QString());
    QFont small = Status->font();
    small.setPixelSize(SystemFont::SmallPixelSize);
    Status->setFont(small);
    Status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Locks::place(Status, 20, 460, 346, 20, L::Left | L::Right | L::Bottom);

    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);
    Locks::place(CancelButton, 378, 460, 95, 20, L::Right | L::Bottom);
    SendButton = new QPushButton(QStringLiteral("Send"), this);
    SendButton->setObjectName(QStringLiteral("SendButton"));
    SendButton->setAutoDefault(false);
    SendButton->setDefault(false);
    Locks::place(SendButton, 485, 460, 95, 20, L::Right | L::Bottom);

    // Row i holds the controls of tab i; showTab uses these rows to show one tab's controls and
    // hide the rest.
    tabControls = {
        {Reason, StaticText4, iDescription, StepLabel, iSteps},
        {LabelName, iName, StaticText2, iCompany, StaticText3, iEmail, StaticText5, iComputer, StaticText6, iProduct,
         StaticText7, iClassification, StaticText8, iComment},
        {iDetails},
    };
    // Each field is named by its caption, for screen readers and for the caption's mnemonic.
    const QList<QPair<QLabel *, QWidget *>> captions{
        {StaticText4, iDescription}, {StepLabel, iSteps},       {LabelName, iName},
        {StaticText2, iCompany},     {StaticText3, iEmail},     {StaticText5, iComputer},
        {StaticText6, iProduct},     {StaticText7, iClassification}, {StaticText8, iComment}};
    // Each caption's buddy takes focus when the caption's mnemonic is used.
    for (const auto &[caption, control] : captions)
        caption->setBuddy(control);
    // The pop-up speaks its chosen row as its name on Linux; its caption goes first.
    iClassification->setAccessibleName(StaticText7->text());
    // The details area has no caption, so it takes its accessible name from the third tab's title.
    iDetails->setAccessibleName(Tab->tabText(2));

    // Hides the second and third tabs' controls, which were all created visible on the window.
    showTab(0);
    setTabOrder(iDescription, iSteps);
    QWidget *previous = iName;
    for (QWidget *next : {static_cast<QWidget *>(iCompany), static_cast<QWidget *>(iEmail),
                          static_cast<QWidget *>(iComputer), static_cast<QWidget *>(iProduct),
                          static_cast<QWidget *>(iClassification), static_cast<QWidget *>(iComment)}) {
        setTabOrder(previous, next);
        previous = next;
    }

    // Every 500 ms Timer1_Action refreshes the Send button's caption. The auto-send timer is
    // single-shot, so it fires at most once per arming.
    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    AutoSendTimer = new QTimer(this);
    AutoSendTimer->setSingleShot(true);
    sock = new HttpSocket(this);

    connect(SendButton, &QPushButton::clicked, this, &BugReporter::SendButton_Action);
    connect(CancelButton, &QPushButton::clicked, this, &BugReporter::CancelButton_Action);
    connect(Timer1, &QTimer::timeout, this, &BugReporter::Timer1_Action);
    connect(AutoSendTimer, &QTimer::timeout, this, &BugReporter::AutoSendTimer_Action);
    connect(Tab, &QTabBar::currentChanged, this, &BugReporter::Tab_Change);
    connect(iDescription, &QPlainTextEdit::textChanged, this, &BugReporter::iDescription_TextChange);
    connect(iSteps, &QPlainTextEdit::textChanged, this, &BugReporter::iSteps_TextChange);
    connect(sock, &HttpSocket::Connected, this, &BugReporter::sock_Connected);
    connect(sock, &HttpSocket::Error, this, &BugReporter::sock_Error);
    connect(sock, &HttpSocket::PageReceived, this, &BugReporter::sock_PageReceived);

    // The fields' pre-fill. There is no address book here: the e-mail field starts empty.
    iName->setText(SystemInfo::userName());
    iCompany->setText(CompanyName);
    iCompany->setReadOnly(CompanyNameReadOnly);
    iEmail->setText(EmailAddress);
    iEmail->setReadOnly(EmailAddressReadonly);
    iComputer->setText(SystemInfo::computerName());
    iProduct->setText(App::LongVersion());
    iComment->setText(App::LongVersion());
    Timer1->start();
    // Arms the auto-send as the last step of construction.
    Event_Open();
}

BugReporter::~BugReporter() = default;

void BugReporter::Event_Open()
{
    // The interval is read when the window opens, so a change to autoSendPeriodMs affects only
    // windows opened afterwards.
    AutoSendTimer->setInterval(autoSendPeriodMs);
    AutoSendTimer->start();
}

void BugReporter::showTab(int index)
{
    // A control shows only on its own tab and only when it has no hiddenByForm flag, which keeps
    // hidden controls hidden across tab switches.
    for (int i = 0; i < tabControls.size(); ++i)
        for (QWidget *w : std::as_const(tabControls[i]))
            w->setVisible(i == index && !w->property("hiddenByForm").toBool());
}

void BugReporter::SetClassificationBugReport()
{
    // addItems appends, and the first entry is empty, so the report reads "Classification: " until
    // the user picks a row.
    iClassification->addItems({QString(), QStringLiteral("not set"), QStringLiteral("Crash"),
                               QStringLiteral("Application freezed"), QStringLiteral("Data loss"),
                               QStringLiteral("Security Problem"), QStringLiteral("Performance"),
                               QStringLiteral("User Interface"), QStringLiteral("Usability"), QStringLiteral("Bug"),
                               QStringLiteral("Important Bug")});
}

void BugReporter::SetClassificationFeatureRequest()
{
    iClassification->addItems({QString(), QStringLiteral("Wish"), QStringLiteral("Feature request"),
                               QStringLiteral("Feature order (will cost money)")});
}

void BugReporter::DisableSteps()
{
    // The flag keeps the steps hidden when showTab runs on a later tab change; the calls below
    // hide them now.
    StepLabel->setProperty("hiddenByForm", true);
    iSteps->setProperty("hiddenByForm", true);
    StepLabel->hide();
    iSteps->hide();
    // The form's own text is no edit by the user: the auto-send stays armed.
    ownTextChange = true;
    // The report then reads "n/a" under Steps. Setting ownTextChange around the call keeps
    // iSteps_TextChange from stopping the auto-send.
    iSteps->setPlainText(QStringLiteral("n/a"));
    ownTextChange = false;
    // The description grows to use the space the steps field leaves.
    Locks::place(iDescription, 40, 134, 520, 269, Locks::Left | Locks::Top | Locks::Right | Locks::Bottom);
}

int BugReporter::showModal()
{
    // The window is placed before the modal run starts; the return value is runModal's result.
    ScreenFit::placeByDefault(this);
    return Dialogs::runModal(this);
}

bool BugReporter::optionKeyDown()
{
    // Alt is the Option key; many desktops take Alt+click to move windows, so Shift counts too.
    return QGuiApplication::queryKeyboardModifiers() & (Qt::AltModifier | Qt::ShiftModifier);
}

void BugReporter::SendButton_Action()
{
    // The user has acted: the form no longer sends by itself.
    AutoSendTimer->stop();
    // A held modifier forces Save even when internet is available; without internet, Send saves as
    // well.
    if (optionKeyDown())
        DoSave();
    else if (HaveInternet)
        DoSend();
    else
        DoSave();
}

void BugReporter::CancelButton_Action()
{
    reject();
}

void BugReporter::Timer1_Action()
{
    // While a check is running, the caption set by CheckSending is left alone.
    if (isChecking())
        return;
    // The caption follows the modifier keys live, so holding Alt or Shift shows "Save...".
    SendButton->setText(optionKeyDown() || !HaveInternet ? QStringLiteral("Save...") : QStringLiteral("Send"));
}

void BugReporter::AutoSendTimer_Action()
{
    // A disabled button (during a check or an upload) is not clicked, and because the timer is
    // single-shot the auto-send then never happens for this form.
    if (SendButton->isEnabled())
        SendButton->click();
}

void BugReporter::Tab_Change(int index)
{
    // Switching tabs counts as the user acting and cancels the auto-send.
    AutoSendTimer->stop();
    showTab(index);
}

void BugReporter::iDescription_TextChange()
{
    AutoSendTimer->stop();
}

void BugReporter::iSteps_TextChange()
{
    // Edits made by DisableSteps do not cancel the auto-send; the user's edits do.
    if (!ownTextChange)
        AutoSendTimer->stop();
}

// ---------------------------------------------------------------- upload and saving

void BugReporter::CheckSending()
{
    // Each check starts with HaveInternet cleared. An unusable address or an empty host list
    // settles on Save at once, without changing whether the button is enabled.
    HaveInternet = false;
    const QUrl address(reportAddress());
    const QString scheme = address.scheme().toLower();
    const QStringList hosts = reachabilityHosts();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || address.host().isEmpty()
        || hosts.isEmpty()) {
        SendButton->setText(QStringLiteral("Save..."));
        return;
    }
    // Every callback captures this round number and does nothing once a newer check has started.
    const quint64 round = ++checkRound;
    if (!ProxyDecision::decided({}, address.toString())) {
        // The desktop's settings decide the proxy and have not answered yet: asked off the loop.
        checksPending = 1;
        SendButton->setEnabled(false);
        ProxyDecision::whenDecided(address.toString(), this, [this, round] {
            if (round != checkRound)
                return; // checked again meanwhile
            checksPending = 0;
            CheckSending();
        });
        return;
    }
    // A proxy carries the report: it resolves the names, and the lookups here tell nothing.
    if (ProxyDecision::throughProxy(address.toString())) {
        // No lookups are made: sending counts as possible, and the button is enabled unless an
        // upload is running.
        checksPending = 0;
        HaveInternet = true;
        SendButton->setText(QStringLiteral("Send"));
        SendButton->setEnabled(!uploading);
        return;
    }
    // All lookups run at once, off the loop; Send waits for their answers.
    checksPending = int(hosts.size());
    checksResolved = 0;
    SendButton->setEnabled(false);
    // The check passes when min(3, host count) names resolve: with 5 hosts any 3 must resolve,
    // with 2 hosts both must.
    const int needed = qMin(3, int(hosts.size()));
    for (const QString &host : hosts) {
        NetworkInfo::lookupHost(host, lookupTimeoutMs, this, [this, needed, round](bool resolved) {
            if (round != checkRound)
                return;
            if (resolved)
                ++checksResolved;
            // Only the last answer of the round decides the button's caption and whether it is
            // enabled.
            if (--checksPending > 0)
                return;
            HaveInternet = checksResolved >= needed;
            SendButton->setText(HaveInternet ? QStringLiteral("Send") : QStringLiteral("Save..."));
            SendButton->setEnabled(!uploading);
        });
    }
}

void BugReporter::DoSend()
{
    if (uploading)
        return;
    // The report is joined with LF, encoded, and sent as the single form field "text".
    const QByteArray body = QByteArrayLiteral("text=") + StoreRequest::encode(MakeReport().join(QLatin1Char('\n')));
    sock->setRequestContent(body, QStringLiteral("application/x-www-form-urlencoded"));
    sock->setTimeout(uploadTimeoutSeconds);
    // Nothing of the reply is used: its status decides, as soon as the headers are in.
    sock->setHeadersOnly(true);
    // uploading blocks a second DoSend and keeps CheckSending from enabling Send until the reply
    // or an error arrives.
    uploading = true;
    SendButton->setEnabled(false);
    Status->clear();
    sock->post(reportAddress());
}

void BugReporter::sock_Connected()
{
    Status->setText(QStringLiteral("Connected"));
}

void BugReporter::sock_Error(int code, const QString &)
{
    // Send is enabled again unless a reachability check is still running.
    uploading = false;
    SendButton->setEnabled(!isChecking());
    // A name-resolution failure marks the connection as unusable, explains this, then opens the
    // save dialog; other errors only show their code, and the form stays.
    if (code == HttpSocket::NameResolutionFailed) {
        HaveInternet = false;
        Dialogs::MsgBox(QStringLiteral("There is a problem with the internet connection. You can now save the report and "
                                       "send it manually by email."),
                        this);
        DoSave();
        return;
    }
    Status->setText(QStringLiteral("Error: ") + QString::number(code));
}

void BugReporter::sock_PageReceived(const QString &, int httpStatus, const HttpSocket::Headers &, const QByteArray &)
{
    uploading = false;
    // A 2xx status closes the form as accepted, and run then deletes it.
    if (httpStatus >= 200 && httpStatus < 300) {
        accept();
        return;
    }
    // Not delivered: the form stays, with its report, for another try or saving.
    SendButton->setEnabled(!isChecking());
    Status->setText(QStringLiteral("Error: ") + QString::number(httpStatus));
}

void BugReporter::DoSave()
{
    Dialogs::SaveFileSpec request;
    request.defaultName = QStringLiteral("Report.txt");
    request.typeName = QStringLiteral("Text files");
    request.typePattern = QStringLiteral("*.txt");
    request.parent = this;
    const QString path = Dialogs::saveFile(request);
    // A cancelled dialog leaves the form open and unchanged.
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file as it was.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok)
        ok = file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (ok) {
        for (const QString &line : MakeReport()) {
            const QByteArray bytes = line.toUtf8() + '\n';
            // A short write stops the loop, and cancelWriting below discards the temporary file.
            if (file.write(bytes) != bytes.size()) {
                ok = false;
                break;
            }
        }
    }
    if (ok)
        ok = file.commit();
    else
        file.cancelWriting();
    if (!ok) {
        Dialogs::MsgBox(QStringLiteral("Failed to create text file."), this);
        return;
    }
    // Every '%' in the message is replaced by the report address.
    Dialogs::MsgBox(QStringLiteral("The file was saved. Please email it to %. Thank you.")
                        .replace(QLatin1Char('%'), AppColors::REPORT_EMAIL),
                    this);
    // Only a saved file closes the form; a failure keeps it open for another try.
    accept();
}
