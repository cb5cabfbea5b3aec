/*
 * Holds one optional certificate-authority file, shared under a mutex, and applies it to libcurl
 * transfers. verifyServerChain checks a server's DER chain with OpenSSL against the same file, or
 * against the system's default store when none is set. Each check builds its own store and
 * context. It sets the server purpose, the system's security level and the host name, then turns
 * OpenSSL's error code into a sentence. An empty string means the chain verified.
 */
#include "platform/TlsTrust.h"

#include <QFile>
#include <QMutex>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace TlsTrust {

namespace {
QMutex mutex; // transfers are set up on the transfers' thread too
// Empty: no file of our own.
QByteArray path;
} // namespace

void setCaFile(const QString &file)
{
    QMutexLocker lock(&mutex);
    path = QFile::encodeName(file);
}

QString caFile()
{
    QMutexLocker lock(&mutex);
    return QFile::decodeName(path);
}

void apply(void *easy)
{
    QMutexLocker lock(&mutex);
    // Without a file nothing is set, so the transfer keeps the authorities it had.
    if (!easy || path.isEmpty())
        return;
    curl_easy_setopt(static_cast<CURL *>(easy), CURLOPT_CAINFO, path.constData());
    // Only the file counts: a folder of authorities set earlier would otherwise be consulted
    // beside it.
    curl_easy_setopt(static_cast<CURL *>(easy), CURLOPT_CAPATH, nullptr);
    // An https proxy is checked against the same authorities, as with the system's.
    curl_easy_setopt(static_cast<CURL *>(easy), CURLOPT_PROXY_CAINFO, path.constData());
    curl_easy_setopt(static_cast<CURL *>(easy), CURLOPT_PROXY_CAPATH, nullptr);
}

namespace {

// Deleter that calls a C free function, so the OpenSSL objects below are freed on every return.
template<typename T, void (*Free)(T *)>
struct Freer
{
    void operator()(T *p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Freer<X509_STORE, X509_STORE_free>>;
using ContextPtr = std::unique_ptr<X509_STORE_CTX, Freer<X509_STORE_CTX, X509_STORE_CTX_free>>;
// Frees the stack and every certificate in it.
void freeChain(STACK_OF(X509) *s) { sk_X509_pop_free(s, X509_free); }
using ChainPtr = std::unique_ptr<STACK_OF(X509), Freer<STACK_OF(X509), freeChain>>;

X509Ptr fromDer(const QByteArray &der)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
    // d2i_X509 advances the pointer it is given, hence the local copy; malformed DER gives null.
    return X509Ptr(d2i_X509(nullptr, &bytes, long(der.size())));
}

// The level the system's OpenSSL set-up (openssl.cnf) gives every TLS client, libcurl's included:
// what it refuses as too weak (a SHA-1 signature, a short key) is refused here too.
int systemSecurityLevel()
{
    // Asked once per process; the context exists only to read the level and is freed at once.
    static const int level = [] {
        SSL_CTX *context = SSL_CTX_new(TLS_client_method());
        // No context means no TLS client at all; the library's own default then.
        const int l = context ? SSL_CTX_get_security_level(context) : 1;
        SSL_CTX_free(context);
        return l;
    }();
    return level;
}

QString inWords(int error)
{
    switch (error) {
    // Every way a chain can lack a known root gives the same sentence.
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return QStringLiteral("The site's certificate is not signed by a certificate authority this computer trusts.");
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return QStringLiteral("The site's certificate has expired.");
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return QStringLiteral("The site's certificate is not valid yet.");
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return QStringLiteral("The site's certificate belongs to another site.");
    case X509_V_ERR_INVALID_PURPOSE:
        return QStringLiteral("The site's certificate is not meant for a web server.");
    case X509_V_ERR_CA_MD_TOO_WEAK:
        return QStringLiteral("The site's certificate is signed with an algorithm too weak to be trusted.");
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
        return QStringLiteral("The site's certificate has a key too short to be trusted.");
    // Any other code keeps OpenSSL's own text in brackets.
    default:
        return QStringLiteral("The site's certificate could not be verified (%1).")
            .arg(QString::fromUtf8(X509_verify_cert_error_string(error)));
    }
}

} // namespace

QString verifyServerChain(const QList<QByteArray> &chain, const QString &host)
{
    const QString unreadable = QStringLiteral("The site's certificate could not be read.");
    // With no chain or no host there is nothing to check against.
    if (chain.isEmpty() || host.isEmpty())
        return unreadable;
    const X509Ptr leaf = fromDer(chain.first());
    ChainPtr untrusted(sk_X509_new_null());
    StorePtr store(X509_STORE_new());
    ContextPtr context(X509_STORE_CTX_new());
    if (!leaf || !untrusted || !store || !context)
        return unreadable;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        X509Ptr c = fromDer(chain.at(i));
        // Certificates after the first form the untrusted set OpenSSL may use to reach a root; if
        // the push fails, c still owns its certificate and frees it.
        if (!c || !sk_X509_push(untrusted.get(), c.get()))
            return unreadable;
        // The stack now owns the certificate and frees it through freeChain.
        c.release();
    }
    // Read again on each check, so a file set later applies to the next one.
    const QByteArray own = QFile::encodeName(caFile());
    const bool loaded = own.isEmpty() ? X509_STORE_set_default_paths(store.get()) == 1
                                      : X509_STORE_load_file(store.get(), own.constData()) == 1;
    // An authority file that cannot be loaded is reported as an unknown issuer.
    if (!loaded || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return inWords(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM_set_auth_level(param, systemSecurityLevel());
    QString name = host;
    // An IPv6 host comes bracketed as in a URL, such as [::1]; the brackets are removed before
    // matching.
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    const QByteArray ascii = name.toUtf8();
    const bool named = X509_VERIFY_PARAM_set1_ip_asc(param, ascii.constData()) == 1
                       || X509_VERIFY_PARAM_set1_host(param, ascii.constData(), size_t(ascii.size())) == 1;
    if (!named)
        return inWords(X509_V_ERR_HOSTNAME_MISMATCH);
    // An empty result means the chain verified for this host.
    if (X509_verify_cert(context.get()) == 1)
        return {};
    return inWords(X509_STORE_CTX_get_error(context.get()));
}

} // namespace TlsTrust

