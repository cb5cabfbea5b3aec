#pragma once
// What a request through a proxy ended with, where the reply tells more than its status.

namespace ProxyAnswer {

// The final reply on the libcurl handle easy was the proxy's own answer, not the server's passed
// on: a proxy that passes a reply on names itself in Via; its own answers carry none, or a mark
// of their own (squid's X-Squid-Error).
bool madeByProxy(void *easy);

} // namespace ProxyAnswer
