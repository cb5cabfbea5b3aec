// The demo player strip: button places, status texts, streams from the local store, and what the
// main window's status line says where there is no sound device (the tests' environment has none).
#include "controls/CustomButton.h"
#include "support/AppTestMain.h"
#include "support/SettingsFile.h"
#include "support/TestSupport.h"
#include "controls/CustomToggleButton.h"
#include "controls/ProgressBarBVK.h"
#include "core/AppColors.h"
#include "devstore/DevStore.h"
#include "downloads/DownloadJobList.h"
#include "downloads/WorkThread.h"
#include "downloads/winDownloadManager.h"
#include "mainwindow/DemoStreamPlayer.h"
#include "mainwindow/PlayDemoSounds.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

// Each test function, and each data row, gets a fresh window holding the panel and its status line
// from init, and cleanup deletes it. The store is started only once, in initTestCase, and serves
// every test.
class tst_demoplayer : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    // Started in initTestCase. Its base address is where pointStreamsAt aims the stream links, and
    // cleanup aims them back there after each test.
    DevStore store;
    // Parent of line and panel, so deleting it in cleanup deletes both of them.
    QWidget *window = nullptr;
    PlayDemoSounds *panel = nullptr;
    ProgressBarBVK *line = nullptr;

    void pointStreamsAt(const QString &base)
    {
        // AppColors::init runs after the variable changes, so that the links built from it, such
        // as HTTP_STREAM_LINK, follow the new base.
        qputenv("QUILLORA_STORE", base.toUtf8());
        AppColors::init();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        // Settings and the Downloads folder live under the temporary home, which
        // downloadDemoQueuesDemoJobs reads back.
        SettingsFile::pointHomeAt(home.path());
        QVERIFY(store.start(0));
        pointStreamsAt(store.baseUrl());
    }

    void init()
    {
        window = new QWidget;
        window->resize(900, 100);
        line = new ProgressBarBVK(window);
        line->setGeometry(0, 50, 431, 20);
        panel = new PlayDemoSounds(window);
        panel->setStatusLine(line);
        // Hidden at the start, so the visibility check in buttonPlaces shows that AddDemoFile
        // itself shows the panel.
        panel->hide();
        window->show();
        // Visibility checks on the line and panel only mean something once the window is really
        // shown.
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanup()
    {
        delete window;
        window = nullptr;
        // Undoes the unreachable address that unreachableStreamShowsError sets, so later tests
        // stream from the store again.
        pointStreamsAt(store.baseUrl());
    }

    void buttonPlaces_data()
    {
        QTest::addColumn<QStringList>("slotNames");
        // "-" for a hidden button, else its left edge; b1 b2 b3 b4 b5
        QTest::addColumn<QStringList>("places");
        // Demo buttons keep fixed places, 7 + 132 × (n − 1), so b3 sits at 271 even without b2.
        // The download button takes the leftmost place that no demo button holds, here slot 2 at
        // 139.
        QTest::newRow("1, 3 and download") << QStringList{"demo1", "demo3", "demodownload"}
                                           << QStringList{"7", "-", "271", "-", "139"};
        // With all four demo places taken, the download button moves on to the fifth place, 7 +
        // 132 × 4 = 535.
        QTest::newRow("all four and download") << QStringList{"demo1", "demo2", "demo3", "demo4", "demodownload"}
                                               << QStringList{"7", "139", "271", "403", "535"};
        QTest::newRow("download only") << QStringList{"demodownload"} << QStringList{"-", "-", "-", "-", "7"};
        // Slot 3 is free, so the download button takes 271 while b4 keeps 403.
        QTest::newRow("4 without 3") << QStringList{"demo1", "demo2", "demo4", "demodownload"}
                                     << QStringList{"7", "139", "-", "403", "271"};
        QTest::newRow("three, no download") << QStringList{"demo1", "demo2", "demo3"}
                                            << QStringList{"7", "139", "271", "-", "-"};
        // The download button takes slot 1 at 7, because only b2 is shown.
        QTest::newRow("slot names ignore case") << QStringList{"DEMO2", "DemoDownload"}
                                                << QStringList{"-", "139", "-", "-", "7"};
        // An unknown slot shows no button, yet the panel still becomes visible.
        QTest::newRow("unknown slot only stored") << QStringList{"demo5"} << QStringList{"-", "-", "-", "-", "-"};
    }
    void buttonPlaces()
    {
        QFETCH(QStringList, slotNames);
        QFETCH(QStringList, places);
        panel->ResetDemo();
        for (const QString &slot : slotNames)
            panel->AddDemoFile(slot + ".wav", slot);
        const QWidget *buttons[5] = {panel->b1, panel->b2, panel->b3, panel->b4, panel->b5};
        for (int i = 0; i < 5; ++i) {
            // isVisibleTo(panel) checks each button's own shown state, whatever the panel's state
            // is.
            const QString where = buttons[i]->isVisibleTo(panel) ? QString::number(buttons[i]->x()) : "-";
            QCOMPARE(where, places.at(i));
            if (buttons[i]->isVisibleTo(panel))
                QCOMPARE(buttons[i]->y(), 5);
        }
        QVERIFY(panel->isVisible()); // any AddDemoFile shows the panel
    }

    void sameSlotTwiceReplacesFile()
    {
        panel->AddDemoFile("first.wav", "demo2");
        panel->AddDemoFile("second.wav", "demo2");
        QCOMPARE(panel->demoFile("demo2"), QString("second.wav"));
        // Replacing a slot's file leaves its button at the same place.
        QCOMPARE(panel->b2->x(), 139);
    }

    void resetHidesAndReleasesButKeepsStream()
    {
        panel->AddDemoFile("a.wav", "demo1");
        panel->AddDemoFile("b.wav", "demodownload");
        // Pressing a demo toggle starts the stream and the polling timer.
        QTest::mouseClick(panel->b1, Qt::LeftButton);
        QVERIFY(panel->b1->clicked());
        QVERIFY(panel->audioResetTimer->isActive());
        // Reset hides every button, releases the toggles and forgets the files, but it leaves the
        // timer and the panel as they were.
        panel->ResetDemo();
        QVERIFY(!panel->b1->isVisibleTo(panel));
        QVERIFY(!panel->b5->isVisibleTo(panel));
        QVERIFY(!panel->b1->clicked());
        QVERIFY(panel->demoFile("demo1").isEmpty());
        // The stream and the status polling go on.
        QVERIFY(panel->audioResetTimer->isActive());
        QVERIFY(panel->isVisible());
    }

    void statusTexts_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ready") << "Ready" << "Ready for playing";
        QTest::newRow("stopped") << "STOPPED" << "Stopped Playing";
        // Words are matched without regard to case and inside longer text, as "STOPPED" and
        // "loading stream" show.
        QTest::newRow("loading") << "loading stream" << "Loading Demo Sample from the Server";
        QTest::newRow("playing") << "Playing" << "Playing Demo Sample";
        QTest::newRow("error") << "Error: host not found" << "An Error Occurs during the download.";
        // When one state names two known words, error beats ready, and playing beats stopped.
        QTest::newRow("ready and error: last wins") << "ready, then Error" << "An Error Occurs during the download.";
        QTest::newRow("stopped and playing") << "stopped playing" << "Playing Demo Sample";
        // A state with no known word leaves the line untouched: its text, its hidden state and its
        // border.
        QTest::newRow("no word keeps the line") << "buffering" << "previous";
    }
    void statusTexts()
    {
        QFETCH(QString, state);
        QFETCH(QString, shown);
        line->setText("previous");
        line->hasBorder = true;
        // A known state must both show the line and drop its border, so the line starts hidden and
        // bordered.
        line->hide();
        panel->UpdateStatus(state);
        QCOMPARE(line->text(), shown);
        const bool changed = shown != "previous";
        QCOMPARE(line->isVisibleTo(window), changed);
        QCOMPARE(line->hasBorder, !changed);
    }

    // Without a sound device a stream would play into nothing: through the main window, the
    // status line says the demo failed, and never that it plays, for longer than the one-second
    // demo lasts; the toggle stays pressed and the polling goes on until it is released.
    void noSoundDeviceShowsErrorNotPlaying()
    {
        // Fails at once with this message if a sound device exists, since the checks below rely on
        // having none.
        QVERIFY2(QMediaDevices::audioOutputs().isEmpty(), "the tests' environment offers a sound device");
        qputenv("QUILLORA_STORE_DOMAIN", "127.0.0.1");
        App::instance()->authPhp = AppColors::HTTP_API_LINK;
        // The main window is opened as not being a first run.
        App::instance()->prefs->updatePrefItem("first_run", "no");
        // Every dialog is answered with its action button, so none can block the test.
        Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });
        winMain *w = winMain::shared();
        w->Event_Open();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->menuItem("NavigationProductListing")->trigger();
        // Waits until the list holds every product the store has.
        QTRY_COMPARE_WITH_TIMEOUT(w->lbProductList->RowCount(), store.productCount(), kSlowStepMs);
        ProductList *list = w->lbProductList;
        list->SelectProductbyID("5"); // scrolls it to the top
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(list->selectedRow, 0)).center());
        PlayDemoSounds *player = w->PlayDemoSounds1;
        // Waited for, because the demo buttons appear only after the product's data arrives.
        QTRY_VERIFY(player->b1->isVisible());
        ProgressBarBVK *status = w->ProgressBarBVK1;

        QTest::mouseClick(player->b1, Qt::LeftButton);
        QVERIFY(player->mLiveStreaming);
        QCOMPARE(player->mLiveStreaming->address().toString(), AppColors::HTTP_STREAM_LINK + player->demoFile("demo1"));
        QStringList shown{status->text()};
        // After the panel's own update on each tick.
        connect(player->audioResetTimer, &QTimer::timeout, status, [&] { shown << status->text(); });
        QTRY_VERIFY_WITH_TIMEOUT(shown.size() > 6, kSlowStepMs);
        // Every sampled text is the error, including the one taken before the first tick.
        QCOMPARE(shown, QStringList(shown.size(), "An Error Occurs during the download."));
        QVERIFY(status->isVisible());
        QVERIFY(player->b1->clicked());
        QVERIFY(player->audioResetTimer->isActive());

        // Releasing the toggle stops and clears the line; the player stays.
        QTest::mouseClick(player->b1, Qt::LeftButton);
        QVERIFY(!player->b1->clicked());
        QVERIFY(player->mLiveStreaming);
        QVERIFY(!player->audioResetTimer->isActive());
        QCOMPARE(status->text(), QString());
        QVERIFY(!status->isVisible());
        // Deletes the shared main window, so it does not outlive this test.
        delete winMain::existing();
    }

    void unreachableStreamShowsError()
    {
        // A port nothing listens on.
        pointStreamsAt("http://127.0.0.1:1");
        panel->AddDemoFile("gone.wav", "demo2");
        QTest::mouseClick(panel->b2, Qt::LeftButton);
        // The long timeout leaves time for the connection to port 1 to fail.
        QTRY_COMPARE_WITH_TIMEOUT(line->text(), QString("An Error Occurs during the download."), 15000);
        // The toggle stays pressed and the polling goes on until it is released.
        QVERIFY(panel->b2->clicked());
        QVERIFY(panel->audioResetTimer->isActive());
    }

    void secondToggleReplacesStream()
    {
        panel->AddDemoFile("one.wav", "demo1");
        panel->AddDemoFile("two.wav", "demo2");
        QTest::mouseClick(panel->b1, Qt::LeftButton);
        DemoStreamPlayer *first = panel->mLiveStreaming;
        QVERIFY(first);
        QTest::mouseClick(panel->b2, Qt::LeftButton);
        // Pressing b2 releases b1, so only one demo toggle is pressed at a time.
        QVERIFY(!panel->b1->clicked());
        QVERIFY(panel->b2->clicked());
        QVERIFY(panel->mLiveStreaming);
        QCOMPARE(panel->mLiveStreaming->address().toString(), AppColors::HTTP_STREAM_LINK + "two.wav");
        QVERIFY(line->isVisible());
    }

    void stopKeepsToggleAndNextClicksRestart()
    {
        panel->AddDemoFile("one.wav", "demo1");
        // With no player yet, Stop leaves everything as it was.
        panel->Stop(); // no player yet: nothing happens
        QTest::mouseClick(panel->b1, Qt::LeftButton);
        // Stop halts the polling and clears and hides the line, but leaves the toggle pressed.
        panel->Stop();
        QVERIFY(panel->b1->clicked());
        QVERIFY(!panel->audioResetTimer->isActive());
        QVERIFY(!line->isVisible());
        QCOMPARE(line->text(), QString());
        DemoStreamPlayer *stopped = panel->mLiveStreaming;
        QCOMPARE(stopped->Status(), QString("Stopped"));
        // Because the toggle is still pressed after Stop, one click only releases it, and a second
        // click is needed to play again.
        QTest::mouseClick(panel->b1, Qt::LeftButton); // releases
        QVERIFY(!panel->b1->clicked());
        QTest::mouseClick(panel->b1, Qt::LeftButton); // plays again with a new player
        QVERIFY(panel->b1->clicked());
        QVERIFY(panel->audioResetTimer->isActive());
    }

    void downloadDemoQueuesDemoJobs()
    {
        // The job list is shared for the whole process, so counting starts from what is already
        // there.
        const int before = DownloadJobList::instance().downloadList().size();
        panel->AddDemoFile("Latin_Grooves_Demo.wav", "demodownload");
        QTest::mouseClick(panel->b5, Qt::LeftButton);
        // Each click queues its own job, even for the same file.
        QTest::mouseClick(panel->b5, Qt::LeftButton);
        const QList<WorkThread *> jobs = DownloadJobList::instance().downloadList();
        QCOMPARE(jobs.size(), before + 2);
        for (WorkThread *job : {jobs.at(before), jobs.at(before + 1)}) {
            QCOMPARE(job->u, AppColors::HTTP_DOWNLOAD_LINK + "Latin_Grooves_Demo.wav");
            QCOMPARE(job->fileID, QString("Latin_Grooves_Demo.wav"));
            QCOMPARE(job->title, QString("Latin_Grooves_Demo.wav"));
            // Demo jobs carry product ID "-1".
            QCOMPARE(job->productID, QString("-1"));
        }
        // The Download Manager opened and both jobs fetch the demo into the Downloads folder.
        QVERIFY(winDownloadManager::existing());
        // Two files appear although both jobs fetch the same name, so the second one is saved
        // under a different name.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(home.path() + "/Downloads").entryList(QDir::Files).size(), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!jobs.at(before)->isActive() && !jobs.at(before + 1)->isActive(), 10000);
        // The file saved under the demo's own name matches the store's demo byte for byte in size.
        QCOMPARE(QFileInfo(home.path() + "/Downloads/Latin_Grooves_Demo.wav").size(),
                 DevStore::demoWav("Latin_Grooves_Demo.wav").size());
        // Closes the Download Manager that the click opened, so it does not outlive this test.
        delete winDownloadManager::existing();
    }
};

int main(int argc, char **argv)
{
    return execInApp<tst_demoplayer>(argc, argv);
}
#include "tst_demoplayer.moc"
