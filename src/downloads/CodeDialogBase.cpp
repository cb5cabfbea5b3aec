/*
 * Base of the sheet shown for a valid download code. buildSheet styles the headline, the text and
 * three buttons, and wires two sockets: one posts the redemption to the download history, the
 * other asks for the product's file count. Download Now records the code, requests files, shows
 * the thanks page and deselects the catalogue; Download Later records and closes. Both defer to a
 * shared confirmation window unless the sure_dialog preference is "no". updateBusy disables Now
 * and Later while the history post is busy or the count is pending. When the count arrives, it
 * queues one download per file and closes the sheet.
 */
#include "downloads/CodeDialogBase.h"

#include "controls/CustomButton.h"
#include "controls/Pictures.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "core/DownloadCode.h"
#include "core/Helper.h"
#include "core/Parser.h"
#include "core/ProductRecord.h"
#include "core/ReplyReader.h"
#include "core/StoreRequest.h"
#include "core/User.h"
#include "downloads/winAreYouShure.h"
#include "downloads/winDownloadManager.h"
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"
#include "platform/FixedPalette.h"
#include "platform/Locks.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QRegularExpression>

namespace {

constexpr int kAuthenticationRequired = 401;

// With no App or no preferences this gives an empty string, which confirmationWanted treats as
// wanting confirmation.
QString sureDialogSetting()
{
    const App *app = App::instance();
    return app && app->prefs ? app->prefs->getPrefItem(QStringLiteral("sure_dialog")) : QString();
}

bool confirmationWanted()
{
    // Only "no", in any letter case, turns the confirmation off.
    return sureDialogSetting().compare(QLatin1String("no"), Qt::CaseInsensitive) != 0;
}

} // namespace

CodeDialogBase::CodeDialogBase(QWidget *parent) : QWidget(parent, Qt::Dialog)
{
    // Closing destroys the sheet, so the destructor below runs on every close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    setFixedSize(600, 181);
    setAutoFillBackground(true);
    FixedPalette::apply(this, QColor(0x36, 0x36, 0x36));
}

CodeDialogBase::~CodeDialogBase()
{
    // A redemption still under way outlives its sheet: the store must record it all the same.
    HttpSocket *socket = TCPSocketAddTOHistory;
    // Only a busy history socket is kept. Its links to the sheet are cut so no lambda touches the
    // destroyed sheet, and it is reparented so the sheet's destruction does not take it along. The
    // lambdas below, with the socket as their context, delete it once a reply or an error comes.
    // authenticationMessage is static, so the reply lambda can still use it without the sheet.
    if (socket && socket->isBusy()) {
        disconnect(socket, nullptr, this, nullptr);
        socket->setParent(QCoreApplication::instance());
        connect(socket, &HttpSocket::PageReceived, socket,
                [socket](const QString &, int httpStatus, const HttpSocket::Headers &, const QByteArray &) {
                    if (httpStatus == kAuthenticationRequired)
                        Dialogs::MsgBox(authenticationMessage());
                    socket->deleteLater();
                });
        connect(socket, &HttpSocket::Error, socket, [socket](int, const QString &) { socket->deleteLater(); });
    }
}

// Call this before the sheet is shown or keys arrive: showEvent, keyPressEvent and updateBusy
// dereference the button pointers stored here.
void CodeDialogBase::buildSheet(QLabel *headline, CustomButton *cancel, CustomButton *now, CustomButton *later)
{
    nowButton = now;
    laterButton = later;
    cancelButton = cancel;

    QFont headFont = headline->font();
    headFont.setPixelSize(28);
    headFont.setBold(true);
    headline->setFont(headFont);
    headline->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    headline->setTextFormat(Qt::PlainText);
    headline->setText(QStringLiteral("This Download Code is valid"));
    QPalette headPal = headline->palette();
    headPal.setColor(QPalette::WindowText, AppColors::DIALOG_TITEL_COLOR_OK);
    headline->setPalette(headPal);

    QFont bodyFont = lbText->font();
    bodyFont.setPixelSize(12);
    lbText->setFont(bodyFont);
    lbText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbText->setWordWrap(true);
    lbText->setTextFormat(Qt::PlainText);
    QPalette bodyPal = lbText->palette();
    bodyPal.setColor(QPalette::WindowText, AppColors::DIALOG_TEXT_COLOR);
    lbText->setPalette(bodyPal);

    cancel->text = QStringLiteral("Cancel");
    cancel->normalImage = Pictures::Cancel();
    cancel->hitImage = Pictures::CancelPressed();
    now->text = QStringLiteral("Download Now");
    now->hitImage = Pictures::DownloadNowPressed();
    later->text = QStringLiteral("Download Later");
    later->normalImage = Pictures::DownloadLater();
    later->hitImage = Pictures::DownloadLaterPressed();

    Canvas1->setPixmap(Pictures::Symbol__Check());
    Canvas1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Each reply or error on either socket calls updateBusy, so Now and Later come back once
    // nothing is pending.
    connect(TCPSocketAddTOHistory, &HttpSocket::PageReceived, this,
            [this](const QString &, int httpStatus, const HttpSocket::Headers &, const QByteArray &) {
                if (httpStatus == kAuthenticationRequired)
                    TCPSocketAddTOHistory_AuthenticationRequired();
                updateBusy();
            });
    connect(TCPSocketAddTOHistory, &HttpSocket::Error, this, [this] { updateBusy(); });
    connect(TCPSocketFileInfo, &HttpSocket::PageReceived, this, &CodeDialogBase::TCPSocketFileInfo_PageReceived);
    // Without clearing the flag here, a failed count request would keep both buttons disabled for
    // good.
    connect(TCPSocketFileInfo, &HttpSocket::Error, this, [this] {
        fileCountPending = false;
        updateBusy();
    });

    // Tab goes through the buttons as they stand, left to right.
    setTabOrder(cancel, later);
    setTabOrder(later, now);
    setAccessibleName(headline->text());

    placeOverMainWindow(this);
}

void CodeDialogBase::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The keys start at the sheet's default button.
    if (nowButton->isEnabled())
        nowButton->setFocus(Qt::OtherFocusReason);
    else
        cancelButton->setFocus(Qt::OtherFocusReason);
}

void CodeDialogBase::keyPressEvent(QKeyEvent *event)
{
    // A focused button has taken its own keys before they come here.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        cancelButton->click();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        // Return on a busy sheet is still accepted, so it does not travel further, but it clicks
        // nothing.
        if (nowButton->isEnabled())
            nowButton->click();
    } else {
        QWidget::keyPressEvent(event);
    }
}

void CodeDialogBase::placeOverMainWindow(QWidget *sheet)
{
    // A sheet hangs from the top of its window, centred.
    const QRect frame = winMain::placementFrame();
    // With a null frame the sheet stays where it is. Example: a frame at x 100 and 1000 wide, with
    // the sheet 600 wide, gives x = 100 + 200 = 300.
    if (!frame.isNull())
        sheet->move(frame.x() + (frame.width() - sheet->width()) / 2, frame.y());
}

void CodeDialogBase::fillText(const QString &textTemplate)
{
    QString text = textTemplate;
    const QString name = actProduct ? actProduct->value(QStringLiteral("name")) : QString();
    // Every occurrence is replaced. Without a product the placeholder becomes empty. Because the
    // label shows plain text, a name is never read as markup.
    text.replace(QLatin1String("%%product_name%%"), name);
    lbText->setText(text);
    setAccessibleDescription(text);
}

void CodeDialogBase::AddProductToHistory()
{
    if (!actProduct)
        return;
    // The code's id goes under both DownloadCode and DownloadCodeID. A user who is not signed in
    // sends an empty UserID.
    StoreRequest(QStringLiteral("InsertIntoDownloadHistory"))
        .add(QStringLiteral("UserID"), User::ID)
        .add(QStringLiteral("ProductID"), actProduct->value(QStringLiteral("id")))
        .add(QStringLiteral("DownloadCode"), DownloadCode::codeID)
        .add(QStringLiteral("DownloadCodeID"), DownloadCode::codeID)
        .send(TCPSocketAddTOHistory);
    // This runs after sending, so the busy check sees the new post.
    updateBusy();
}

void CodeDialogBase::RequestFileInfo()
{
    if (!actProduct)
        return;
    StoreRequest(QStringLiteral("GetFileInfo"))
        .add(QStringLiteral("ProductID"), actProduct->value(QStringLiteral("id")))
        .send(TCPSocketFileInfo);
    // The flag is set after sending; only a reply or an error on the file socket clears it.
    fileCountPending = true;
    updateBusy();
}

void CodeDialogBase::ShowThanks()
{
    if (winMain *main = winMain::existing())
        if (main->HTMLInfo)
            main->HTMLInfo->LoadURLMBS(AppColors::HTTP_THANKS_LINK, 1, 2.0);
}

void CodeDialogBase::DeselectCatalog()
{
    if (winMain *main = winMain::existing())
        if (main->lbProductList)
            main->lbProductList->DeselctItem();
}

void CodeDialogBase::updateBusy()
{
    const bool busy = TCPSocketAddTOHistory->isBusy() || fileCountPending;
    nowButton->setEnabled(!busy);
    laterButton->setEnabled(!busy);
}

void CodeDialogBase::downloadNow()
{
    if (!actProduct)
        return;
    // On the confirmation path nothing is sent. The shared window receives downloadType 1 here and
    // 0 for Download Later.
    if (confirmationWanted()) {
        winAreYouShure *sure = winAreYouShure::shared();
        sure->type = confirmationType();
        sure->downloadType = 1;
        sure->showModal();
        return;
    }
    AddProductToHistory();
    RequestFileInfo();
    ShowThanks();
    DeselectCatalog();
}

void CodeDialogBase::downloadLater()
{
    if (!actProduct)
        return;
    if (confirmationWanted()) {
        winAreYouShure *sure = winAreYouShure::shared();
        sure->type = confirmationType();
        sure->downloadType = 0;
        sure->showModal();
        return;
    }
    AddProductToHistory();
    // The sheet closes at once, while the history post may still be running; the destructor keeps
    // that post alive.
    close();
}

// Answers false for an unreadable reply, a status other than 200, a data without a first child, or
// an element where the count's text belongs. *count is then left untouched.
bool CodeDialogBase::readFileCount(const QByteArray &content, int *count)
{
    // An unreadable reply is a failed one.
    const std::optional<ReplyReader::Reply> reply = ReplyReader::read(content, ReplyReader::MaxReplyBytes);
    if (!reply || !ReplyReader::hasStatus200(*reply))
        return false;
    try {
        const ReplyReader::Node *countNode = ReplyReader::child(reply->data ? &*reply->data : nullptr, 0);
        if (!countNode)
            return false;
        // An empty count counts 0. Bounded as a history item's "url_amount" is: a reply of "1e9"
        // must not start a flood.
        *count = Helper::countValue(ReplyReader::textOf(countNode).value_or(QString()), Parser::MaxFilesPerProduct);
        return true;
    } catch (const ReplyReader::Malformed &) {
        return false;
    }
}

QString CodeDialogBase::authenticationMessage()
{
    return QStringLiteral("ERROR: ") + AppColors::STORE_DOMAIN + QStringLiteral(" unreachable at this time, try again later.");
}

void CodeDialogBase::TCPSocketAddTOHistory_AuthenticationRequired()
{
    Dialogs::MsgBox(authenticationMessage());
}

void CodeDialogBase::TCPSocketFileInfo_AuthenticationRequired()
{
    Dialogs::MsgBox(authenticationMessage());
}

void CodeDialogBase::TCPSocketFileInfo_PageReceived(const QString &, int httpStatus, const HttpSocket::Headers &,
                                                    const QByteArray &content)
{
    // The flag is cleared first, so every outcome, including 401 and an unreadable reply,
    // re-enables the buttons.
    fileCountPending = false;
    updateBusy();
    if (httpStatus == kAuthenticationRequired) {
        TCPSocketFileInfo_AuthenticationRequired();
        return;
    }
    int count = 0;
    // On failure the sheet stays open with nothing queued.
    if (!readFileCount(content, &count) || !actProduct)
        return;
    const QString productId = actProduct->value(QStringLiteral("id"));
    // Files are numbered from 1: a count of 3 queues "1", "2" and "3" under the product id. A
    // count of 0 queues nothing, but the sheet still closes.
    for (int n = 1; n <= count; ++n)
        winDownloadManager::shared()->addDownload(productId, QString::number(n));
    close();
    // A confirmation window still open from this download is closed along with the sheet.
    if (winAreYouShure *sure = winAreYouShure::existing())
        sure->close();
}

void CodeDialogBase::closeEvent(QCloseEvent *event)
{
    Event_Close();
    QWidget::closeEvent(event);
}
