#pragma once
// Host-name lookups that never hold the event loop. The proxy decision is ProxyDecision's.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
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

} // namespace NetworkInfo
