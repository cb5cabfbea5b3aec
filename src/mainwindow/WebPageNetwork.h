#pragma once
// What the web views need of the network beside loading: the program's proxy, the login a proxy
// asks for, and the system's trust in place of the engine's own.
#include <QString>

#include <functional>

class QObject;

class QUrl;

class QWebEnginePage;

namespace WebPageNetwork {

// Asks the desktop which proxy the views' addresses, the store's, the update feed's and the
// downloads' take, without waiting, where the desktop's settings decide.
void askProxyEarly();

// Gives the web engine the program's proxy decision. Call before the first web view: the engine
// reads it once, when it starts. Later calls do nothing.
void prepareEngine();

// Answers the page's proxy logins and certificate errors for as long as it lives.
void attach(QWebEnginePage *page);

// Why the page's last certificate was refused, in words; "" when none was.
QString certificateRefusal(const QWebEnginePage *page);

// A load that ended on an HTTP error status (a 403) through a proxy, said in words once its headers
// tell whose answer it was: the proxy's own is named as the proxy's, like every other path names
// it. Asks the same address's headers again and calls said on context's thread; false (said never
// called) where no proxy carried the load or it was not a plain http one.
bool statusInWords(int status, const QString &engineText, const QUrl &url, QObject *context,
                   std::function<void(const QString &)> said);

// A load through a SOCKS proxy that failed with the engine's one code for every SOCKS failure, said
// in words once the same address, asked again through the proxy, shows what the proxy did: it
// could not reach the server, or refused the request. Calls said on context's thread; false (said
// never called) for any other failure.
bool failureInWords(int errorCode, const QString &engineText, const QUrl &url, const QWebEnginePage *page,
                    QObject *context, std::function<void(const QString &)> said);

// A load's failure as the engine names it ("net::ERR_PROXY_CONNECTION_FAILED"), said in words.
QString errorInWords(int errorCode, const QString &engineText, const QUrl &url, const QWebEnginePage *page = nullptr);

} // namespace WebPageNetwork
