#pragma once
// The window that offers a newer version: headline, version sentence, release notes, and Skip
// This Version / Remind Me Later / Install Update; Install Update downloads, checks and opens the
// installer.
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class HTMLViewer;
class InstallerDownload;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWebEngineView;

class UpdateWindow : public QWidget
{
    Q_OBJECT
public:
    // The one update window, created hidden on first use after start or after it was closed.
    static UpdateWindow *shared();
    static UpdateWindow *existing();

    // Texts.
    static QString kUpdateWindowTitle();
    static QString kNewUpdateAvailable();
    static QString kXIsAvailable();
    static QString kReleaseNotesLabel();
    static QString kSkipThisVersion();
    static QString kRemindMeLater();
    static QString kInstallUpdate();
    static QString kDownloadingDots();
    static QString kCancel();
    static QString kNetworkError();
    static QString kFailedToDownloadFile();
    static QString kFailedToDownloadFile2();
    static QString kFailedToWriteUpdater();
    static QString kFailedToLaunchUpdater();
    static QString kNotVerified();
    static QString kAddressRefused();
    static QString kNoAddress();
    static QString kCertificateNotVerified();

    // Fills in the offer and shows the window (not modally). While the main window's first home page
    // is on its way the window waits for it, at most kShowWaitMs: the web engine starts with the
    // page the user came for, not with the offer's.
    void Init(const QString &version, const QString &releaseNotesUrl, const QString &installerUrl, qint64 length,
              const QString &checksum, const QString &programName);
    // The main window's first home page is on its way in this view: until it has loaded or failed,
    // release notes wait for it, at most kNotesWaitMs (two pages loading at once each come later).
    static void waitForHomePage(HTMLViewer *home);
    static constexpr int kNotesWaitMs = 15000;
    static constexpr int kShowWaitMs = 2000;
    // The user asked for a check: from now on its offers show at once, whatever loads.
    static void offerAtOnce();

    // How the installer can be trusted: its Ed25519 signature from the feed (base64, may be empty)
    // and whether every request of the feed went over https.
    void setVerification(const QString &edSignature, bool feedSecure);

    QLabel *Info1 = nullptr;
    QLabel *Info2 = nullptr;
    QLabel *ReleaseNotesLabel = nullptr;
    QWebEngineView *web = nullptr;
    QPushButton *SkipButton = nullptr;
    QPushButton *LaterButton = nullptr;
    QPushButton *InstallButton = nullptr;
    QProgressBar *bar = nullptr;
    QPushButton *CancelButton = nullptr;
    QTimer *EnableCancelButtonTimer = nullptr;

    void InstallButton_Action();
    void LaterButton_Action();
    void SkipButton_Action();
    void CancelButton_Action();

protected:
    void closeEvent(QCloseEvent *event) override;
    int RedirectCount = 0;

private:
    explicit UpdateWindow(QWidget *parent = nullptr);
    void request(const QString &url);
    void sock_ReceiveProgress(qint64 received, qint64 total);
    void sock_Finished(int result);
    void sock_Error(int code);
    void EnableCancelButtonTimer_Action();
    void SockPageReceived();
    struct Checked
    {
        bool synced = false;
        QString digestHex;
        bool signatureOk = false;
    };
    void SockChecked(const Checked &checked);
    void SockError(int code);
    // A failure that the framework's codes do not describe: the network error text, then detail.
    void SockFailed(const QString &detail);
    void closeSock();
    void loadNotesWhenFree(const QUrl &notes);
    void loadWaitingNotes();
    void makeNotesPage();
    void showWhenFree();
    void showNow();

    QUrl waitingNotes; // the release notes, while they wait
    QTimer *notesWait = nullptr;
    QTimer *showWait = nullptr; // the offer, while it waits for the home page

    QString DownloadURL;
    qint64 DownloadLength = 0;
    QString DownloadCheckSum;
    QString edSignature;
    bool feedSecure = false;
    bool downloadSecure = true;
    bool proxyLoginAsked = false; // this download met the proxy's 407 once already
    InstallerDownload *sock = nullptr;
};
