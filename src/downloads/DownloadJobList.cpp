/*
 * Keeps the program-wide list of download jobs as one heap object that is never deleted, and owns
 * every appended job as a Qt child. Removing a job only unlists and cancels it, so exit and test
 * cleanup walk the Qt children rather than the list. The changed signal fires on each list edit
 * and also forwards each listed job's own changed signal.
 */
#include "downloads/DownloadJobList.h"

#include "downloads/WorkThread.h"
#include "platform/SpecialFolders.h"

#include <QCoreApplication>

DownloadJobList &DownloadJobList::instance()
{
    static DownloadJobList *list = new DownloadJobList; // app lifetime; never torn down mid-exit
    return *list;
}

DownloadJobList::DownloadJobList()
{
    // With no application object yet, nothing is hooked, and releaseAll is then not called at
    // quit.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &DownloadJobList::releaseAll);
}

void DownloadJobList::append(WorkThread *job)
{
    // A null job or one already listed is ignored, so a job appears at most once and changed is
    // not emitted for it.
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
    job->Cancel();
    job->dropWhenIdle();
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
    // Walks a copy, so a Cancel that leads to a change of the list cannot disturb the loop.
    const QList<WorkThread *> snapshot = jobs;
    for (WorkThread *job : snapshot)
        job->Cancel();
}

void DownloadJobList::releaseAll()
{
    // Removed jobs that still run are children too.
    const QList<WorkThread *> all = findChildren<WorkThread *>(Qt::FindDirectChildrenOnly);
    for (WorkThread *job : all)
        job->Abort();
}

void DownloadJobList::removeLeftovers()
{
    JobFile::removeStalePartFiles(SpecialFolders::downloads());
}

void DownloadJobList::clearForTests()
{
    const QList<WorkThread *> all = findChildren<WorkThread *>(Qt::FindDirectChildrenOnly);
    // The list is emptied before the jobs are deleted, so no listed pointer outlives its job; each
    // job is aborted before its deletion.
    jobs.clear();
    for (WorkThread *job : all) {
        job->Abort();
        delete job;
    }
    emit changed();
}

// Its meta-object in this object rather than the shared one, so the downloads link alone.
#include "moc_DownloadJobList.cpp"
