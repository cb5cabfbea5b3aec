// The file-address request: what "GetDownload" sends, and which replies make and start a job.
#include "core/AppColors.h"
#include "devstore/DevStore.h"
#include "downloads/DownloadJobList.h"
#include "downloads/DownloadListBox.h"
#include "downloads/UrlGetter.h"
#include "downloads/WorkThread.h"
#include "downloads/winDownloadManager.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Each test starts from an empty Downloads folder, an empty request log, the store's normal
// GetDownload reply and no recorded dialogs (init). It ends with the manager window deleted and
// the job list emptied (cleanup), so every job count starts at zero.
class tst_DownloadRequest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestCarriesProductAndFile();
    void replyMakesAndStartsAJob();
    void threeFilesMakeThreeJobs();
    void closedManagerOpensForTheReply();
    void onlyReadableSuccessRepliesMakeJobs_data();
    void onlyReadableSuccessRepliesMakeJobs();
    void storeThatDoesNotAnswerMakesNoJob();

private:
    // Sends one request and waits until its reply was handled; answers the job made, or nullptr.
    WorkThread *askFor(const QString &productID, const QString &file);

    QTemporaryDir home;
    DevStore store;
};

void tst_DownloadRequest::initTestCase()
{
    // The home, config and data locations all point into the temporary directory before the store
    // starts or any setting is read.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(".local/share")));
    // Port 0 lets the system choose a free port, and baseUrl then carries the chosen one into
    // QUILLORA_STORE.
    QVERIFY(store.start(0));
    qputenv("QUILLORA_STORE", store.baseUrl().toUtf8());
    // AppColors::init runs after QUILLORA_STORE is set; storeThatDoesNotAnswerMakesNoJob relies on
    // this order by calling it again after changing the variable.
    AppColors::init();
    // Every dialog raised during the run is answered at once with 0 instead of waiting for input.
    Dialogs::setTestResponder([](const Dialogs::Shown &) { return 0; });
}

void tst_DownloadRequest::init()
{
    // Removes files saved by earlier tests, so the saved-file check in replyMakesAndStartsAJob
    // reads only this test's download.
    QDir(home.filePath("Downloads")).removeRecursively();
    store.clearRequests();
    // Drops any raw body set by the data-driven test, so the store builds its own GetDownload
    // reply again.
    store.clearRawReply("GetDownload");
    // onlyReadableSuccessRepliesMakeJobs expects no recorded dialog, so the record must start
    // empty.
    Dialogs::clearRecorded();
}

void tst_DownloadRequest::cleanup()
{
    // existing() gives the window only when one is open, so this deletes it without making a new
    // one.
    if (winDownloadManager *w = winDownloadManager::existing())
        delete w;
    DownloadJobList::instance().clearForTests();
}

// Records the job count, asks the manager for the file, then takes the newest UrlGetter child of
// the job list as this request's getter. It waits up to 10 s for that getter's handled signal. A
// job counts as made only if the list grew, and the last entry is returned; for example 0 jobs
// before and 1 after returns that job. It returns nullptr when no getter exists, the wait times
// out or the list did not grow.
WorkThread *tst_DownloadRequest::askFor(const QString &productID, const QString &file)
{
    const qsizetype before = DownloadJobList::instance().downloadList().size();
    winDownloadManager::shared()->addDownload(productID, file);
    const QList<UrlGetter *> getters = DownloadJobList::instance().findChildren<UrlGetter *>();
    if (getters.isEmpty())
        return nullptr;
    // wait() runs the event loop, and the reply is handled there.
    QSignalSpy handled(getters.last(), &UrlGetter::handled);
    if (!handled.wait(10000))
        return nullptr;
    const QList<WorkThread *> &jobs = DownloadJobList::instance().downloadList();
    return jobs.size() > before ? jobs.last() : nullptr;
}

// The request must be a POST to /v1/ carrying askFor's two arguments as ProductID and ProductFile,
// in that order. Its user agent is built from the build's major and minor version plus the
// operation name.
void tst_DownloadRequest::requestCarriesProductAndFile()
{
    askFor("1", "2");
    const DevStore::Request r = store.lastRequest("GetDownload");
    QCOMPARE(r.method, QStringLiteral("POST"));
    QCOMPARE(r.path, QStringLiteral("/v1/"));
    QCOMPARE(r.field("ProductID"), QStringLiteral("1"));
    QCOMPARE(r.field("ProductFile"), QStringLiteral("2"));
    QCOMPARE(r.userAgent, QStringLiteral("QVD %1.%2 | JKT | GetDownload").arg(QUILLORA_VERSION_MAJOR).arg(QUILLORA_VERSION_MINOR));
}

// With the store's normal reply, the job takes the store's file address, the file number, a title
// naming the part, and the product ID. It is the only job and is already active when askFor
// returns. The test then waits for the download to finish and compares the saved file with the
// store's bytes.
void tst_DownloadRequest::replyMakesAndStartsAJob()
{
    WorkThread *job = askFor("1", "2");
    QVERIFY(job);
    QCOMPARE(job->u, store.fileUrl("1", 2));
    QCOMPARE(job->fileID, QStringLiteral("2"));
    QCOMPARE(job->title, QStringLiteral("Dusty Breaks Vol. 1 - Part 2 of 3"));
    QCOMPARE(job->productID, QStringLiteral("1"));
    QCOMPARE(DownloadJobList::instance().downloadList(), QList<WorkThread *>{job});
    QVERIFY(job->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(job->DownloadStatus, QStringLiteral("Download done."), 10000);
    QFile f(QDir(home.filePath("Downloads")).filePath("Dusty_Breaks_Vol_1_Part2.zip"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll() == DevStore::fileBytes("1", 2, store.fileSize("1", 2)));
}

// The three requests go out without waiting between them, and their replies may be handled in any
// order. The file IDs are sorted before comparing, and the list box must show one row per job.
void tst_DownloadRequest::threeFilesMakeThreeJobs()
{
    winDownloadManager *w = winDownloadManager::shared();
    for (const char *n : {"1", "2", "3"})
        w->addDownload("3", n);
    QTRY_COMPARE_WITH_TIMEOUT(DownloadJobList::instance().downloadList().size(), 3, 10000);
    QStringList files;
    for (WorkThread *job : DownloadJobList::instance().downloadList())
        files << job->fileID;
    files.sort();
    QCOMPARE(files, (QStringList{"1", "2", "3"}));
    QTRY_COMPARE_WITH_TIMEOUT(w->lbDownloads->RowCount(), 3, 1000);
}

// The manager is deleted after the request has left but before its reply is handled. The reply
// must still bring back a visible manager and add exactly one job.
void tst_DownloadRequest::closedManagerOpensForTheReply()
{
    winDownloadManager::shared()->addDownload("2", "1");
    delete winDownloadManager::existing(); // closed between request and reply
    QTRY_VERIFY_WITH_TIMEOUT(winDownloadManager::existing(), 10000);
    QVERIFY(winDownloadManager::existing()->isVisible());
    QCOMPARE(DownloadJobList::instance().downloadList().size(), 1);
}

// Each row is a raw GetDownload body and whether it should make a job. The shared data part holds
// four children and leaves the data element open, so each row closes it. The rows vary the header
// status, a missing header child or status text, missing data, fewer data children, an empty
// address, and bodies that are not XML or are empty.
void tst_DownloadRequest::onlyReadableSuccessRepliesMakeJobs_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("job");
    const QByteArray data = "<data><url>http://127.0.0.1:9/files/P.zip</url><file>1</file><title>P</title>"
                            "<product_id>5</product_id>";
    QTest::newRow("success") << "<r><h><s>200</s><m>OK</m></h>" + data + "</data></r>" << true;
    // An extra data child after the four expected ones still gives a job.
    QTest::newRow("more data children") << "<r><h><s>200</s></h>" + data + "<x>y</x></data></r>" << true;
    QTest::newRow("failure status") << "<r><h><s>404</s><m>No</m></h>" + data + "</data></r>" << false;
    // This status begins with 200 but is expected to fail, so a prefix match would not be enough.
    QTest::newRow("status 2000") << "<r><h><s>2000</s></h>" + data + "</data></r>" << false;
    QTest::newRow("header without child") << "<r><h/>" + data + "</data></r>" << false;
    QTest::newRow("status without text") << "<r><h><s/></h>" + data + "</data></r>" << false;
    QTest::newRow("no data element") << QByteArray("<r><h><s>200</s></h></r>") << false;
    QTest::newRow("three data children")
        << QByteArray("<r><h><s>200</s></h><data><url>http://h/P.zip</url><file>1</file><title>P</title></data></r>")
        << false;
    QTest::newRow("empty address")
        << QByteArray("<r><h><s>200</s></h><data><url/><file>1</file><title>P</title><id>5</id></data></r>") << false;
    QTest::newRow("not XML") << QByteArray("<html>Service unavailable") << false;
    QTest::newRow("empty body") << QByteArray() << false;
}

// Every row must leave no dialog shown. Rows that pass must take url, file, title and product_id
// from the reply rather than from askFor's arguments, which is why the product ID is 5 although
// "1" was asked for.
void tst_DownloadRequest::onlyReadableSuccessRepliesMakeJobs()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, job);
    store.setRawReply("GetDownload", reply);
    WorkThread *made = askFor("1", "1");
    QCOMPARE(made != nullptr, job);
    QCOMPARE(DownloadJobList::instance().downloadList().size(), job ? 1 : 0);
    QCOMPARE(Dialogs::recorded().size(), 0); // nothing is shown for a failed reply
    if (job) {
        QCOMPARE(made->u, QStringLiteral("http://127.0.0.1:9/files/P.zip"));
        QCOMPARE(made->fileID, QStringLiteral("1"));
        QCOMPARE(made->title, QStringLiteral("P"));
        QCOMPARE(made->productID, QStringLiteral("5"));
    }
}

// Points the store at an address where no store is expected to answer. AppColors::init is then
// called again so the new address is read. Both are restored before any check, because a failing
// check returns at once and would otherwise leave later tests on the wrong address.
void tst_DownloadRequest::storeThatDoesNotAnswerMakesNoJob()
{
    qputenv("QUILLORA_STORE", "http://127.0.0.1:9");
    AppColors::init();
    WorkThread *made = askFor("1", "1");
    qputenv("QUILLORA_STORE", store.baseUrl().toUtf8());
    AppColors::init();
    QVERIFY(!made);
    QVERIFY(DownloadJobList::instance().downloadList().isEmpty());
    // The getter must also be removed once its failed connection is over, not just produce no job.
    QTRY_VERIFY(DownloadJobList::instance().findChildren<UrlGetter *>().isEmpty()); // the socket is released
}

QTEST_MAIN(tst_DownloadRequest)
#include "tst_downloadrequest.moc"
