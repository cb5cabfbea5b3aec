/*
 * Checks the About window: the version line built from five numbers, its fixed layout and styling,
 * that one window exists at a time, and that its link label opens the main site by mouse, keyboard
 * and accessibility action. initTestCase sends every http and https opening to a recorder, so no
 * browser starts and each opened URL can be counted. cleanup deletes any window still alive and
 * empties the recorder, so each test starts with no window and no URLs.
 */
#include "core/App.h"
#include "core/AppColors.h"
#include "mainwindow/aboutWindow.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QPointer>
#include <QtTest>

#include "support/UrlRecorder.h"

class tst_about : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void versionLine_data();
    void versionLine();
    void laidOutAsDesigned();
    void oneWindowAtATime();
    void linkOpensTheSiteOncePerPress();
    void linkByKeyboardAndSpokenAsALink();
    void escapeClosesIt();
    void narrowerWindowCutsControlsOff();

private:
    // Collects each URL handed to QDesktopServices for http or https once initTestCase registers
    // it.
    UrlRecorder recorder;
};

void tst_about::initTestCase()
{
    AppColors::init();
    // The handler stays registered for the whole run, so the recorded list would grow across tests
    // if cleanup did not clear it.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
}

void tst_about::cleanup()
{
    // existing() gives null when no window is alive, as after escapeClosesIt; deleting rather than
    // closing makes the next shared() build a fresh window.
    if (aboutWindow *w = aboutWindow::existing())
        delete w;
    recorder.urls.clear();
}

void tst_about::versionLine_data()
{
    QTest::addColumn<QList<int>>("v");
    QTest::addColumn<QString>("line");
    // Stage codes 3, 2 and 1 append Final, Beta and Alpha after the build number; 0 and any other
    // code, such as 7, leave just the build number.
    QTest::newRow("final") << QList<int>{1, 2, 0, 5, 3} << "Current Version: 1.2.0 (Build 5 Final)";
    QTest::newRow("beta") << QList<int>{1, 2, 0, 5, 2} << "Current Version: 1.2.0 (Build 5 Beta)";
    QTest::newRow("alpha") << QList<int>{1, 2, 0, 5, 1} << "Current Version: 1.2.0 (Build 5 Alpha)";
    QTest::newRow("no stage") << QList<int>{1, 2, 0, 5, 0} << "Current Version: 1.2.0 (Build 5)";
    QTest::newRow("other stage") << QList<int>{1, 2, 0, 5, 7} << "Current Version: 1.2.0 (Build 5)";
    // Numbers print at natural width, so 1, 10, 3 gives 1.10.3, and negatives keep their sign, so
    // bug -1 gives 2.0.-1.
    QTest::newRow("natural width") << QList<int>{1, 10, 3, 12, 3} << "Current Version: 1.10.3 (Build 12 Final)";
    QTest::newRow("negative") << QList<int>{2, 0, -1, -4, 1} << "Current Version: 2.0.-1 (Build -4 Alpha)";
}

void tst_about::versionLine()
{
    QFETCH(QList<int>, v);
    QFETCH(QString, line);
    QCOMPARE(aboutWindow::versionLine(v[0], v[1], v[2], v[3], v[4]), line);
}

void tst_about::laidOutAsDesigned()
{
    aboutWindow *w = aboutWindow::shared();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->windowTitle(), QStringLiteral("About Quillora"));
    // Geometry is absolute: every label starts at x 20 and is 230 wide, leaving 20 on each side of
    // 270, and the 128-pixel canvas at x 71 is centred, 71 + 128 + 71 = 270.
    QCOMPARE(w->size(), QSize(270, 276));
    QCOMPARE(w->Canvas1->geometry(), QRect(71, 14, 128, 128));
    QCOMPARE(w->Label1->geometry(), QRect(20, 154, 230, 31));
    QCOMPARE(w->lbVersion->geometry(), QRect(20, 179, 230, 20));
    QCOMPARE(w->Label4->geometry(), QRect(20, 203, 230, 20));
    QCOMPARE(w->Label3->geometry(), QRect(20, 235, 230, 20));
    QCOMPARE(w->Label1->text(), QStringLiteral("Quillora"));
    QVERIFY(w->Label1->font().bold());
    QCOMPARE(w->Label4->text(), QStringLiteral("More Info about Quillora"));
    QVERIFY(w->Label4->font().underline());
    QCOMPARE(w->Label4->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(w->lbVersion->palette().color(QPalette::WindowText), QColor(0x70, 0x70, 0x70));
    QCOMPARE(w->lbVersion->text(), aboutWindow::versionLine(App::MajorVersion, App::MinorVersion, App::BugVersion,
                                                            App::NonReleaseVersion, App::StageCode));
    QVERIFY(w->lbVersion->text().startsWith(QStringLiteral("Current Version: ")));
    QVERIFY(w->Canvas1->pixmap().size() == QSize(128, 128));
}

void tst_about::oneWindowAtATime()
{
    aboutWindow *first = aboutWindow::shared();
    first->show();
    QCOMPARE(aboutWindow::shared(), first);
    int count = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        count += qobject_cast<aboutWindow *>(w) ? 1 : 0;
    QCOMPARE(count, 1);

    // The QPointer turns null only once the window is destroyed, so closing must delete it;
    // QTRY_VERIFY allows for deferred deletion.
    QPointer<aboutWindow> gone = first;
    first->close();
    QTRY_VERIFY(gone.isNull());
    QCOMPARE(aboutWindow::existing(), nullptr);
    QVERIFY(aboutWindow::shared() != nullptr);
}

void tst_about::linkOpensTheSiteOncePerPress()
{
    aboutWindow *w = aboutWindow::shared();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTest::mouseClick(w->Label3, Qt::LeftButton);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(recorder.urls.size(), 0);
    // The site opens on press: the press alone records one URL, the release adds none, and a full
    // click adds the second, for two in all.
    QTest::mousePress(w->Label4, Qt::LeftButton, {}, QPoint(100, 10));
    QCOMPARE(recorder.urls, QList<QUrl>{QUrl(AppColors::HTTP_MAIN_LINK)});
    QTest::mouseRelease(w->Label4, Qt::LeftButton, {}, QPoint(100, 10));
    QTest::mouseClick(w->Label4, Qt::LeftButton, {}, QPoint(100, 10));
    QCOMPARE(recorder.urls.size(), 2);
}

void tst_about::linkByKeyboardAndSpokenAsALink()
{
    aboutWindow *w = aboutWindow::shared();
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_Tab);
    QTRY_VERIFY(w->Label4->hasFocus());
    // Return and Space each open the link once, giving one and then two recorded URLs.
    QTest::keyClick(w->Label4, Qt::Key_Return);
    QCOMPARE(recorder.urls, QList<QUrl>{QUrl(AppColors::HTTP_MAIN_LINK)});
    QTest::keyClick(w->Label4, Qt::Key_Space);
    QCOMPARE(recorder.urls.size(), 2);

    QAccessibleInterface *link = QAccessible::queryAccessibleInterface(w->Label4);
    QCOMPARE(int(link->role()), int(QAccessible::Link));
    QCOMPARE(link->text(QAccessible::Name), QStringLiteral("More Info about Quillora"));
    QVERIFY(link->actionInterface());
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(recorder.urls.size(), 3);
}

void tst_about::escapeClosesIt()
{
    QPointer<aboutWindow> w = aboutWindow::shared();
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Escape must destroy the window, not just hide it, which the QPointer becoming null shows.
    QTest::keyClick(w, Qt::Key_Escape);
    QTRY_VERIFY(!w);
    QVERIFY(!aboutWindow::existing());
}

void tst_about::narrowerWindowCutsControlsOff()
{
    aboutWindow *w = aboutWindow::shared();
    w->show();
    // At 150 wide, Label1 keeps its 230 width and the canvas its position, so controls are cut off
    // at the right edge rather than laid out again.
    w->resize(150, 276);
    QTRY_COMPARE(w->width(), 150);
    QCOMPARE(w->Label1->geometry(), QRect(20, 154, 230, 31));
    QCOMPARE(w->Canvas1->geometry(), QRect(71, 14, 128, 128));
}

QTEST_MAIN(tst_about)
#include "tst_about.moc"
