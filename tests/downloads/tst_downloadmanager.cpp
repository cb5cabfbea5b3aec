// The Download Manager window: its rows, the three icons' click areas at their strict bounds,
// the quit check over the job list, removing, revealing and the half-second refresh.
#include "controls/Pictures.h"
#include "core/AppColors.h"
#include "devstore/DevStore.h"
#include "downloads/DownloadCURL.h"
#include "downloads/DownloadJobList.h"
#include "downloads/DownloadListBox.h"
#include "downloads/WorkThread.h"
#include "downloads/winDownloadManager.h"
#include "platform/CurlTransfer.h"
#include "platform/Dialogs.h"
#include "support/RawHttpServer.h"
#include "support/TestSupport.h"
#include "support/UrlRecorder.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QHelpEvent>
#include <QToolTip>
#include <QUrl>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Qt Test fixture that drives the shared Download Manager window and the process-wide job list
// against a local DevStore server; every slot starts from an empty list and a fresh window because
// init and cleanup reset both.
class tst_DownloadManager : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before any test: points HOME and the XDG folders into the temporary home so
    // Downloads and user-dirs.dirs resolve inside it, starts the store and makes every dialog
    // answer by itself.
    void initTestCase();
    // Runs before each test so file checks see only files that test wrote and dialog counts start
    // at zero.
    void init();
    // Runs after each test, deleting the window so the next shared() builds a new one at its
    // default 390×400 size.
    void cleanup();

    void layout();
    // Rows for clickAreas: one click position per row and the effect it must have on the second
    // job.
    void clickAreas_data();
    void clickAreas();
    void widenedWindowMovesTheAreas();
    void quitCheckCountsExactlyTheActiveJobs();
    void rowsShowTheJobAndItsState();
    void controlCharactersInNamesShowAsVisibleSigns();
    void removingTheOnlyJobEmptiesAtOnceAndItsRunEndsByItself();
    void revealOfMissingFileSaysCantOpen();
    void revealShowsTheFolderTheJobSavedIn();
    void appendedJobGetsItsRowWithinHalfASecond();
    void jobListOutlivesTheWindow();
    void pauseAndStartThroughTheIcon();
    void quickSecondClickRemovesTheNextRow();
    void failureTextEndsBeforeTheIcons_data();
    void failureTextEndsBeforeTheIcons();
    void failureTextCutsTheHostInItsMiddle_data();
    void failureTextCutsTheHostInItsMiddle();
    void failureAfterARedirectCutsAroundTheHostItNames();
    void quickPauseAfterStartStopsTheJob();
    void pauseAndStartSeveralRunningJobsThroughTheIcons();
    void demoDownloadMakesAJobWithoutHistory();
    void downloadsBeyondSixPerServerWaitTheirTurn();
    void stalledTransferFailsAndFreesItsPlace();

private:
    // A listed job in a given state without a transfer under way.
    WorkThread *idleJob(const QString &title, bool active, const QString &file = {});
    // Clicks at (x, y) inside the given row of the list's viewport; rows are 48 pixels tall, so
    // row 1 at y 30 lands at viewport y 78.
    void clickRow(int row, int x, int y);
    // The Downloads folder under the temporary home, where the tests expect saved files.
    QString downloads() const { return home.filePath("Downloads"); }

    // Temporary home directory exported as HOME; it is removed with the fixture, taking every
    // downloaded file with it.
    QTemporaryDir home;
    // Local store server whose URL reaches the code under test through the QUILLORA_STORE
    // environment variable.
    DevStore store;
};

namespace {
// The status line's font and width in a row, as the list paints them.
QFont statusFont(const winDownloadManager *w)
{
    // Starts from the list's own font so only the pixel size differs from what the row paints.
    QFont font = w->lbDownloads->font();
    font.setPixelSize(11);
    return font;
}
int statusRoom(const winDownloadManager *w)
{
    // Width left for the status text, right of nothing and left of the icons: with the default
    // list width of 392 this is 392 − 78 − 4 − 15 = 295 pixels.
    return w->lbDownloads->width() - 78 - 4 - 15;
}
} // namespace

void tst_DownloadManager::initTestCase()
{
    // Set before anything resolves the Downloads folder, so no test ever writes into the real
    // user's home.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(".local/share")));
    // The server must be running before its base URL can be exported on the next line.
    QVERIFY(store.start(0));
    qputenv("QUILLORA_STORE", store.baseUrl().toUtf8());
    // Loads the list colours that rowsShowTheJobAndItsState compares pixels against.
    AppColors::init();
    // Every dialog is answered with 0 at once, so nothing blocks; the texts shown are still
    // recorded for Dialogs::recorded().
    Dialogs::setTestResponder([](const Dialogs::Shown &) { return 0; });
}

void tst_DownloadManager::init()
{
    // Removing and recreating the folder keeps stale files from earlier tests out of size and
    // content checks.
    QDir(downloads()).removeRecursively();
    QDir().mkpath(downloads());
    Dialogs::clearRecorded();
    // Rate 0 is the value tests set when they want a transfer to finish quickly, so unthrottled is
    // the default here.
    store.setTransferRate(0);
    // Cleared so fileRequests() counts only this test's requests, as
    // downloadsBeyondSixPerServerWaitTheirTurn relies on.
    store.clearRequests();
}

void tst_DownloadManager::cleanup()
{
    // existing() does not create a window, so a test that never opened one deletes nothing.
    if (winDownloadManager *w = winDownloadManager::existing())
        delete w;
    // Clears the shared job list so rows and in-progress counts never carry over between tests.
    DownloadJobList::instance().clearForTests();
}

// The job is never started; its DownloadCURL's cancel flag alone decides isActive(), as
// quitCheckCountsExactlyTheActiveJobs shows: active true gives cancel false and an active job.
WorkThread *tst_DownloadManager::idleJob(const QString &title, bool active, const QString &file)
{
    auto *job = new WorkThread;
    job->title = title;
    job->DiskFileName = file;
    job->d = new DownloadCURL(job);
    job->d->cancel = !active;
    // Appending is what makes the job a row at the next refresh and part of the quit check.
    DownloadJobList::instance().append(job);
    return job;
}

void tst_DownloadManager::clickRow(int row, int x, int y)
{
    DownloadListBox *list = winDownloadManager::shared()->lbDownloads;
    // The click goes to the viewport, the widget that receives the list's mouse events, not the
    // list frame.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, row * 48 + y));
}

void tst_DownloadManager::layout()
{
    winDownloadManager *w = winDownloadManager::shared();
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Download Manager"));
    QCOMPARE(w->size(), QSize(390, 400));
    QCOMPARE(w->minimumSize(), QSize(390, 200));
    // The list sits one pixel outside each window edge and is two pixels larger, 392×402 for the
    // 390×400 window, the width every click offset below is measured from.
    QCOMPARE(w->lbDownloads->geometry(), QRect(-1, -1, 392, 402));
    // The 500 ms timer is the half-second refresh that picks up jobs appended without an explicit
    // RefreshList call.
    QCOMPARE(w->Timer1->interval(), 500);
    QVERIFY(w->Timer1->isActive());
    // shared() hands back the same window while it exists; existing() returns it without creating
    // one.
    QCOMPARE(winDownloadManager::shared(), w);
    QCOMPARE(winDownloadManager::existing(), w);
}

void tst_DownloadManager::clickAreas_data()
{
    // Each icon's inside runs 15 pixels, from fromRight 77 down to 63 for start, and the bounds
    // just outside on every side do nothing; with width 392, start covers x 315 to 329.
    QTest::addColumn<int>("fromRight"); // x = W - fromRight
    QTest::addColumn<int>("y");
    QTest::addColumn<QString>("effect");

    // y is within row 1: inside runs 25 to 39, so 24 and 40 are the top and bottom bounds that
    // must not react.
    QTest::newRow("start: left bound") << 78 << 30 << "none";
    QTest::newRow("start: first inside") << 77 << 25 << "toggle";
    QTest::newRow("start: last inside") << 63 << 39 << "toggle";
    QTest::newRow("start: right bound") << 62 << 30 << "none";
    QTest::newRow("start: top bound") << 70 << 24 << "none";
    QTest::newRow("start: bottom bound") << 70 << 40 << "none";
    // Remove sits five pixels right of start, inside from fromRight 56 to 42.
    QTest::newRow("remove: left bound") << 57 << 30 << "none";
    QTest::newRow("remove: first inside") << 56 << 25 << "remove";
    QTest::newRow("remove: last inside") << 42 << 39 << "remove";
    QTest::newRow("remove: right bound") << 41 << 30 << "none";
    // Reveal is the rightmost icon, inside from fromRight 35 to 21.
    QTest::newRow("reveal: left bound") << 36 << 30 << "none";
    QTest::newRow("reveal: first inside") << 35 << 25 << "reveal";
    QTest::newRow("reveal: last inside") << 21 << 39 << "reveal";
    QTest::newRow("reveal: right bound") << 20 << 30 << "none";
    // x = 392 − 377 = 15, on the row's text, where a click must do nothing.
    QTest::newRow("on the title") << 377 << 15 << "none";
}

void tst_DownloadManager::clickAreas()
{
    QFETCH(int, fromRight);
    QFETCH(int, y);
    QFETCH(QString, effect);

    // Two active jobs whose file is missing, so a reveal must report it cannot open the file and a
    // toggle can only pause.
    idleJob("first", true, "missing.zip");
    WorkThread *job = idleJob("second", true, "missing.zip");
    winDownloadManager *w = winDownloadManager::shared();
    // Refreshed by hand so the rows exist at once rather than after the timer fires.
    w->RefreshList();
    const int width = w->lbDownloads->width();
    QCOMPARE(width, 392);

    // Row 1 is used so the first row can show that a click never reaches a neighbouring job.
    clickRow(1, width - fromRight, y);

    const QList<WorkThread *> &jobs = DownloadJobList::instance().downloadList();
    // Only the remove icon changes the list; every other position keeps both jobs.
    QCOMPARE(jobs.size(), effect == "remove" ? 1 : 2);
    QCOMPARE(w->lbDownloads->RowCount(), effect == "remove" ? 1 : 2);
    QCOMPARE(jobs.first()->isActive(), true); // the other row is never touched
    if (effect != "remove")
        QCOMPARE(job->isActive(), effect != "toggle");
    const QList<Dialogs::Shown> shown = Dialogs::recorded();
    // Exactly one dialog for a reveal, none for anything else.
    QCOMPARE(shown.size(), effect == "reveal" ? 1 : 0);
    if (effect == "reveal")
        QCOMPARE(shown.first().text, QStringLiteral("Cant Open the File"));
}

void tst_DownloadManager::widenedWindowMovesTheAreas()
{
    WorkThread *job = idleJob("job", true);
    winDownloadManager *w = winDownloadManager::shared();
    // Widened window: the list grows with it to 602, so the icons move with the right edge.
    w->resize(600, 400);
    QCOMPARE(w->lbDownloads->width(), 602);
    w->RefreshList();
    // 392 − 77 = 315 was inside the start icon at the old width; now it must do nothing.
    clickRow(0, 392 - 77, 25); // where the icon was
    QVERIFY(job->isActive());
    // 602 − 77 = 525 is inside the start icon at the new width and pauses the job.
    clickRow(0, 602 - 77, 25);
    QVERIFY(!job->isActive());
}

void tst_DownloadManager::quitCheckCountsExactlyTheActiveJobs()
{
    DownloadJobList &list = DownloadJobList::instance();
    QVERIFY(!list.DownloadInProgress());
    // Cancelling with no jobs must be harmless.
    list.CancelAllDownloads(); // nothing to do

    // Inactive jobs, whether stopped or finished, never count as a download in progress.
    WorkThread *a = idleJob("stopped", false);
    WorkThread *b = idleJob("done", false);
    QVERIFY(!list.DownloadInProgress());
    WorkThread *c = idleJob("active", true);
    QVERIFY(list.DownloadInProgress());
    // The window's check answers the same as the list's.
    QVERIFY(winDownloadManager::shared()->DownloadInProgress());

    // Cancelling stops every job but keeps them all listed.
    winDownloadManager::shared()->CancelAllDownloads();
    QVERIFY(!list.DownloadInProgress());
    QVERIFY(!a->isActive() && !b->isActive() && !c->isActive());
    QCOMPARE(list.downloadList().size(), 3); // nothing removed

    // A bare WorkThread with no transfer set counts as in progress until cancelled.
    auto *waiting = new WorkThread; // appended, its first run not yet begun: counts
    list.append(waiting);
    QVERIFY(list.DownloadInProgress());
    list.CancelAllDownloads();
    QVERIFY(!list.DownloadInProgress());
}

void tst_DownloadManager::rowsShowTheJobAndItsState()
{
    // Hover variants are compared, which assumes the row paints them for the start and pause
    // states.
    const QPixmap start = Pictures::StartButton_Hover();
    const QPixmap pause = Pictures::PauseButton_hover();
    QVERIFY2(!start.isNull() && !pause.isNull(), "pictures missing");

    idleJob("stopped job", false);
    idleJob("active job", true);
    winDownloadManager *w = winDownloadManager::shared();
    w->RefreshList();
    const QImage shot = w->lbDownloads->viewport()->grab().toImage();
    const int W = w->lbDownloads->width();
    // Copies the icon-sized area where the start icon is drawn: 78 pixels from the right edge, 24
    // pixels down the row.
    auto iconAt = [&](int row) {
        return shot.copy(W - 78, row * 48 + 24, start.width(), start.height()).convertToFormat(QImage::Format_RGB32);
    };
    // Expected pixels: the icon painted over the row's background colour, so both sides carry the
    // same background.
    auto drawn = [&](const QPixmap &p, int row) {
        QImage img(p.size(), QImage::Format_RGB32);
        // Row 0 takes the odd colour, row 1 the even one, the same alternation the list paints.
        img.fill(row % 2 == 0 ? AppColors::LISTBOX_ODD_COLOR : AppColors::LISTBOX_EVEN_COLOR);
        QPainter g(&img);
        g.drawPixmap(0, 0, p);
        return img;
    };
    // The stopped job in row 0 shows the start icon, the active job in row 1 the pause icon.
    QCOMPARE(iconAt(0), drawn(start, 0));
    QCOMPARE(iconAt(1), drawn(pause, 1));
    // Row positions below the last job keep alternating.
    QCOMPARE(QColor(shot.pixel(5, 2 * 48 + 5)), AppColors::LISTBOX_ODD_COLOR);
    QCOMPARE(QColor(shot.pixel(5, 3 * 48 + 5)), AppColors::LISTBOX_EVEN_COLOR);
    QCOMPARE(QColor(shot.pixel(5, 1 * 48 + 5)), AppColors::LISTBOX_EVEN_COLOR);
}

void tst_DownloadManager::controlCharactersInNamesShowAsVisibleSigns()
{
    // Title and status carry newline, tab and carriage return characters.
    WorkThread *job = idleJob("Pack\nName\t.zip", false);
    job->DownloadStatus = "1MB of 2 MB (10.0 KB/s) - Pack\r\n.zip";
    winDownloadManager *w = winDownloadManager::shared();
    w->RefreshList();
    auto row = [&] { return w->lbDownloads->viewport()->grab().toImage().copy(0, 0, 300, 48); };
    const QImage withControls = row();

    // U+240A, U+2409 and U+240D are the Unicode Control Pictures for those characters; swapping
    // them in must leave the drawn row unchanged.
    job->title = QString::fromUtf8("Pack\u240aName\u2409.zip");
    job->DownloadStatus = QString::fromUtf8("1MB of 2 MB (10.0 KB/s) - Pack\u240d\u240a.zip");
    QCOMPARE(withControls, row()); // each control character drawn as its sign

    job->title = "PackName.zip";
    job->DownloadStatus = "1MB of 2 MB (10.0 KB/s) - Pack.zip";
    // Stripping the controls instead changes the drawing, so each one takes up a visible sign.
    QVERIFY(withControls != row()); // not just dropped
}

void tst_DownloadManager::removingTheOnlyJobEmptiesAtOnceAndItsRunEndsByItself()
{
    // 4 MiB at 512 KiB/s takes about eight seconds, so the transfer is still running when the row
    // is removed.
    store.setFileSize("1", 4 * 1024 * 1024);
    store.setTransferRate(512 * 1024);
    winDownloadManager *w = winDownloadManager::shared();
    auto *job = new WorkThread;
    job->u = store.fileUrl("1", 1);
    job->productID = "1";
    job->fileID = "1";
    w->startJob(job);
    // QPointer turns null when the job object is deleted, which is how the end of its run is
    // observed.
    QPointer<WorkThread> alive(job);
    // Bytes on disk, not just received: the status counts them before the writer has.
    QTRY_VERIFY(!job->DiskFileName.isEmpty());
    const QString path = QDir(downloads()).filePath(job->DiskFileName);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, 20000);
    w->RefreshList();

    // width − 50 lies inside the remove icon, whose inside runs from fromRight 56 to 42.
    clickRow(0, w->lbDownloads->width() - 50, 30);
    // The list and the rows empty at once, before the transfer has stopped.
    QVERIFY(DownloadJobList::instance().downloadList().isEmpty());
    QCOMPARE(w->lbDownloads->RowCount(), 0);
    QVERIFY(alive); // still ending its transfer
    // The job deletes itself once its transfer ends; it needs no further call.
    QTRY_VERIFY_WITH_TIMEOUT(!alive, 20000);
    QVERIFY(QFileInfo(path).size() > 0); // the file stays
}

void tst_DownloadManager::revealOfMissingFileSaysCantOpen()
{
    // One job names a file that was never written, the other names none; both must end in the same
    // dialog.
    idleJob("gone", false, "gone.zip");
    idleJob("never named", false, "");
    winDownloadManager *w = winDownloadManager::shared();
    w->RefreshList();
    // width − 30 lies inside the reveal icon, whose inside runs from fromRight 35 to 21.
    const int x = w->lbDownloads->width() - 30;
    clickRow(0, x, 30);
    QCOMPARE(Dialogs::recorded().size(), 1);
    clickRow(1, x, 30);
    QCOMPARE(Dialogs::recorded().size(), 2);
    QCOMPARE(Dialogs::recorded().at(0).text, QStringLiteral("Cant Open the File"));
    QCOMPARE(Dialogs::recorded().at(1).text, QStringLiteral("Cant Open the File"));
}

// The Downloads folder moved after the file was saved: the icon shows the file where it is.
void tst_DownloadManager::revealShowsTheFolderTheJobSavedIn()
{
    store.setFileSize("2", 4096);
    winDownloadManager *w = winDownloadManager::shared();
    auto *job = new WorkThread;
    job->u = store.fileUrl("2", 1);
    job->productID = "2";
    job->fileID = "1";
    w->startJob(job);
    // The file must be saved under the original Downloads folder before that folder is moved.
    QTRY_COMPARE(job->DownloadStatus, QStringLiteral("Download done."));
    const QString saved = QDir(downloads()).filePath(job->DiskFileName);
    QVERIFY(QFileInfo::exists(saved));

    const QString userDirs = home.filePath(".config/user-dirs.dirs");
    QDir().mkpath(home.filePath(".config"));
    QDir().mkpath(home.filePath("Other"));
    // The guard removes the user-dirs file even when a QVERIFY below returns early, so later tests
    // see the default Downloads folder again.
    auto restore = qScopeGuard([userDirs] { QFile::remove(userDirs); });
    {
        QFile f(userDirs);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Moves the XDG download folder to $HOME/Other; the job's file stays in the old folder.
        f.write("XDG_DOWNLOAD_DIR=\"$HOME/Other\"\n");
    }
    UrlRecorder opened;
    // File URLs go to the recorder instead of a desktop file manager, so the opened URL can be
    // checked.
    QDesktopServices::setUrlHandler("file", &opened, "open");
    auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });
    w->RefreshList();
    clickRow(0, w->lbDownloads->width() - 30, 30);
    QTRY_COMPARE(opened.urls.size(), 1);
    // The folder that holds the saved file is opened, not the Downloads folder as currently
    // configured.
    QCOMPARE(opened.urls.first(), QUrl::fromLocalFile(QFileInfo(saved).absolutePath()));
    // No "Cant Open the File" dialog: the file was found where it was saved.
    QVERIFY(Dialogs::recorded().isEmpty());
}

void tst_DownloadManager::appendedJobGetsItsRowWithinHalfASecond()
{
    winDownloadManager *w = winDownloadManager::shared();
    QCOMPARE(w->lbDownloads->RowCount(), 0);
    idleJob("late", true);
    // No RefreshList here: the 500 ms timer must add the row, and 600 ms leaves 100 ms to spare.
    QTRY_COMPARE_WITH_TIMEOUT(w->lbDownloads->RowCount(), 1, 600);
}

void tst_DownloadManager::jobListOutlivesTheWindow()
{
    idleJob("running on", true);
    // Closing the window destroys it; the QTRY waits until existing() reports it gone.
    winDownloadManager::shared()->close();
    QTRY_VERIFY(!winDownloadManager::existing());
    // The job keeps running in the list with no window open.
    QVERIFY(DownloadJobList::instance().DownloadInProgress());
    winDownloadManager *w = winDownloadManager::shared();
    // A new window shows the surviving job within one timer period.
    QTRY_COMPARE_WITH_TIMEOUT(w->lbDownloads->RowCount(), 1, 600);
}

void tst_DownloadManager::pauseAndStartThroughTheIcon()
{
    // 2 MiB at 1 MiB/s leaves time to pause partway through.
    const qint64 size = 2 * 1024 * 1024;
    store.setFileSize("2", size);
    store.setTransferRate(1024 * 1024);
    winDownloadManager *w = winDownloadManager::shared();
    auto *job = new WorkThread;
    job->u = store.fileUrl("2", 1);
    job->productID = "2";
    job->fileID = "1";
    w->startJob(job);
    // "MB of" appears once the status reports progress, so the transfer is under way before the
    // pause.
    QTRY_VERIFY(job->DownloadStatus.contains("MB of"));
    w->RefreshList();
    // width − 70 lies inside the start/pause icon, whose inside runs from fromRight 77 to 63.
    const int x = w->lbDownloads->width() - 70;

    clickRow(0, x, 30); // pause
    // isActive() turns false on the click itself; the stopped status follows only once the
    // transfer has ended.
    QVERIFY(!job->isActive());
    QTRY_COMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));
    // Full speed for the resumed part, so it finishes within the timeout.
    store.setTransferRate(0);
    clickRow(0, x, 30); // start
    QVERIFY(job->isActive());
    // Starting a paused job sets Resume, so the transfer continues from what is already on disk.
    QVERIFY(job->Resume);
    QTRY_COMPARE_WITH_TIMEOUT(job->DownloadStatus, QStringLiteral("Download done."), 10000);
    QFile f(QDir(downloads()).filePath(job->DiskFileName));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The whole file matches the store's bytes, so the resumed part joined the first part at the
    // right offset.
    QVERIFY(f.readAll() == DevStore::fileBytes("2", 1, size));
}

// Two quick clicks: the window system turns the second into a double click.
static void quickClicks(QWidget *on, QPoint first, QPoint second)
{
    // A plain click first, then a double click at the second point.
    QTest::mouseClick(on, Qt::LeftButton, {}, first);
    QTest::mouseDClick(on, Qt::LeftButton, {}, second);
    // The release completes the second press so the widget sees a whole second click.
    QTest::mouseRelease(on, Qt::LeftButton, {}, second);
}

void tst_DownloadManager::quickSecondClickRemovesTheNextRow()
{
    // Three stopped jobs, so removing rows touches no running transfer.
    idleJob("first", false);
    idleJob("second", false);
    idleJob("third", false);
    winDownloadManager *w = winDownloadManager::shared();
    w->RefreshList();
    // The second row moves up into the place of the first once that is removed.
    const QPoint remove(w->lbDownloads->width() - 50, 30);
    // Both clicks hit the remove icon of row 0; the double click must act as a second click, not
    // be dropped.
    quickClicks(w->lbDownloads->viewport(), remove, remove);
    QCOMPARE(DownloadJobList::instance().downloadList().size(), 1);
    // The first and second jobs are gone and the third is left.
    QCOMPARE(DownloadJobList::instance().downloadList().first()->title, QStringLiteral("third"));
    QCOMPARE(w->lbDownloads->RowCount(), 1);
}

void tst_DownloadManager::failureTextEndsBeforeTheIcons_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("begins");
    QTest::addColumn<QString>("ends");
    // whole is a part that must survive any cutting; for the fitting row it is the entire text.
    QTest::addColumn<QString>("whole"); // shown unshortened
    // Too wide, the line keeps its beginning, which says what happened; our "Download failed: "
    // gives way first, then a file name in its middle, then words at the end.
    const QString name = "Very_Long_Product_Name_Sample_Pack_Volume_12_Complete_Edition.zip";
    QTest::newRow("fits as it is") << "Download was stopped." << "Download was stopped." << "Download was stopped."
                                   << "Download was stopped.";
    // Too wide: the "Download failed: " prefix is dropped and the cut falls inside the line, so
    // "404" stays.
    QTest::newRow("HTTP status") << "Download failed: the server answered with HTTP status 404."
                                 << "the server answered" << "HTTP status 404." << "404";
    QTest::newRow("file name in the reason")
        << "Download failed: could not write " + name + " into the Downloads folder." << "could not write Very"
        << ".zip into the Downloads folder." << "could not write";
    // Connection refused: the address and port are kept and the end becomes an ellipsis (U+2026).
    QTest::newRow("connection refused: address and port stay")
        << "Download failed: Failed to connect to 127.0.0.1 port 18598 after 3 ms: Couldn't connect to server."
        << "Failed to connect to 127.0.0.1 port 18598 " << "\u2026" << "127.0.0.1 port 18598";
    QTest::newRow("cut transfer: what happened stays")
        << "Download failed: transfer closed with 22986752 bytes remaining to read."
        << "transfer closed with 22986752 bytes " << "\u2026" << "closed with 22986752";
    QTest::newRow("long reason with a number")
        << "Download failed: transfer closed with 1073741824 bytes remaining to read."
        << "transfer closed with 1073741824 bytes " << "\u2026" << "1073741824";
    // The text after the library's colon is kept to the end, here with the full reason still
    // visible.
    QTest::newRow("the library's reason after its colon")
        << "Download failed: SSL certificate problem: self-signed certificate." << "SSL certificate problem: "
        << "self-signed certificate." << "SSL certificate problem: self-signed certificate.";
}

void tst_DownloadManager::failureTextEndsBeforeTheIcons()
{
    QFETCH(QString, status);
    QFETCH(QString, begins);
    QFETCH(QString, ends);
    QFETCH(QString, whole);
    // The long title and file name share the row with the status line being checked.
    WorkThread *job = idleJob("Very_Long_Product_Name_Sample_Pack_Volume_12_Complete_Edition.zip", false,
                              "Very_Long_Product_Name_Sample_Pack_Volume_12_Complete_Edition.zip");
    job->DownloadStatus = status;
    winDownloadManager *w = winDownloadManager::shared();
    w->RefreshList();
    // Default width, so the room is 295 pixels.
    QCOMPARE(w->width(), 390);
    const QFontMetrics metrics(statusFont(w));
    const int room = statusRoom(w);
    // statusLine is static and takes the metrics and the room, so the shortened text is computed
    // here without painting.
    const QString shown = winDownloadManager::statusLine(*job, metrics, room);
    // The returned line must fit the room in the same font the row paints with.
    QVERIFY2(metrics.horizontalAdvance(shown) <= room, qPrintable(shown));
    QVERIFY2(shown.startsWith(begins) && shown.endsWith(ends), qPrintable(shown));
    QVERIFY2(shown.contains(whole), qPrintable(shown));

    // Drawn, nothing of it lies beneath the icons: the icon column looks as in a row without text.
    auto iconColumn = [&] {
        // The row is painted by hand into a white image, so a clean background can be compared
        // pixel for pixel.
        QImage row(w->lbDownloads->viewport()->width(), 48, QImage::Format_ARGB32);
        row.fill(Qt::white);
        QPainter g(&row);
        // Paints row 0's text for the given width and height, the same call the list makes for its
        // cells.
        w->lbDownloads_CellTextPaint(&g, 0, row.width(), row.height());
        g.end();
        // The start icon begins 78 pixels from the list's right edge; the text keeps 4 pixels off.
        return row.copy(w->lbDownloads->width() - 82, 24, 4, 16);
    };
    const QImage withText = iconColumn();
    job->DownloadStatus.clear();
    // With the status cleared, the strip must look the same: the text drew nothing there.
    QCOMPARE(withText, iconColumn());
    job->DownloadStatus = status;

    // The whole text is the row's tooltip.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // A tooltip request at (40, 30), inside row 0 of the viewport, with its matching global
    // position.
    QHelpEvent help(QEvent::ToolTip, QPoint(40, 30), w->lbDownloads->viewport()->mapToGlobal(QPoint(40, 30)));
    QApplication::sendEvent(w->lbDownloads->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    // The tooltip carries the unshortened status.
    QVERIFY(QToolTip::text().contains(status));
    QToolTip::hideText();
}

// A failure that names a long host: its middle goes before any word does, so the verb, both ends
// of the host and the port stay in view. The room is the width of a text in the row's font, less
// some pixels; the window is sized to give the row exactly that room.
void tst_DownloadManager::failureTextCutsTheHostInItsMiddle_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("roomOf");
    QTest::addColumn<int>("less");
    QTest::addColumn<QString>("shown"); // a pattern for the whole line

    // The job's URL names the same host as the failure text, which the line cuts around.
    const QString url = "http://dl-eu-west-1.cdn.zandrovex.localhost:19458/files/1/1/Pack.zip";
    const QString refused = "Download failed: Failed to connect to dl-eu-west-1.cdn.zandrovex.localhost port 19458 "
                            "after 3 ms: Couldn't connect to server.";
    // Escapes a literal expected line so it can be matched as a whole-line pattern.
    const auto exactly = [](const QString &text) { return QRegularExpression::escape(text); };
    const QString ends = "\u2026zandrovex.localhost port 19458 after 3 ms: Couldn't connect to server.";
    // The room is exactly the width of the expected line, so the first thing to give way is the
    // host's start.
    QTest::newRow("the host's start gives way first")
        << refused << url << "Failed to connect to dl-eu-west-" + ends << 0
        << exactly("Failed to connect to dl-eu-west-" + ends);
    QTest::newRow("the host at its shortest keeps every word")
        << refused << url << "Failed to connect to dl-" + ends << 0 << exactly("Failed to connect to dl-" + ends);
    // One pixel less than the shortest host form: words now go from the end while the host keeps
    // its cut.
    QTest::newRow("then words go from the end, the host as long as there is room")
        << refused << url << "Failed to connect to dl-" + ends << 1
        << "Failed to connect to dl-[^ ]*\u2026zandrovex\\.localhost port 19458 after 3 ms: Couldn't connect to\u2026";
    // Less room again: the verb, both ends of the host and the port remain, everything after the
    // port goes.
    QTest::newRow("verb, both ends of the host and the port")
        << refused << url << "Failed to connect to dl-eu-\u2026zandrovex.localhost port 19458\u2026" << 0
        << exactly("Failed to connect to dl-eu-\u2026zandrovex.localhost port 19458\u2026");
    // The host within quotes keeps its closing quote and full stop after the cut.
    QTest::newRow("a quoted host keeps its quote")
        << "Download failed: SSL: no alternative certificate subject name matches target host name "
           "'dl-eu-west-1.cdn.zandrovex.localhost'."
        << "https://dl-eu-west-1.cdn.zandrovex.localhost/files/1/1/Pack.zip"
        << "SSL: no alternative certificate subject name matches target host name 'dl-eu-w\u2026zandrovex.localhost'."
        << 0
        << exactly("SSL: no alternative certificate subject name matches target host name 'dl-eu-w\u2026zandrovex.localhost'.");
    // Upper-case letters in the host are kept as written, not lower-cased.
    QTest::newRow("the host as the address spells it")
        << QString(refused).replace("dl-eu-west-1.cdn.zandrovex", "DL-EU-WEST-1.CDN.Zandrovex")
        << "http://DL-EU-WEST-1.CDN.Zandrovex.localhost:19458/files/1/1/Pack.zip"
        << "Failed to connect to DL-EU-WEST-" + QString(ends).replace("zandrovex", "Zandrovex") << 0
        << exactly("Failed to connect to DL-EU-WEST-" + QString(ends).replace("zandrovex", "Zandrovex"));
    // A host of two labels, or one whose domain alone is too long, is cut in its middle too; the
    // host then keeps the room before the words after the port.
    const QString twoLabels = "zandrovex-demo-downloads-europe-west-frankfurt.localhost";
    const QString refusedAt = "Download failed: Failed to connect to %1 port 19458 after 3 ms: Couldn't connect to server.";
    const QString urlOf = "http://%1:19458/files/1/1/Pack.zip";
    QTest::newRow("two labels: whole while the words go")
        << refusedAt.arg(twoLabels) << urlOf.arg(twoLabels) << "Failed to connect to " + twoLabels + " port 19458 after 3 ms:\u2026"
        << 0 << exactly("Failed to connect to " + twoLabels + " port 19458 after 3 ms:\u2026");
    QTest::newRow("two labels: verb, both ends and the port")
        << refusedAt.arg(twoLabels) << urlOf.arg(twoLabels)
        << "Failed to connect to zandrovex-demo-downl\u2026-frankfurt.localhost port 19458\u2026" << 0
        << exactly("Failed to connect to zandrovex-demo-downl\u2026-frankfurt.localhost port 19458\u2026");
    QTest::newRow("two labels: the host as long as there is room, the port kept")
        << refusedAt.arg(twoLabels) << urlOf.arg(twoLabels) << "Failed to connect to " + twoLabels + " port 19458\u2026" << 1
        << "Failed to connect to zandrovex-demo-[^ ]*\u2026[^ ]*-frankfurt\\.localhost port 19458\u2026";
    // The shortest cut of a two-label host keeps three leading characters and the last label.
    QTest::newRow("two labels at the shortest: three characters and the last label")
        << "Download failed: SSL: no alternative certificate subject name matches target host name '" + twoLabels + "'."
        << "https://" + twoLabels + "/files/1/1/Pack.zip"
        << "SSL: no alternative certificate subject name matches target host name 'zan\u2026localhost'." << 0
        << exactly("SSL: no alternative certificate subject name matches target host name 'zan\u2026localhost'.");
    // One pixel short of that shortest form, the host is not cut further; the words after it go
    // instead.
    QTest::newRow("two labels: no shorter than that, words go instead")
        << "Download failed: SSL: no alternative certificate subject name matches target host name '" + twoLabels + "'."
        << "https://" + twoLabels + "/files/1/1/Pack.zip"
        << "SSL: no alternative certificate subject name matches target host name 'zan\u2026localhost'." << 1
        << exactly("SSL: no alternative certificate subject name matches target host name\u2026");
    const QString longDomain = "dl." + twoLabels;
    // "dl." in front makes the domain alone too long, so the cut falls inside the domain as well.
    QTest::newRow("a long domain is cut too")
        << refusedAt.arg(longDomain) << urlOf.arg(longDomain)
        << "Failed to connect to dl\u2026europe-west-frankfurt.localhost port 19458\u2026" << 0
        << exactly("Failed to connect to dl\u2026europe-west-frankfurt.localhost port 19458\u2026");
    const QString v6 = "fd12:3456:789a:1:222:33ff:fe44:5566";
    // The IPv6 address is cut in its middle like a host name; 443 replaces the port in the text.
    QTest::newRow("a long IPv6 address is cut in its middle, the port kept")
        << refusedAt.arg(v6).replace("19458", "443") << "https://[" + v6 + "]/files/1/1/Pack.zip"
        << "Failed to connect to fd12:3456:789a\u2026fe44:5566 port 443\u2026" << 0
        << "Failed to connect to fd12:[^ ]*\u2026[^ ]*:5566 port 443\u2026";
    // An IPv4 address is kept whole; only words after the port give way.
    QTest::newRow("an address is never cut")
        << "Download failed: Failed to connect to 192.168.100.200 port 19458 after 3 ms: Couldn't connect to server."
        << "http://192.168.100.200:19458/files/1/1/Pack.zip"
        << "Failed to connect to 192.168.100.200 port 19458 after 3 ms: Couldn't connect\u2026" << 1
        << exactly("Failed to connect to 192.168.100.200 port 19458 after 3 ms: Couldn't\u2026");
}

void tst_DownloadManager::failureTextCutsTheHostInItsMiddle()
{
    QFETCH(QString, status);
    QFETCH(QString, url);
    QFETCH(QString, roomOf);
    QFETCH(int, less);
    QFETCH(QString, shown);

    // Short title and file name, so only the status line is being measured.
    WorkThread *job = idleJob("Pack.zip", false, "Pack.zip");
    job->u = url;
    job->DownloadStatus = status;
    winDownloadManager *w = winDownloadManager::shared();
    const QFontMetrics metrics(statusFont(w));
    // less takes pixels off the width of roomOf, placing the room just below a fitting width.
    const int room = metrics.horizontalAdvance(roomOf) - less;
    // A room below 295 pixels would need a window narrower than the 390-pixel minimum, which
    // cannot be made.
    QVERIFY2(room >= statusRoom(w), "a row narrower than the smallest window");
    // Widens the window by what is missing: for a room of 320 the width goes from 390 to 415, the
    // list to 417, and the room becomes 417 − 97 = 320.
    w->resize(w->width() + room - statusRoom(w), w->height());
    QCOMPARE(statusRoom(w), room);
    // Refreshed after the resize so the rows are laid out at the new width.
    w->RefreshList();

    const QString line = winDownloadManager::statusLine(*job, metrics, room);
    // anchoredPattern makes the pattern cover the whole line, not just part of it.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(shown)).match(line).hasMatch(), qPrintable(line));
    QVERIFY2(metrics.horizontalAdvance(line) <= room, qPrintable(line));
    // The row draws that line: it looks as a row whose status is the line itself.
    const auto row = [&] { return w->lbDownloads->viewport()->grab().toImage().copy(0, 0, w->lbDownloads->width(), 48); };
    const QImage drawn = row();
    job->DownloadStatus = line;
    // Same pixels with the line as the status: the row paints exactly what statusLine returns.
    QCOMPARE(drawn, row());
    // Put back so the tooltip below sees the full failure text.
    job->DownloadStatus = status;

    // The tooltip keeps the whole text.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QHelpEvent help(QEvent::ToolTip, QPoint(40, 30), w->lbDownloads->viewport()->mapToGlobal(QPoint(40, 30)));
    QApplication::sendEvent(w->lbDownloads->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    // endsWith, because the tooltip may carry more text before the status.
    QVERIFY(QToolTip::text().endsWith(status));
    QToolTip::hideText();
}

// A download redirected to a host that cannot be reached (a loopback port that nothing listens
// on, under a long name that libcurl itself takes for the loopback): the row cuts the failure
// around the host the text names, not the job's own.
void tst_DownloadManager::failureAfterARedirectCutsAroundTheHostItNames()
{
    // A TCP socket closed by the guard on every exit, including a failed QVERIFY.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    // Zero-initialised, so sin_port is 0 and bind lets the system pick a free port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Bound and never listening: the port stays ours and refuses every connection.
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    // getsockname reads back the port the system picked.
    QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    const QString port = QString::number(ntohs(address.sin_port));
    const QString host = "dl-eu-west-1.unreachable.zandrovex.localhost";
    RawHttpServer server;
    QVERIFY(server.start());
    // The first server redirects, with an empty body, to the long host on the refused port.
    server.setReply("HTTP/1.1 302 Found\r\nLocation: http://" + host.toUtf8() + ':' + port.toUtf8()
                    + "/files/1/1/Pack.zip\r\nContent-Length: 0\r\n\r\n");

    winDownloadManager *w = winDownloadManager::shared();
    auto *job = new WorkThread;
    job->u = server.url("/files/1/1/Pack.zip");
    job->title = "Pack.zip";
    job->productID = "1";
    job->fileID = "1";
    w->startJob(job);
    // A failed transfer leaves the job cancelled.
    QTRY_VERIFY_WITH_TIMEOUT(job->isCancelled(), kSlowStepMs);
    // The status names the redirect's host and port, not the first server's.
    QVERIFY2(job->DownloadStatus.startsWith("Download failed: Failed to connect to " + host + " port " + port + ' '),
             qPrintable(job->DownloadStatus));
    // One connection: the redirect is followed to the refused port with no second request to the
    // first server.
    QCOMPARE(server.connections(), 1);

    w->RefreshList();
    const QFontMetrics metrics(statusFont(w));
    const int room = statusRoom(w);
    const QString line = winDownloadManager::statusLine(*job, metrics, room);
    // The host is cut between "dl-" and ".localhost", the port stays, then any number of words end
    // in an ellipsis.
    const QString shown = "Failed to connect to dl-[^ ]*\u2026[^ ]*\\.localhost port " + port + "( [^ ]+)*\u2026";
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(shown)).match(line).hasMatch(), qPrintable(line));
    QVERIFY2(metrics.horizontalAdvance(line) <= room, qPrintable(line));
    // The row draws that line.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const auto row = [&] { return w->lbDownloads->viewport()->grab().toImage().copy(0, 0, w->lbDownloads->width(), 48); };
    const QImage drawn = row();
    // Saved so the failure text can be put back after the row comparison.
    const QString status = job->DownloadStatus;
    job->DownloadStatus = line;
    QCOMPARE(drawn, row());
    job->DownloadStatus = status;
}

void tst_DownloadManager::quickPauseAfterStartStopsTheJob()
{
    store.setFileSize("2", 2 * 1024 * 1024);
    // 2 MiB at 256 KiB/s takes about eight seconds, so the job is still running at the pause.
    store.setTransferRate(256 * 1024);
    winDownloadManager *w = winDownloadManager::shared();
    auto *job = new WorkThread;
    job->u = store.fileUrl("2", 1);
    job->productID = "2";
    job->fileID = "1";
    w->startJob(job);
    QTRY_VERIFY(job->DownloadStatus.contains("MB of"));
    w->RefreshList();
    const QPoint toggle(w->lbDownloads->width() - 70, 30);
    clickRow(0, toggle.x(), toggle.y()); // pause
    QTRY_COMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));

    // The first click of the pair starts the stopped job, the double click pauses it again
    // straight away.
    quickClicks(w->lbDownloads->viewport(), toggle, toggle); // start, then pause at once
    // The second click counts: the job is inactive right after the pair.
    QVERIFY(!job->isActive());
    QTRY_COMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));
}

// Several jobs streaming at once, each paused and started again through its row's icon: a stopped
// job's file holds exactly what its transfer took, the start asks for the rest from there, and
// every file ends whole.
void tst_DownloadManager::pauseAndStartSeveralRunningJobsThroughTheIcons()
{
    const qint64 size = 4 * 1024 * 1024;
    store.setFileSize("2", size);
    // 4 MiB at 1 MiB/s keeps every job running long enough to be paused midway.
    store.setTransferRate(1024 * 1024);
    winDownloadManager *w = winDownloadManager::shared();
    QList<WorkThread *> jobs;
    // At most four files, and no more than the store offers for product 2.
    for (int n = 1; n <= 4 && n <= store.fileCount("2"); ++n) {
        auto *job = new WorkThread;
        job->u = store.fileUrl("2", n);
        job->productID = "2";
        job->fileID = QString::number(n);
        w->startJob(job);
        jobs << job;
    }
    // At least two jobs, or the case would not cover several at once.
    QVERIFY(jobs.size() >= 2);
    // Every job must have bytes on disk before the pauses, so each keeps a real part.
    for (WorkThread *job : jobs)
        QTRY_VERIFY(!job->DiskFileName.isEmpty()
                    && QFileInfo(QDir(downloads()).filePath(job->DiskFileName)).size() > 0);
    w->RefreshList();
    const int x = w->lbDownloads->width() - 70;
    for (int row = 0; row < jobs.size(); ++row) {
        // Rows are in starting order, so row n holds jobs[n].
        clickRow(row, x, 30); // pause
        QVERIFY(!jobs.at(row)->isActive());
    }
    QList<qint64> kept;
    for (int i = 0; i < jobs.size(); ++i) {
        WorkThread *job = jobs.at(i);
        QTRY_COMPARE(job->DownloadStatus, QStringLiteral("Download was stopped."));
        QFile f(QDir(downloads()).filePath(job->DiskFileName));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray part = f.readAll();
        // Partial and non-empty: the pause came mid-transfer.
        QVERIFY(part.size() > 0 && part.size() < size);
        // The part on disk is an exact prefix of the store's file, with nothing extra written
        // after the stop.
        QVERIFY(part == DevStore::fileBytes("2", i + 1, size).left(part.size()));
        kept << part.size();
    }
    store.setTransferRate(0);
    // Cleared so the request search below finds only the requests made by the restarts.
    store.clearRequests();
    for (int row = 0; row < jobs.size(); ++row)
        clickRow(row, x, 30); // start
    for (int i = 0; i < jobs.size(); ++i) {
        WorkThread *job = jobs.at(i);
        // Rate 0 from above, so each rest arrives quickly.
        QTRY_COMPARE_WITH_TIMEOUT(job->DownloadStatus, QStringLiteral("Download done."), 10000);
        QFile f(QDir(downloads()).filePath(job->DiskFileName));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == DevStore::fileBytes("2", i + 1, size));
        const QString path = QUrl(store.fileUrl("2", i + 1)).path();
        // The first request for this file's path after the clear is the resume request.
        const auto asked = std::find_if(store.fileRequests().cbegin(), store.fileRequests().cend(),
                                         [&](const DevStore::Request &r) { return r.path == path; });
        QVERIFY(asked != store.fileRequests().cend());
        // The resume asks from the kept size onward: a kept part of 1048576 bytes gives
        // "bytes=1048576-".
        QCOMPARE(asked->header("Range"), QStringLiteral("bytes=%1-").arg(kept.at(i)));
    }
}

void tst_DownloadManager::demoDownloadMakesAJobWithoutHistory()
{
    // No window beforehand, so DownloadDemo must work through shared() creating one.
    QVERIFY(!winDownloadManager::existing());
    WorkThread *job = winDownloadManager::shared()->DownloadDemo("Neon_Bass_Lines_Demo.wav");
    QVERIFY(winDownloadManager::existing());
    // productID "-1" and the file name as fileID mark the demo job.
    QCOMPARE(job->productID, QStringLiteral("-1"));
    QCOMPARE(job->title, QStringLiteral("Neon_Bass_Lines_Demo.wav"));
    QCOMPARE(job->fileID, QStringLiteral("Neon_Bass_Lines_Demo.wav"));
    // The demo job is appended last to the shared list.
    QCOMPARE(DownloadJobList::instance().downloadList().last(), job);
    QTRY_COMPARE_WITH_TIMEOUT(job->DownloadStatus, QStringLiteral("Download done."), 10000);
    // Saved under the demo's own name in the Downloads folder.
    QFile f(QDir(downloads()).filePath("Neon_Bass_Lines_Demo.wav"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll() == DevStore::demoWav("Neon_Bass_Lines_Demo.wav"));
}

// A product of many files: six transfers to one server at a time, the rest wait in order and say so
// in their rows, and a server of its own is not held up by them.
void tst_DownloadManager::downloadsBeyondSixPerServerWaitTheirTurn()
{
    const qint64 size = 512 * 1024;
    store.setFileSize("1", size);
    // 512 KiB at 16 KiB/s takes about 32 seconds, so the first six are still running during the
    // checks below.
    store.setTransferRate(16 * 1024);
    winDownloadManager *w = winDownloadManager::shared();
    QList<WorkThread *> jobs;
    for (int n = 0; n < 8; ++n) {
        auto *job = new WorkThread;
        // Every job asks the same URL, so all eight go to one server.
        job->u = store.fileUrl("1", 1);
        job->productID = "1";
        job->fileID = "1";
        job->title = QStringLiteral("File %1").arg(n);
        w->startJob(job);
        jobs << job;
    }
    // Exactly six requests reach the store; the seventh and eighth jobs hold back.
    QTRY_COMPARE_WITH_TIMEOUT(store.fileRequests().size(), 6, kSlowStepMs);
    for (int n = 6; n < 8; ++n) {
        QVERIFY(jobs.at(n)->isWaiting());
        // A waiting job counts as active: its row shows the pause icon and the quit check includes
        // it.
        QVERIFY(jobs.at(n)->isActive()); // the pause icon, and the quit check counts it
        QCOMPARE(winDownloadManager::statusLine(*jobs.at(n), QFontMetrics(statusFont(w)), statusRoom(w)),
                 QStringLiteral("Waiting for other downloads to finish..."));
    }

    RawHttpServer other;
    QVERIFY(other.start());
    // A second server, so its job falls under its own limit.
    other.setReply(RawHttpServer::reply(200, "elsewhere"));
    auto *elsewhere = new WorkThread;
    elsewhere->u = other.url("/files/Other.zip");
    w->startJob(elsewhere);
    // Not queued behind the first server's six.
    QVERIFY(!elsewhere->isWaiting());
    QTRY_COMPARE_WITH_TIMEOUT(elsewhere->DownloadStatus, QStringLiteral("Download done."), kSlowStepMs);

    w->RefreshList();
    const int x = w->lbDownloads->width() - 70;
    // Row 7 is the eighth job, one of the two waiting.
    clickRow(7, x, 30); // pausing a waiting job ends it at once; it never asks the store
    // QCOMPARE rather than QTRY: the stopped status is set by the click itself.
    QCOMPARE(jobs.at(7)->DownloadStatus, QStringLiteral("Download was stopped."));
    QVERIFY(!jobs.at(7)->isRunning());
    clickRow(0, x, 30); // a running one makes room for the next in line
    // Pausing a running job frees a place, and the seventh job makes the seventh request.
    QTRY_COMPARE_WITH_TIMEOUT(store.fileRequests().size(), 7, kSlowStepMs);
    QVERIFY(!jobs.at(6)->isWaiting());
    QCOMPARE(jobs.at(0)->DownloadStatus, QStringLiteral("Download was stopped."));

    // Full speed so the remaining jobs finish within the timeouts.
    store.setTransferRate(0);
    clickRow(7, x, 30); // started again: it takes its turn
    // Jobs 1 to 7 finish whole; job 0 stays paused and is not checked.
    for (int n = 1; n < 8; ++n) {
        QTRY_COMPARE_WITH_TIMEOUT(jobs.at(n)->DownloadStatus, QStringLiteral("Download done."), 20000);
        QFile f(QDir(downloads()).filePath(jobs.at(n)->DiskFileName));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == DevStore::fileBytes("1", 1, size));
    }
    // Eight requests: six at first, one for the seventh job, one for the restarted eighth; the
    // paused first job asks nothing more.
    QCOMPARE(store.fileRequests().size(), 8);
}

// Six transfers to one server that stops sending halfway through each body: each fails once the
// stall limit has passed, keeps what it got for a resume, and hands its place to the seventh.
void tst_DownloadManager::stalledTransferFailsAndFreesItsPlace()
{
    // StallSeconds is a static setting; the old value is saved and the guard puts it back so later
    // tests get the real limit.
    const int stallSeconds = CurlTransfer::StallSeconds;
    CurlTransfer::StallSeconds = 3;
    auto restore = qScopeGuard([stallSeconds] { CurlTransfer::StallSeconds = stallSeconds; });
    RawHttpServer server;
    QVERIFY(server.start());
    // Connections stay open after a reply, so a short body ends in a stall, not a closed
    // connection.
    server.setKeepOpen(true);
    const QByteArray body = DevStore::fileBytes("1", 1, 1000);
    const QByteArray whole = RawHttpServer::reply(200, body);
    // chopped(500) drops the last 500 bytes of the full reply: headers that promise 1000 bytes,
    // then only 500 of them.
    server.queueReplies(QList<QByteArray>(6, whole.chopped(500))); // promises 1000 bytes, sends 500
    // Any request after the six queued replies gets the whole file.
    server.setReply(whole);

    winDownloadManager *w = winDownloadManager::shared();
    QList<WorkThread *> jobs;
    for (int n = 0; n < 7; ++n) {
        auto *job = new WorkThread;
        job->u = server.url(QStringLiteral("/files/Pack%1.zip").arg(n));
        job->title = QStringLiteral("Pack %1").arg(n);
        w->startJob(job);
        jobs << job;
    }
    // Six requests reach the server; the seventh job waits for a place.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 6, kSlowStepMs);
    QVERIFY(jobs.at(6)->isWaiting());
    for (int n = 0; n < 6; ++n) {
        // Ten times the shortened limit, and half the real one: the limit is the setting's.
        QTRY_VERIFY_WITH_TIMEOUT(!jobs.at(n)->isRunning(), 30000);
        QVERIFY2(jobs.at(n)->DownloadStatus.startsWith("Download failed: "), qPrintable(jobs.at(n)->DownloadStatus));
        // Each failed job keeps the 500 bytes it received.
        QCOMPARE(QFileInfo(QDir(downloads()).filePath(jobs.at(n)->DiskFileName)).size(), 500);
    }
    // Once the six fail, the seventh gets a place and the full reply.
    QTRY_COMPARE_WITH_TIMEOUT(jobs.at(6)->DownloadStatus, QStringLiteral("Download done."), kSlowStepMs);
    QCOMPARE(server.requests().size(), 7);
    QFile f(QDir(downloads()).filePath(jobs.at(6)->DiskFileName));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The seventh file holds the whole 1000-byte body.
    QCOMPARE(f.readAll(), body);
}

// QTEST_MAIN creates the application object and runs every private slot in order.
QTEST_MAIN(tst_DownloadManager)
#include "tst_downloadmanager.moc"
