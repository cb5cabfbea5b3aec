/*
 * Offers one newer version and, on Install Update, downloads, checks and opens its installer. Init
 * fills the texts and the address. The window and its release notes then show either at once or,
 * while a home page registered by waitForHomePage is still loading, after that page ends or a
 * timer runs out. The download runs through one InstallerDownload per attempt: sock_Finished sorts
 * its end into failures, proxy login, redirects and success. SockPageReceived checks the length
 * and moves sync, digest and signature work to a pool thread, and SockChecked keeps the file,
 * opens it only when verified, and quits.
 */
#include "updater/UpdateWindow.h"

#include "core/App.h"
#include "downloads/WorkThread.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/WebPageNetwork.h"
#include "platform/Dialogs.h"
#include "platform/Launcher.h"
#include "platform/Locks.h"
#include "platform/ProxyLogin.h"
#include "platform/ScreenFit.h"
#include "platform/Signature.h"
#include "platform/SystemFont.h"
#include "platform/WebViewDrawing.h"
#include "platform/revealFile.h"
#include "updater/InstallerDownload.h"
#include "updater/ReleaseNotesPage.h"
#include "updater/UpdaterEngine.h"

#include <QCloseEvent>
#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QThreadPool>
#include <QTimer>
#include <QWebEngineView>

#include <unistd.h>

namespace {

// Cleared by QPointer when the window, deleted on close, goes away, so shared() then builds a new
// one.
QPointer<UpdateWindow> sharedWindow;

// Every window text goes through UpdaterEngine::localized under the UpdateWindow context, with its
// name and the English text.
QString text(const char *name, const char *english)
{
    return UpdaterEngine::localized("UpdateWindow", name, english);
}

// Replaces only the first occurrence, and a text without the placeholder comes back unchanged: 'A
// new version of % is available!' with 'X' gives 'A new version of X is available!'.
QString replaceFirst(QString in, const QString &placeholder, const QString &value)
{
    const int at = in.indexOf(placeholder);
    if (at >= 0)
        in.replace(at, placeholder.size(), value);
    return in;
}

QLabel *plainLabel(QWidget *parent, const QString &name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText); // feed text is never read as markup
    return l;
}

bool webAddress(const QString &url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// libcurl's results that the user is told apart.
enum CurlResult {
    UnsupportedProtocol = 1,
    MalformedAddress = 3,
    ResolveProxyFailed = 5,
    ResolveHostFailed = 6,
    PeerFailedVerification = 60,
    CaCertificatesUnusable = 77,
    IssuerRefused = 83,
    PinnedKeyMismatch = 90,
};

// On disk before it gets its name, so that a crash never leaves an installer that is cut short.
bool syncFile(const QString &path)
{
    QFile f(path);
    // False when the file cannot be opened or the fsync fails; SockChecked then keeps nothing.
    return f.open(QIODevice::ReadOnly) && ::fsync(f.handle()) == 0;
}

// An empty string on any read failure, which never matches a non-empty checksum, so a file that
// cannot be read fails the check.
QString md5HexOfFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (!md5.addData(&f))
        return {};
    return QString::fromLatin1(md5.result().toHex());
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Not auto-default, so a focused button never takes Return from InstallButton, the window's
    // default.
    b->setAutoDefault(false);
    return b;
}

} // namespace

QString UpdateWindow::kUpdateWindowTitle() { return text("kUpdateWindowTitle", "Software Update"); }
QString UpdateWindow::kNewUpdateAvailable() { return text("kNewUpdateAvailable", "A new version of % is available!"); }
QString UpdateWindow::kXIsAvailable()
{
    return text("kXIsAvailable", "%1 %2 is now available\u2014you have %3. Would you like to download it now?");
}
QString UpdateWindow::kReleaseNotesLabel() { return text("kReleaseNotesLabel", "Release notes:"); }
QString UpdateWindow::kSkipThisVersion() { return text("kSkipThisVersion", "Skip This Version"); }
QString UpdateWindow::kRemindMeLater() { return text("kRemindMeLater", "Remind Me Later"); }
QString UpdateWindow::kInstallUpdate() { return text("kInstallUpdate", "Install Update"); }
QString UpdateWindow::kDownloadingDots() { return text("kDownloadingDots", "Downloading..."); }
QString UpdateWindow::kCancel() { return text("kCancel", "Cancel"); }
QString UpdateWindow::kNetworkError() { return text("kNetworkError", "Download failed with a network error: %"); }
QString UpdateWindow::kFailedToDownloadFile()
{
    return text("kFailedToDownloadFile", "Failed to download file. We got less bytes than we should.");
}
QString UpdateWindow::kFailedToDownloadFile2()
{
    return text("kFailedToDownloadFile2", "Failed to download file. The file does not match the checksum.");
}
QString UpdateWindow::kFailedToWriteUpdater()
{
    return text("kFailedToWriteUpdater", "Failed to write the updater to disc. No update was installed. ");
}
QString UpdateWindow::kFailedToLaunchUpdater()
{
    return text("kFailedToLaunchUpdater", "Failed to launch the updater. Error %");
}
QString UpdateWindow::kAddressRefused()
{
    return text("kAddressRefused", "The address of the update was refused: only http and https addresses are downloaded.");
}
QString UpdateWindow::kNoAddress()
{
    return text("kNoAddress", "The update names no address to download it from.");
}
QString UpdateWindow::kCertificateNotVerified()
{
    return text("kCertificateNotVerified", "The server's certificate could not be verified, so nothing was downloaded from it.");
}
QString UpdateWindow::kNotVerified()
{
    return text("kNotVerified", "The update could not be verified, so it was not opened. It was saved as %");
}

// Builds the window but does not show it; Init does that through showWhenFree.
UpdateWindow *UpdateWindow::shared()
{
    if (!sharedWindow)
        sharedWindow = new UpdateWindow;
    return sharedWindow;
}

UpdateWindow *UpdateWindow::existing()
{
    return sharedWindow;
}

UpdateWindow::UpdateWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::WindowMinimizeButtonHint)
{
    setObjectName(QStringLiteral("UpdateWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kUpdateWindowTitle());
    resize(600, 400);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    ScreenFit::placeByDefault(this);

    using namespace Locks;
    Info1 = plainLabel(this, QStringLiteral("Info1"));
    QFont bold = Info1->font();
    bold.setBold(true);
    Info1->setFont(bold);
    Info1->setText(kNewUpdateAvailable());
    place(Info1, 20, 14, 560, 20, Edges(Left) | Top | Right);

    const QFont small = SystemFont::small(font());
    Info2 = plainLabel(this, QStringLiteral("Info2"));
    Info2->setFont(small);
    Info2->setWordWrap(true);
    Info2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Info2->setText(kXIsAvailable());
    place(Info2, 20, 46, 560, 30, Edges(Left) | Top | Right);

    ReleaseNotesLabel = plainLabel(this, QStringLiteral("ReleaseNotesLabel"));
    ReleaseNotesLabel->setFont(small);
    ReleaseNotesLabel->setText(kReleaseNotesLabel());
    place(ReleaseNotesLabel, 20, 82, 263, 16, Edges(Left) | Top | Right);

    // The release notes may load after the window first shows: the surface they need, before.
    WebViewDrawing::prepareWindow(this);
    // Its page, which starts the web engine where it is the first, comes when the window shows.
    web = new QWebEngineView(this);
    web->setObjectName(QStringLiteral("web"));
    place(web, 20, 110, 560, 238, Edges(Left) | Top | Right | Bottom);

    SkipButton = button(this, QStringLiteral("SkipButton"), kSkipThisVersion());
    place(SkipButton, 26, 360, 202, 20, Edges(Right) | Bottom);
    LaterButton = button(this, QStringLiteral("LaterButton"), kRemindMeLater());
    place(LaterButton, 240, 360, 150, 20, Edges(Right) | Bottom);
    InstallButton = button(this, QStringLiteral("InstallButton"), kInstallUpdate());
    InstallButton->setDefault(true);
    place(InstallButton, 402, 360, 178, 20, Edges(Right) | Bottom);

    // The bar and Cancel take the button row (the top of Skip This Version) for the download.
    bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("bar"));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    place(bar, 20, 360, 398, 20, Edges(Left) | Right | Bottom);
    bar->hide();
    CancelButton = button(this, QStringLiteral("CancelButton"), kCancel());
    place(CancelButton, 430, 360, 150, 20, Edges(Right) | Bottom);
    CancelButton->hide();

    EnableCancelButtonTimer = new QTimer(this);
    EnableCancelButtonTimer->setObjectName(QStringLiteral("EnableCancelButtonTimer"));
    // Cancel stays disabled for the first 2000 ms of a download; this single shot then enables it.
    EnableCancelButtonTimer->setInterval(2000);
    EnableCancelButtonTimer->setSingleShot(true);

    connect(InstallButton, &QPushButton::clicked, this, &UpdateWindow::InstallButton_Action);
    connect(LaterButton, &QPushButton::clicked, this, &UpdateWindow::LaterButton_Action);
    connect(SkipButton, &QPushButton::clicked, this, &UpdateWindow::SkipButton_Action);
    connect(CancelButton, &QPushButton::clicked, this, &UpdateWindow::CancelButton_Action);
    connect(EnableCancelButtonTimer, &QTimer::timeout, this, &UpdateWindow::EnableCancelButtonTimer_Action);

    // Return is Install Update (the default button); Escape is Remind Me Later, or Cancel while
    // the download runs. Shortcuts, so that they work wherever the focus is.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        // Return and Enter press Install Update only while it is visible and enabled, so they do
        // nothing during a download.
        auto *s = new QShortcut(QKeySequence(key), this);
        connect(s, &QShortcut::activated, this, [this] {
            if (InstallButton->isVisible() && InstallButton->isEnabled())
                InstallButton->click();
        });
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape prefers Remind Me Later; during a download, with the offer's buttons hidden, it
    // presses Cancel once that is enabled.
    connect(escape, &QShortcut::activated, this, [this] {
        if (LaterButton->isVisible() && LaterButton->isEnabled())
            LaterButton->click();
        else if (CancelButton->isVisible() && CancelButton->isEnabled())
            CancelButton->click();
    });
}

namespace {

// The home view whose first page is still on its way.
QPointer<HTMLViewer> homeOnItsWay;
// Set by offerAtOnce; from then on showWhenFree shows the window at once, without waiting for the
// home page.
bool userAsked = false;

} // namespace

void UpdateWindow::setVerification(const QString &signature, bool secure)
{
    // Kept for SockPageReceived: the signature is checked only when the feed or the download was
    // not https throughout.
    edSignature = signature;
    feedSecure = secure;
}

void UpdateWindow::Init(const QString &version, const QString &releaseNotesUrl, const QString &installerUrl,
                        qint64 length, const QString &checksum, const QString &programName)
{
    setWindowTitle(kUpdateWindowTitle());
    // Kept for the download: the address, the exact length the received file must have, and an
    // optional checksum.
    DownloadURL = installerUrl;
    DownloadLength = length;
    DownloadCheckSum = checksum;
    Info1->setText(replaceFirst(kNewUpdateAvailable(), QStringLiteral("%"), programName));
    QString sentence = kXIsAvailable();
    // Each placeholder is filled once, at its first occurrence: %3 with this version, %2 with the
    // offered one, %1 with the program name.
    sentence = replaceFirst(sentence, QStringLiteral("%3"), App::ShortVersion());
    sentence = replaceFirst(sentence, QStringLiteral("%2"), version);
    sentence = replaceFirst(sentence, QStringLiteral("%1"), programName);
    Info2->setText(sentence);
    const QUrl notes(releaseNotesUrl);
    // Notes at a non-web address are not loaded at all; the view stays empty.
    if (ReleaseNotesPage::isWebAddress(notes))
        loadNotesWhenFree(notes);
    showWhenFree();
}

void UpdateWindow::makeNotesPage()
{
    // The page is made once, as a direct child of the view, and reused for later notes.
    if (web->findChild<ReleaseNotesPage *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    WebPageNetwork::prepareEngine();
    web->setPage(new ReleaseNotesPage(web));
}

void UpdateWindow::showWhenFree()
{
    // Three cases show at once: no home page loading, a call to offerAtOnce before, or a window
    // already up.
    if (!homeOnItsWay || userAsked || isVisible()) {
        showNow();
        return;
    }
    if (!showWait) {
        showWait = new QTimer(this);
        showWait->setSingleShot(true);
        showWait->setTimerType(Qt::PreciseTimer);
        connect(showWait, &QTimer::timeout, this, &UpdateWindow::showNow);
    }
    // A running wait is not restarted, so repeated calls wait at most kShowWaitMs from the first.
    if (!showWait->isActive())
        showWait->start(kShowWaitMs);
}

void UpdateWindow::offerAtOnce()
{
    userAsked = true;
}

void UpdateWindow::showNow()
{
    // Stopping the wait keeps a pending timeout from raising the window again later.
    if (showWait)
        showWait->stop();
    makeNotesPage();
    show();
    raise();
    activateWindow();
}

void UpdateWindow::waitForHomePage(HTMLViewer *home)
{
    // A later call replaces the page waited for, and a null home clears the wait, so later calls
    // show and load at once.
    homeOnItsWay = home;
    if (!home)
        return;
    const auto ended = [home] {
        // DocumentComplete and Error both call this; only the first call while this page is still
        // the one waited for does anything.
        if (homeOnItsWay != home)
            return;
        homeOnItsWay = nullptr;
        // From the loop, after all that the page's arrival does.
        if (UpdateWindow *w = existing())
            QTimer::singleShot(0, w, [w] {
                // The window is shown here only if a show was deferred; any waiting notes load
                // either way.
                if (w->showWait && w->showWait->isActive())
                    w->showNow();
                w->loadWaitingNotes();
            });
    };
    // Connected with home as the context, so the handlers go away with the page.
    connect(home, &HTMLViewer::DocumentComplete, home, ended);
    connect(home, &HTMLViewer::Error, home, ended);
}

void UpdateWindow::loadNotesWhenFree(const QUrl &notes)
{
    if (!homeOnItsWay) {
        // Nothing is waited for: any older waiting notes are dropped and these load now.
        waitingNotes.clear();
        makeNotesPage();
        web->load(notes);
        return;
    }
    // A later address replaces the waiting one; only the last one loads.
    waitingNotes = notes;
    if (!notesWait) {
        notesWait = new QTimer(this);
        notesWait->setSingleShot(true);
        notesWait->setTimerType(Qt::PreciseTimer); // a coarse one may end the wait 5 % early
        connect(notesWait, &QTimer::timeout, this, &UpdateWindow::loadWaitingNotes);
    }
    // As with showWait, the wait is bounded from the first deferred call.
    if (!notesWait->isActive())
        notesWait->start(kNotesWaitMs);
}

void UpdateWindow::loadWaitingNotes()
{
    // Ended or waited for long enough: the first home page holds no later notes back either.
    homeOnItsWay = nullptr;
    if (notesWait)
        notesWait->stop();
    if (waitingNotes.isEmpty())
        return;
    makeNotesPage();
    // std::exchange empties waitingNotes, so a timeout and a page end that both arrive load the
    // notes only once.
    web->load(std::exchange(waitingNotes, QUrl()));
}

void UpdateWindow::InstallButton_Action()
{
    // The offer's buttons give their row to the bar and to Cancel, which starts disabled.
    InstallButton->setEnabled(false);
    InstallButton->setText(kDownloadingDots());
    InstallButton->hide();
    LaterButton->hide();
    SkipButton->hide();
    bar->show();
    CancelButton->setEnabled(false);
    CancelButton->show();
    EnableCancelButtonTimer->start();

    // Each attempt gets a fresh transfer and may ask once for a proxy login.
    proxyLoginAsked = false;
    sock = new InstallerDownload(this);
    // The transfer stops and fails as TooLong once the body passes DownloadLength.
    sock->setTarget(UpdaterEngine::installerFolder(), DownloadLength);
    connect(sock, &InstallerDownload::progress, this, &UpdateWindow::sock_ReceiveProgress);
    connect(sock, &CurlTransfer::Finished, this, &UpdateWindow::sock_Finished);
    UpdaterEngine::SetSocketProxy(sock);
    request(DownloadURL);
}

void UpdateWindow::request(const QString &url)
{
    // Only web addresses are fetched, on redirects too; saying so beats a lost connection.
    if (!webAddress(url)) {
        SockFailed(url.trimmed().isEmpty() ? kNoAddress() : kAddressRefused());
        return;
    }
    // One hop that is not https, redirects included, is enough to require the signature.
    if (!url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        downloadSecure = false;
    // Redirects reuse the same transfer with a new address, so its progress and finish connections
    // stay in place.
    sock->setUrl(url);
    sock->start();
}

void UpdateWindow::LaterButton_Action()
{
    // Remind Me Later clears the last update version in UpdaterEngine; Skip This Version leaves it
    // as it is.
    UpdaterEngine::setLastUpdateVersion(QString());
    closeSock();
    close();
}

void UpdateWindow::SkipButton_Action()
{
    closeSock();
    close();
}

void UpdateWindow::CancelButton_Action()
{
    closeSock();
    close();
}

void UpdateWindow::closeEvent(QCloseEvent *event)
{
    // Every way the window closes ends the download, the title bar's close button included.
    closeSock();
    event->accept();
}

void UpdateWindow::closeSock()
{
    if (!sock)
        return;
    // Disconnected first, so the cancelled transfer can no longer reach sock_Finished or the bar.
    disconnect(sock, nullptr, this, nullptr);
    sock->cancel();
    sock->discardPartial(); // an installer already kept stays where it is
    sock->deleteLater();
    sock = nullptr;
}

void UpdateWindow::EnableCancelButtonTimer_Action()
{
    CancelButton->setEnabled(true);
}

void UpdateWindow::sock_ReceiveProgress(qint64 received, qint64 total)
{
    if (total <= 0)
        return; // no length announced: the bar keeps its value
    // For example, 512 of 2048 bytes received gives 25, and more than announced stays at 100.
    bar->setValue(int(qBound(0.0, double(received) * 100.0 / double(total), 100.0)));
}

void UpdateWindow::sock_Finished(int result)
{
    // The original result is kept: if the proxy login is declined, this method runs again with it,
    // after proxyLoginAsked was set, so no second login is asked.
    const int ended = result;
    // Failures the transfer recorded itself win over its result code. TooLong leaves the last
    // update version alone, while the write failures clear it.
    switch (sock->failure()) {
    case InstallerDownload::TooLong:
        sock->discardPartial();
        Dialogs::MsgBox(kFailedToDownloadFile(), this);
        return;
    case InstallerDownload::WriteFailed:
        sock->discardPartial();
        UpdaterEngine::setLastUpdateVersion(QString());
        Dialogs::MsgBox(kFailedToWriteUpdater(), this);
        return;
    case InstallerDownload::NoFailure:
        break;
    }
    if (!sock->fileError().isEmpty()) {
        sock->discardPartial();
        UpdaterEngine::setLastUpdateVersion(QString());
        Dialogs::MsgBox(kFailedToWriteUpdater(), this);
        return;
    }
    // A refused body, from a non-2xx reply or a redirect, makes the transfer cancel itself. That
    // abort or write error is then no network failure, and the status decides.
    if (sock->bodyRefused() && (result == CurlTransfer::AbortedByCallback || result == CurlTransfer::WriteError))
        result = CurlTransfer::Ok; // the reply is judged by its status below
    // The proxy wants a login it was not given: asked of the user (once a session), then the same
    // address once more; without one to try, its refusal is told below.
    InstallerDownload *const asking = sock;
    if (!proxyLoginAsked
        && ProxyLogin::afterTransfer(*sock, result, sock->httpStatus(), sock, [this, asking, ended](bool tryAgain) {
               // asking is compared with the current transfer: a Cancel or close in between leaves
               // sock null, and the answer is ignored.
               if (sock != asking)
                   return; // cancelled or closed meanwhile
               if (tryAgain)
                   request(sock->url());
               else
                   sock_Finished(ended);
           })) {
        proxyLoginAsked = true;
        return;
    }
    if (result != CurlTransfer::Ok) {
        sock->discardPartial();
        sock_Error(result);
        return;
    }
    const int status = sock->httpStatus();
    if (status >= 300 && status <= 399) {
        ++RedirectCount;
        // The fifth redirect reply ends the download, so four redirects are followed.
        if (RedirectCount >= 5) {
            UpdaterEngine::DisplayError(QStringLiteral("Too many redirects on download."));
            return;
        }
        // The transfer does not follow redirects itself; the target it reports is requested anew
        // and must again be a web address.
        const QString location = sock->redirectUrl();
        if (!location.isEmpty()) {
            request(location);
            return;
        }
        UpdaterEngine::DisplayError(QStringLiteral("No new location in redirect."));
        return;
    }
    // For example, a 404 is shown as the code 404 with no description, since SockError has none
    // for it.
    if (status < 200 || status > 299) {
        sock->discardPartial();
        SockError(status);
        return;
    }
    SockPageReceived();
}

void UpdateWindow::sock_Error(int result)
{
    switch (result) {
    // Transfer results become the messages: an unusable address, an unverified certificate, 103
    // for a name that did not resolve, and 102 for everything else.
    case UnsupportedProtocol:
    case MalformedAddress:
        SockFailed(kAddressRefused());
        return;
    case PeerFailedVerification:
    case CaCertificatesUnusable:
    case IssuerRefused:
    case PinnedKeyMismatch:
        SockFailed(kCertificateNotVerified());
        return;
    case ResolveProxyFailed:
    case ResolveHostFailed:
        SockError(103);
        return;
    default:
        SockError(102);
        return;
    }
}

void UpdateWindow::SockPageReceived()
{
    // For a reply without a body, the empty partial file is made here. Its size must then equal
    // DownloadLength exactly, so 0 bytes pass only when 0 was announced.
    if (!sock->ensurePartial()) {
        UpdaterEngine::setLastUpdateVersion(QString());
        Dialogs::MsgBox(kFailedToWriteUpdater(), this);
        return;
    }
    if (sock->received() != DownloadLength) {
        sock->discardPartial();
        Dialogs::MsgBox(kFailedToDownloadFile(), this);
        return;
    }
    // The digest and the signature are computed off the event loop: an installer may be big.
    const QString path = sock->partialPath();
    const bool wantDigest = !DownloadCheckSum.isEmpty();
    QByteArray signature;
    // The signature is decoded only when verification needs it; text that is not valid base64
    // leaves it empty, and then no signature check runs.
    if (!(feedSecure && downloadSecure) && !edSignature.isEmpty()) {
        const auto decoded = QByteArray::fromBase64Encoding(edSignature.trimmed().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            signature = decoded.decoded;
    }
    const QByteArray key = UpdaterEngine::publicKey();
    QPointer<UpdateWindow> guard(this);
    QPointer<InstallerDownload> request(sock);
    // The worker gets copies of all it needs. The QPointers let the main thread drop the result
    // when the window or the transfer is gone or replaced.
    QThreadPool::globalInstance()->start([guard, request, path, wantDigest, signature, key] {
        Checked checked;
        // The file is synced before it is named, whether or not a digest or signature is wanted.
        checked.synced = syncFile(path);
        if (wantDigest)
            checked.digestHex = md5HexOfFile(path);
        if (!signature.isEmpty())
            checked.signatureOk = Signature::verifyEd25519File(path, signature, key);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, request, checked] {
            // Cancelled or closed meanwhile: the partial file is gone, nothing more happens.
            if (guard && request && guard->sock == request)
                guard->SockChecked(checked);
        }, Qt::QueuedConnection);
    });
}

void UpdateWindow::SockChecked(const Checked &checked)
{
    // Compared case-insensitively, so an upper-case hex checksum from the feed matches; a file
    // whose digest could not be computed fails here.
    if (!DownloadCheckSum.isEmpty() && checked.digestHex.compare(DownloadCheckSum, Qt::CaseInsensitive) != 0) {
        sock->discardPartial();
        Dialogs::MsgBox(kFailedToDownloadFile2(), this);
        return;
    }
    QString error;
    // An unsynced file is not kept: that counts as a write failure, and the partial file is
    // removed.
    const QString path = checked.synced ? sock->keepAs(WorkThread::nameFromAddress(DownloadURL), &error) : QString();
    if (path.isEmpty()) {
        sock->discardPartial();
        UpdaterEngine::setLastUpdateVersion(QString());
        Dialogs::MsgBox(kFailedToWriteUpdater(), this);
        return;
    }

    // Opened only when it is authentic: fetched over https throughout, or signed with our key.
    // From here on the file is the user's: nothing removes it, also when it is not opened.
    const bool verified = (feedSecure && downloadSecure) || checked.signatureOk;
    // An unverified installer is shown in its folder and named in the message, but never opened.
    if (!verified) {
        revealFile(path);
        Dialogs::MsgBox(replaceFirst(kNotVerified(), QStringLiteral("%"), path), this);
        return;
    }
    // A non-zero code from the launcher is shown in the message, and the application keeps
    // running.
    const int code = Launcher::openFile(path);
    if (code != 0) {
        Dialogs::MsgBox(replaceFirst(kFailedToLaunchUpdater(), QStringLiteral("%"), QString::number(code)), this);
        return;
    }
    // After a launch the application quits, through App when one exists.
    if (App *app = App::instance())
        app->Quit(0);
    else
        QCoreApplication::quit();
}

void UpdateWindow::SockFailed(const QString &detail)
{
    UpdaterEngine::setLastUpdateVersion(QString());
    // For example, 'Download failed with a network error: %' becomes 'Download failed with a
    // network error:', and the detail follows after a blank line.
    const QString head = replaceFirst(kNetworkError(), QStringLiteral("%"), QString()).trimmed();
    Dialogs::MsgBox(head + QStringLiteral("\n\n") + detail, this);
}

void UpdateWindow::SockError(int code)
{
    // Every network error clears the last update version in UpdaterEngine, as SockFailed does.
    UpdaterEngine::setLastUpdateVersion(QString());
    QString description;
    switch (code) {
    case 0: description = QStringLiteral(": No error."); break;
    case 100: description = QStringLiteral(": There was an error opening and initializing the drivers."); break;
    case 102: description = QStringLiteral(": This code means that you lost your connection."); break;
    case 103: description = QStringLiteral(": Unable to resolve the address that was specified."); break;
    case 107: description = QStringLiteral(": This error means that the port you specified is invalid."); break;
    case 108: description = QStringLiteral(": This error indicates that your application has run out of memory."); break;
    // Codes without a description, HTTP statuses included, show only the number.
    default: break;
    }
    // The text's placeholder stays empty: the code follows below it.
    const QString head = replaceFirst(kNetworkError(), QStringLiteral("%"), QString()).trimmed();
    Dialogs::MsgBox(head + QStringLiteral("\n\n") + QString::number(code) + description, this);
}
