#include "platform/WebViewDrawing.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWidget>
#include <QQuickWindow>

namespace WebViewDrawing {

bool drawnByProcessor(const QString &renderer)
{
    if (renderer.trimmed().isEmpty())
        return true;
    static const char *const processorDrawn[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader", "lavapipe"};
    for (const char *name : processorDrawn)
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    return false;
}

QString glRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const GLubyte *name = context.functions()->glGetString(GL_RENDERER);
    const QString renderer = name ? QString::fromLatin1(reinterpret_cast<const char *>(name)) : QString();
    context.doneCurrent();
    return renderer;
}

bool choose()
{
    for (const char *chosen : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"})
        if (!qEnvironmentVariableIsEmpty(chosen))
            return false;
    if (!drawnByProcessor(glRenderer()))
        return false;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}

void prepareWindow(QWidget *window)
{
    // The raster engine picked by choose() (the toolkit answers its name, not the graphics API).
    if (!window || QQuickWindow::sceneGraphBackend() == QLatin1String("software"))
        return;
    // The toolkit picks the window's surface when it makes the native window, from the Quick
    // widgets in it then; the web views' own come with their first page. A hidden one asks for the
    // same surface as theirs, whatever the user chose; never shown, it never starts drawing.
    auto *standIn = new QQuickWidget(window);
    standIn->setObjectName(QStringLiteral("webViewSurface"));
    standIn->hide();
    // Drawn by the raster engine (the user's own choice of it), the web views need nothing.
    if (standIn->quickWindow()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
        delete standIn;
}

} // namespace WebViewDrawing
