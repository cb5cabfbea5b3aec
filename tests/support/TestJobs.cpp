#include "support/TestJobs.h"

#include "downloads/DownloadJobList.h"
#include "downloads/WorkThread.h"

#include <QSignalSpy>

WorkThread *startTestJob(const QString &url, const QString &productID)
{
    auto *job = new WorkThread;
    job->u = url;
    job->fileID = "1";
    job->title = "Test file";
    job->productID = productID;
    DownloadJobList::instance().append(job);
    job->Run();
    return job;
}

bool waitJobEnd(WorkThread *job, int ms)
{
    if (!job->isRunning())
        return true;
    QSignalSpy ended(job, &WorkThread::runEnded);
    return ended.wait(ms);
}
