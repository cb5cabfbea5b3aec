#include "downloads/UrlGetter.h"

#include "core/StoreRequest.h"
#include "downloads/WorkThread.h"
#include "downloads/winDownloadManager.h"
#include "platform/RuntimeException.h"
#include "platform/Xml.h"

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
    try {
        const QDomDocument doc = Xml::parse(content);
        const QDomNode root = doc.documentElement();
        const QDomNode header = Xml::child(root, 0);
        if (Xml::childCount(header) == 0)
            return nullptr;
        const QString status = Xml::text(Xml::firstChild(Xml::child(header, 0)));
        if (status != QLatin1String("200"))
            return nullptr;
        const QDomNode data = Xml::child(root, 1);
        QString values[4];
        for (int i = 0; i < 4; ++i)
            values[i] = Xml::text(Xml::firstChild(Xml::child(data, i)));
        auto *job = new WorkThread;
        job->u = values[0];
        job->fileID = values[1];
        job->title = values[2];
        job->productID = values[3];
        return job;
    } catch (const RuntimeException &) {
        // An unreadable reply is a failed reply: no job.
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
