// The first-run welcome window: its look, its two buttons and Return, its anchors.
#include "controls/Pictures.h"
#include "mainwindow/PaintCanvas.h"
#include "mainwindow/winTutorial.h"
#include "signin/winSignIn.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class tst_welcome : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function and every data row. Deleting whatever existing() returns
    // makes the next shared() build a fresh window; rows that already closed it delete a null
    // pointer, which does nothing.
    void cleanup()
    {
        delete winTutorial::existing();
        delete winSignIn::existing();
    }

    void looksAsLaidOut()
    {
        winTutorial *w = winTutorial::shared();
        QVERIFY(w->isVisible());
        // A second shared() call must hand back the same window, not build another.
        QCOMPARE(winTutorial::shared(), w);
        QCOMPARE(w->windowTitle(), QString("Welcome to the Quillora Download App"));
        QCOMPARE(w->size(), QSize(1297, 517));
        QCOMPARE(w->Canvas1->geometry(), QRect(20, 14, 1257, 450));
        QCOMPARE(w->pbNext->geometry(), QRect(1088, 477, 189, 20));
        QCOMPARE(w->pbNext->text(), QString("Create a new Account"));
        QCOMPARE(w->pbBack->geometry(), QRect(20, 477, 100, 20));
        QCOMPARE(w->pbBack->text(), QString("Close"));
        QVERIFY(w->pbNext->isDefault());
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
        // Equal cache keys mean the canvas holds the very pixmap data the picture gives.
        QCOMPARE(w->Canvas1->Backdrop().cacheKey(), Pictures::XyvIntroHelpImage_Samples().cacheKey());
        QVERIFY(!w->Canvas1->Backdrop().isNull());

        // Widening moves both buttons with the right edge; the picture stays.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Wider by 100 and taller by 40: Next goes from (1088, 477) to (1188, 517), Back from (20,
        // 477) to (120, 517), and the canvas keeps 20, 14, 1257, 450.
        w->resize(1397, 557);
        // Retried, since the new geometry may only be applied once the resize event has been
        // handled.
        QTRY_COMPARE(w->pbNext->geometry(), QRect(1188, 517, 189, 20));
        QCOMPARE(w->pbBack->geometry(), QRect(120, 517, 100, 20));
        QCOMPARE(w->Canvas1->geometry(), QRect(20, 14, 1257, 450));
    }

    void buttonsAndReturnCloseIt_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Create a new Account") << "next";
        QTest::newRow("Close") << "back";
        QTest::newRow("Return, focus on Create a new Account") << "return";
        QTest::newRow("Return, focus on Close") << "return on Close";
        QTest::newRow("close box") << "box";
    }
    void buttonsAndReturnCloseIt()
    {
        QFETCH(QString, how);
        // A QPointer turns null when the window is deleted; the wait below therefore requires
        // closing to destroy the window, not just hide it.
        QPointer<winTutorial> w = winTutorial::shared();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        if (how == "next")
            QTest::mouseClick(w->pbNext, Qt::LeftButton);
        else if (how == "back")
            QTest::mouseClick(w->pbBack, Qt::LeftButton);
        else if (how.startsWith("return")) {
            // Return acts on the focused button; "Create a new Account" is the default one.
            QVERIFY(w->pbNext->isDefault());
            // "return" presses Return on Create a new Account and "return on Close" on Close; the
            // spy checks that exactly one click came.
            QPushButton *focused = how == "return" ? w->pbNext : w->pbBack;
            QSignalSpy pressed(focused, &QPushButton::clicked);
            focused->setFocus();
            QTest::keyClick(focused, Qt::Key_Return);
            QCOMPARE(pressed.count(), 1);
        } else
            w->close();
        QTRY_VERIFY(w.isNull());
        QVERIFY(!winTutorial::existing());
        // Only "Create a new Account" (and Return) lead on to the sign-in window.
        const bool signIn = how == "next" || how == "return";
        QCOMPARE(winSignIn::existing() != nullptr, signIn);
        if (signIn)
            QVERIFY(winSignIn::existing()->isVisible());
    }
};

QTEST_MAIN(tst_welcome)
#include "tst_welcome.moc"
