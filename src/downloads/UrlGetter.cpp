/*
 * Turns one store "GetDownload" request into a download job. request posts the product and file
 * numbers, and the socket's reply or error ends in one handled signal, after which the socket
 * deletes itself. A reply read as status 200 with four data texts becomes a WorkThread carrying
 * address, file ID, title and product ID, started by the shared download manager; anything else
 * gives nullptr.
 */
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
    // An unreadable or failed reply makes no job.
    const std::optional<ReplyReader::Reply> reply = ReplyReader::read(content, ReplyReader::MaxReplyBytes);
    if (!reply || !ReplyReader::hasStatus200(*reply))
        return nullptr;
    try {
        // The four texts come in a fixed order: address, file ID, title, product ID. A Malformed
        // thrown while reading them is caught below and makes no job.
        const std::optional<QStringList> values = ReplyReader::dataTexts(*reply, 4);
        if (!values)
            return nullptr;
        auto *job = new WorkThread;
        job->u = values->at(0);
        job->fileID = values->at(1);
        job->title = values->at(2);
        job->productID = values->at(3);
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
    // Emitted on both outcomes, so a listener always hears exactly once per reply.
    emit handled(job);
    deleteLater();
}

void UrlGetter::Event_Error(int, const QString &)
{
    emit handled(nullptr);
    deleteLater();
}
