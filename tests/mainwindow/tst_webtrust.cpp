// The web views trust what the system trusts: a certificate the system's store verifies (here the
// test's own authority, given through the trust setting the tests use) is accepted, while a
// self-signed, an expired, a wrong-host and a wrong-purpose certificate are refused, each said in
// words, and so is one the system's TLS security level holds too weak (a SHA-1 signature, a
// 1024-bit key), as the store's requests refuse it. The certificates are made here; nothing is
// added to the machine's own store.
#include "support/AppTestMain.h"
#include "support/PageText.h"
#include "support/TestSupport.h"
#include "mainwindow/HTMLViewer.h"
#include "platform/HttpSocket.h"
#include "platform/TlsTrust.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// A key and a certificate, in PEM.
struct Made
{
    // The certificate and the key are kept as PEM text so that the server can load them again on
    // each connection's own thread.
    QByteArray certificate;
    QByteArray key;
};

// PEM_write_bio_X509 writes into a memory BIO; the bytes are copied into the QByteArray before
// BIO_free, since the pointer BIO_get_mem_data gives points into the BIO's own buffer.
QByteArray pemOf(X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray out(data, n);
    BIO_free(bio);
    return out;
}

QByteArray pemOf(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    // No cipher and no pass phrase, so the key is written unencrypted and serve can read it back
    // with no password callback.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray out(data, n);
    BIO_free(bio);
    return out;
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer is set in the context so that extensions which refer to it can be worked out;
    // X509_add_ext takes its own copy, which is why ext is freed straight after.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// The level every TLS client of this machine starts with (its openssl.cnf).
int systemSecurityLevel()
{
    // A fresh client context takes the default level from the configuration; if none can be made
    // the level reads 0, and the 1024-bit row is then skipped.
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    const int level = context ? SSL_CTX_get_security_level(context) : 0;
    SSL_CTX_free(context);
    return level;
}

// Braced initialisers fill the fields in this order: commonName, altNames, purpose, fromDays,
// toDays, authority.
struct CertShape
{
    QByteArray commonName;
    QByteArray altNames;          // "IP:127.0.0.1"
    QByteArray purpose;           // extended key usage, "" for none
    // Days are turned into seconds from now when the certificate is made: -1 and 30 give a
    // certificate valid from a day ago until 30 days ahead.
    long fromDays = -1, toDays = 30; // validity around now
    bool authority = false;
    int keyBits = 2048;
    const EVP_MD *(*digest)() = EVP_sha256;
};

// Signed by issuer (its certificate and key), or by itself when there is none.
Made make(const CertShape &shape, X509 *issuerCert = nullptr, EVP_PKEY *issuerKey = nullptr,
          X509 **keepCert = nullptr, EVP_PKEY **keepKey = nullptr)
{
    EVP_PKEY *key = EVP_RSA_gen(unsigned(shape.keyBits));
    X509 *cert = X509_new();
    // Version value 2 marks an X.509 v3 certificate, which the extensions added below need.
    X509_set_version(cert, 2);
    // The serial is shared across calls and is raised before use, so the first certificate gets
    // 1001, the next 1002, and no two certificates made here share one.
    static long serial = 1000;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), shape.fromDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert), shape.toDays * 86400L);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(shape.commonName.constData()), -1, -1, 0);
    // With no issuer given, the certificate names itself as issuer; its issuer name is then its
    // own subject.
    X509 *issuer = issuerCert ? issuerCert : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuer));
    // An authority gets CA:TRUE and keyCertSign so it can sign others; a leaf gets CA:FALSE and
    // the key usages a TLS server needs.
    if (shape.authority) {
        addExtension(cert, issuer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert, issuer, NID_basic_constraints, "CA:FALSE");
        addExtension(cert, issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    }
    addExtension(cert, issuer, NID_subject_key_identifier, "hash");
    if (!shape.altNames.isEmpty())
        addExtension(cert, issuer, NID_subject_alt_name, shape.altNames.constData());
    if (!shape.purpose.isEmpty())
        addExtension(cert, issuer, NID_ext_key_usage, shape.purpose.constData());
    // Signing uses the issuer's key when one is given and the certificate's own key otherwise,
    // with the digest the shape names.
    X509_sign(cert, issuerKey ? issuerKey : key, shape.digest());
    Made made{pemOf(cert), pemOf(key)};
    // A pointer handed in takes ownership of the object, and the caller must free it; otherwise it
    // is freed here.
    if (keepCert)
        *keepCert = cert;
    else
        X509_free(cert);
    if (keepKey)
        *keepKey = key;
    else
        EVP_PKEY_free(key);
    return made;
}

// Serves one small page over TLS with the certificate it is given, each connection on a thread of
// its own. Its TLS runs at no security level: it must offer the weak certificates the views are to
// refuse, which this machine's own level would not let it load.
class PageServer : public QTcpServer
{
public:
    // Port 0 lets the system choose a free loopback port, which url then reports.
    PageServer(const Made &made) : made(made) { listen(QHostAddress::LocalHost, 0); }
    ~PageServer() override
    {
        // New connections are stopped first. Shutting down the sockets still open wakes any thread
        // blocked in SSL_accept or SSL_read, so the joins that follow can return.
        close();
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (int fd : open)
                ::shutdown(fd, SHUT_RDWR); // ends a handshake or read the engine left hanging
        }
        for (std::thread &t : threads)
            t.join();
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/").arg(serverPort()); }

protected:
    void incomingConnection(qintptr handle) override
    {
        const int fd = int(handle);
        // The fd is recorded under the lock before its thread starts, so the destructor always
        // sees it.
        std::lock_guard<std::mutex> lock(mutex);
        open.insert(fd);
        threads.emplace_back([this, fd] {
            serve(fd);
            std::lock_guard<std::mutex> lock(mutex);
            // The fd leaves the set before it is closed, and both happen under the lock, so the
            // destructor never shuts down a number the system has already handed to another
            // socket.
            open.erase(fd);
            ::close(fd);
        });
    }

private:
    void serve(int fd) const
    {
        SSL_CTX *context = SSL_CTX_new(TLS_server_method());
        if (!context)
            return;
        // Level 0 lets the context load SHA-1 and 1024-bit certificates that the default level
        // would refuse.
        SSL_CTX_set_security_level(context, 0);
        BIO *certBio = BIO_new_mem_buf(made.certificate.constData(), int(made.certificate.size()));
        BIO *keyBio = BIO_new_mem_buf(made.key.constData(), int(made.key.size()));
        X509 *cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
        EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        SSL *ssl = nullptr;
        // ssl stays null unless both the certificate and the key parse and load; the frees below
        // also take the null values left by a failure.
        if (cert && key && SSL_CTX_use_certificate(context, cert) == 1 && SSL_CTX_use_PrivateKey(context, key) == 1)
            ssl = SSL_new(context);
        if (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
            QByteArray request;
            char buffer[4096];
            int n = 0;
            // Reading stops once the header's blank line has arrived or SSL_read returns 0 or
            // less; any request body is ignored.
            while (!request.contains("\r\n\r\n") && (n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
                request.append(buffer, n);
            // An incomplete request gets no reply, and the socket is simply closed.
            if (request.contains("\r\n\r\n")) {
                const QByteArray page = "<html><body>trusted page</body></html>";
                // The length comes from the page: its 38 bytes give Content-Length: 38.
                const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                                         + QByteArray::number(page.size()) + "\r\n\r\n" + page;
                SSL_write(ssl, reply.constData(), int(reply.size()));
                SSL_shutdown(ssl);
            }
        }
        SSL_free(ssl);
        X509_free(cert);
        EVP_PKEY_free(key);
        BIO_free(certBio);
        BIO_free(keyBio);
        SSL_CTX_free(context);
    }

    Made made;
    std::mutex mutex;
    std::set<int> open; // connections being served
    std::vector<std::thread> threads;
};

} // namespace

class tst_webtrust : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    X509 *authority = nullptr;
    EVP_PKEY *authorityKey = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The authority is self-signed, valid for a year and kept in memory, because every row
        // except self has its certificate signed by it.
        const Made ca = make({"Quillora Test Authority", {}, {}, -1, 365, true}, nullptr, nullptr, &authority, &authorityKey);
        QFile file(dir.filePath("authority.pem"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ca.certificate);
        file.close();
        // Only the file's path is passed on as the trust setting; the machine's own store is left
        // as it is.
        TlsTrust::setCaFile(file.fileName());
    }
    void cleanupTestCase()
    {
        // Clearing the setting comes before the kept authority is freed.
        TlsTrust::setCaFile({});
        X509_free(authority);
        EVP_PKEY_free(authorityKey);
    }

    void onlyWhatTheSystemVerifiesIsAccepted_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QString>("said"); // "" accepted
        QTest::newRow("signed by a trusted authority") << QByteArray("good") << QString();
        QTest::newRow("self-signed") << QByteArray("self")
                                     << "The site's certificate is not signed by a certificate authority this computer trusts.";
        QTest::newRow("expired") << QByteArray("expired") << "The site's certificate has expired.";
        QTest::newRow("another host") << QByteArray("host") << "The site's certificate belongs to another site.";
        QTest::newRow("not for a server") << QByteArray("purpose") << "The site's certificate is not meant for a web server.";
        QTest::newRow("signed with SHA-1") << QByteArray("sha1")
                                           << "The site's certificate is signed with an algorithm too weak to be trusted.";
        QTest::newRow("a 1024-bit key") << QByteArray("rsa1024") << "The site's certificate has a key too short to be trusted.";
    }
    void onlyWhatTheSystemVerifiesIsAccepted()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QString, said);
        // The base shape is a valid server certificate for 127.0.0.1. Each row changes one thing
        // about it, so only that change decides whether the certificate is refused.
        CertShape shape{"127.0.0.1", "IP:127.0.0.1", "serverAuth"};
        if (kind == "expired") {
            // Both ends lie in the past: valid from 30 days ago until a day ago.
            shape.fromDays = -30;
            shape.toDays = -1;
        } else if (kind == "host") {
            shape.commonName = "elsewhere.example";
            shape.altNames = "DNS:elsewhere.example";
        } else if (kind == "purpose") {
            shape.purpose = "clientAuth";
        } else if (kind == "sha1") {
            shape.digest = EVP_sha1;
        } else if (kind == "rsa1024") {
            shape.keyBits = 1024;
        }
        // The skip comes before any key is made. A level below 2 would accept the key, and the
        // row's refusal could not happen.
        if (kind == "rsa1024" && systemSecurityLevel() < 2)
            QSKIP("this machine's TLS security level lets a 1024-bit key pass");
        // Only the self row signs with its own key; every other row is signed by the trusted
        // authority.
        const Made made = kind == "self" ? make(shape) : make(shape, authority, authorityKey);
        PageServer server(made);
        QVERIFY(server.isListening());

        // The store's requests decide alike.
        HttpSocket socket;
        QSignalSpy received(&socket, &HttpSocket::PageReceived);
        QSignalSpy failed(&socket, &HttpSocket::Error);
        socket.get(server.url());
        QVERIFY(QTest::qWaitFor([&] { return !received.isEmpty() || !failed.isEmpty(); }, kSlowStepMs));
        // The socket must fail exactly when the row expects a refusal; when it fails, its message
        // is shown in the failure output.
        QVERIFY2(failed.isEmpty() == said.isEmpty(), qPrintable(failed.value(0).value(1).toString()));

        // The same server is then checked through a web view.
        HTMLViewer view;
        view.resize(400, 300);
        view.show();
        QSignalSpy done(&view, &HTMLViewer::DocumentComplete);
        QSignalSpy errors(&view, &HTMLViewer::Error);
        view.LoadURL(server.url());
        QVERIFY(QTest::qWaitFor([&] { return !done.isEmpty() || !errors.isEmpty(); }, kSlowStepMs));
        // An accepted certificate must raise no error, and the page's own text must show.
        if (said.isEmpty()) {
            QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(1).toString()));
            QVERIFY(pageShowsText(view.page(), [](const QString &t) { return t.contains("trusted page"); }));
            return;
        }
        // A refused certificate must not complete the document, and the error must carry the row's
        // exact words.
        QVERIFY(done.isEmpty());
        QCOMPARE(errors.first().at(1).toString(), said);
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_webtrust>(argc, argv);
}

#include "tst_webtrust.moc"
