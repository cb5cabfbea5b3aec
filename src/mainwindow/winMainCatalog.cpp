// The main window's catalogue: the product-list and code-check requests and replies, the
// download-code panel, and the catalogue list's selection handlers.
#include "mainwindow/winMain.h"

#include "controls/CustomButton.h"
#include "controls/CustomPopUp.h"
#include "controls/ProgressBarBVK.h"
#include "controls/ZandrovexTextField.h"
#include "core/AppColors.h"
#include "core/CoreEvents.h"
#include "core/DownloadCode.h"
#include "core/Parser.h"
#include "core/ReplyReader.h"
#include "core/StoreRequest.h"
#include "downloads/invalidCodeWindow.h"
#include "downloads/multipleProductDownloadWindow.h"
#include "downloads/oneProductDownloadWindow.h"
#include "mainwindow/PagePanel.h"
#include "mainwindow/PlayDemoSounds.h"
#include "mainwindow/ProductList.h"
#include "platform/Dialogs.h"
#include "platform/HttpSocket.h"

#include <QTimer>
#include <QUrl>

// ---- requests ----

// How long a product-list request may go without data: QUILLORA_CATALOGUE_NO_DATA_S (seconds),
// default 60.
static int catalogueNoDataMs()
{
    bool ok = false;
    const double seconds = qEnvironmentVariable("QUILLORA_CATALOGUE_NO_DATA_S").toDouble(&ok);
    return ok && seconds > 0 && seconds < 86400 ? int(seconds * 1000) : 60 * 1000;
}

// A status line shown blank, with no bar, draws nothing: the caption it gets on Connected then
// needs only a repaint. Showing a control under the pointer asks the X server where the pointer
// is and waits for the answer, and at Connected the store is already building its reply.
static void readyRequestCaption(ProgressBarBVK *line)
{
    if (!line || !line->isHidden())
        return;
    line->setText(QString());
    line->hasBorder = false;
    line->show();
}

// A failed product-list request takes its caption with it: the blank line of one that never
// connected, and the words of one that did, which would otherwise say a list is loading when
// nothing loads any more. What another request put on the line meanwhile stays.
static void dropProductListCaption(ProgressBarBVK *line)
{
    if (!line || line->isHidden())
        return;
    if (line->text() == QLatin1String("Loading List of Products ...") || (line->text().isEmpty() && !line->hasBorder))
        line->hide();
}

void winMain::LoadProduct()
{
    StoreRequest request(QStringLiteral("LoadProduct"));
    // A list still being filled from an earlier reply stops: the new one replaces it.
    if (productListStream)
        std::exchange(productListStream, nullptr)->stop();
    // The reply is read as it arrives, off the loop, and never held whole; the request counts as
    // pending until the list is filled, so a code reply arriving meanwhile waits for the whole list.
    auto stream = std::make_shared<Parser::ProductListStream>(
        this, [this](bool ok) { productListRead(ok); }, [this] { TCPSocketLoadProducts->resumeBody(); });
    productListStream = stream;
    const std::weak_ptr<Parser::ProductListStream> weak = stream;
    TCPSocketLoadProducts->setBodyReceiver([weak](QByteArrayView bytes) {
        const std::shared_ptr<Parser::ProductListStream> s = weak.lock();
        return !s || s->take(bytes);
    });
    // The caption stays while the reply is read: it goes with the first rows, or when the reading
    // ends.
    connect(&CoreEvents::instance(), &CoreEvents::productsArrived, this, [this, weak] {
        if (productListStream && productListStream == weak.lock())
            ProgressBarBVK1->hide();
    }, Qt::SingleShotConnection);
    catalogRequestPending = true;
    readyRequestCaption(ProgressBarBVK1);
    request.send(TCPSocketLoadProducts);
    catalogNoData->start(catalogueNoDataMs());
}

// A failed product-list request: rows shown while its reply still looked sound go again, so the
// list stays as the request found it, empty.
void winMain::dropProductListStream()
{
    if (!productListStream)
        return;
    const std::shared_ptr<Parser::ProductListStream> stream = std::exchange(productListStream, nullptr);
    stream->stop();
    if (stream->handedOver() > 0) {
        lbProductList->DeleteAllNamesShown();
        lbProductList->ResetAll();
    }
}

void winMain::catalogRequestTimedOut()
{
    TCPSocketLoadProducts->abort();
    dropProductListStream();
    catalogRequestPending = false;
    pendingPricePointNarrowing = false;
    pendingSingleProductCode = false;
    // Failed as an unreadable reply is: the next Catalog click asks again.
    ProductsLoaded = false;
    dropProductListCaption(ProgressBarBVK1);
    Dialogs::MsgBox(QStringLiteral("Something went wrong while loding the product list. Please try it again."));
}

void winMain::CheckDownloadCode()
{
    StoreRequest request(QStringLiteral("ValidateDownloadCode"));
    request.addField(QStringLiteral("Code"), txtDownloadCode->text());
    request.send(TCPSocketCheckCode);
}

// ---- socket events ----

static void showRequestCaption(ProgressBarBVK *line, const QString &caption)
{
    if (!line)
        return;
    line->setText(caption);
    line->setValue(0);
    line->hasBorder = false;
    line->show();
}

static void showUnreachable(int code = 0, const QString &message = {})
{
    if (code == HttpSocket::ProxyRefused) {
        Dialogs::MsgBox(QStringLiteral("ERROR: ") + message);
        return;
    }
    const QString host = QUrl(AppColors::HTTP_MAIN_LINK).host();
    Dialogs::MsgBox(QStringLiteral("ERROR: ") + host + QStringLiteral(" unreachable at this time, try again later."));
}

void winMain::TCPSocketLoadProducts_Connected()
{
    showRequestCaption(ProgressBarBVK1, QStringLiteral("Loading List of Products ..."));
}

void winMain::TCPSocketCheckCode_Connected()
{
    showRequestCaption(ProgressBarBVK1, QStringLiteral("Verify Download Code ..."));
}

void winMain::TCPSocketLoadProducts_PageReceived(const QString &url, int httpStatus,
                                                 const HttpSocket::Headers &headers, const QByteArray &content)
{
    Q_UNUSED(url);
    Q_UNUSED(httpStatus);
    Q_UNUSED(headers);
    Q_UNUSED(content); // it came to the stream as it arrived
    catalogNoData->stop();
    if (productListStream)
        productListStream->end();
}

void winMain::productListRead(bool ok)
{
    if (!productListStream)
        return;
    ProgressBarBVK1->hide(); // a reply without products, or one that could not be read
    if (ok)
        productListStream.reset();
    else
        dropProductListStream();
    catalogRequestPending = false;
    const bool narrow = std::exchange(pendingPricePointNarrowing, false);
    const bool singleProduct = std::exchange(pendingSingleProductCode, false);
    if (!ok) {
        // The next visit of the Catalog page asks again: the message tells the user to try again.
        ProductsLoaded = false;
        Dialogs::MsgBox(QStringLiteral("Something went wrong while loding the product list. Please try it again."));
        return;
    }
    if (narrow)
        lbProductList->ShowProducts(QStringLiteral("pp"));
    else if (loadCatalog)
        lbProductList->SelectProductbyID(SelectedProductID);
    else
        lbProductList->SelectFirstProduct();
    if (singleProduct)
        openOneProductDialog();
}

void winMain::TCPSocketLoadProducts_Error(int code, const QString &message)
{
    catalogNoData->stop();
    dropProductListStream();
    catalogRequestPending = false;
    pendingPricePointNarrowing = false;
    pendingSingleProductCode = false;
    ProductsLoaded = false;
    dropProductListCaption(ProgressBarBVK1);
    showUnreachable(code, message);
}

void winMain::TCPSocketCheckCode_PageReceived(const QString &url, int httpStatus,
                                              const HttpSocket::Headers &headers, const QByteArray &content)
{
    Q_UNUSED(url);
    Q_UNUSED(httpStatus);
    Q_UNUSED(headers);
    ProgressBarBVK1->hide();
    if (!Parser::parseServerMessage(content, 6)) {
        // Only the store's own answer judges the code (a failure status, or none in a readable
        // header); a reply that cannot be read (cut at its size cap, not XML, nested too deep)
        // or a broken "200" is a failed request.
        const std::optional<QString> status = ReplyReader::status(content, ReplyReader::MaxReplyBytes);
        if (status && *status != QLatin1String("200"))
            openInvalidCodeWindow();
        else
            showUnreachable();
        return;
    }
    const QString type = DownloadCode::codeType;
    if (type.compare(QLatin1String("pp"), Qt::CaseInsensitive) == 0) {
        // A catalogue still on its way is narrowed when it arrives, not before.
        if (catalogRequestPending)
            pendingPricePointNarrowing = true;
        else
            lbProductList->ShowProducts(QStringLiteral("pp"));
        singedInControls->setValue(1);
    } else if (type.compare(QLatin1String("sp"), Qt::CaseInsensitive) == 0) {
        if (catalogRequestPending) {
            pendingSingleProductCode = true;
        } else if (!lbProductList->ReturnProductByProductID(DownloadCode::productID)) {
            // Not in the list as it stands (not loaded, or narrowed): fetch the whole catalogue.
            pendingSingleProductCode = true;
            lbProductList->DeleteAllCategories();
            lbProductList->DeleteAllFormats();
            lbProductList->ResetAll();
            LoadProduct();
        } else {
            openOneProductDialog();
        }
    }
}

void winMain::TCPSocketCheckCode_Error(int code, const QString &message)
{
    showUnreachable(code, message);
}

// ---- download-code panel ----

bool winMain::txtDownloadCode_KeyDown(const QString &key)
{
    if (!key.isEmpty() && key.at(0).unicode() == 13)
        CheckDownloadCode();
    return false;
}

void winMain::bVerify_Action() { CheckDownloadCode(); }

void winMain::bCancel_Action()
{
    singedInControls->setValue(0);
    lbProductList->DeleteAllCategories();
    lbProductList->DeleteAllFormats();
    lbProductList->ResetAll();
    LoadProduct();
}

void winMain::bDownload_Action()
{
    // Nothing to redeem the code for while no product is selected.
    if (!lbProductList->ReturnProductByRow(lbProductList->selectedRow))
        return;
    openMultipleProductDialog();
}

void winMain::openOneProductDialog()
{
    oneProductDownloadWindow::shared()->show();
}

void winMain::openMultipleProductDialog()
{
    multipleProductDownloadWindow::shared()->show();
}

void winMain::openInvalidCodeWindow()
{
    invalidCodeWindow::shared()->show();
}

// ---- catalogue list and its filters ----

bool winMain::lbProductList_CellClick(int row, int column, int x, int y)
{
    Q_UNUSED(column);
    Q_UNUSED(x);
    Q_UNUSED(y);
    lbProductList->selectedRow = row;
    lbLoadHTML(lbProductList->returnProductID(row));
    tmpProduct = lbProductList->getProduct(row);
    PlayDemoSounds1->hide();
    PlayDemoSounds1->Stop();
    PlayDemoSounds1->ResetDemo();
    ProductList::FillDemoPlayer(PlayDemoSounds1, tmpProduct);
    lbProductList->viewport()->update();
    return false;
}

bool winMain::lbProductList_KeyDown(const QString &key)
{
    if (key.isEmpty())
        return false;
    ProductList *list = lbProductList;
    const int code = key.at(0).unicode();
    int row = -1;
    if (code == 30 && list->selectedRow > 0)
        row = list->selectedRow - 1;
    else if (code == 31 && list->selectedRow < list->RowCount() - 1)
        row = list->selectedRow + 1;
    if (row < 0)
        return false;
    list->selectListBoxRow(row);
    // Selected by the keys as by a click: the demo player follows, or its Play Demo would play the
    // product selected before beside this one's details.
    lbProductList_CellClick(row, 0, 0, 0);
    return false;
}

void winMain::pmFormat_Change()
{
    lbProductList->SearchFieldFocus = false;
    lbProductList->RefreshList();
}

void winMain::pmCategory_Change()
{
    lbProductList->SearchFieldFocus = false;
    lbProductList->RefreshList();
}

void winMain::txtBrowse_TextChange()
{
    lbProductList->SearchFieldFocus = true;
    lbProductList->RefreshList();
}
