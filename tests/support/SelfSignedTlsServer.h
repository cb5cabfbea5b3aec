#pragma once
// A loopback HTTPS listener on the test's event loop with a self-signed
// certificate for 127.0.0.1: a client that verifies certificates must refuse it.
#include <QTcpServer>

class SelfSignedTlsServer : public QTcpServer
{
public:
    explicit SelfSignedTlsServer(QObject *parent = nullptr);
    bool start(); // 127.0.0.1, a free port
    QString url(const QString &path = QStringLiteral("/")) const;
    int handshakes() const { return m_handshakes; } // completed TLS handshakes

protected:
    void incomingConnection(qintptr handle) override;

private:
    int m_handshakes = 0;
};
