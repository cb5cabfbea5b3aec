/*
 * Answers each accepted connection once its header block is complete. The answer is the next
 * scripted Answer, else the answer callback's result, else an empty one. An answer can stall the
 * loop for busyMs after it is flushed, and can keep its socket in held instead of closing it.
 */
#include "support/ScriptedServer.h"

#include <QThread>

void ScriptedServer::incomingConnection(qintptr fd)
{
    auto *s = new QTcpSocket(this);
    s->setSocketDescriptor(fd);
    connect(s, &QTcpSocket::readyRead, this, [this, s] {
        QByteArray buf = s->property("buf").toByteArray() + s->readAll();
        s->setProperty("buf", buf);
        if (!buf.contains("\r\n\r\n") || s->property("answered").toBool())
            return;
        s->setProperty("answered", true);
        requests << buf;
        const Answer a = !script.isEmpty() ? script.takeFirst() : answer ? Answer{answer(buf)} : Answer{};
        s->write(a.bytes);
        if (a.busyMs > 0) {
            s->flush();
            // The sleep blocks this thread's event loop after the bytes have gone out.
            QThread::msleep(a.busyMs);
        }
        if (a.hold)
            held = s;
        else
            s->disconnectFromHost();
    });
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
}
