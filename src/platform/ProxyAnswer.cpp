#include "platform/ProxyAnswer.h"

#include "platform/ProxyDecision.h"

#include <curl/curl.h>

namespace ProxyAnswer {

bool madeByProxy(void *easy)
{
    if (!easy)
        return false;
    struct curl_header *found = nullptr;
    const auto has = [&](const char *name) {
        return curl_easy_header(static_cast<CURL *>(easy), name, 0, CURLH_HEADER, -1, &found) == CURLHE_OK;
    };
    return has("X-Squid-Error") || !has("Via");
}

int proxyError(void *easy)
{
    long code = 0;
    if (!easy || curl_easy_getinfo(static_cast<CURL *>(easy), CURLINFO_PROXY_ERROR, &code) != CURLE_OK)
        return 0;
    return int(code);
}

QString socksRefusal(const QString &proxyAddress, int curlCode, int proxyError, const QString &host)
{
    const QString scheme = proxyAddress.section(QLatin1String("://"), 0, 0).toLower();
    if (!proxyAddress.contains(QLatin1String("://")) || !scheme.startsWith(QLatin1String("socks")))
        return {};
    const QString at = QStringLiteral("The proxy at ") + ProxyDecision::proxyHostPort(proxyAddress);
    // libcurl tells a name it could not find for a SOCKS proxy as the proxy's failure.
    const bool notFoundHere = curlCode == CURLE_COULDNT_RESOLVE_HOST || (curlCode == CURLE_PROXY && proxyError == CURLPX_RESOLVE_HOST);
    if (notFoundHere && (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks4")))
        return QStringLiteral("This computer could not find %1, and the proxy at %2 leaves finding names to it (%3 "
                              "would have the proxy find them).")
            .arg(host, ProxyDecision::proxyHostPort(proxyAddress),
                 scheme == QLatin1String("socks5") ? QStringLiteral("socks5h://") : QStringLiteral("socks4a://"));
    if (curlCode != CURLE_PROXY)
        return {};
    switch (proxyError) {
    case CURLPX_NO_AUTH:
        return ProxyDecision::addressCarriesLogin(proxyAddress)
                   ? at + QStringLiteral(" does not take a login of the kind given.")
                   : at + QStringLiteral(" asks for a login (give it in the proxy's address: socks5://user:password@host:port).");
    case CURLPX_USER_REJECTED:
        return at + QStringLiteral(" refused the login.");
    case CURLPX_REPLY_HOST_UNREACHABLE:
    case CURLPX_REPLY_NETWORK_UNREACHABLE:
    case CURLPX_REPLY_CONNECTION_REFUSED:
    case CURLPX_REPLY_TTL_EXPIRED:
        return at + QStringLiteral(" could not reach the server.");
    case CURLPX_REPLY_NOT_ALLOWED:
    case CURLPX_REQUEST_FAILED:
        return at + QStringLiteral(" refused the request.");
    default:
        return {};
    }
}

bool socksRequestRefused(int proxyError)
{
    switch (proxyError) {
    case CURLPX_REPLY_HOST_UNREACHABLE:
    case CURLPX_REPLY_NETWORK_UNREACHABLE:
    case CURLPX_REPLY_CONNECTION_REFUSED:
    case CURLPX_REPLY_TTL_EXPIRED:
    case CURLPX_REPLY_NOT_ALLOWED:
    case CURLPX_REQUEST_FAILED:
        return true;
    default:
        return false;
    }
}

} // namespace ProxyAnswer
