#pragma once
// Store protocol helpers: the API address, the password digest, the automatic sign-in and the
// switch for the main window's signed-in controls. Keeps no state.
#include <QString>

class HttpSocket;

namespace Helper {

// The API base address (AppColors::HTTP_API_LINK).
QString createAccessURL();
QString createOnlineURL();

// MD5 of the text without leading and trailing blanks and tabs (UTF-8), as 32 upper-case hex digits.
QString CreateMD5Password(const QString &text);

// The platform's text-to-number rule: the leading number of the text ("2.5" gives 2.5, "3 files"
// 3, "1e3" 1000; "" and "x" 0).
double leadingNumber(const QString &text);
// A count of files or downloads read by that rule: whole, at least 0 and at most limit.
int countValue(const QString &text, int limit);

// Sends "SignInCustomer" with the settings username and password (a digest already) on the
// main window's TCPSocketAutoLogin (through CoreEvents::autoLoginRequested; no main window, no
// request). The reply goes to winMain::TCPSocketAutoLogin_PageReceived.
void AutoLogin();
// The same on a given socket.
void AutoLogin(HttpSocket *socket);

// Shows (true) or hides the main window's download-code panel and resizes the catalogue frame
// (CoreEvents::signInControlsShown, which the main window follows).
void ShowSignInControls(bool show);

} // namespace Helper
