#pragma once
// One download job of the Download Manager's job list.
#include <QObject>
#include <QString>

class WorkThread : public QObject
{
    Q_OBJECT
public:
    explicit WorkThread(QObject *parent = nullptr);
    ~WorkThread() override;

    QString u;            // the address of the file to fetch
    QString fileID;       // the file's number within its product
    QString title;        // first line of the job's row
    QString productID;    // "-1": a demo download, no history record
    QString DiskFileName; // the name the file was saved under
    QString status;       // the job's status text

    // Active until its cancel flag is set (stopped or finished).
    bool isActive() const { return !cancelFlag; }
    bool isCancelled() const { return cancelFlag; }
    // Sets the cancel flag; a running transfer stops at its next progress report.
    virtual void Cancel();

signals:
    void changed();

protected:
    bool cancelFlag = false;
};
