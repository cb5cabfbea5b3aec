#pragma once
// Which certificates TLS peers are checked against. The system's store, unless a test names a file
// of its own certificate authorities; verification itself is never turned off.
#include <QByteArray>
#include <QList>
#include <QString>

namespace TlsTrust {

// PEM certificates trusted in place of the system's; "" goes back to the system's. Only tests set it.
void setCaFile(const QString &path);
QString caFile();

// Sets the trusted certificates on a libcurl easy handle (nothing while the system's apply).
void apply(void *easy);

// Verifies a server's chain (DER, the server's own certificate first) for host against the same
// certificates libcurl trusts: the chain up to a trusted authority, the host name (or address),
// the validity period, the purpose (a TLS server) and the strength of keys and signatures the
// system's TLS security level asks for. Answers "" when it holds, else why not, in
// words for the user.
QString verifyServerChain(const QList<QByteArray> &chain, const QString &host);

} // namespace TlsTrust
