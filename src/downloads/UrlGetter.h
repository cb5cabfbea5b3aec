#pragma once
// One "GetDownload" request: asks the store for the address of one file of a product; a readable
// success reply becomes a download job that is appended to the job list and started.
#include "platform/HttpSocket.h"

class WorkThread;

class UrlGetter : public HttpSocket
{
    Q_OBJECT
public:
    explicit UrlGetter(QObject *parent = nullptr);

    // Posts the request; the socket deletes itself once its reply or error has been handled.
    void request(const QString &productID, const QString &fileNumber);

    // The job a reply asks for (fields set, not started), or nullptr for a failure status or a
    // reply that cannot be read.
    static WorkThread *jobFromReply(const QByteArray &content);

signals:
    // The reply has been handled; job is nullptr when none was made.
    void handled(WorkThread *job);

private slots:
    void Event_PageReceived(const QString &url, int httpStatus, const HttpSocket::Headers &headers,
                            const QByteArray &content);
    void Event_Error(int code, const QString &message);
};
