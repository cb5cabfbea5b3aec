#include "downloads/UrlGetter.h"

#include "core/ReplyReader.h"
#include "core/StoreRequest.h"
#include "downloads/WorkThread.h"
#include "downloads/winDownloadManager.h"

UrlGetter::UrlGetter(QObject *parent) : HttpSocket(parent)
{
    connect(this, &HttpSocket::PageReceived, this, &UrlGetter::Event_PageReceived);
    connect(this, &HttpSocket::Error, this, &UrlGetter::Event_Error);
}

void UrlGetter::request(const QString &productID, const QString &fileNumber)
{
    StoreRequest(QStringLiteral("GetDownload"))
        .add(QStringLiteral("ProductID"), productID)
        .add(QStringLiteral("ProductFile"), fileNumber)
        .send(this);
}

WorkThread *UrlGetter::jobFromReply(const QByteArray &content)
{
    using ReplyReader::child;
    using ReplyReader::textOf;
    const std::optional<ReplyReader::Reply> reply = ReplyReader::read(content, ReplyReader::MaxReplyBytes);
    if (!reply || !reply->header)
        return nullptr; // an unreadable reply is a failed reply: no job
    try {
        const std::optional<QString> status = textOf(child(&*reply->header, 0));
        if (status != QLatin1String("200"))
            return nullptr;
        const ReplyReader::Node *data = reply->data ? &*reply->data : nullptr;
        QString values[4];
        for (int i = 0; i < 4; ++i) {
            const std::optional<QString> value = textOf(child(data, i));
            if (!value)
                return nullptr;
            values[i] = *value;
        }
        auto *job = new WorkThread;
        job->u = values[0];
        job->fileID = values[1];
        job->title = values[2];
        job->productID = values[3];
        return job;
    } catch (const ReplyReader::Malformed &) {
        return nullptr;
    }
}

void UrlGetter::Event_PageReceived(const QString &, int, const HttpSocket::Headers &,
                                   const QByteArray &content)
{
    WorkThread *job = jobFromReply(content);
    if (job)
        winDownloadManager::shared()->startJob(job);
    emit handled(job);
    deleteLater();
}

void UrlGetter::Event_Error(int, const QString &)
{
    emit handled(nullptr);
    deleteLater();
}
