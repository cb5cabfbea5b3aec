#pragma once
// An embedded web view with document events: a document begins (and may be cancelled there),
// its progress, its completion and its failure. The web engine inside is made when the view is
// first used, since starting the engine takes a while.
#include <QPointer>
#include <QUrl>
#include <QWebEngineHttpRequest>
#include <QWidget>

#include <optional>

class QTimer;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineView;

class HTMLViewer : public QWidget
{
    Q_OBJECT
public:
    explicit HTMLViewer(QWidget *parent = nullptr);

    // Starts loading the address and returns at once.
    void LoadURL(const QString &address);
    // As LoadURL, but bypassing cached data (cachePolicy 1) and giving up on a document that
    // has had no answer timeoutSeconds after its request left for the network (or, should the
    // engine never send it, after its start-up allowance and the time-out together).
    void LoadURLMBS(const QString &address, int cachePolicy, double timeoutSeconds);
    // Stops the current load, though not an empty page on its way. Called while DocumentBegin is
    // being handled, the document does not start at all and the view keeps what it showed.
    void Cancel();
    // Stops any load and leaves the view on an empty page, without any document event: what a
    // failed load shows in place of the page before it.
    void ShowEmptyPage();

    // The view's page, made (with the engine's view) on first use.
    QWebEnginePage *viewerPage();
    // Sets the page up inside the engine now, showing nothing: its first use otherwise takes a
    // noticeable moment out of whatever asks for the first document.
    void warmUp();
    QWebEnginePage *page() { return viewerPage(); }
    // The engine's view, or nullptr before the first use.
    QWebEngineView *engineView() const { return ownView; }
    // The address shown, empty before the first use.
    QUrl url() const;

    // The address of the document being loaded or shown.
    QString documentAddress() const { return currentAddress.toString(); }
    bool isLoading() const { return loading; }

    // The error number of a load given up by its time-out.
    static constexpr int kTimedOut = -7;
    // How long the engine may take to send a request before its time-out starts counting.
    static constexpr int kEngineStartMs = 10000;
    // How long the empty page may take, from when it is asked for, before it is given up: long,
    // since a load sent before it is up can be dropped by the engine, and a busy renderer puts it
    // up late.
    static constexpr int kEmptyPageMs = 5000;

signals:
    void DocumentBegin(const QString &address);
    void DocumentProgressChanged(const QString &address, int percent);
    void DocumentComplete(const QString &address);
    void Error(int errorNumber, const QString &message);
    void StatusChanged(const QString &status);
    void SecurityChanged(bool secure);

private:
    friend class HTMLViewerPage;
    // Answers whether a main-frame navigation to url may go on.
    bool navigationRequested(const QUrl &url);
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void startLoad(const QWebEngineHttpRequest &request);
    void emptyPageEnded();
    void emptyPageGivenUp();
    void sendQueuedLoadSoon();
    // A main-frame request leaves for the network.
    void requestLeaving(const QUrl &url);
    void giveUp();
    void stopWaiting();

    QUrl currentAddress;
    bool loading = false;
    QUrl loadingUrl; // of the load last started
    bool inDocumentBegin = false;
    bool cancelRequested = false;
    QTimer *answerTimer;  // from the awaited request's leaving to its first answer
    QTimer *requestTimer; // from the load's start until its request leaves
    QTimer *emptyPageTimer; // from when the empty page is asked for until it is up
    std::optional<QWebEngineHttpRequest> queuedLoad; // asked for while the empty page was on its way
    QWebEnginePage *ownPage = nullptr;
    QWebEngineView *ownView = nullptr;
    // The empty page on its way: it waits for the end of the load before it, or it is loading.
    // Its events are not told.
    enum class EmptyPage { None, AfterCurrentLoad, Loading };
    EmptyPage emptyPage = EmptyPage::None;
    bool engineLoading = false; // the engine told a load's start and not yet its end
    // A load with a time-out waits for its first answer.
    bool awaiting = false;
    bool requestLeft = false;
    QUrl awaitedUrl;
    int timeoutMs = 0;
    quint64 failuresTold = 0; // a status's words still on their way belong to the last failure
};
