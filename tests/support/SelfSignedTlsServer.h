#pragma once
// A loopback HTTPS listener on the test's event loop with a self-signed
// certificate for 127.0.0.1: a client that verifies certificates must refuse it, unless it was
// given certificatePem() as its authority. It answers "ok", or passes each connection on to a
// plain server (forwardTo), so that the local store can be reached over https.
#include <QTcpServer>
#include <QTemporaryFile>

class SelfSignedTlsServer : public QTcpServer
{
public:
    explicit SelfSignedTlsServer(QObject *parent = nullptr);
    bool start(); // 127.0.0.1, a free port
    QString url(const QString &path = QStringLiteral("/")) const;
    int handshakes() const { return m_handshakes; } // completed TLS handshakes
    static QByteArray certificatePem();
    void forwardTo(quint16 port) { m_forwardPort = port; }

    // While it lives, the program's transfers trust certificatePem() as their authority.
    class Trusted
    {
    public:
        Trusted();
        ~Trusted();
        bool ok() const { return m_ok; }

    private:
        QTemporaryFile m_authority;
        bool m_ok = false;
    };

protected:
    void incomingConnection(qintptr handle) override;

private:
    void forward(class QSslSocket *client);
    int m_handshakes = 0;
    quint16 m_forwardPort = 0;
};
