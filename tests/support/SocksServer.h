#pragma once
// A SOCKS5 proxy on loopback, on the test's event loop, that never connects anywhere. Offered the
// user/password method, it takes it and refuses every login; offered none, it accepts none.
#include <QByteArrayList>
#include <QTcpServer>
#include <QTcpSocket>

class SocksServer : public QTcpServer
{
public:
    SocksServer() { listen(QHostAddress::LocalHost, 0); }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(serverPort()); }
    QByteArrayList logins; // "user:password" offered to it

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *s = new QTcpSocket(this);
        s->setSocketDescriptor(handle);
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, s, [this, s, in = QByteArray(), greeted = false]() mutable {
            in += s->readAll();
            if (!greeted) {
                if (in.size() < 2 || in.size() < 2 + quint8(in[1]))
                    return;
                const QByteArray methods = in.mid(2, quint8(in[1]));
                in.remove(0, 2 + methods.size());
                greeted = true;
                if (!methods.contains('\x02')) {
                    s->write(QByteArray("\x05\xff", 2));
                    s->disconnectFromHost();
                    return;
                }
                s->write(QByteArray("\x05\x02", 2));
            }
            // VER ULEN user PLEN password
            if (in.size() < 2 || in.size() < 3 + quint8(in[1]))
                return;
            const int userLength = quint8(in[1]);
            const int passwordLength = quint8(in[2 + userLength]);
            if (in.size() < 3 + userLength + passwordLength)
                return;
            logins << in.mid(2, userLength) + ':' + in.mid(3 + userLength, passwordLength);
            s->write(QByteArray("\x01\x01", 2));
            s->disconnectFromHost();
        });
    }
};

