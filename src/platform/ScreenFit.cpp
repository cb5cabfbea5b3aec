#include "platform/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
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

// Where placeByDefault last put a window: a window still there has no place of its own.
const char *const kDefaultPlace = "screenFitDefaultPlace";
const char *const kMayShrink = "screenFitMayShrinkBelowMinimum";
// Where its owner was when a window took its place (kPlacedAt): what it placed itself against.
// Shown again where it was (hidden and shown to attach it anew), it was not placed again.
const char *const kOwnerWasAt = "screenFitOwnerWasAt";
const char *const kPlacedAt = "screenFitPlacedAt";

bool isFramedWindow(const QWidget *w)
{
    if (!w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop && type != Qt::SplashScreen
           && !(w->windowFlags() & Qt::FramelessWindowHint);
}

// The window system's frame around a shown window, none before it has been framed.
QMargins marginsOf(const QWidget *w)
{
    if (const QWindow *handle = w->windowHandle())
        return handle->frameMargins();
    return {};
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

QRect frameOf(const QWidget *window)
{
    return window->geometry().marginsAdded(frameMargins(window));
}

QScreen *screenFor(const QWidget *window)
{
    if (QScreen *s = QGuiApplication::screenAt(window->geometry().center()))
        return s;
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

QWidget *ownerOf(const QWidget *window)
{
    QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    return owner && owner->isVisible() ? owner : nullptr;
}

bool framed(const QWidget *w)
{
    return w->windowHandle() && w->windowHandle()->isExposed() && !marginsOf(w).isNull();
}

// Whether the window system tells the program where its windows are. On Wayland it does not (a
// window reads as lying at the screen's corner wherever the compositor put it), and no position the
// program asks for is taken: only sizes count there.
bool positionsKnown()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool inDefaultPlace(const QWidget *w)
{
    const QVariant place = w->property(kDefaultPlace);
    return place.isValid() && place.toRect() == w->geometry();
}

// On Wayland the compositor places every window; one that centres a dialog over its parent can do
// so only for a dialog that names one. A dialog the program opens without an owner hangs from the
// window in front, else from the first window shown.
void giveOwner(QWidget *w, QWindow *window)
{
    if (positionsKnown() || window->transientParent()
        || (w->windowType() != Qt::Dialog && w->windowType() != Qt::Sheet))
        return;
    QWidget *owner = QApplication::activeWindow();
    if (!owner || owner == w) {
        owner = nullptr;
        for (QWidget *other : QApplication::topLevelWidgets()) {
            if (other != w && other->isVisible() && isFramedWindow(other) && other->windowType() == Qt::Window) {
                owner = other;
                break;
            }
        }
    }
    if (owner && owner->windowHandle())
        window->setTransientParent(owner->windowHandle());
}

// A window is placed when it is shown, before the window system has framed it: against a frame
// it assumes, and over an owner that may not have found its own place yet. A slow window
// manager frames it later, or moves the owner after. So each shown window is followed until it
// and what it was placed against are framed, and placed again whenever either changes; once the
// user may have moved it (it is not where it was last put after being framed), it is left alone.
class Watcher : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (watched->isWindowType()) {
            // The window's own Show comes after the widget has placed itself (its show handler
            // included) and just before the window system is asked to map it.
            if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::Expose)
                return false;
            auto *window = static_cast<QWindow *>(watched);
            QWidget *w = QWidget::find(window->winId());
            if (!w || !isFramedWindow(w))
                return false;
            if (type == QEvent::Show) {
                giveOwner(w, window);
                shown(w);
            }
            else if (type == QEvent::Hide)
                following.remove(w);
            else if (window->isExposed())
                changed(w);
        } else if ((type == QEvent::Move || type == QEvent::Resize) && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (!w->isWindow() || !w->isVisible())
                return false;
            // Moved or sized by the program since it was shown: a place of its own from now on.
            if (!event->spontaneous() && !placing)
                following.remove(w);
            changed(w);
        }
        return false;
    }

private:
    struct Follow
    {
        QPointer<QWidget> window;
        QPointer<QWidget> owner; // centred over it
        bool byDefault = false;  // centred over its owner or its screen
        bool framed = false;     // placed again since the window system framed it
        QRect placed;            // where it was last put
    };

    void shown(QWidget *w)
    {
        // Left to itself, the window manager would put it wherever it likes, often a corner.
        const bool byDefault = !w->testAttribute(Qt::WA_Moved) || inDefaultPlace(w);
        const QWidget *owner = ownerOf(w);
        if (owner && w->property(kPlacedAt).toRect() != w->geometry()) {
            w->setProperty(kOwnerWasAt, owner->geometry().topLeft());
            w->setProperty(kPlacedAt, w->geometry());
        }
        place(w, byDefault);
        Follow f;
        f.window = w;
        f.owner = byDefault ? ownerOf(w) : nullptr;
        f.byDefault = byDefault;
        f.placed = w->geometry();
        following.insert(w, f);
    }

    void place(QWidget *w, bool byDefault)
    {
        placing = true;
        if (byDefault)
            placeByDefault(w);
        keepOnScreen(w);
        placing = false;
    }

    void changed(QWidget *w)
    {
        if (following.contains(w))
            later(w);
        for (const Follow &f : std::as_const(following)) {
            if (f.owner == w && f.window)
                later(f.window);
        }
    }

    void later(QWidget *w)
    {
        if (queued.contains(w))
            return;
        queued.insert(w);
        QTimer::singleShot(0, this, [this, w, guard = QPointer<QWidget>(w)] {
            queued.remove(w);
            if (guard)
                placeAgain(guard);
        });
    }

    void placeAgain(QWidget *w)
    {
        auto it = following.find(w);
        if (it == following.end())
            return;
        if (it->window != w || !w->isVisible()) {
            following.erase(it);
            return;
        }
        if (!framed(w))
            return; // its Expose comes
        if (movedSincePlaced(w, *it)) {
            following.erase(it);
            return;
        }
        const QPointer<QWidget> owner = it->owner;
        place(w, it->byDefault);
        carryPlacedOver(w);
        it = following.find(w);
        if (it == following.end())
            return;
        it->placed = w->geometry();
        it->framed = true;
        // Done once what it was placed against has found its place too.
        if (!owner || (!following.contains(owner) && framed(owner))) {
            following.erase(it);
            changed(w);
        }
    }

    // Windows that placed themselves against this one (a welcome over the main window, a sheet
    // hanging from it) go along when the program places it again, by as much as it has moved
    // since they were shown. Those centred over it by default are placed again anyway.
    void carryPlacedOver(QWidget *owner)
    {
        for (QWidget *other : QApplication::topLevelWidgets()) {
            if (other == owner || !other->isVisible() || !isFramedWindow(other) || ownerOf(other) != owner)
                continue;
            const QVariant was = other->property(kOwnerWasAt);
            const QPoint shift = owner->geometry().topLeft() - was.toPoint();
            const auto it = following.constFind(other);
            if (!was.isValid() || shift.isNull() || (it != following.constEnd() && it->byDefault))
                continue;
            placing = true;
            other->move(other->pos() + shift);
            placing = false;
            other->setProperty(kOwnerWasAt, owner->geometry().topLeft());
            other->setProperty(kPlacedAt, other->geometry());
            if (it != following.constEnd())
                following[other].placed = other->geometry();
        }
    }

    // Moved by the user (or the window manager) since the program last put it somewhere, once
    // framed: where it is now is its own place. Until the program has placed it again once framed,
    // a shift no larger than the frame is the window manager framing it where it was put; anything
    // more is a move, even one made before the program's turn to place it again came.
    static bool movedSincePlaced(const QWidget *w, const Follow &f)
    {
        if (!positionsKnown())
            return f.framed && w->geometry().size() != f.placed.size();
        if (f.framed)
            return w->geometry() != f.placed;
        const QPoint shift = w->geometry().topLeft() - f.placed.topLeft();
        const QMargins m = frameMargins(w);
        return qAbs(shift.x()) > m.left() + m.right() || qAbs(shift.y()) > m.top() + m.bottom();
    }

    QHash<QWidget *, Follow> following;
    QSet<QWidget *> queued;
    bool placing = false;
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
    if (fitted != g) {
        const bool byDefault = inDefaultPlace(window);
        window->setGeometry(fitted);
        if (byDefault)
            window->setProperty(kDefaultPlace, window->geometry());
    }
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
    if (const QWidget *owner = ownerOf(window)) {
        over = frameOf(owner);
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
    window->setProperty(kDefaultPlace, window->geometry());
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
