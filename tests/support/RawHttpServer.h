#pragma once
// A loopback HTTP listener on the test's own event loop that records the
// exact bytes of each request and answers with canned bytes (or not at all).
#include <QByteArray>
#include <QList>
#include <QTcpServer>

class QTcpSocket;

class RawHttpServer : public QTcpServer
{
public:
    explicit RawHttpServer(QObject *parent = nullptr);

    bool start(); // 127.0.0.1, a free port
    QString url(const QString &path = QStringLiteral("/")) const;

    // The raw reply for every complete request; empty: hold the connection open, never answer.
    void setReply(const QByteArray &reply) { m_reply = reply; }
    // Answers for the next requests, one each, in order, before the reply above takes over again;
    // an empty one closes the connection without a word.
    void queueReplies(const QList<QByteArray> &replies) { m_queue += replies; }
    // true: the connection stays open after an answer, so a reply whose Content-Length promises
    // more than it brings stalls in the middle of its body.
    void setKeepOpen(bool on) { m_keepOpen = on; }
    // Answer as soon as any bytes arrive, as a plain server does to a TLS hello.
    void setAnswerAnyBytes(bool on) { m_anyBytes = on; }
    static QByteArray reply(int status, const QByteArray &body,
                            const QList<QByteArray> &extraHeaderLines = {});

    QList<QByteArray> requests() const { return m_requests; } // header block and body, as received
    int connections() const { return m_connections; }
    int closedByPeer() const { return m_closedByPeer; }

private:
    void onConnection();
    void onData(QTcpSocket *s);

    QByteArray m_reply;
    QList<QByteArray> m_queue;
    bool m_anyBytes = false;
    bool m_keepOpen = false;
    QList<QByteArray> m_requests;
    int m_connections = 0;
    int m_closedByPeer = 0;
};
