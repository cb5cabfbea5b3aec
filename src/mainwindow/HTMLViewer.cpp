#include "mainwindow/HTMLViewer.h"

#include "mainwindow/HTMLViewerPage.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>

HTMLViewer::HTMLViewer(QWidget *parent)
    : QWidget(parent), answerTimer(new QTimer(this))
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    answerTimer->setSingleShot(true);
    connect(answerTimer, &QTimer::timeout, this, [this] {
        // The page has not answered: give the load up, as a time-out.
        if (loading && !answered)
            ownPage->triggerAction(QWebEnginePage::Stop);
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

QUrl HTMLViewer::url() const
{
    return ownPage ? ownPage->url() : QUrl();
}

void HTMLViewer::LoadURL(const QString &address)
{
    answerTimer->stop();
    viewerPage()->load(QUrl(address));
}

void HTMLViewer::LoadURLMBS(const QString &address, int cachePolicy, double timeoutSeconds)
{
    QWebEngineHttpRequest request{QUrl(address)};
    if (cachePolicy == 1) {
        request.setHeader("Cache-Control", "no-cache");
        request.setHeader("Pragma", "no-cache");
    }
    answerTimer->stop();
    viewerPage()->load(request);
    if (timeoutSeconds > 0) {
        answered = false;
        answerTimer->start(int(timeoutSeconds * 1000));
    }
}

void HTMLViewer::Cancel()
{
    if (inDocumentBegin) {
        cancelRequested = true;
        return;
    }
    answerTimer->stop();
    if (ownPage)
        ownPage->triggerAction(QWebEnginePage::Stop);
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
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        loading = true;
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        loading = false;
        answerTimer->stop();
        emit SecurityChanged(info.url().scheme() == QLatin1String("https"));
        emit DocumentComplete(info.url().toString());
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // Stopped on purpose (a cancel, or a newer document replacing this one): no error.
        loading = false;
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        loading = false;
        answerTimer->stop();
        // net::ERR_ABORTED: replaced or stopped, not a failure of the page.
        if (info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain && info.errorCode() == -3)
            break;
        emit Error(info.errorCode(), info.errorString());
        break;
    }
}
