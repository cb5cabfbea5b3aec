#pragma once
// A SOCKS5 proxy on loopback, on the test's event loop, that never connects anywhere. Offered the
// user/password method, it takes it and refuses every login; offered none, it accepts none, unless
// it answers requests (answerWith), where it takes a greeting without a login and answers every
// CONNECT with that reply code.
#include <QByteArrayList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

class SocksServer : public QTcpServer
{
public:
    SocksServer() { listen(QHostAddress::LocalHost, 0); }
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(serverPort()); }
    QByteArrayList logins; // "user:password" offered to it
    QByteArrayList targets; // "host:port" asked for by CONNECT

    // Takes clients without a login and answers each CONNECT with reply (4: host unreachable).
    void answerWith(quint8 reply) { m_reply = reply; }

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *s = new QTcpSocket(this);
        s->setSocketDescriptor(handle);
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, s, [this, s, in = QByteArray(), greeted = false, noLogin = false]() mutable {
            in += s->readAll();
            if (!greeted) {
                if (in.size() < 2 || in.size() < 2 + quint8(in[1]))
                    return;
                const QByteArray methods = in.mid(2, quint8(in[1]));
                in.remove(0, 2 + methods.size());
                greeted = true;
                if (m_reply && methods.contains('\x00')) {
                    s->write(QByteArray("\x05\x00", 2));
                    noLogin = true;
                } else if (!methods.contains('\x02')) {
                    s->write(QByteArray("\x05\xff", 2));
                    s->disconnectFromHost();
                    return;
                } else {
                    s->write(QByteArray("\x05\x02", 2));
                }
            }
            if (noLogin) {
                answerRequest(s, in);
                return;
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

private:
    // VER CMD RSV ATYP address port, answered with m_reply and closed.
    void answerRequest(QTcpSocket *s, const QByteArray &in)
    {
        if (in.size() < 5)
            return;
        QByteArray host;
        int end = 0;
        switch (in[3]) {
        case 1:
            end = 4 + 4;
            if (in.size() >= end)
                host = QHostAddress(qFromBigEndian<quint32>(in.constData() + 4)).toString().toUtf8();
            break;
        case 3:
            end = 5 + quint8(in[4]);
            host = in.mid(5, quint8(in[4]));
            break;
        case 4:
            end = 4 + 16;
            if (in.size() >= end)
                host = '[' + QHostAddress(reinterpret_cast<const quint8 *>(in.constData() + 4)).toString().toUtf8() + ']';
            break;
        default:
            s->disconnectFromHost();
            return;
        }
        if (in.size() < end + 2)
            return;
        targets << host + ':' + QByteArray::number(qFromBigEndian<quint16>(in.constData() + end));
        s->write(QByteArray("\x05", 1) + char(m_reply) + QByteArray("\x00\x01\x00\x00\x00\x00\x00\x00", 8));
        s->disconnectFromHost();
    }

    quint8 m_reply = 0;
};
