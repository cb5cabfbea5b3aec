// The update window: its texts and layout, the three choices and their effect on the remembered
// version, Return and Escape, and the release notes (only web addresses load, links go to the
// browser).
#include "UpdaterTestSupport.h"

#include "support/RawHttpServer.h"
#include "support/UrlRecorder.h"

#include "mainwindow/HTMLViewer.h"

#include "platform/Locks.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace UpdaterTest;

class tst_updatewindow : public QObject
{
    Q_OBJECT
    DevStore store;

    UpdateWindow *offer(const QString &notes = {}, const QString &name = QStringLiteral("Quillora"))
    {
        UpdaterEngine::setLastUpdateVersion("2.1");
        UpdateWindow *w = UpdateWindow::shared();
        w->Init("2.1", notes, store.installerUrl(), store.installerBytes().size(), {}, name);
        // An offer made while a first home page is on its way shows a while later.
        if (!QTest::qWaitFor([w] { return w->isVisible(); }, UpdateWindow::kShowWaitMs + kSlowStepMs) || !QTest::qWaitForWindowActive(w))
            qWarning("the update window did not become active");
        return w;
    }

private slots:
    void initTestCase() { QVERIFY(useStore(store)); }
    void init() { reset(store); }

    void offerShowsTheVersionsAsPlainText()
    {
        UpdateWindow *w = offer();
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QString("Software Update"));
        QCOMPARE(w->Info1->text(), QString("A new version of Quillora is available!"));
        QCOMPARE(w->Info2->text(), QString::fromUtf8("Quillora 2.1 is now available\u2014you have 1.0.0. Would you like "
                                                     "to download it now?"));
        QCOMPARE(w->ReleaseNotesLabel->text(), QString("Release notes:"));
        for (QLabel *l : {w->Info1, w->Info2, w->ReleaseNotesLabel})
            QCOMPARE(l->textFormat(), Qt::PlainText);
        // The small system font is small, not unreadable: a little below the window's own.
        const int regular = QFontInfo(w->Info1->font()).pixelSize();
        for (QLabel *l : {w->Info2, w->ReleaseNotesLabel}) {
            const int small = QFontInfo(l->font()).pixelSize();
            QVERIFY2(small >= 10 && small < regular, qPrintable(QString::number(small)));
        }
        QCOMPARE(w->SkipButton->text(), QString("Skip This Version"));
        QCOMPARE(w->LaterButton->text(), QString("Remind Me Later"));
        QCOMPARE(w->InstallButton->text(), QString("Install Update"));
        QVERIFY(!w->bar->isVisible());
        QVERIFY(!w->CancelButton->isVisible());

        // An empty program name leaves its place empty.
        w->Init("2.1", {}, {}, 0, {}, {});
        QCOMPARE(w->Info1->text(), QString("A new version of  is available!"));
    }

    void layoutFollowsTheWindowsEdges()
    {
        UpdateWindow *w = offer();
        QCOMPARE(w->size(), QSize(600, 400));
        QCOMPARE(w->web->geometry(), QRect(20, 110, 560, 238));
        QCOMPARE(w->InstallButton->geometry(), QRect(402, 360, 178, 20));
        QCOMPARE(w->bar->geometry(), QRect(20, 360, 398, 20));
        QCOMPARE(w->CancelButton->geometry(), QRect(430, 360, 150, 20));
        w->resize(800, 500);
        Locks::relayout(w);
        QCOMPARE(w->web->geometry(), QRect(20, 110, 760, 338));
        QCOMPARE(w->Info2->geometry(), QRect(20, 46, 760, 30));
        QCOMPARE(w->SkipButton->geometry(), QRect(226, 460, 202, 20));
        QCOMPARE(w->InstallButton->geometry(), QRect(602, 460, 178, 20));
        QCOMPARE(w->bar->geometry(), QRect(20, 460, 598, 20));
        QCOMPARE(w->CancelButton->geometry(), QRect(630, 460, 150, 20));
    }

    void choices_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("remembered"); // the remembered version afterwards
        QTest::newRow("Skip This Version") << "skip" << "2.1";
        QTest::newRow("Remind Me Later") << "later" << "";
        QTest::newRow("Escape") << "escape" << "";
        QTest::newRow("close box") << "close" << "2.1";
    }
    void choices()
    {
        QFETCH(QString, how);
        QFETCH(QString, remembered);
        UpdateWindow *w = offer();
        if (how == "skip")
            QTest::mouseClick(w->SkipButton, Qt::LeftButton);
        else if (how == "later")
            QTest::mouseClick(w->LaterButton, Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(w, Qt::Key_Escape);
        else
            w->close();
        QTRY_VERIFY(!UpdateWindow::existing());
        QCOMPARE(UpdaterEngine::LastUpdateVersion(), remembered);
        QCOMPARE(requestsUnder(store, "/updates/Quillora-"), 0);
    }

    void returnInstalls()
    {
        store.setInstallerFault(DevStore::InstallerFault::SlowBody);
        UpdateWindow *w = offer();
        QTest::keyClick(w, Qt::Key_Return);
        QVERIFY(!w->InstallButton->isVisible());
        QCOMPARE(w->InstallButton->text(), QString("Downloading..."));
        QVERIFY(!w->SkipButton->isVisible());
        QVERIFY(!w->LaterButton->isVisible());
        QVERIFY(w->bar->isVisible());
        QVERIFY(w->CancelButton->isVisible());
        QVERIFY(!w->CancelButton->isEnabled());
        QCOMPARE(w->CancelButton->text(), QString("Cancel"));
        QTRY_COMPARE(requestsUnder(store, "/updates/Quillora-"), 1);
        QTRY_COMPARE(w->bar->value(), 50); // half the body has come
        // Escape is not Remind Me Later any more, and Cancel only counts after two seconds.
        QTest::keyClick(w, Qt::Key_Escape);
        QTest::mouseClick(w->CancelButton, Qt::LeftButton);
        QVERIFY(UpdateWindow::existing());
        QTRY_VERIFY_WITH_TIMEOUT(w->CancelButton->isEnabled(), 5000);
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!UpdateWindow::existing());
        store.releaseInstaller();
        QCOMPARE(UpdaterEngine::LastUpdateVersion(), QString("2.1"));
        QCOMPARE(QDir(UpdaterEngine::installerFolder()).entryList(QDir::Files | QDir::Hidden), QStringList()); // the part is gone
        QVERIFY(messages().isEmpty());
    }

    void releaseNotes()
    {
        UrlRecorder browser;
        QDesktopServices::setUrlHandler("http", &browser, "open");
        UpdateWindow *w = offer(store.baseUrl() + "/updates/notes-2.1.html");
        QSignalSpy loaded(w->web, &QWebEngineView::loadFinished);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 30000);
        QCOMPARE(w->web->title(), QString("Quillora 2.1"));

        // A link goes to the browser; the notes stay.
        w->web->page()->runJavaScript("document.getElementById('more').click()");
        QTRY_COMPARE_WITH_TIMEOUT(browser.urls, QList<QUrl>{QUrl("http://www.example.org/quillora/2.1")}, 30000);
        QCOMPARE(w->web->url(), QUrl(store.baseUrl() + "/updates/notes-2.1.html"));
        QDesktopServices::unsetUrlHandler("http");

        // Any other kind of address is not loaded.
        w->close();
        QTRY_VERIFY(!UpdateWindow::existing());
        store.clearRequests();
        w = offer("file:///etc/hostname");
        QVERIFY(w->web->url().isEmpty());
        QSignalSpy refused(w->web, &QWebEngineView::loadFinished);
        w->web->setUrl(QUrl("file:///etc/hostname")); // not even when asked directly
        QTRY_VERIFY_WITH_TIMEOUT(!refused.isEmpty(), 30000);
        QCOMPARE(refused.first().first().toBool(), false);
    }

    // An update offered while the main window's first home page is on its way: the release notes
    // wait for that page's end, but no longer than their longest wait, whatever the page does; a
    // page that ends sends the notes waiting for it at once.
    // An offer made while the first home page is on its way shows once that page is in, or after
    // kShowWaitMs at the latest: the web engine starts with the page the user came for.
    void offerWaitsForTheFirstHomePage()
    {
        RawHttpServer silent; // holds every request, never answers
        QVERIFY(silent.start());
        HTMLViewer home;
        home.resize(400, 300);
        home.show();
        UpdateWindow::waitForHomePage(&home);
        home.LoadURL(silent.url("/home"));
        QTRY_VERIFY_WITH_TIMEOUT(silent.connections() > 0, kSlowStepMs);

        UpdaterEngine::setLastUpdateVersion("2.1");
        QElapsedTimer offered;
        offered.start();
        UpdateWindow *w = UpdateWindow::shared();
        w->Init("2.1", store.baseUrl() + "/updates/notes-2.1.html", store.installerUrl(), store.installerBytes().size(), {},
                "Quillora");
        QVERIFY(!QTest::qWaitFor([w] { return w->isVisible(); }, int(UpdateWindow::kShowWaitMs - 300 - offered.elapsed())));
        QVERIFY(offered.elapsed() < UpdateWindow::kShowWaitMs);
        QVERIFY(QTest::qWaitFor([w] { return w->isVisible(); }, kSlowStepMs));
        QVERIFY(offered.elapsed() >= UpdateWindow::kShowWaitMs);
        QVERIFY(home.isLoading());
        w->close();
        QTRY_VERIFY(!UpdateWindow::existing());

        // With no home page on its way, the offer shows with it.
        UpdateWindow::waitForHomePage(nullptr);
        w = UpdateWindow::shared();
        w->Init("2.1", QString(), store.installerUrl(), store.installerBytes().size(), {}, "Quillora");
        QVERIFY(w->isVisible());
        w->close();
        QTRY_VERIFY(!UpdateWindow::existing());

        // The home page ends: the waiting offer shows at once.
        UpdateWindow::waitForHomePage(&home);
        offered.restart();
        w = UpdateWindow::shared();
        w->Init("2.1", QString(), store.installerUrl(), store.installerBytes().size(), {}, "Quillora");
        QSignalSpy homeIn(&home, &HTMLViewer::DocumentComplete);
        home.LoadURL(AppColors::HTTP_HOME_LINK);
        QVERIFY(homeIn.wait(kSlowStepMs));
        if (offered.elapsed() >= UpdateWindow::kShowWaitMs - 500) {
            w->close();
            QSKIP("the home page came too late to tell its end from the longest wait (a busy machine)");
        }
        QVERIFY(QTest::qWaitFor([w] { return w->isVisible(); }, 300));
        w->close();
        QTRY_VERIFY(!UpdateWindow::existing());
    }

    void notesWaitForTheFirstHomePage()
    {
        RawHttpServer silent; // holds every request, never answers
        QVERIFY(silent.start());
        HTMLViewer home;
        home.resize(400, 300);
        home.show();
        const QString notes = store.baseUrl() + "/updates/notes-2.1.html";
        const auto notesAsked = [&] { return requestsUnder(store, "/updates/notes-") > 0; };

        UpdateWindow::waitForHomePage(&home);
        home.LoadURL(silent.url("/home"));
        QTRY_VERIFY_WITH_TIMEOUT(silent.connections() > 0, kSlowStepMs);
        store.clearRequests();
        QElapsedTimer offered;
        offered.start();
        UpdateWindow *w = offer(notes);
        QSignalSpy started(w->web, &QWebEngineView::loadStarted);
        // Until a moment before the wait ends, nothing is asked for...
        QVERIFY(!QTest::qWaitFor([&] { return !started.isEmpty() || notesAsked(); },
                                 int(UpdateWindow::kNotesWaitMs - 300 - offered.elapsed())));
        QVERIFY(offered.elapsed() < UpdateWindow::kNotesWaitMs);
        // ...and then the notes come, the home page still on its way.
        QVERIFY(QTest::qWaitFor(notesAsked, kSlowStepMs));
        QVERIFY(offered.elapsed() >= UpdateWindow::kNotesWaitMs);
        QVERIFY(home.isLoading());
        w->close();
        QTRY_VERIFY(!UpdateWindow::existing());

        // The first home page ends (here, loaded after all from the store): the notes go at once.
        UpdateWindow::waitForHomePage(&home);
        store.clearRequests();
        w = offer(notes);
        QSignalSpy loaded(w->web, &QWebEngineView::loadFinished);
        QSignalSpy homeIn(&home, &HTMLViewer::DocumentComplete);
        QVERIFY(!QTest::qWaitFor(notesAsked, 1000));
        home.LoadURL(AppColors::HTTP_HOME_LINK);
        QVERIFY(homeIn.wait(kSlowStepMs));
        QVERIFY(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, UpdateWindow::kNotesWaitMs / 2));
        QVERIFY(notesAsked());
        w->close();
        QTRY_VERIFY(!UpdateWindow::existing());

        // With no home page on its way, the notes load with the offer.
        store.clearRequests();
        w = offer(notes);
        QVERIFY(QTest::qWaitFor(notesAsked, kSlowStepMs));
        w->close();
        QTRY_VERIFY(!UpdateWindow::existing());
    }
};

int main(int argc, char **argv)
{
    return UpdaterTest::exec<tst_updatewindow>(argc, argv);
}

#include "tst_updatewindow.moc"
