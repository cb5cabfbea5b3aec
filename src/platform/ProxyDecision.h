#pragma once
// The program's one proxy decision, and the logins the user gave proxies: every path that goes on
// the network asks here.
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace ProxyDecision {

// The decision, for the store's requests, the downloads, the updater and the
// web views alike. The environment first, in either case: http_proxy or HTTP_PROXY for http,
// https_proxy or HTTPS_PROXY for https, all_proxy or ALL_PROXY for either when its own is unset,
// and no_proxy or NO_PROXY for the hosts reached directly. Where the environment names no proxy,
// the desktop's own settings (GNOME's, KDE's), asked per address. The addresses may carry a
// login: never log or show them.
struct Proxy
{
    bool applied = false; // false: a request takes systemProxy() when it starts
    QString http;
    QString https;
    QString noProxy;
    bool desktop = false; // the environment names none: the desktop's settings decide
};
Proxy systemProxy();

// The desktop's settings are read through libproxy on a thread of its own, a PAC file fetched and
// run there; a caller waits for an answer at most a second after its question was first asked,
// then goes direct (said in the log), as every later caller does until the desktop answers.
// Asks the desktop now about addresses (in either scheme), without waiting, where it decides.
void askDesktopEarly(const QStringList &addresses);
// Whether a request of url can be given its proxy without waiting: the desktop does not decide,
// has answered for url's scheme, host and port, or has run out of time.
bool decided(const Proxy &proxy, const QString &url);
// Calls done on context's thread once decided() holds for url, never later than the time left;
// once, and never after context is gone.
void whenDecided(const QString &url, QObject *context, std::function<void()> done);
// Tests on a loaded machine give the desktop longer than a second.
void setDesktopLimitForTests(int ms);

// The proxy address a request of url goes through, as configured (it may carry a login); "" for a
// direct connection.
QString proxyFor(const Proxy &proxy, const QString &url);
// Whether a request of url goes through a proxy (the program's decision): the proxy then resolves
// its host, so no local lookup of it says whether it can be reached.
bool throughProxy(const QString &url);
// Whether a no_proxy list names host (reached on port): "*", the host itself, a domain it lies in,
// or an address range ("10.0.0.0/8"); an entry with a port ("127.0.0.1:8080", "[::1]:8080",
// "example.org:8443") names it on that port only.
bool bypasses(const QString &noProxy, const QString &host, int port = -1);
// "host:port" of a proxy address, as the user is told it.
QString proxyHostPort(const QString &proxyAddress);

// Sets the program's proxy on a libcurl easy handle for a request of url (proxy when applied,
// else systemProxy()) and answers the proxy address chosen ("" direct). A login the user gave for
// the proxy this session goes with it, in place of any its address carries: "user:password" in
// *sessionLogin ("" when none was given).
QString applyProxy(void *easy, const Proxy &proxy, const QString &url, QString *sessionLogin = nullptr);
// After a request through proxyAddress on easy ended: keeps the login schemes the proxy offered,
// which later requests then use from the start.
void noteProxySchemes(void *easy, const QString &proxyAddress);

// The logins the user gave for proxies this session ("host:port"), used on every path; never
// stored.
void setProxyLogin(const QString &hostPort, const QString &user, const QString &password);
bool proxyLogin(const QString &hostPort, QString *user, QString *password);
// The user declined to give the proxy a login: not asked again this session.
void declineProxyLogin(const QString &hostPort);
bool proxyLoginDeclined(const QString &hostPort);
// Forgets the logins, the declines and the schemes offered.
void forgetProxyLogins();

// The web engine's command-line arguments that give it the same decision. Where the desktop
// decides, its answers for addresses (those the program's views load) are what it is given.
QStringList webEngineProxyArguments(const Proxy &proxy, const QStringList &addresses = {});

// What a request through the proxy at proxyAddress ended with, said as the proxy's own refusal;
// "" when it is none. curlCode and errorText are the transfer's, httpStatus its reply's; a 403
// counts as the proxy's only when the caller knows its server never sends one.
QString proxyRefusal(const QString &proxyAddress, int curlCode, int httpStatus, const QString &errorText,
                     bool forbiddenIsProxys = false);
// Whether that end was the proxy asking for a login (407).
bool proxyAsksLogin(const QString &proxyAddress, int curlCode, int httpStatus, const QString &errorText);
// Whether the proxy address carries a login of its own.
bool addressCarriesLogin(const QString &proxyAddress);

} // namespace ProxyDecision
