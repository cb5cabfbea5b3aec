#include "platform/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace ScreenFit {

namespace {

// From a window's show until the window system has framed it: the frame assumed at show.
const char *const kAssumedFrame = "screenFitAssumedFrame";
const char *const kMayShrink = "screenFitMayShrinkBelowMinimum";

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

QScreen *screenFor(const QWidget *window)
{
    if (QScreen *s = QGuiApplication::screenAt(window->geometry().center()))
        return s;
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

class Watcher : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window's own Show comes after the widget has placed itself (its show handler
        // included) and just before the window system is asked to map it.
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Expose) || !watched->isWindowType())
            return false;
        auto *window = static_cast<QWindow *>(watched);
        QWidget *w = QWidget::find(window->winId());
        if (!w || !isFramedWindow(w))
            return false;
        if (type == QEvent::Show) {
            // Left to itself, the window manager would put it wherever it likes, often a corner.
            if (!w->testAttribute(Qt::WA_Moved))
                placeByDefault(w);
            keepOnScreen(w);
            w->setProperty(kAssumedFrame, QVariant::fromValue(frameMargins(w)));
        } else if (window->isExposed() && w->property(kAssumedFrame).isValid()) {
            // Framed now: fitted again only if the frame assumed at show was not the real one.
            const QMargins assumed = w->property(kAssumedFrame).value<QMargins>();
            w->setProperty(kAssumedFrame, QVariant());
            const QMargins real = marginsOf(w);
            if (!real.isNull() && real != assumed) {
                QTimer::singleShot(0, w, [w = QPointer<QWidget>(w)] {
                    if (w && w->isVisible())
                        keepOnScreen(w);
                });
            }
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
    const QSize room = QSize(area.width() - m.left() - m.right(), area.height() - m.top() - m.bottom())
                           .expandedTo(QSize(1, 1));
    const QSize minimum = window->minimumSize();
    if (window->property(kMayShrink).toBool() && (minimum.width() > room.width() || minimum.height() > room.height()))
        window->setMinimumSize(minimum.boundedTo(room));
    const QSize size = g.size().boundedTo(room).expandedTo(window->minimumSize());
    const int left = qMax(area.left() + m.left(), qMin(g.left(), area.right() + 1 - m.right() - size.width()));
    const int top = qMax(area.top() + m.top(), qMin(g.top(), area.bottom() + 1 - m.bottom() - size.height()));
    const QRect fitted(QPoint(left, top), size);
    if (fitted != g)
        window->setGeometry(fitted);
}

void mayShrinkBelowMinimum(QWidget *window)
{
    if (window)
        window->setProperty(kMayShrink, true);
}

void keepOnScreen(QWidget *window)
{
    if (!window)
        return;
    if (QScreen *screen = screenFor(window))
        keepInside(window, screen->availableGeometry());
}

void placeByDefault(QWidget *window)
{
    if (!window)
        return;
    const QMargins m = frameMargins(window);
    QRect over;
    QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (owner && owner->isVisible()) {
        over = owner->frameGeometry();
    } else {
        QWidget *active = QApplication::activeWindow();
        QScreen *screen = active && active != window ? active->screen() : window->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        over = screen->availableGeometry();
    }
    QRect frame(QPoint(), window->size().grownBy(m));
    frame.moveCenter(over.center());
    window->setGeometry(QRect(frame.topLeft() + QPoint(m.left(), m.top()), window->size()));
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
