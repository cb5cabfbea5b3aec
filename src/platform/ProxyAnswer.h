#pragma once
// What a request through a proxy ended with, where the reply or libcurl tells more than the status:
// whether a plain request's reply was the proxy's own, and what a SOCKS proxy said.
#include <QString>

namespace ProxyAnswer {

// The final reply on the libcurl handle easy was the proxy's own answer, not the server's passed
// on: a proxy that passes a reply on names itself in Via; its own answers carry none, or a mark
// of their own (squid's X-Squid-Error).
bool madeByProxy(void *easy);

// libcurl's word for why its proxy's handshake failed (CURLINFO_PROXY_ERROR); 0 none.
int proxyError(void *easy);

// A request through the SOCKS proxy at proxyAddress that ended with curlCode (and proxyError), in
// words naming the proxy: it asked for a login, refused the login or the request, or this computer
// could not find host's name where the proxy leaves that to it. "" where nothing of that happened.
QString socksRefusal(const QString &proxyAddress, int curlCode, int proxyError, const QString &host);

// A SOCKS proxy's handshake got as far as the request, which the proxy then refused (proxyError,
// libcurl's word): it could not reach the server, or would not connect to it.
bool socksRequestRefused(int proxyError);

} // namespace ProxyAnswer
