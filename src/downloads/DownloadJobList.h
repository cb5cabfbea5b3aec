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

    // The jobs in list order.
    const QList<WorkThread *> &downloadList() const { return jobs; }
    // Appends a job at the end; the list owns it.
    void append(WorkThread *job);
    // Drops a job from the list and sets its cancel flag; a running job lives on until its
    // transfer ends, and its file stays.
    void remove(WorkThread *job);

    // True when any listed job is still active.
    bool DownloadInProgress() const;
    // Sets the cancel flag of every listed job, in list order; does not wait and keeps the list.
    void CancelAllDownloads();
    // Program exit: ends every transfer at once and closes the files, listed or removed.
    void releaseAll();

    // Program start: removes the part files in the Downloads folder that a killed run left.
    static void removeLeftovers();

    // Tests: drops every job.
    void clearForTests();

signals:
    void changed();

private:
    DownloadJobList();
    QList<WorkThread *> jobs;
};
