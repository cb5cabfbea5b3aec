#pragma once
// The account window: the customer's details (page 0) and the download history (page 1).
// One window at most; closing it destroys it with its unsent edits and its list.
#include <QByteArray>
#include <QColor>
#include <QMainWindow>
#include <QPointer>

#include "core/StoreRequest.h"
#include "platform/HttpSocket.h"

class ColorLabel;
class CustomButton;
class CustomPopUp;
class CustomTextFieldBorder;
class CustomToggleButton;
class HistoryList;
class QCheckBox;
class QFrame;
class QLabel;
class QStackedWidget;
class QWidget;
class ZandrovexTextField;

class winAccount : public QMainWindow
{
    Q_OBJECT
public:
    // The open account window; builds and shows one when none is open.
    static winAccount *shared();
    // The open account window, or nullptr; never builds one.
    static winAccount *existing();
    ~winAccount() override;

    // Opens the window on a page (0 account form, 1 downloads) at the user's request.
    static winAccount *showPage(int page);
    // The same from the sign-in label's menu: an open window is not raised, and the form and the
    // history are loaded again whichever page is chosen.
    static winAccount *openFromSignInLabel(int page);

    HttpSocket *TCPSocketUpdateAccount = nullptr;
    HttpSocket *TCPSocketGetHIstory = nullptr;
    QWidget *Canvas1 = nullptr;
    QLabel *lbUpdateStatus = nullptr;
    CustomToggleButton *tbAccount = nullptr;
    CustomToggleButton *tbDownloads = nullptr;
    QStackedWidget *PagePanel1 = nullptr;
    ColorLabel *LabelID = nullptr;
    CustomTextFieldBorder *Canvas4 = nullptr;
    ZandrovexTextField *tfUsername = nullptr;
    ColorLabel *LabelFN = nullptr;
    ColorLabel *LabelLN = nullptr;
    ColorLabel *LabelCountry = nullptr;
    CustomTextFieldBorder *Canvas5 = nullptr;
    CustomTextFieldBorder *Canvas6 = nullptr;
    ZandrovexTextField *tfLN = nullptr;
    ZandrovexTextField *tfFN = nullptr;
    QFrame *Separator1 = nullptr;
    CustomPopUp *pmQuestion = nullptr;
    CustomTextFieldBorder *Canvas7 = nullptr;
    ZandrovexTextField *tfAnswer = nullptr;
    ColorLabel *LabelSecurity = nullptr;
    ColorLabel *LabelEmail = nullptr;
    QCheckBox *cbNewsOffers = nullptr;
    QCheckBox *cbNewsStore = nullptr;
    ColorLabel *Label1 = nullptr;
    CustomTextFieldBorder *Canvas8 = nullptr;
    ZandrovexTextField *tfPasswordCurrent = nullptr;
    CustomTextFieldBorder *Canvas9 = nullptr;
    ZandrovexTextField *tfPassword = nullptr;
    CustomTextFieldBorder *Canvas10 = nullptr;
    ZandrovexTextField *tfPasswordVerify = nullptr;
    ColorLabel *Label2 = nullptr;
    ColorLabel *Label3 = nullptr;
    CustomButton *Canvas11 = nullptr;
    CustomButton *pbUpdateAccount = nullptr;
    CustomPopUp *pmCountry = nullptr;
    HistoryList *lbHistory = nullptr;

    // The status line's neutral colour: readable on the white strip.
    static QColor statusNeutralColor();
    static QColor statusFailureColor() { return QColor(0xFF, 0x00, 0x00); }
    void setStatus(const QString &text);
    void setStatus(const QString &text, const QColor &color);

    int page() const;
    void setPage(int page); // runs PagePanel1_Change when the page changes

    void LoadAccountInfo();
    void LoadCountries();
    void LoadQuestions();
    void LoadDownloadHistory();
    void UpdateAccount(bool changePassword);

public slots:
    void TCPSocketUpdateAccount_PageReceived(const QString &url, int httpStatus,
                                             const HttpSocket::Headers &headers, const QByteArray &content);
    void TCPSocketUpdateAccount_Error(int code, const QString &message);
    void TCPSocketGetHIstory_PageReceived(const QString &url, int httpStatus,
                                          const HttpSocket::Headers &headers, const QByteArray &content);
    void tbAccount_Action(bool clicked);
    void tbDownloads_Action(bool clicked);
    void PagePanel1_Change();
    void Canvas11_Action();
    void pbUpdateAccount_Action();

protected:
    void Event_Open();
    void Event_Close();
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QPointer<winAccount> openWindow;
    explicit winAccount(QWidget *parent = nullptr);
    void buildControls();
    void choosePage(int page);
    // Whether both new-password fields hold something, blanks counted.
    bool passwordChangeWanted() const;

    // The update as it went out: the reply applies exactly this.
    StoreRequest pendingUpdate;
    bool pendingChangesPassword = false;
};
