#include "mainwindow/HTMLViewerPage.h"

#include "mainwindow/HTMLViewer.h"
#include "mainwindow/WebPageNetwork.h"

#include <QWebEngineProfile>

namespace {

// A link that asks for a new window: its first navigation is handed to the viewer that
// opened it, as if the link had been followed there, and the extra page goes away.
class NewWindowPage : public QWebEnginePage
{
public:
    NewWindowPage(HTMLViewer *viewer, QWebEngineProfile *profile)
        : QWebEnginePage(profile, viewer), viewer(viewer)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame)
            return false;
        if (viewer)
            viewer->LoadURL(url.toString());
        deleteLater();
        return false;
    }

private:
    HTMLViewer *viewer;
};

} // namespace

HTMLViewerPage::HTMLViewerPage(HTMLViewer *viewer)
    : QWebEnginePage(viewer), viewer(viewer)
{
    WebPageNetwork::attach(this);
}

bool HTMLViewerPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    // Frames inside a page belong to that page's document.
    if (!isMainFrame)
        return true;
    return viewer->navigationRequested(url);
}

QWebEnginePage *HTMLViewerPage::createWindow(WebWindowType)
{
    return new NewWindowPage(viewer, profile());
}
