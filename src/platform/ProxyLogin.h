#pragma once
// Asking the user for a proxy's login: once a session for each proxy (the web views once more after
// a refused login), one dialog at a time, the answer kept by NetworkInfo for every path that meets
// the proxy. The dialog never takes the keyboard from the window the user types in.
#include <QPointer>
#include <QString>

#include <functional>

class CurlTransfer;
class QDialog;
class QObject;
class QWidget;

namespace ProxyLogin {

// A request through proxyAddress met the proxy's 407 having offered sessionLogin ("user:password"
// given this session; "" none). done(true) comes once a login to try again with is known for the
// proxy; done(false) when there is none to try: the address carries its own and the user gave none
// for the proxy, the user declined (now or before this session), the proxy refused the very login
// the user gave, or no one can be asked.
// The user is asked only where no answer is known; a request that meets the proxy while a login
// dialog is open waits for its answer. done always comes later, from the event loop, on context's
// thread, and never once context is gone. Nothing blocks.
void whenLoginKnown(const QString &proxyAddress, const QString &sessionLogin, QObject *context,
                    std::function<void(bool tryAgain)> done);

// A transfer that ended (result, and the reply's status as its caller reads it) on its proxy's 407:
// whenLoginKnown for the proxy it went through and the login it offered, and true. false when it
// ended otherwise; done then never comes.
bool afterTransfer(const CurlTransfer &ended, int result, int status, QObject *context,
                   std::function<void(bool tryAgain)> done);

// Whether the user may still be asked for this proxy's login this session where one is kept: once
// more after it was refused (for a caller that asks again on a refusal: the web engine).
bool mayAsk(const QString &hostPort);

// For a caller that must answer at once (the web engine): asks now and returns the answer, which
// is kept (or the decline noted) as above. Returns false when declined. waiting, if given, takes no
// input until then.
bool askNow(const QString &hostPort, QString *user, QString *password, QWidget *waiting = nullptr);

// The login dialog on screen, from either way of asking; null when none.
QPointer<QDialog> openDialog();

// For a caller that must answer at once and meets the proxy while the login dialog is open: waits
// (in a local event loop) until the dialog is answered, so the user sees one dialog; the answer is
// then kept as above. Returns at once, false, when no dialog is open.
bool waitForOpenDialog();

// How many callers are in waitForOpenDialog now.
int waitingForDialog();

} // namespace ProxyLogin
