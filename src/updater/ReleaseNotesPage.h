#pragma once
// The release notes' page: loads only http and https addresses and hands a clicked link to the
// system browser instead of following it.
#include <QWebEnginePage>

class ReleaseNotesPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit ReleaseNotesPage(QObject *parent = nullptr);

    static bool isWebAddress(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
};
