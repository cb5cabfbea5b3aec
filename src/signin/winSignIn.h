#pragma once
// The sign-in window: sign in, terms, account creation and activation on one page panel.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/StoreRequest.h"

class HttpSocket;
class ProgressWheel;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

class winSignIn : public QWidget
{
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // The open sign-in window, or a new one (visible at once, on page 0, placed over the main window).
    static winSignIn *shared();
    // The open sign-in window, or nullptr.
    static winSignIn *existing();

    ~winSignIn() override;

    // Page numbers of PagePanel1.
    enum Page { PageSignIn = 0, PageActivate = 1, PageTerms = 2, PageCreateAccount = 3, PageNone = 4 };

    // The example values that the layout shows.
    static const QString kExampleEmail;
    static const QString kExampleActivationCode;

    // --- non-visual members
    QTimer *TimerCheckLogInFields = nullptr;
    HttpSocket *TCPSocketLogin = nullptr;
    HttpSocket *TCPSocketForgotPassword = nullptr;
    HttpSocket *TCPSocketCreateAccount = nullptr;
    HttpSocket *TCPSocketActivateAccount = nullptr;

    QStackedWidget *PagePanel1 = nullptr;

    // --- page 0, sign in
    QLabel *Canvas1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *pbCreateNewAccount = nullptr;
    QFrame *Separator1 = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *tfUsername = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label6 = nullptr;
    QLineEdit *tfPassword = nullptr;
    QLabel *Label4 = nullptr;
    QPushButton *pbForgetPassword = nullptr;
    QCheckBox *cbAutoLogin = nullptr;
    QPushButton *PushButton1 = nullptr;
    QPushButton *pbSignIn = nullptr;
    QLabel *lbStatus = nullptr;
    ProgressWheel *pwSignIn = nullptr;

    // --- page 1, account activation
    QLabel *Canvas2 = nullptr;
    QLabel *actLabel1 = nullptr;
    QLabel *actLabel11 = nullptr;
    QLabel *actLabel2 = nullptr;
    QLabel *actLabel21 = nullptr;
    QPushButton *pbCreateNewAccount2 = nullptr;
    QFrame *Separator2 = nullptr;
    QLabel *Label12 = nullptr;
    QLineEdit *txtActivateCode = nullptr;
    QLabel *Label9 = nullptr;
    QPushButton *PushButton2 = nullptr;
    QPushButton *pbCreateNewAccount1 = nullptr;

    // --- page 2, terms and conditions
    QLabel *Canvas3 = nullptr;
    QLabel *Label13 = nullptr;
    QLabel *Label14 = nullptr;
    QPlainTextEdit *taTermsAndConditions = nullptr;
    QCheckBox *cbAgree = nullptr;
    QPushButton *pbCancel2 = nullptr;
    QPushButton *pbAgree11 = nullptr;
    QPushButton *pbAgree = nullptr;

    // --- page 3, create new account
    QLabel *Canvas4 = nullptr;
    QLabel *Label29 = nullptr;
    QLabel *Label30 = nullptr;
    QLabel *Label22 = nullptr;
    QLineEdit *tfUsername1 = nullptr;
    QLabel *Label18 = nullptr;
    QLabel *Label19 = nullptr;
    QLineEdit *tfPassword1 = nullptr;
    QLineEdit *tfPasswordVerify = nullptr;
    QLabel *Label27 = nullptr;
    QLabel *Label28 = nullptr;
    QLineEdit *tfFN = nullptr;
    QLineEdit *tfLN = nullptr;
    QFrame *Separator3 = nullptr;
    QLabel *Label23 = nullptr;
    QComboBox *pmCountry = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QFrame *Separator4 = nullptr;
    QLabel *Label17 = nullptr;
    QComboBox *pmQuestion = nullptr;
    QLineEdit *tfAnswer = nullptr;
    QLabel *Label7 = nullptr;
    QCheckBox *cbNewsStore = nullptr;
    QCheckBox *cbNewsOffers = nullptr;
    QPushButton *pbAgree1 = nullptr;
    QPushButton *pbContinue = nullptr;

    // Sends the account-creation request from the form.
    void CreateAccount();
    // Sends the activation request with the typed code.
    void ActivateAccount();
    // Enables pbContinue while the form is complete.
    void CheckUserInput();

    // The page move: hides the panel, shows the page, sets the title and the content size
    // (width -1 keeps the current width) keeping the window's centre, then shows the panel.
    void movePage(int page, const QString &title, int width, int height);

public slots:
    void Event_Open();
    void TimerCheckLogInFields_Action();
    void cbAutoLogin_Action();
    void pbSignIn_Action();
    void TCPSocketLogin_PageReceived(const QString &url, int httpStatus, const Headers &headers,
                                     const QByteArray &content);
    void TCPSocketLogin_Error(int code, const QString &message);
    void pbForgetPassword_Action();
    void TCPSocketForgotPassword_PageReceived(const QString &url, int httpStatus, const Headers &headers,
                                              const QByteArray &content);
    void pbCreateNewAccount_Action();
    void pbCreateNewAccount2_Action();
    void PushButton1_Action();
    void pbCreateNewAccount1_Action();
    void PushButton2_Action();
    void cbAgree_Action();
    void pbCancel2_Action();
    void pbAgree11_Action();
    void pbAgree1_Action();
    void pbAgree_Action();
    void tfUsername1_TextChange();
    void tfPassword1_TextChange();
    void tfPasswordVerify_TextChange();
    void tfFN_TextChange();
    void tfLN_TextChange();
    void tfAnswer_TextChange();
    void pmCountry_Change();
    void pmQuestion_Change();
    void CheckBox2_Action();
    void pbContinue_Action();
    void TCPSocketCreateAccount_PageReceived(const QString &url, int httpStatus, const Headers &headers,
                                             const QByteArray &content);
    void TCPSocketActivateAccount_PageReceived(const QString &url, int httpStatus, const Headers &headers,
                                               const QByteArray &content);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    explicit winSignIn(QWidget *parent = nullptr);
    void nameControls();
    void buildSignInPage(QWidget *page);
    void buildActivationPage(QWidget *page);
    void buildTermsPage(QWidget *page);
    void buildCreateAccountPage(QWidget *page);
    void setActivationThankYouState(bool thankYou);
    void resetAgreement();

    static QPointer<winSignIn> instance;
    // How much taller each page became for a larger desktop font.
    QSize pageGrowth[4];

    // The last request sent on each socket, for its reply handler: a new post on a socket
    // drops the pending one, so the last one sent is the only one that can answer.
    StoreRequest loginRequest;
    StoreRequest forgotRequest;
    StoreRequest createRequest;
    StoreRequest activateRequest;
};
