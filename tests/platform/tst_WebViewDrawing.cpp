// How the web views get into their window: drawn by the raster engine into the window's own
// picture where the GL is the processor's, composed through the GL where it is a graphics card's
// or where the user chose so himself.
#include "platform/WebViewDrawing.h"
#include "support/PrivateDesktop.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QBackingStore>
#include <QProcess>
#include <QWebEngineView>
#include <QtTest>

namespace {

constexpr const char *kProbe = "QUILLORA_WEB_DRAWING_PROBE";

// A window with a web view showing a green page, on whatever drawing the program's start picks:
// prints whether it picked the raster engine and whether the page is in the window's own picture.
int probe(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const bool chose = WebViewDrawing::choose();
    QWidget win;
    win.resize(300, 200);
    win.setAutoFillBackground(true);
    QPalette pal = win.palette();
    pal.setColor(QPalette::Window, Qt::red);
    win.setPalette(pal);
    auto *view = new QWebEngineView(&win);
    view->setGeometry(50, 50, 200, 100);
    view->setHtml(QStringLiteral("<html><body style='margin:0;background:#00ff00'></body></html>"));
    win.show();
    if (!QTest::qWaitForWindowExposed(&win))
        return std::printf("window never shown\n"), 1;
    // The engine's first frame has come when the view shows it.
    if (!QTest::qWaitFor([&] { return view->grab().toImage().pixelColor(100, 50) == QColor(Qt::green); }, kSlowStepMs))
        return std::printf("the page never showed\n"), 1;
    win.repaint();
    QPaintDevice *device = win.backingStore() ? win.backingStore()->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return std::printf("no picture of the window\n"), 1;
    const QImage &picture = *static_cast<QImage *>(device);
    const bool drawn = picture.pixelColor(150, 100) == QColor(Qt::green) && picture.pixelColor(10, 10) == QColor(Qt::red);
    std::printf("chose=%d drawn=%d renderer=%s\n", int(chose), int(drawn), qPrintable(WebViewDrawing::glRenderer()));
    return 0;
}

} // namespace

class tst_WebViewDrawing : public QObject
{
    Q_OBJECT
private slots:
    void processorDrawnRenderers_data();
    void processorDrawnRenderers();
    void webViewsInTheWindowsOwnPicture_data();
    void webViewsInTheWindowsOwnPicture();
};

void tst_WebViewDrawing::processorDrawnRenderers_data()
{
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<bool>("byProcessor");
    QTest::newRow("no GL") << QString() << true;
    QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
    QTest::newRow("softpipe") << "softpipe" << true;
    QTest::newRow("old Mesa") << "Software Rasterizer" << true;
    QTest::newRow("SwiftShader") << "Google SwiftShader" << true;
    // Graphics cards whose names also carry the compiler's name.
    QTest::newRow("Radeon") << "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)" << false;
    QTest::newRow("VMware") << "SVGA3D; build: RELEASE;  LLVM;" << false;
    QTest::newRow("Intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
    QTest::newRow("NVIDIA") << "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2" << false;
    QTest::newRow("virgl") << "virgl (Intel(R) Iris(R) Xe Graphics (ADL GT2))" << false;
}

void tst_WebViewDrawing::processorDrawnRenderers()
{
    QFETCH(QString, renderer);
    QFETCH(bool, byProcessor);
    QCOMPARE(WebViewDrawing::drawnByProcessor(renderer), byProcessor);
}

void tst_WebViewDrawing::webViewsInTheWindowsOwnPicture_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("drawn");
    // The private X server's GL is Mesa's, drawn by the processor.
    QTest::newRow("GL drawn by the processor") << QString() << true << true;
    QTest::newRow("user chose the GL") << "QSG_RHI_BACKEND=opengl" << false << false;
    QTest::newRow("user chose the raster engine") << "QT_QUICK_BACKEND=software" << false << true;
    QTest::newRow("user chose it by its older name") << "QMLSCENE_DEVICE=softwarecontext" << false << true;
}

void tst_WebViewDrawing::webViewsInTheWindowsOwnPicture()
{
    QFETCH(QString, setting);
    QFETCH(bool, chosen);
    QFETCH(bool, drawn);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"})
        env.remove(QString::fromLatin1(name));
    if (!setting.isEmpty())
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    env.insert(QString::fromLatin1(kProbe), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(3 * kSlowStepMs));
    const QByteArray out = child.readAllStandardOutput().trimmed();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
    QVERIFY2(out.startsWith(QStringLiteral("chose=%1 drawn=%2 ").arg(int(chosen)).arg(int(drawn)).toLatin1()), out.constData());
}

int main(int argc, char **argv)
{
    if (PrivateDesktop::inside(kProbe))
        return probe(argc, argv);
    if (!PrivateDesktop::inside("QUILLORA_WEB_DRAWING_ON_X"))
        return PrivateDesktop::runAgain("QUILLORA_WEB_DRAWING_ON_X", argc, argv);
    QApplication app(argc, argv);
    tst_WebViewDrawing t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_WebViewDrawing.moc"
