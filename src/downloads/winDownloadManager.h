#pragma once
// The Download Manager: shows the program's download jobs, two lines and three icons per row.
// The jobs live in DownloadJobList for the whole program; the window is a view of them.
#include <QList>
#include <QWidget>

class DownloadListBox;
class QPainter;
class QTimer;
class WorkThread;

class QFontMetrics;

class winDownloadManager : public QWidget
{
    Q_OBJECT
public:
    // The open Download Manager, created and shown when none is open.
    static winDownloadManager *shared();
    // The open Download Manager, or nullptr.
    static winDownloadManager *existing();

    ~winDownloadManager() override;

    DownloadListBox *lbDownloads = nullptr;
    QTimer *Timer1 = nullptr;

    // The jobs in list order (the program-wide job list).
    const QList<WorkThread *> &downloadList() const;

    bool DownloadInProgress() const;
    void CancelAllDownloads();
    void RefreshList();

    // Asks the store for the address of one file of a product; the reply makes and starts a job.
    void addDownload(const QString &productID, const QString &fileNumber);
    // Appends a job to the job list and runs it.
    void startJob(WorkThread *job);
    // The demo player's Download Demo: a job for the demo archive, touching no download history.
    WorkThread *DownloadDemo(const QString &demoFile);

    // A job's status as its row shows it within width pixels.
    static QString statusLine(const WorkThread &job, const QFontMetrics &metrics, int width);

public slots:
    void lbDownloads_CellBackgroundPaint(QPainter *g, int row, const QRect &cell);
    void lbDownloads_CellTextPaint(QPainter *g, int row, int width, int height);
    void lbDownloads_CellClick(int row, int x, int y);
    void Timer1_Action();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit winDownloadManager(QWidget *parent = nullptr);
};
