#pragma once
// Ed25519 signature checks (OpenSSL).
#include <QByteArray>
#include <QString>

namespace Signature {

// True when signature (64 raw bytes) is a valid Ed25519 signature of the file's whole content
// under publicKey (32 raw bytes). False for any malformed input or unreadable file.
bool verifyEd25519File(const QString &path, const QByteArray &signature, const QByteArray &publicKey);

} // namespace Signature
