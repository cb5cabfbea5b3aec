#pragma once
// The report form for bug reports, feature requests, unhandled errors and crashes: its entry
// points and hooks, its texts (the report and the application details), upload and saving.
// Every report builds a window of its own and shows it modally; the entry point returns when
// it has closed.
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/HttpSocket.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTimer;
class QWidget;
class RuntimeException;

class BugReporter : public QDialog
{
    Q_OBJECT
public:
    // ---- entry points ----
    // Keeps a 1 MiB reserve for the error report and installs, once per process, the hooks for
    // crash signals, uncaught C++ exceptions, SIGALRM and SIGTRAP.
    static void init();
    // An error that no handler caught: the form for it, then the quit-or-continue question.
    // "Quit" ends the process with exit code 1; "Continue" answers true (handled).
    static bool UnhandledException(const RuntimeException &error, const QString &context);
    // A hook's report: the form with the reason in its prompt.
    static void ShowExceptionReporter(const QString &reason, const QString &context);
    static void showBugReport(const QString &context);
    static void showFeatureRequest(const QString &context);
    // The fresh process a crash hook started with "--crash-report <note>": the form for the
    // crash, the note's lines in its details; the note is deleted once the form has closed.
    // Answers the process's exit code. SIGTERM, SIGINT or SIGHUP end it at once with 0.
    static int ShowCrashReport(const QString &note);
    // The crash form for a note; the note is deleted once the form has closed.
    static void showCrashForm(const QString &note);
    static bool hasReserve(); // whether the reserve is held

    // ---- configuration, read when a window is built ----
    static void SetCompanyName(const QString &name, bool readOnly);
    static void SetEmailAddress(const QString &address, bool readOnly);
    static void SetCustomData(const QString &text);
    static QString CompanyName, EmailAddress, CustomData;
    static bool CompanyNameReadOnly, EmailAddressReadonly;
    static const QString kComputer;

    // Where reports go: the update host's "/services/bugreporter.php".
    static QString reportAddress();
    // The host names the connection check resolves (QUILLORA_REACHABILITY_HOSTS, comma-separated,
    // else the build setting of the same name).
    static QStringList reachabilityHosts();
    // Time limits and the auto-send delay (tests shorten them).
    static int autoSendPeriodMs;
    static int uploadTimeoutSeconds;
    static int lookupTimeoutMs;

    // ---- the report text ----
    // What the application details are made of, taken once when a window is prepared.
    struct Facts {
        QDateTime now;
        bool hasExecutable = false;
        QString exeName, exePath;
        qint64 exeSize = 0;
        QDateTime exeModified, exeCreated;
        int major = 0, minor = 0, bug = 0, nonRelease = 0;
        QString longVersion, shortVersion, packageInfo;
        QString userName, computerName, osName, osVersion;
        int processorCount = 0;
        QString commandLine;
        double physicalRam = 0, memoryUsed = 0;
        int objectCount = 0;
        double residentSize = 0, virtualSize = 0, maxResidentSize = 0;
        qint64 pageIns = 0;
        qint32 pageSize = 0, freePages = 0, inactivePages = 0, activePages = 0, wiredPages = 0;
        struct Interface { QString ip, mac, mask; };
        QList<Interface> interfaces;
        static Facts take();
    };
    // The details lines; logged receives the lines that go to the debug log (all but the crash
    // note's). A crash file that cannot be read gives its name line alone.
    static QStringList DetailsLines(const Facts &facts, const QString &context, const RuntimeException *error,
                                    const QString &crashFile, QStringList *logged = nullptr);
    static QString FormatMemory(double bytes);
    static QString DateString(const QDateTime &date);
    static QString GetExceptionName(const RuntimeException &error);
    // A text cut at every line end (CR LF, CR, LF); empty pieces kept.
    static QStringList SplitLines(const QString &text);

    // ---- one window ----
    explicit BugReporter(QWidget *parent = nullptr);
    ~BugReporter() override;

    void SetDetails(const QString &context, const RuntimeException *error, const QString &crashFile);
    QStringList MakeReport() const;
    void SetClassificationBugReport();
    void SetClassificationFeatureRequest();
    void DisableSteps();
    void CheckSending();
    void DoSend();
    void DoSave();
    // Shows the window modally; returns when it has closed.
    int showModal();

    bool HaveInternet = false;
    bool isChecking() const { return checksPending > 0; }
    bool isUploading() const { return uploading; }

    QTabBar *Tab = nullptr;
    QFrame *TabFrame = nullptr;
    QLabel *Reason = nullptr;
    QLabel *StaticText4 = nullptr;
    QPlainTextEdit *iDescription = nullptr;
    QLabel *StepLabel = nullptr;
    QPlainTextEdit *iSteps = nullptr;
    QLabel *LabelName = nullptr;
    QLineEdit *iName = nullptr;
    QLabel *StaticText2 = nullptr;
    QLineEdit *iCompany = nullptr;
    QLabel *StaticText3 = nullptr;
    QLineEdit *iEmail = nullptr;
    QLabel *StaticText5 = nullptr;
    QLineEdit *iComputer = nullptr;
    QLabel *StaticText6 = nullptr;
    QLineEdit *iProduct = nullptr;
    QLabel *StaticText7 = nullptr;
    QComboBox *iClassification = nullptr;
    QLabel *StaticText8 = nullptr;
    QLineEdit *iComment = nullptr;
    QPlainTextEdit *iDetails = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *SendButton = nullptr;
    QLabel *Status = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *AutoSendTimer = nullptr;
    HttpSocket *sock = nullptr;

private slots:
    void SendButton_Action();
    void CancelButton_Action();
    void Timer1_Action();
    void sock_Connected();
    void sock_Error(int code, const QString &message);
    void sock_PageReceived(const QString &url, int httpStatus, const HttpSocket::Headers &headers,
                           const QByteArray &content);
    void AutoSendTimer_Action();
    void Tab_Change(int index);
    void iDescription_TextChange();
    void iSteps_TextChange();

private:
    void Event_Open();
    void showTab(int index);
    static bool optionKeyDown();
    static QString log(const QString &text);

    QList<QList<QWidget *>> tabControls;
    int checksPending = 0;
    quint64 checkRound = 0; // an answer serves only the check that asked
    int checksResolved = 0;
    bool uploading = false;
    bool ownTextChange = false;
};
