/*
 * Keeps the release notes view to web addresses and hands links off: clicks and new-window
 * requests go to the system browser, never into the view.
 */
#include "updater/ReleaseNotesPage.h"

#include "mainwindow/WebPageNetwork.h"

#include <QDesktopServices>

namespace {

// Passes only http, https and mailto addresses to the desktop; any other scheme is dropped.
void openInBrowser(const QUrl &url)
{
    if (ReleaseNotesPage::isWebAddress(url) || url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0)
        QDesktopServices::openUrl(url);
}

// Stands in for a new window a link asks for: its first address goes to the browser.
class BrowserHandoffPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // Refusing means this page never loads anything; it deletes itself after its first request.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        openInBrowser(url);
        deleteLater();
        return false;
    }
};

} // namespace

ReleaseNotesPage::ReleaseNotesPage(QObject *parent) : QWebEnginePage(parent)
{
    WebPageNetwork::attach(this);
}

bool ReleaseNotesPage::isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool ReleaseNotesPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (type == NavigationTypeLinkClicked) {
        openInBrowser(url);
        return false;
    }
    // Subframes may also load about and data addresses; the main frame takes only web addresses.
    if (!isMainFrame)
        return isWebAddress(url) || url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("data");
    return isWebAddress(url);
}

QWebEnginePage *ReleaseNotesPage::createWindow(WebWindowType)
{
    return new BrowserHandoffPage(profile(), this);
}
