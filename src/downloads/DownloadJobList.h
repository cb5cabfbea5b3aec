#pragma once
// The Download Manager's job list; lives as long as the program, the window is a view of it.
#include <QList>
#include <QObject>

class WorkThread;

class DownloadJobList : public QObject
{
    Q_OBJECT
public:
    static DownloadJobList &instance();

    // The jobs in list order; the list owns them.
    const QList<WorkThread *> &downloadList() const { return jobs; }
    void append(WorkThread *job);
    void remove(WorkThread *job);

    // True when any listed job is still active.
    bool DownloadInProgress() const;
    // Sets the cancel flag of every listed job, in list order; does not wait and keeps the list.
    void CancelAllDownloads();

signals:
    void changed();

private:
    DownloadJobList();
    QList<WorkThread *> jobs;
};
