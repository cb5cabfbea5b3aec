/*
 * Runs a loopback HTTP listener that gathers each connection's bytes in a dynamic property until a
 * full request has arrived: the headers plus Content-Length bytes of body. It then records that
 * request and answers from the queue first, and with the standing reply after. The per-socket
 * properties buffer, complete and answered carry state between readyRead calls and the
 * disconnected handler, which counts peers that hung up before any answer.
 */
#include "support/RawHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

RawHttpServer::RawHttpServer(QObject *parent) : QTcpServer(parent)
{
    connect(this, &QTcpServer::newConnection, this, &RawHttpServer::onConnection);
}

bool RawHttpServer::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

QString RawHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

QByteArray RawHttpServer::reply(int status, const QByteArray &body, const QList<QByteArray> &extraHeaderLines)
{
    // Status 404 gives "HTTP/1.0 404 Status", then any extra lines, Content-Length and the body.
    QByteArray r = "HTTP/1.0 " + QByteArray::number(status) + " Status\r\n";
    for (const QByteArray &line : extraHeaderLines)
        r += line + "\r\n";
    r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return r;
}

void RawHttpServer::onConnection()
{
    // Loops because one newConnection signal may stand for several pending sockets.
    while (QTcpSocket *s = nextPendingConnection()) {
        ++m_connections;
        s->setProperty("buffer", QByteArray());
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            if (!s->property("answered").toBool())
                ++m_closedByPeer;
            s->deleteLater();
        });
    }
}

void RawHttpServer::onData(QTcpSocket *s)
{
    QByteArray buf = s->property("buffer").toByteArray() + s->readAll();
    s->setProperty("buffer", buf);
    int end = buf.indexOf("\r\n\r\n");
    // With answer-any-bytes on, a buffer with no blank line is taken as headers ending 4 bytes
    // before its end; 10 bytes give end 6, and fewer than 4 still wait.
    if (m_anyBytes && end < 0)
        end = int(buf.size()) - 4;
    // complete keeps a second request on a kept-open socket from being recorded or answered.
    if (end < 0 || s->property("complete").toBool())
        return;
    qsizetype length = 0;
    for (const QByteArray &line : buf.left(end).split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.toLower().startsWith("content-length:"))
            length = l.mid(15).trimmed().toLongLong();
    }
    // Waits for the whole body: headers ending at 200 with Content-Length 50 need 254 bytes.
    if (buf.size() < end + 4 + length)
        return;
    s->setProperty("complete", true);
    m_requests.append(buf);
    if (!m_queue.isEmpty()) {
        const QByteArray next = m_queue.takeFirst();
        // answered is set before the abort so that this close is not counted as the peer's.
        s->setProperty("answered", true);
        if (next.isEmpty()) {
            s->abort();
            return;
        }
        s->write(next);
        if (!m_keepOpen)
            s->disconnectFromHost();
        return;
    }
    // An empty standing reply leaves the socket open and silent.
    if (!m_reply.isEmpty()) {
        s->setProperty("answered", true);
        s->write(m_reply);
        if (!m_keepOpen)
            s->disconnectFromHost();
    }
}
