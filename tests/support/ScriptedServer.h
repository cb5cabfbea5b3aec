#pragma once
// A loopback HTTP listener that answers each request with the next scripted reply; a held reply
// keeps the connection open after its bytes, so a body can stall part-way for as long as the test
// likes.
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

class ScriptedServer : public QTcpServer
{
public:
    struct Answer
    {
        QByteArray bytes;
        bool hold = false;
        int busyMs = 0; // the event loop is held this long once the bytes are out, as a busy window does
    };
    QList<Answer> script;
    // Once the script is used up: the reply to a request (its header block); none closes at once.
    std::function<QByteArray(const QByteArray &request)> answer;
    QList<QByteArray> requests;
    QPointer<QTcpSocket> held; // the connection of the last held reply

    bool start() { return listen(QHostAddress::LocalHost, 0); }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path); }

protected:
    void incomingConnection(qintptr fd) override;
};
