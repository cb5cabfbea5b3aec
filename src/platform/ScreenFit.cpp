#include "platform/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace ScreenFit {

namespace {

bool isFramedWindow(const QWidget *w)
{
    if (!w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop && type != Qt::SplashScreen
           && !(w->windowFlags() & Qt::FramelessWindowHint);
}

QMargins marginsOf(const QWidget *w)
{
    const QRect f = w->frameGeometry();
    const QRect g = w->geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

// The window system's frame around a window; before a window has been framed, that of another
// framed window of the program, else a title bar's height.
QMargins frameMargins(const QWidget *window)
{
    if (window->isVisible()) {
        const QMargins m = marginsOf(window);
        if (!m.isNull())
            return m;
    }
    for (const QWidget *other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible() && isFramedWindow(other)) {
            const QMargins m = marginsOf(other);
            if (!m.isNull())
                return m;
        }
    }
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return {};
    return QMargins(0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
}

class Watcher : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (isFramedWindow(w))
                keepOnScreen(w);
        }
        return false;
    }
};

} // namespace

void keepInside(QWidget *window, const QRect &area)
{
    if (!window || area.isEmpty())
        return;
    const QMargins m = frameMargins(window);
    const QRect g = window->geometry();
    const QSize room(area.width() - m.left() - m.right(), area.height() - m.top() - m.bottom());
    const QSize size = g.size().boundedTo(room).expandedTo(window->minimumSize());
    const int left = qMax(area.left() + m.left(), qMin(g.left(), area.right() + 1 - m.right() - size.width()));
    const int top = qMax(area.top() + m.top(), qMin(g.top(), area.bottom() + 1 - m.bottom() - size.height()));
    const QRect fitted(QPoint(left, top), size);
    if (fitted != g)
        window->setGeometry(fitted);
}

void keepOnScreen(QWidget *window)
{
    if (!window)
        return;
    QScreen *screen = QGuiApplication::screenAt(window->geometry().center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen)
        keepInside(window, screen->availableGeometry());
}

void install()
{
    static QPointer<Watcher> watcher;
    if (!watcher) {
        watcher = new Watcher;
        watcher->setParent(qApp);
        qApp->installEventFilter(watcher);
    }
}

} // namespace ScreenFit
