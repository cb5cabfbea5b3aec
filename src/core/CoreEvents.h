#pragma once
// The one way core reaches the windows: core emits, the windows connect when they are created
// (a connection ends with its receiver). Every signal is emitted on the event loop's thread and
// delivered at once, inside the core step that emits it, so a window's part runs exactly where
// the core function's steps put it.
#include <QObject>

#include <memory>

class HistoryRecord;
class ProductRecord;

class CoreEvents : public QObject
{
    Q_OBJECT
public:
    static CoreEvents &instance();

signals:
    // Parser: one catalogue product, in reply order (the main window's catalogue list).
    void productArrived(std::shared_ptr<ProductRecord> record);
    // Parser: a download-history reply begins; the history list empties, records and rows.
    void historyCleared();
    // Parser: one purchased product of the download history, in reply order.
    void historyItemArrived(std::shared_ptr<HistoryRecord> record);

    // User::logOutUser's window step: the sign-in label reads "SignIn" again and the
    // download-code panel goes back to its first page.
    void signedOut();
    // Helper::ShowSignInControls: the download-code panel shows (true) or hides, and the
    // catalogue list's frame makes room for it.
    void signInControlsShown(bool show);
    // Helper::AutoLogin(): the main window sends the automatic sign-in on its own socket.
    void autoLoginRequested();

private:
    CoreEvents() = default;
};
