#pragma once
// The page behind an HTMLViewer: hands every main-frame navigation to its viewer before it starts.
#include <QWebEnginePage>

class HTMLViewer;

class HTMLViewerPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit HTMLViewerPage(HTMLViewer *viewer);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    HTMLViewer *viewer;
};
