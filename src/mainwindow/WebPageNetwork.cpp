#include "mainwindow/WebPageNetwork.h"

#include "core/AppColors.h"
#include "platform/Dialogs.h"
#include "platform/HttpSocket.h"
#include "platform/ProxyAnswer.h"
#include "platform/ProxyDecision.h"
#include "platform/ProxyLogin.h"
#include "platform/TlsTrust.h"

#include <QAuthenticator>
#include <QHash>
#include <QSslCertificate>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace WebPageNetwork {

namespace {

const char kRefusalProperty[] = "quilloraCertificateRefusal";

// How often a proxy is given the same login without the user: the engine asks again only when
// the proxy refused it (or while the first answer is on its way), so more means a wrong login.
constexpr int kUnattendedAnswers = 4;

QHash<QString, int> g_unattended; // answers given without the user since they were last asked

// The proxy the engine meant: the one the program chose for the address, where its host is the
// one named (the desktop's settings may have named another).
QString proxyAddressFor(const QUrl &url, const QString &proxyHost)
{
    const QString address = ProxyDecision::proxyFor(ProxyDecision::systemProxy(), url.toString());
    const QUrl parsed(address.contains(QLatin1String("://")) ? address : QStringLiteral("http://") + address);
    if (!address.isEmpty() && parsed.host().compare(proxyHost, Qt::CaseInsensitive) == 0)
        return address;
    return proxyHost;
}

void answerProxyLogin(QWebEnginePage *page, const QUrl &url, QAuthenticator *auth, const QString &proxyHost)
{
    const QString address = proxyAddressFor(url, proxyHost);
    const QString hostPort = address.contains(QLatin1Char(':')) ? ProxyDecision::proxyHostPort(address) : address;
    // A page asking while the user is being asked waits for that answer.
    ProxyLogin::waitForOpenDialog();
    if (ProxyDecision::proxyLoginDeclined(hostPort))
        return; // left empty: the engine tries without a login until it gives the load up
    QString user;
    QString password;
    const QUrl parsed(address.contains(QLatin1String("://")) ? address : QStringLiteral("http://") + address);
    // The user's login first: the user was asked only where the address's was refused.
    bool known = ProxyDecision::proxyLogin(hostPort, &user, &password);
    if (!known && !parsed.userName().isEmpty()) {
        user = parsed.userName();
        password = parsed.password();
        known = true;
    }
    int &unattended = g_unattended[hostPort];
    if (known && unattended < kUnattendedAnswers) {
        ++unattended;
    } else {
        // Asked no more this session: the load gives up, naming the proxy.
        if (!ProxyLogin::mayAsk(hostPort))
            return;
        // Kept for this session only, for every path that meets this proxy. The engine waits for
        // the answer, and so does the view; the rest of the program goes on.
        if (!ProxyLogin::askNow(hostPort, &user, &password, QWebEngineView::forPage(page)))
            return;
        g_unattended[hostPort] = 0;
    }
    auth->setUser(user);
    auth->setPassword(password);
}

void answerCertificateError(QWebEnginePage *page, QWebEngineCertificateError error)
{
    // The system's verification of the whole chain says why a certificate fails, in words. Only
    // what the engine holds against the issuer may be overruled, and only where that verification
    // holds: any other fault stays a refusal.
    QList<QByteArray> chain;
    for (const QSslCertificate &c : error.certificateChain())
        chain << c.toDer();
    const QString refusal = TlsTrust::verifyServerChain(chain, error.url().host(QUrl::FullyEncoded));
    page->setProperty(kRefusalProperty, refusal);
    if (refusal.isEmpty() && error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid
        && error.isOverridable()) {
        error.acceptCertificate();
        return;
    }
    error.rejectCertificate();
}

} // namespace

namespace {

// The addresses the views load, for the desktop's answers where it decides.
QStringList viewAddresses()
{
    return {AppColors::HTTP_HOME_LINK, AppColors::URL_PRODUCT_DETAILS, AppColors::HTTP_THANKS_LINK,
            AppColors::HTTP_STREAM_LINK, AppColors::HTTP_MAIN_LINK};
}

} // namespace

void askProxyEarly()
{
    ProxyDecision::askDesktopEarly(viewAddresses() << AppColors::HTTP_API_LINK << AppColors::URL_UPDATE_PATH
                                                   << AppColors::HTTP_DOWNLOAD_LINK);
}

void prepareEngine()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QStringList arguments = ProxyDecision::webEngineProxyArguments(ProxyDecision::systemProxy(), viewAddresses());
    if (arguments.isEmpty())
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
    for (const QString &a : arguments)
        flags += (flags.isEmpty() ? "" : " ") + a.toLocal8Bit();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

void attach(QWebEnginePage *page)
{
    QObject::connect(page, &QWebEnginePage::proxyAuthenticationRequired, page,
                     [page](const QUrl &url, QAuthenticator *auth, const QString &proxyHost) {
                         answerProxyLogin(page, url, auth, proxyHost);
                     });
    QObject::connect(page, &QWebEnginePage::certificateError, page,
                     [page](const QWebEngineCertificateError &error) { answerCertificateError(page, error); });
}

bool statusInWords(int status, const QString &engineText, const QUrl &url, QObject *context,
                   std::function<void(const QString &)> said)
{
    if (url.scheme() != QLatin1String("http") || ProxyDecision::proxyFor(ProxyDecision::systemProxy(), url.toString()).isEmpty())
        return false;
    auto *socket = new HttpSocket(context);
    socket->setHeadersOnly(true);
    socket->setTimeout(30);
    const QString server = errorInWords(status, engineText, url);
    QObject::connect(socket, &HttpSocket::PageReceived, context, [socket, said, server] {
        socket->deleteLater();
        said(server);
    });
    QObject::connect(socket, &HttpSocket::Error, context, [socket, said, server](int code, const QString &message) {
        socket->deleteLater();
        said(code == HttpSocket::ProxyRefused ? message : server);
    });
    socket->get(url.toString(QUrl::FullyEncoded));
    return true;
}

bool failureInWords(int errorCode, const QString &engineText, const QUrl &url, const QWebEnginePage *page,
                    QObject *context, std::function<void(const QString &)> said)
{
    constexpr int kSocksConnectionFailed = -120; // ERR_SOCKS_CONNECTION_FAILED
    if (errorCode != kSocksConnectionFailed
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    // Asked again with a login the engine could not give, the proxy would answer something else.
    const QString address = ProxyDecision::proxyFor(ProxyDecision::systemProxy(), url.toString());
    if (!address.startsWith(QLatin1String("socks"), Qt::CaseInsensitive) || ProxyDecision::addressCarriesLogin(address))
        return false;
    const QString engineWords = errorInWords(errorCode, engineText, url, page);
    auto *socket = new HttpSocket(context);
    socket->setHeadersOnly(true);
    socket->setTimeout(30);
    QObject::connect(socket, &HttpSocket::PageReceived, context, [socket, said, engineWords] {
        socket->deleteLater();
        said(engineWords);
    });
    QObject::connect(socket, &HttpSocket::Error, context, [socket, said, engineWords](int code, const QString &message) {
        socket->deleteLater();
        said(code == HttpSocket::ProxyRefused && ProxyAnswer::socksRequestRefused(socket->proxyError()) ? message
                                                                                                      : engineWords);
    });
    socket->get(url.toString(QUrl::FullyEncoded));
    return true;
}

QString certificateRefusal(const QWebEnginePage *page)
{
    return page ? page->property(kRefusalProperty).toString() : QString();
}

QString errorInWords(int errorCode, const QString &engineText, const QUrl &url, const QWebEnginePage *page)
{
    // The engine's numbers (net_error_list.h); its own texts are codes, not sentences.
    if (errorCode <= -200 && errorCode > -300) {
        const QString refusal = certificateRefusal(page);
        if (!refusal.isEmpty())
            return refusal;
    }
    const QString proxy = [&url] {
        const QString address = ProxyDecision::proxyFor(ProxyDecision::systemProxy(), url.toString());
        return address.isEmpty() ? QStringLiteral("The proxy") : QStringLiteral("The proxy at ") + ProxyDecision::proxyHostPort(address);
    }();
    switch (errorCode) {
    case -130: // ERR_PROXY_CONNECTION_FAILED
        return proxy + QStringLiteral(" cannot be reached.");
    case -115: // ERR_PROXY_AUTH_REQUESTED
    case -127: // ERR_PROXY_AUTH_UNSUPPORTED
    case -375: // ERR_TOO_MANY_RETRIES (the proxy kept asking for a login)
        return proxy + QStringLiteral(" asks for a login.");
    case -111: // ERR_TUNNEL_CONNECTION_FAILED
        return proxy + QStringLiteral(" refused the request.");
    case -120: // ERR_SOCKS_CONNECTION_FAILED: the engine gives a SOCKS proxy no login
        return proxy + QStringLiteral(" refused the connection (the web views cannot give a SOCKS proxy a login).");
    case -121: // ERR_SOCKS_CONNECTION_HOST_UNREACHABLE
        return proxy + QStringLiteral(" could not reach the server.");
    case -136: // ERR_PROXY_CERTIFICATE_INVALID: the engine trusts only its own authorities for a proxy
        return proxy + QStringLiteral("'s certificate is not trusted by the web views (they trust only well-known "
                                      "authorities for a proxy).");
    case -7:
        return QStringLiteral("The page did not answer in time.");
    case -105:
        return QStringLiteral("The page's server name could not be found.");
    case -102:
        return QStringLiteral("The page's server refused the connection.");
    case -106:
        return QStringLiteral("This computer is not connected to the internet.");
    case -100:
    case -101:
        return QStringLiteral("The page's server closed the connection.");
    case -118:
        return QStringLiteral("The page's server took too long to answer.");
    case -200: // ERR_CERT_COMMON_NAME_INVALID
        return QStringLiteral("The site's certificate belongs to another site.");
    case -201: // ERR_CERT_DATE_INVALID
        return QStringLiteral("The site's certificate has expired or is not valid yet.");
    case -202: // ERR_CERT_AUTHORITY_INVALID
        return QStringLiteral("The site's certificate is not signed by a certificate authority this computer trusts.");
    case -206: // ERR_CERT_REVOKED
        return QStringLiteral("The site's certificate has been revoked.");
    case -207: // ERR_CERT_INVALID
        return QStringLiteral("The site's certificate is not valid.");
    default:
        break;
    }
    if (errorCode <= -200 && errorCode > -300)
        return QStringLiteral("The site's certificate could not be verified.");
    if (errorCode <= -100 && errorCode > -200)
        return QStringLiteral("The page could not be reached (%1).").arg(engineText);
    return QStringLiteral("The page could not be loaded (%1).").arg(engineText);
}

} // namespace WebPageNetwork
