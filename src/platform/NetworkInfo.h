#pragma once
// Host-name lookups that never hold the event loop.
#include <QObject>
#include <QString>
#include <functional>

namespace NetworkInfo {

// Resolves host on the system's resolver, off the event loop, and calls done on context's
// thread with true when it gave at least one address. A lookup that has not answered within
// timeoutMs counts as not resolved; done is called exactly once, and never after context is
// gone. An empty host does not resolve.
void lookupHost(const QString &host, int timeoutMs, QObject *context,
                std::function<void(bool resolved)> done);

} // namespace NetworkInfo
