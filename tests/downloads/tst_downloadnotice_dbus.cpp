// The completion notice of a download job on a private session bus with a notification service
// and a file manager of our own: posted once for a complete file, never for a stopped or failed
// one; and the Download Manager's reveal icon showing the file.
#include "core/AppColors.h"
#include "core/MyGrowlApplicationBridge.h"
#include "devstore/DevStore.h"
#include "downloads/DownloadJobList.h"
#include "downloads/DownloadListBox.h"
#include "downloads/WorkThread.h"
#include "downloads/winDownloadManager.h"
#include "platform/Dialogs.h"
#include "platform/Notifier.h"

#include <QDBusConnection>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

// Stands in for the desktop notification service. Each Notify appends its summary and body in call
// order, so a test compares whole lists and an extra or missing notice shows as a length mismatch.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList summaries, bodies;
    uint next = 7;
public slots:
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        summaries << summary;
        bodies << body;
        // Pre-increment, so the first notice gets id 8 and the next 9. The tests read the id from
        // Notifier::posted rather than from this field.
        return ++next;
    }
    // Advertises both "actions" and "body" to any caller that queries capabilities.
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint) {}
};

// Records each ShowItems URI list. revealIconShowsTheFile expects exactly one list holding the
// file's fully encoded file URL.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
public slots:
    void ShowItems(const QStringList &uris, const QString &) { shown << uris; }
};

class tst_DownloadNotice_dbus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void completeFilePostsOneNotice();
    void demoDownloadPostsItsNoticeToo();
    void stoppedOrFailedJobPostsNothing_data();
    void stoppedOrFailedJobPostsNothing();
    void revealIconShowsTheFile();

private:
    // Returns as soon as the manager has the job, without waiting for it. The caller polls
    // DownloadStatus, and cleanup deletes the manager and clears the job list.
    WorkThread *start(const QString &url, const QString &productID = "1");

    QTemporaryDir home;
    DevStore store;
    // Starts as an unconnected connection with an empty name; initTestCase replaces it with the
    // named "fake-services" connection to the session bus.
    QDBusConnection service{QString()};
    FakeNotifications notices;
    FakeFileManager fileManager;
};

void tst_DownloadNotice_dbus::initTestCase()
{
    // The environment is pointed into the temporary home before the store and AppColors start, so
    // settings stay out of the real home and downloads land in home/Downloads, the folder the
    // reveal test builds its expected path from.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(".local/share")));
    QVERIFY(store.start(0));
    qputenv("QUILLORA_STORE", store.baseUrl().toUtf8());
    AppColors::init();

    // The fake services own their well-known names on this separate connection. Registration has
    // to succeed before any job posts a notice, or the notice would go nowhere this test can see.
    service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-services"));
    QVERIFY(service.isConnected());
    QVERIFY(service.registerObject("/org/freedesktop/Notifications", &notices, QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService("org.freedesktop.Notifications"));
    QVERIFY(service.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService("org.freedesktop.FileManager1"));
    new MyGrowlApplicationBridge(this); // registers the notification names, as at start
    // Every dialog gets an immediate answer of 0, so none blocks the run. Dialogs that were shown
    // are still recorded, for the check in revealIconShowsTheFile.
    Dialogs::setTestResponder([](const Dialogs::Shown &) { return 0; });
}

void tst_DownloadNotice_dbus::init()
{
    // Emptied before each test so earlier downloads cannot sit on the names the jobs choose; the
    // names checked below would change if an older file were still there.
    QDir(home.filePath("Downloads")).removeRecursively();
    notices.summaries.clear();
    notices.bodies.clear();
    fileManager.shown.clear();
    Dialogs::clearRecorded();
    // Undoes the throttle the "paused" row sets, so later transfers run at full speed.
    store.setTransferRate(0);
}

void tst_DownloadNotice_dbus::cleanup()
{
    // Deletes the window only if one exists. With no window and no jobs left, the next test's
    // shared() starts with an empty list.
    if (winDownloadManager *w = winDownloadManager::existing())
        delete w;
    DownloadJobList::instance().clearForTests();
}

WorkThread *tst_DownloadNotice_dbus::start(const QString &url, const QString &productID)
{
    auto *job = new WorkThread;
    job->u = url;
    job->fileID = "1";
    job->title = "t";
    job->productID = productID;
    winDownloadManager::shared()->startJob(job);
    return job;
}

void tst_DownloadNotice_dbus::completeFilePostsOneNotice()
{
    QSignalSpy posted(Notifier::shared(), &Notifier::posted);
    WorkThread *job = start(store.fileUrl("2", 1));
    QVERIFY(posted.wait(10000));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(notices.summaries, QStringList{"Download Complete"});
    QCOMPARE(notices.bodies, QStringList{"File 'Neon_Bass_Lines_Part1.zip' has been completly downloaded. "});
    // The first argument of the first emission is the notification id. pendingContexts maps that
    // id to the context string the notice was posted with.
    const uint id = posted.first().first().toUInt();
    QCOMPARE(Notifier::shared()->pendingContexts().value(id), QStringLiteral("DownloadComplete:Neon_Bass_Lines_Part1.zip"));
    // A second emission within 300 ms would mean a duplicate notice.
    QVERIFY(!posted.wait(300)); // only one
}

void tst_DownloadNotice_dbus::demoDownloadPostsItsNoticeToo()
{
    QSignalSpy posted(Notifier::shared(), &Notifier::posted);
    WorkThread *job = winDownloadManager::shared()->DownloadDemo("Dusty_Breaks_Vol_1_Demo.wav");
    QVERIFY(posted.wait(10000));
    QCOMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    QCOMPARE(notices.bodies, QStringList{"File 'Dusty_Breaks_Vol_1_Demo.wav' has been completly downloaded. "});
}

void tst_DownloadNotice_dbus::stoppedOrFailedJobPostsNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("paused") << "pause";
    QTest::newRow("HTTP 404") << "404";
    QTest::newRow("connection refused") << "refused";
}

void tst_DownloadNotice_dbus::stoppedOrFailedJobPostsNothing()
{
    QFETCH(QString, kind);
    QSignalSpy posted(Notifier::shared(), &Notifier::posted);
    WorkThread *job = nullptr;
    if (kind == "pause") {
        // A 2 MiB file at 512 KiB/s takes about 4 s, so the "MB of" progress text appears well
        // before the end and Cancel lands mid-transfer.
        store.setFileSize("3", 2 * 1024 * 1024);
        store.setTransferRate(512 * 1024);
        job = start(store.fileUrl("3", 1));
        QTRY_VERIFY(job->DownloadStatus.contains("MB of"));
        job->Cancel();
    } else if (kind == "404") {
        job = start(store.baseUrl() + "/files/3/1/Nothing.zip");
    } else {
        job = start("http://127.0.0.1:9/files/Nothing.zip");
    }
    QTRY_VERIFY_WITH_TIMEOUT(!job->isRunning(), 10000);
    // Each row accepts either end state, because a pause stops the job while a 404 or a refused
    // connection fails it.
    QVERIFY(job->DownloadStatus == "Download was stopped." || job->DownloadStatus.startsWith("Download failed: "));
    QVERIFY(!posted.wait(500));
    QVERIFY(notices.summaries.isEmpty());
}

void tst_DownloadNotice_dbus::revealIconShowsTheFile()
{
    WorkThread *job = start(store.fileUrl("2", 2));
    QTRY_COMPARE_WITH_TIMEOUT(job->DownloadStatus, QStringLiteral("Download done."), 10000);
    winDownloadManager *w = winDownloadManager::shared();
    w->RefreshList();
    // The click, 30 px in from the viewport's right edge and 30 px down, must hit the reveal icon
    // of the single row. Moving the icon in the list box breaks this test.
    QTest::mouseClick(w->lbDownloads->viewport(), Qt::LeftButton, {}, QPoint(w->lbDownloads->width() - 30, 30));
    QTRY_COMPARE(fileManager.shown.size(), 1);
    const QString path = QDir(home.filePath("Downloads")).filePath("Neon_Bass_Lines_Part2.zip");
    QCOMPARE(fileManager.shown.first(), QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
    // The reveal went through the fake file manager without any dialog being shown.
    QCOMPARE(Dialogs::recorded().size(), 0);
}

QTEST_MAIN(tst_DownloadNotice_dbus)
#include "tst_downloadnotice_dbus.moc"
