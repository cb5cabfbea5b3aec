#include "support/TestSupport.h"
#include "controls/MyCustomNSScroller.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

// The picture scroller standing in for a web view's own.
class tst_scrollerweb : public QObject
{
    Q_OBJECT
private slots:
    void followsAndDrivesThePage();
};

void tst_scrollerweb::followsAndDrivesThePage()
{
    QWebEngineView view;
    view.resize(400, 300);
    view.show();
    auto *scroller = new MyCustomNSScroller(-10, 0, 15, 300);
    scroller->installOn(&view);
    QCOMPARE(scroller->parentWidget(), &view);
    QCOMPARE(scroller->geometry(), QRect(385, 0, 15, 300));

    QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
    view.setHtml(QStringLiteral("<html><body style='margin:0'><div style='height:3000px'>tall</div></body></html>"));
    QVERIFY(loaded.wait(kSlowStepMs));
    QTRY_VERIFY_WITH_TIMEOUT(scroller->maximum() > 2000, kSlowStepMs);
    QVERIFY(scroller->isVisible());
    QCOMPARE(scroller->pageStep(), 300);

    // The page scrolls: the scroller follows.
    view.page()->runJavaScript(QStringLiteral("window.scrollTo(0, 1000);"));
    QTRY_COMPARE_WITH_TIMEOUT(scroller->value(), 1000, kSlowStepMs);
    // The scroller moves: the page follows.
    scroller->setValue(400);
    QTRY_COMPARE_WITH_TIMEOUT(int(view.page()->scrollPosition().y()), 400, kSlowStepMs);

    // The page is laid out in the width the scroller leaves: nothing of it lies beneath.
    QVariant inner;
    view.page()->runJavaScript(QStringLiteral("document.documentElement.clientWidth"),
                               [&](const QVariant &v) { inner = v; });
    QTRY_VERIFY_WITH_TIMEOUT(inner.isValid(), kSlowStepMs);
    QCOMPARE(inner.toInt(), 385);

    // Nothing to scroll: hidden. A wider view keeps it at its right edge.
    loaded.clear();
    view.setHtml(QStringLiteral("<html><body>short</body></html>"));
    QVERIFY(loaded.wait(kSlowStepMs));
    QTRY_VERIFY_WITH_TIMEOUT(!scroller->isVisible(), kSlowStepMs);
    view.resize(500, 320);
    QTRY_COMPARE(scroller->geometry(), QRect(485, 0, 15, 320));
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    tst_scrollerweb t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_scrollerweb.moc"
