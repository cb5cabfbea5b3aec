#pragma once
// What the two "This Download Code is valid" sheets share: the redemption and file-count requests,
// the three button paths with and without the confirmation window, and the file-count reply that
// queues one download per file. The subclasses add their own look and names.
#include <QByteArray>
#include <QString>
#include <QWidget>
#include <memory>

#include "platform/HttpSocket.h"

class CustomButton;
class ProductRecord;
class QLabel;

class CodeDialogBase : public QWidget
{
    Q_OBJECT
public:
    ~CodeDialogBase() override;

    // The product being redeemed; the catalogue list's own record when it has one.
    std::shared_ptr<ProductRecord> actProduct;

    QLabel *lbText = nullptr;
    HttpSocket *TCPSocketAddTOHistory = nullptr;
    HttpSocket *TCPSocketFileInfo = nullptr;
    QLabel *Canvas1 = nullptr;

    // Posts "InsertIntoDownloadHistory" for actProduct and the current code.
    void AddProductToHistory();
    // Posts "GetFileInfo" for actProduct on TCPSocketFileInfo; its reply queues the downloads.
    void RequestFileInfo();

    // The thank-you page in the main window's information view.
    static void ShowThanks();
    // Clears the catalogue list's selection.
    static void DeselectCatalog();

    // Which dialog the confirmation window calls back into: 0 single product, 1 chosen product.
    virtual int confirmationType() const = 0;

    // The reply's count (the leading number of its text, at most Parser::MaxFilesPerProduct), or
    // false when the reply is not a readable "200" reply with a count.
    static bool readFileCount(const QByteArray &content, int *count);

    // The message shown when the store asks for a name and password.
    static QString authenticationMessage();

public slots:
    void TCPSocketAddTOHistory_AuthenticationRequired();
    void TCPSocketFileInfo_AuthenticationRequired();
    void TCPSocketFileInfo_PageReceived(const QString &url, int httpStatus, const HttpSocket::Headers &headers,
                                        const QByteArray &content);

protected:
    explicit CodeDialogBase(QWidget *parent);

    // Builds the parts both sheets have, in their order; the subclass names the labels and buttons.
    void buildSheet(QLabel *headline, CustomButton *cancelButton, CustomButton *nowButton, CustomButton *laterButton);
    // The body text from a template with "%%product_name%%".
    void fillText(const QString &textTemplate);

    // The three buttons' paths.
    void downloadNow();
    void downloadLater();

    // Download Now and Download Later rest while a request of this dialog is under way.
    void updateBusy();

    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Return presses Download Now, Escape Cancel, wherever the focus is.
    void keyPressEvent(QKeyEvent *event) override;
    // Runs however the sheet closes.
    virtual void Event_Close() {}

    CustomButton *nowButton = nullptr;
    CustomButton *laterButton = nullptr;
    CustomButton *cancelButton = nullptr;

private:
    static void placeOverMainWindow(QWidget *sheet);
    bool fileCountPending = false;
};
