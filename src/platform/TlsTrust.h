#pragma once
// Which certificates TLS peers are checked against. The system's store, unless a test names a file
// of its own certificate authorities; verification itself is never turned off.
#include <QString>

namespace TlsTrust {

// PEM certificates trusted in place of the system's; "" goes back to the system's. Only tests set it.
void setCaFile(const QString &path);
QString caFile();

// Sets the trusted certificates on a libcurl easy handle (nothing while the system's apply).
void apply(void *easy);

} // namespace TlsTrust
