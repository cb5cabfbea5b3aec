/*
 * Checks an Ed25519 signature over a file's whole content with OpenSSL's one-shot verify, giving
 * it the file through a memory mapping or, when mapping fails, a full read.
 */
#include "platform/Signature.h"

#include <QFile>

#include <openssl/evp.h>

namespace Signature {

bool verifyEd25519File(const QString &path, const QByteArray &signature, const QByteArray &publicKey)
{
    if (signature.size() != 64 || publicKey.size() != 32)
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Ed25519 signs the whole message at once; a mapping keeps a large file off the heap.
    const qint64 size = f.size();
    const uchar *data = size > 0 ? f.map(0, size) : nullptr;
    QByteArray fallback;
    // Mapping failed, so the file is read whole instead; a short read fails the check.
    if (size > 0 && !data) {
        fallback = f.readAll();
        if (fallback.size() != size)
            return false;
        data = reinterpret_cast<const uchar *>(fallback.constData());
    }
    // An empty file maps to nothing; a non-null pointer with length 0 still lets the empty message
    // be verified.
    static const uchar empty = 0;
    if (!data)
        data = &empty;

    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const uchar *>(publicKey.constData()), 32);
    if (!key)
        return false;
    bool ok = false;
    // A failure to make the key, the context or the verify set-up leaves ok false; the key and
    // context are freed on every path past here.
    if (EVP_MD_CTX *ctx = EVP_MD_CTX_new()) {
        if (EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1)
            ok = EVP_DigestVerify(ctx, reinterpret_cast<const uchar *>(signature.constData()), 64, data,
                                  size_t(size)) == 1;
        EVP_MD_CTX_free(ctx);
    }
    EVP_PKEY_free(key);
    return ok;
}

} // namespace Signature
