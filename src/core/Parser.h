#pragma once
// Turns the store's XML replies into session state and list records. A reply is read by position:
// root = the document element, header = root child 0, status = header child 0 ("200" = success),
// data = root child 1; white-space-only text is dropped. True only for "200" after the kind's steps.
// A reply that is not XML, or lacks an element or text that is read, answers false and changes no
// session field; list records already handed to a list stay there.
#include <QByteArray>
#include <QString>

#include "core/StoreRequest.h"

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

// List replies leave as CoreEvents signals: productArrived per product; historyCleared, then
// historyItemArrived per item. Nobody listening (no catalogue, no account window): they are dropped.

// Most "progress" flags one history item gets, whatever its "url_amount" says.
constexpr int MaxFilesPerProduct = 1000;

} // namespace Parser
