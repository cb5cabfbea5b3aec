#include "mainwindow/HTMLViewer.h"

#include "mainwindow/HTMLViewerPage.h"
#include "mainwindow/WebPageNetwork.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>

#include <utility>

namespace {

const QUrl kEmptyPage(QStringLiteral("about:blank"));

// Tells the viewer when a request of its page leaves for the network. The engine calls it on the
// event loop, just before the request goes.
class RequestWatch : public QWebEngineUrlRequestInterceptor
{
public:
    RequestWatch(QObject *parent, std::function<void(const QUrl &)> mainFrameRequest)
        : QWebEngineUrlRequestInterceptor(parent), mainFrameRequest(std::move(mainFrameRequest))
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            mainFrameRequest(info.requestUrl());
    }

private:
    std::function<void(const QUrl &)> mainFrameRequest;
};

bool sameAddress(const QUrl &a, const QUrl &b)
{
    // The engine writes an address in its own canonical form.
    return a == b || a.toString(QUrl::FullyDecoded) == b.toString(QUrl::FullyDecoded);
}

} // namespace

HTMLViewer::HTMLViewer(QWidget *parent)
    : QWidget(parent), answerTimer(new QTimer(this)), requestTimer(new QTimer(this)), emptyPageTimer(new QTimer(this))
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // A coarse timer may fire a twentieth early: the page gets its whole time, and no wait ends
    // before its moment.
    answerTimer->setObjectName(QStringLiteral("answerTimer"));
    answerTimer->setSingleShot(true);
    answerTimer->setTimerType(Qt::PreciseTimer);
    requestTimer->setObjectName(QStringLiteral("requestTimer"));
    requestTimer->setSingleShot(true);
    requestTimer->setTimerType(Qt::PreciseTimer);
    // Should the engine never tell the empty page's end (or the end of the load it waits for),
    // the empty page is given up and a load waiting for it goes anyway.
    emptyPageTimer->setObjectName(QStringLiteral("emptyPageTimer"));
    emptyPageTimer->setSingleShot(true);
    emptyPageTimer->setTimerType(Qt::PreciseTimer);
    emptyPageTimer->setInterval(kEmptyPageMs);
    connect(emptyPageTimer, &QTimer::timeout, this, &HTMLViewer::emptyPageGivenUp);
    // The page has not answered in time, or its request never left: give the load up, as a
    // time-out, and say so, so that the view's owner is not left waiting for a document that will
    // never come.
    connect(answerTimer, &QTimer::timeout, this, &HTMLViewer::giveUp);
    connect(requestTimer, &QTimer::timeout, this, &HTMLViewer::giveUp);
}

QWebEnginePage *HTMLViewer::viewerPage()
{
    // The web engine starts with the first page, so the page is made when it is first needed.
    if (!ownPage) {
        WebPageNetwork::prepareEngine();
        ownView = new QWebEngineView(this);
        layout()->addWidget(ownView);
        setFocusProxy(ownView);
        ownPage = new HTMLViewerPage(this);
        ownView->setPage(ownPage);
        connect(ownPage, &QWebEnginePage::loadingChanged, this, &HTMLViewer::loadingChanged);
        ownPage->setUrlRequestInterceptor(new RequestWatch(ownPage, [this](const QUrl &url) { requestLeaving(url); }));
        connect(ownPage, &QWebEnginePage::loadProgress, this, [this](int percent) {
            // The engine reports 10 per cent before anything arrived; progress of a page before
            // the awaited one is told before that one's request leaves.
            if (percent > 10 && requestLeft)
                stopWaiting();
            if (loading)
                emit DocumentProgressChanged(currentAddress.toString(), percent);
        });
        connect(ownPage, &QWebEnginePage::linkHovered, this, &HTMLViewer::StatusChanged);
    }
    return ownPage;
}

void HTMLViewer::warmUp()
{
    // Any script sets the page up; an empty one runs nothing and loads nothing.
    viewerPage()->runJavaScript(QString());
}

QUrl HTMLViewer::url() const
{
    return ownPage ? ownPage->url() : QUrl();
}

void HTMLViewer::LoadURL(const QString &address)
{
    stopWaiting();
    startLoad(QWebEngineHttpRequest{QUrl(address)});
}

void HTMLViewer::LoadURLMBS(const QString &address, int cachePolicy, double timeoutSeconds)
{
    QWebEngineHttpRequest request{QUrl(address)};
    if (cachePolicy == 1) {
        request.setHeader("Cache-Control", "no-cache");
        request.setHeader("Pragma", "no-cache");
    }
    stopWaiting();
    // The time-out is the request's: it runs from when the request leaves for the network, not
    // from here or from the engine's loading-started, where a web engine still starting up would
    // eat it. Whatever the engine drops on the way (its loading-started for a load that replaces
    // one still waiting, or the load itself), the load is given up in the end.
    timeoutMs = timeoutSeconds > 0 ? int(timeoutSeconds * 1000) : 0;
    if (timeoutMs > 0) {
        awaiting = true;
        awaitedUrl = request.url();
        requestTimer->start(kEngineStartMs + timeoutMs);
    }
    startLoad(request);
}

void HTMLViewer::requestLeaving(const QUrl &url)
{
    if (!awaiting || requestLeft || !sameAddress(url, awaitedUrl))
        return;
    requestLeft = true;
    requestTimer->stop();
    answerTimer->start(timeoutMs);
}

void HTMLViewer::stopWaiting()
{
    awaiting = false;
    requestLeft = false;
    answerTimer->stop();
    requestTimer->stop();
}

void HTMLViewer::giveUp()
{
    if (!awaiting)
        return;
    stopWaiting();
    queuedLoad.reset();
    if (ownPage)
        ownPage->triggerAction(QWebEnginePage::Stop);
    loading = false;
    emit Error(kTimedOut, WebPageNetwork::errorInWords(kTimedOut, QStringLiteral("net::ERR_TIMED_OUT"), awaitedUrl));
}

void HTMLViewer::startLoad(const QWebEngineHttpRequest &request)
{
    // A load asked for while the empty page is still being put up can be dropped by the engine
    // when that page commits: it waits for the empty page to end, or to be given up.
    if (emptyPage != EmptyPage::None) {
        queuedLoad = request;
        return;
    }
    queuedLoad.reset();
    viewerPage()->load(request);
}

void HTMLViewer::emptyPageEnded()
{
    emptyPage = EmptyPage::None;
    emptyPageTimer->stop();
    sendQueuedLoadSoon();
}

void HTMLViewer::sendQueuedLoadSoon()
{
    // Not from inside the engine's own report.
    if (queuedLoad)
        QMetaObject::invokeMethod(this, [this] {
            if (queuedLoad && emptyPage == EmptyPage::None)
                viewerPage()->load(*std::exchange(queuedLoad, std::nullopt));
        }, Qt::QueuedConnection);
}

void HTMLViewer::emptyPageGivenUp()
{
    const bool neverAskedFor = emptyPage == EmptyPage::AfterCurrentLoad;
    emptyPage = EmptyPage::None;
    if (queuedLoad)
        viewerPage()->load(*std::exchange(queuedLoad, std::nullopt));
    else if (neverAskedFor)
        viewerPage()->load(kEmptyPage);
}

void HTMLViewer::Cancel()
{
    if (inDocumentBegin) {
        cancelRequested = true;
        return;
    }
    stopWaiting();
    queuedLoad.reset();
    // The empty page is no load of the owner's: stopped, it would leave the page before it up and
    // hold later loads until its fall-back.
    if (ownPage && emptyPage != EmptyPage::Loading)
        ownPage->triggerAction(QWebEnginePage::Stop);
}

void HTMLViewer::ShowEmptyPage()
{
    stopWaiting();
    loading = false;
    queuedLoad.reset();
    currentAddress = kEmptyPage;
    emptyPageTimer->start();
    // Asked for while the engine still runs a load (one just stopped, or one too far on to stop),
    // the empty page would be told neither begun nor ended: it waits for that load's end, and
    // stops the load, whose page may otherwise never end.
    if (engineLoading) {
        emptyPage = EmptyPage::AfterCurrentLoad;
        ownPage->triggerAction(QWebEnginePage::Stop);
        return;
    }
    emptyPage = EmptyPage::Loading;
    // The engine asks no navigation check for this page, so the owner's address rule never sees it.
    viewerPage()->load(kEmptyPage);
}

bool HTMLViewer::navigationRequested(const QUrl &url)
{
    inDocumentBegin = true;
    cancelRequested = false;
    emit DocumentBegin(url.toString());
    inDocumentBegin = false;
    if (cancelRequested) {
        cancelRequested = false;
        if (awaiting && sameAddress(url, awaitedUrl))
            stopWaiting();
        return false;
    }
    currentAddress = url;
    return true;
}

void HTMLViewer::loadingChanged(const QWebEngineLoadingInfo &info)
{
    const bool started = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
    // The engine tells one load at a time: a start while one runs, and an end when none does, go
    // untold.
    engineLoading = started;
    if (emptyPage == EmptyPage::AfterCurrentLoad) {
        // The end of the load given up or replaced, whether it stopped, failed or came after all:
        // none of it is told. A load asked for since needs no empty page before it.
        if (started)
            return;
        loading = false;
        if (queuedLoad) {
            emptyPageEnded();
            return;
        }
        emptyPage = EmptyPage::Loading;
        QMetaObject::invokeMethod(this, [this] {
            if (emptyPage == EmptyPage::Loading)
                viewerPage()->load(kEmptyPage);
        }, Qt::QueuedConnection);
        return;
    }
    if (emptyPage == EmptyPage::Loading && info.url() == kEmptyPage) {
        if (!started)
            emptyPageEnded();
        return;
    }
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        loading = true;
        loadingUrl = info.url();
        ++failuresTold; // the words of a failure before it are no longer wanted
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        loading = false;
        // A page finishing just as another was asked for is no answer from that one.
        if (!awaiting || sameAddress(info.url(), awaitedUrl))
            stopWaiting();
        emit SecurityChanged(info.url().scheme() == QLatin1String("https"));
        emit DocumentComplete(info.url().toString());
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // Stopped on purpose (a cancel, or a newer document replacing this one): no error. The end
        // of a replaced page can be told after the next one started: it says nothing of that one.
        if (info.url() == loadingUrl)
            loading = false;
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // net::ERR_ABORTED: replaced or stopped, not a failure of the page.
        if (info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain && info.errorCode() == -3) {
            if (info.url() == loadingUrl)
                loading = false;
            break;
        }
        // The failure of a page the awaited one replaced says nothing of that one.
        if (awaiting && !sameAddress(info.url(), awaitedUrl))
            break;
        loading = false;
        stopWaiting();
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
            // Whose answer it was, the proxy's or the server's, takes a look at its headers.
            const int code = info.errorCode();
            const quint64 failure = ++failuresTold;
            if (WebPageNetwork::statusInWords(code, info.errorString(), info.url(), this,
                                              [this, code, failure](const QString &said) {
                                                  if (failure == failuresTold)
                                                      emit Error(code, said);
                                              }))
                break;
        } else {
            // What a SOCKS proxy did, the engine does not say: the proxy is asked again.
            const int code = info.errorCode();
            const quint64 failure = ++failuresTold;
            if (WebPageNetwork::failureInWords(code, info.errorString(), info.url(), ownPage, this,
                                               [this, code, failure](const QString &said) {
                                                   if (failure == failuresTold)
                                                       emit Error(code, said);
                                               }))
                break;
        }
        emit Error(info.errorCode(), WebPageNetwork::errorInWords(info.errorCode(), info.errorString(), info.url(), ownPage));
        break;
    }
}
