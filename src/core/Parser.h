#pragma once
// Turns the store's XML replies into session state and list records. A reply is read by position:
// root = the document element, header = root child 0, status = header child 0 ("200" = success),
// data = root child 1; white-space-only text is dropped. True only for "200" after the kind's steps.
// A reply that is not XML, or lacks an element or text that is read, answers false and changes no
// session field; a list gets no record from a reply that is not read whole (a history item
// without "url_amount" ends the list there, the items before it stay).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

#include "core/StoreRequest.h"

class ProductRecord;
class QThreadPool;
class HistoryRecord;

namespace Parser {

enum Kind {
    SignIn = 0,          // "SignInCustomer" from the sign-in window
    ForgotPassword = 1,  // status only
    Products = 2,        // "LoadProduct": records to the catalogue list
    CreateAccount = 3,   // "CreateNewAccount"
    UpdateAccount = 4,   // status only
    AutoLogin = 5,       // "SignInCustomer" from Helper::AutoLogin
    CheckCode = 6,       // "ValidateDownloadCode": fills DownloadCode
    DownloadHistory = 7, // "GetDownloadHistory": records to the history list
    Activation = 8,      // status only
};

// kind outside 0..8: false, nothing read. sent: the request whose reply this is; kinds 0, 3 and 5
// store its values (user name and password digest as sent; for kind 5 without a request, the
// setting "password").
// The reply's raw bytes: its XML declaration names its encoding.
bool parseServerMessage(const QByteArray &reply, int kind, const StoreRequest &sent = {});
bool parseServerMessage(const char *reply, int kind, const StoreRequest &sent = {});

// Records per batch handed to the list from the event loop.
constexpr int ProductBatch = 256;

// About how long the catalogue's work holds the event loop at a time.
constexpr qint64 LoopSliceNanos = 2 * 1000 * 1000;

// The product-list reply (kind 2) read off the event loop: the reply is read on a worker thread,
// then its records reach the catalogue list (or the product sink) in batches from the event loop,
// none holding the loop for more than a few milliseconds, and done(result) runs on context's
// thread after the last one. A reply that is not a readable "200" hands over nothing. Setting the
// answered flag to true drops whatever has not been handed over yet, and done is not called.
std::shared_ptr<bool> parseProductListAsync(const QByteArray &reply, QObject *context,
                                            std::function<void(bool)> done);

// The product-list reply (kind 2) read as it arrives, so that it is never held whole: take() its
// bytes on the event loop as they come, cut anywhere, then end(). Runs of whole products are read
// on worker threads and their records reach the catalogue list (as parseProductListAsync hands
// them) in reply order while the rest still arrives, once the header says "200". done(result)
// runs on context's thread after the last record; false also when records were handed over
// before the reply turned out not to be readable (then handedOver() says how many). take()
// answers false when it holds enough unread bytes, or, with a wantMore, when it has taken bytes
// for sliceNanos in this turn of the loop: the caller keeps those bytes and hands them again
// after wantMore, which is posted to context once. Bytes refused and not handed again before
// end() leave the reply unread: the result is false. stop() drops whatever has not been handed
// over; done is not called, nor wantMore.
class ProductListStream
{
public:
    ProductListStream(QObject *context, std::function<void(bool)> done, std::function<void()> wantMore,
                      qint64 runBytes = 512 * 1024, qint64 sliceNanos = LoopSliceNanos);
    ~ProductListStream();
    ProductListStream(const ProductListStream &) = delete;
    ProductListStream &operator=(const ProductListStream &) = delete;
    bool take(QByteArrayView bytes);
    void end();
    void stop();
    qsizetype handedOver() const;

    struct State;

private:
    std::shared_ptr<State> d;
};

// The threads that read the catalogue's runs.
QThreadPool *catalogueReaders();

// List replies leave as CoreEvents signals: productArrived per product and productsArrived per
// batch of the same products; historyCleared, then historyItemArrived per item. Nobody listening
// (no catalogue, no account window): they are dropped.

// Most "progress" flags one history item gets, whatever its "url_amount" says.
constexpr int MaxFilesPerProduct = 1000;

} // namespace Parser
