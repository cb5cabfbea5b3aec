#pragma once
// Host-name lookups that never hold the event loop.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

namespace NetworkInfo {

// Resolves host on the system's resolver, off the event loop, and calls done on context's
// thread with true when it gave at least one address. A lookup that has not answered within
// timeoutMs counts as not resolved; done is called exactly once, and never after context is
// gone. An empty host does not resolve.
// Nothing waits for a lookup that has not answered, the program's exit included.
void lookupHost(const QString &host, int timeoutMs, QObject *context,
                std::function<void(bool resolved)> done);
// Tests stand in for the system's resolver (an empty function: the system's again). While one
// is set, libcurl's requests resolve no host name either: a name fails as an unknown host, while
// numeric addresses and localhost (which libcurl answers itself) still connect.
void setResolverForTests(std::function<bool(const QByteArray &host)> resolver);
// Sets the above on a libcurl easy handle; nothing while the system's resolver is in use.
void applyResolver(void *easy);

// The system's HTTP proxy, as libcurl reads it from the environment: http_proxy (lower case
// only) for http, https_proxy or HTTPS_PROXY for https, all_proxy or ALL_PROXY for either when
// its own is unset, and no_proxy or NO_PROXY for the hosts reached directly. The addresses may
// carry credentials: never log or show them.
struct Proxy
{
    bool applied = false; // false: a request keeps libcurl's own choice
    QString http;
    QString https;
    QString noProxy;
};
Proxy systemProxy();

// Sets proxy on a libcurl easy handle for a request of url (the proxy for its scheme, or a direct
// connection when there is none); nothing when proxy was never applied.
void applyProxy(void *easy, const Proxy &proxy, const QString &url);

} // namespace NetworkInfo
