#include "mainwindow/HTMLViewer.h"

#include "mainwindow/HTMLViewerPage.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>

#include <utility>

HTMLViewer::HTMLViewer(QWidget *parent)
    : QWidget(parent), answerTimer(new QTimer(this)), emptyPageTimer(new QTimer(this))
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    answerTimer->setSingleShot(true);
    // Should the engine never tell the empty page's end, a load waiting for it goes anyway.
    emptyPageTimer->setSingleShot(true);
    emptyPageTimer->setInterval(5000);
    connect(emptyPageTimer, &QTimer::timeout, this, [this] {
        if (queuedLoad)
            viewerPage()->load(*std::exchange(queuedLoad, std::nullopt));
    });
    connect(answerTimer, &QTimer::timeout, this, [this] {
        // The page has not answered: give the load up, as a time-out, and say so, so that the
        // view's owner is not left waiting for a document that will never come.
        if (loading && !answered) {
            ownPage->triggerAction(QWebEnginePage::Stop);
            loading = false;
            emit Error(kTimedOut, QStringLiteral("net::ERR_TIMED_OUT"));
        }
    });
}

QWebEnginePage *HTMLViewer::viewerPage()
{
    // The web engine starts with the first page, so the page is made when it is first needed.
    if (!ownPage) {
        ownView = new QWebEngineView(this);
        layout()->addWidget(ownView);
        setFocusProxy(ownView);
        ownPage = new HTMLViewerPage(this);
        ownView->setPage(ownPage);
        connect(ownPage, &QWebEnginePage::loadingChanged, this, &HTMLViewer::loadingChanged);
        connect(ownPage, &QWebEnginePage::loadProgress, this, [this](int percent) {
            // The engine reports 10 per cent before anything arrived.
            if (percent > 10)
                answered = true;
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
    answerTimer->stop();
    timeoutMs = 0;
    answered = true;
    startLoad(QWebEngineHttpRequest{QUrl(address)});
}

void HTMLViewer::LoadURLMBS(const QString &address, int cachePolicy, double timeoutSeconds)
{
    QWebEngineHttpRequest request{QUrl(address)};
    if (cachePolicy == 1) {
        request.setHeader("Cache-Control", "no-cache");
        request.setHeader("Pragma", "no-cache");
    }
    answerTimer->stop();
    // The time-out is the page's: it runs from when the engine starts the request, not from
    // here, where a web engine still starting up would eat it.
    timeoutMs = timeoutSeconds > 0 ? int(timeoutSeconds * 1000) : 0;
    answered = timeoutMs == 0;
    startLoad(request);
}

void HTMLViewer::startLoad(const QWebEngineHttpRequest &request)
{
    // A load asked for while the empty page is still being put up can be dropped by the engine
    // when that page commits: it waits for the empty page to end.
    if (emptyPagePending) {
        queuedLoad = request;
        emptyPageTimer->start();
        return;
    }
    queuedLoad.reset();
    viewerPage()->load(request);
}

void HTMLViewer::emptyPageEnded()
{
    emptyPagePending = false;
    emptyPageTimer->stop();
    if (queuedLoad)
        QMetaObject::invokeMethod(this, [this] {
            if (queuedLoad && !emptyPagePending)
                viewerPage()->load(*std::exchange(queuedLoad, std::nullopt));
        }, Qt::QueuedConnection);
}

void HTMLViewer::Cancel()
{
    if (inDocumentBegin) {
        cancelRequested = true;
        return;
    }
    answerTimer->stop();
    queuedLoad.reset();
    if (ownPage)
        ownPage->triggerAction(QWebEnginePage::Stop);
}

static const QUrl kEmptyPage(QStringLiteral("about:blank"));

void HTMLViewer::ShowEmptyPage()
{
    answerTimer->stop();
    timeoutMs = 0;
    answered = true;
    loading = false;
    queuedLoad.reset();
    emptyPagePending = true;
    currentAddress = kEmptyPage;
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
        return false;
    }
    currentAddress = url;
    return true;
}

void HTMLViewer::loadingChanged(const QWebEngineLoadingInfo &info)
{
    if (emptyPagePending && info.url() == kEmptyPage) {
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
            emptyPageEnded();
        return;
    }
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        loading = true;
        loadingUrl = info.url();
        if (timeoutMs > 0) {
            // Progress of the page before this one, reported late, is no answer from this one.
            answered = false;
            answerTimer->start(std::exchange(timeoutMs, 0));
        }
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        loading = false;
        answerTimer->stop();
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
            if (info.url() == loadingUrl) {
                loading = false;
                answerTimer->stop();
            }
            break;
        }
        loading = false;
        answerTimer->stop();
        emit Error(info.errorCode(), info.errorString());
        break;
    }
}
