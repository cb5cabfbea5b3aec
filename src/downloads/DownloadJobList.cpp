#include "downloads/DownloadJobList.h"

#include "downloads/WorkThread.h"

DownloadJobList &DownloadJobList::instance()
{
    static DownloadJobList *list = new DownloadJobList; // app lifetime; never torn down mid-exit
    return *list;
}

DownloadJobList::DownloadJobList() = default;

void DownloadJobList::append(WorkThread *job)
{
    if (!job || jobs.contains(job))
        return;
    job->setParent(this);
    jobs.append(job);
    connect(job, &WorkThread::changed, this, &DownloadJobList::changed);
    emit changed();
}

void DownloadJobList::remove(WorkThread *job)
{
    if (!jobs.removeOne(job))
        return;
    job->deleteLater();
    emit changed();
}

bool DownloadJobList::DownloadInProgress() const
{
    for (const WorkThread *job : jobs) {
        if (job->isActive())
            return true;
    }
    return false;
}

void DownloadJobList::CancelAllDownloads()
{
    const QList<WorkThread *> snapshot = jobs;
    for (WorkThread *job : snapshot)
        job->Cancel();
}
