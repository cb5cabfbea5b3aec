#include "support/TestSupport.h"
#include "controls/MyCustomNSScroller.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

namespace {

// Set in the run at one scale factor: the test starts itself again for each.
constexpr const char *kAtScale = "QUILLORA_SCROLLER_AT_SCALE";

} // namespace

// The picture scroller standing in for a web view's own, at one scale factor.
class tst_scrollerweb : public QObject
{
    Q_OBJECT
private slots:
    void followsAndDrivesThePage();
};

// Its range, page step and position are the view's, in the view's units, whatever the scale.
void tst_scrollerweb::followsAndDrivesThePage()
{
    QWebEngineView view;
    view.resize(400, 300);
    view.show();
    auto *scroller = new MyCustomNSScroller(-10, 0, 15, 300);
    scroller->installOn(&view);
    QCOMPARE(scroller->parentWidget(), &view);
    QCOMPARE(scroller->geometry(), QRect(385, 0, 15, 300));
    auto scrolledTo = [&view] {
        QVariant y;
        view.page()->runJavaScript(QStringLiteral("window.scrollY"), [&](const QVariant &v) { y = v; });
        return QTest::qWaitFor([&] { return y.isValid(); }, kSlowStepMs) ? y.toInt() : -1;
    };

    QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
    view.setHtml(QStringLiteral("<html><body style='margin:0'><div style='height:3000px'>tall</div></body></html>"));
    QVERIFY(loaded.wait(kSlowStepMs));
    // 3000 pixels of page in a view of 300: 2700 to scroll, a page at a time.
    QTRY_COMPARE_WITH_TIMEOUT(scroller->maximum(), 2700, kSlowStepMs);
    QVERIFY(scroller->isVisible());
    QCOMPARE(scroller->pageStep(), 300);

    // The page scrolls: the scroller follows.
    view.page()->runJavaScript(QStringLiteral("window.scrollTo(0, 1000);"));
    QTRY_COMPARE_WITH_TIMEOUT(scroller->value(), 1000, kSlowStepMs);
    // The knob stands where the page is: a third of the way down its track.
    const QRectF slot = scroller->rectForPart(3), knob = scroller->rectForPart(2);
    QVERIFY2(qAbs((knob.top() - slot.top()) / (slot.height() - knob.height()) - 1000.0 / 2700) < 0.02,
             qPrintable(QStringLiteral("knob %1 in slot %2").arg(knob.top()).arg(slot.height())));
    // The scroller moves: the page follows.
    scroller->setValue(400);
    QTRY_COMPARE_WITH_TIMEOUT(scrolledTo(), 400, kSlowStepMs);

    // The page is laid out in the width the scroller leaves: nothing of it lies beneath.
    QVariant inner;
    view.page()->runJavaScript(QStringLiteral("document.documentElement.clientWidth"),
                               [&](const QVariant &v) { inner = v; });
    QTRY_VERIFY_WITH_TIMEOUT(inner.isValid(), kSlowStepMs);
    QCOMPARE(inner.toInt(), 385);

    // Nothing to scroll, a short page or one exactly the view's height: hidden.
    for (const char *body : {"short", "<div style='height:300px'>as high as the view</div>"}) {
        loaded.clear();
        view.setHtml(QStringLiteral("<html><body style='margin:0'>%1</body></html>").arg(QLatin1String(body)));
        QVERIFY(loaded.wait(kSlowStepMs));
        QTRY_COMPARE_WITH_TIMEOUT(scroller->maximum(), 0, kSlowStepMs);
        QVERIFY(!scroller->isVisible());
    }
    // At a fractional scale the page's height in the view's pixels rounds past some view heights
    // (the details view's 877 among them): a page that does not scroll still shows no scroller.
    for (int height : {301, 302, 303, 877}) {
        view.resize(400, height);
        QTRY_COMPARE(scroller->height(), height);
        loaded.clear();
        view.setHtml(QStringLiteral("<html><body style='margin:0'><div style='height:3000px'>tall</div></body></html>"));
        QVERIFY(loaded.wait(kSlowStepMs));
        QTRY_VERIFY_WITH_TIMEOUT(scroller->maximum() > 0 && scroller->isVisible(), kSlowStepMs);
        loaded.clear();
        view.setHtml(QStringLiteral("<html><body style='margin:0'>short</body></html>"));
        QVERIFY(loaded.wait(kSlowStepMs));
        QTRY_VERIFY2_WITH_TIMEOUT(scroller->maximum() == 0 && !scroller->isVisible(),
                                  qPrintable(QStringLiteral("view %1 high: %2 to scroll").arg(height).arg(scroller->maximum())),
                                  kSlowStepMs);
        // And so it stays once the page has told all it had to.
        QCOMPARE(scrolledTo(), 0);
        QCOMPARE(scroller->maximum(), 0);
        QVERIFY(!scroller->isVisible());
    }
    // A wider view keeps it at its right edge.
    view.resize(500, 320);
    QTRY_COMPARE(scroller->geometry(), QRect(485, 0, 15, 320));
}

// Runs the scroller's test at each scale factor a desktop may set, each in a process of its own.
class tst_scrollerweb_scales : public QObject
{
    Q_OBJECT
private slots:
    void atScale_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::newRow("1") << "1";
        QTest::newRow("1.25") << "1.25";
        QTest::newRow("1.5") << "1.5";
        QTest::newRow("2") << "2";
    }
    void atScale()
    {
        QFETCH(QString, scale);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_SCALE_FACTOR", scale);
        env.insert(QString::fromLatin1(kAtScale), scale);
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(), {});
        if (!run.waitForFinished(4 * kSlowStepMs)) {
            run.kill();
            run.waitForFinished();
        }
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, run.readAll().constData());
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kAtScale)) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        tst_scrollerweb t;
        return QTest::qExec(&t, argc, argv);
    }
    QCoreApplication app(argc, argv);
    tst_scrollerweb_scales t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_scrollerweb.moc"
