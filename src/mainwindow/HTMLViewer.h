#pragma once
// An embedded web view with document events: a document begins (and may be cancelled there),
// its progress, its completion and its failure.
#include <QPointer>
#include <QUrl>
#include <QWebEngineView>

class QTimer;
class QWebEngineLoadingInfo;

class HTMLViewer : public QWebEngineView
{
    Q_OBJECT
public:
    explicit HTMLViewer(QWidget *parent = nullptr);

    // Starts loading the address and returns at once.
    void LoadURL(const QString &address);
    // As LoadURL, but bypassing cached data (cachePolicy 1) and giving up on a document that
    // has had no answer after timeoutSeconds.
    void LoadURLMBS(const QString &address, int cachePolicy, double timeoutSeconds);
    // Stops the current load. Called while DocumentBegin is being handled, the document does
    // not start at all and the view keeps what it showed.
    void Cancel();

    // The address of the document being loaded or shown.
    QString documentAddress() const { return currentAddress.toString(); }
    bool isLoading() const { return loading; }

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

    QUrl currentAddress;
    bool loading = false;
    bool inDocumentBegin = false;
    bool cancelRequested = false;
    QTimer *answerTimer;
    bool answered = true;
};
