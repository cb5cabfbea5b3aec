#include "platform/ScreenFit.h"

#include <QAbstractNativeEventFilter>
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

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace ScreenFit {

namespace {

// Where placeByDefault last put a window: a window still there has no place of its own.
const char *const kDefaultPlace = "screenFitDefaultPlace";
const char *const kMayShrink = "screenFitMayShrinkBelowMinimum";
// Where its owner was when a window took its place (kPlacedAt): what it placed itself against.
// Shown again where it was (hidden and shown to attach it anew), it was not placed again.
const char *const kOwnerWasAt = "screenFitOwnerWasAt";
const char *const kPlacedAt = "screenFitPlacedAt";
// Where the frame lay when the window was last fitted, under a manager that keeps it to itself.
const char *const kFittedFrameAt = "screenFitFittedFrameAt";

bool isFramedWindow(const QWidget *w)
{
    if (!w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop && type != Qt::SplashScreen
           && !(w->windowFlags() & Qt::FramelessWindowHint);
}

template<typename T>
using XReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t *xConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t xAtom(xcb_connection_t *c, const char *name)
{
    XReply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(qstrlen(name)), name), nullptr), &std::free);
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Whether an X window manager runs that frames windows without saying how (Weston's under
// Xwayland): the toolkit then learns neither the frame nor where the window lies, and those are
// read from the window tree. Asked once a manager is there.
bool frameUntold()
{
    static int untold = -1;
    if (untold >= 0)
        return untold;
    xcb_connection_t *c = xConnection();
    if (!c)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t check = xAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t supported = xAtom(c, "_NET_SUPPORTED");
    const xcb_atom_t extents = xAtom(c, "_NET_FRAME_EXTENTS");
    XReply<xcb_get_property_reply_t> manager(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr), &std::free);
    if (!manager || xcb_get_property_value_length(manager.get()) < int(sizeof(xcb_window_t)))
        return false; // no manager (yet): nothing frames the windows
    XReply<xcb_get_property_reply_t> list(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr),
        &std::free);
    bool told = false;
    if (list && list->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(list.get()));
        const int count = xcb_get_property_value_length(list.get()) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count && !told; ++i)
            told = atoms[i] == extents;
    }
    untold = told ? 0 : 1;
    return untold;
}

// The frame the window manager put the window in, read from the window tree: the window's
// outermost ancestor below the root. False while the window has no frame.
bool measuredFrame(const QWidget *w, QRect *inner, QMargins *margins, xcb_window_t *frameId = nullptr,
                   QPoint *frameAt = nullptr)
{
    xcb_connection_t *c = xConnection();
    if (!c || !w->windowHandle() || !w->internalWinId())
        return false;
    const auto window = xcb_window_t(w->internalWinId());
    xcb_window_t frame = window;
    for (int depth = 0; depth < 16; ++depth) {
        XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr), &std::free);
        if (!tree)
            return false;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            break;
        frame = tree->parent;
    }
    if (frame == window)
        return false;
    // The window is read against its frame, not the root: the manager may move the frame between
    // two requests, and the frame and what it holds would then not match.
    XReply<xcb_translate_coordinates_reply_t> within(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, frame, 0, 0), nullptr), &std::free);
    XReply<xcb_get_geometry_reply_t> outer(xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr), &std::free);
    XReply<xcb_get_geometry_reply_t> self(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    if (!within || !outer || !self)
        return false;
    const QRect out(outer->x, outer->y, outer->width + 2 * outer->border_width, outer->height + 2 * outer->border_width);
    const QRect in(out.x() + outer->border_width + within->dst_x, out.y() + outer->border_width + within->dst_y,
                   self->width, self->height);
    *inner = in;
    if (frameId)
        *frameId = frame;
    if (frameAt)
        *frameAt = out.topLeft();
    *margins = QMargins(in.left() - out.left(), in.top() - out.top(), qMax(0, out.right() - in.right()),
                        qMax(0, out.bottom() - in.bottom()));
    return true;
}

// The window system's frame around a shown window, none before it has been framed.
QMargins marginsOf(const QWidget *w)
{
    const QWindow *handle = w->windowHandle();
    if (!handle)
        return {};
    if (frameUntold()) {
        QRect inner;
        QMargins m;
        return measuredFrame(w, &inner, &m) ? m : QMargins();
    }
    return handle->frameMargins();
}

// Where a window lies. Under a manager that keeps its frame to itself the toolkit's idea is off
// (it takes the frame's corner for the window's), so the window tree tells.
QRect geometryOf(const QWidget *w)
{
    QRect inner;
    QMargins m;
    if (w->isVisible() && frameUntold() && measuredFrame(w, &inner, &m))
        return QRect(inner.topLeft(), w->size());
    return w->geometry();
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
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // Weston's frame has borders and a shadow all round, and where it maps a window asked to lie
    // somewhere, the frame's edge lies above and left of the place asked, beyond reach later.
    if (frameUntold())
        return QMargins(title, 2 * title, title, title);
    return QMargins(0, title, 0, 0);
}

QRect frameOf(const QWidget *window)
{
    return geometryOf(window).marginsAdded(frameMargins(window));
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
class Watcher : public QObject, public QAbstractNativeEventFilter
{
public:
    // Such a manager moves a frame to where it keeps it only after the window has been framed,
    // and tells the window nothing: its first move of the frame is watched for, and the window
    // fitted again where it now lies.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (frames.isEmpty() || eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_DESTROY_NOTIFY) {
            frames.remove(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
            const auto it = frames.constFind(configure->window);
            if (it == frames.constEnd() || it->at == QPoint(configure->x, configure->y))
                return false;
            const QPointer<QWidget> w = it->window;
            frames.erase(it);
            fitAgainLater(w);
        }
        return false;
    }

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
            else if (type == QEvent::Hide) {
                following.remove(w);
                forgetFrameOf(w);
            }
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
        if (!it->framed)
            watchFrameOf(w);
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
        // A manager that keeps its frame to itself also misreports positions to the toolkit.
        if (!positionsKnown() || frameUntold())
            return f.framed && w->geometry().size() != f.placed.size();
        if (f.framed)
            return w->geometry() != f.placed;
        const QPoint shift = w->geometry().topLeft() - f.placed.topLeft();
        const QMargins m = frameMargins(w);
        return qAbs(shift.x()) > m.left() + m.right() || qAbs(shift.y()) > m.top() + m.bottom();
    }

    void fitAgainLater(const QPointer<QWidget> &w)
    {
        QTimer::singleShot(0, this, [this, w] {
            if (!w || !w->isVisible())
                return;
            placing = true;
            keepOnScreen(w);
            placing = false;
        });
    }

    void watchFrameOf(QWidget *w)
    {
        xcb_connection_t *c = xConnection();
        QRect inner;
        QMargins m;
        xcb_window_t frame = XCB_WINDOW_NONE;
        QPoint at;
        if (!c || !frameUntold() || !measuredFrame(w, &inner, &m, &frame, &at))
            return;
        forgetFrameOf(w);
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, frame, XCB_CW_EVENT_MASK, &mask);
        // Read again once the server watches it: a move made before then sends no event.
        if (!measuredFrame(w, &inner, &m, &frame, &at))
            return;
        const QVariant fittedAt = w->property(kFittedFrameAt);
        if (fittedAt.isValid() && fittedAt.toPoint() != at) {
            fitAgainLater(w); // moved since it was fitted, before anything watched it
            return;
        }
        frames.insert(frame, {QPointer<QWidget>(w), at});
    }

    void forgetFrameOf(const QWidget *w)
    {
        for (auto it = frames.begin(); it != frames.end();)
            it = it->window == w || !it->window ? frames.erase(it) : std::next(it);
    }

    struct Frame
    {
        QPointer<QWidget> window;
        QPoint at; // where it lay when the window was fitted
    };
    QHash<xcb_window_t, Frame> frames;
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
    QRect g = window->geometry();
    QRect from = area;
    QRect inner;
    QMargins measured;
    if (window->isVisible() && frameUntold() && measuredFrame(window, &inner, &measured)) {
        g.moveTopLeft(inner.topLeft());
        // Such a manager keeps a window where it first put it and carries out no move asked of it
        // (Weston's): the size also fits from where the frame lies.
        const QPoint corner = g.topLeft() - QPoint(measured.left(), measured.top());
        window->setProperty(kFittedFrameAt, corner);
        if (area.contains(corner))
            from.setTopLeft(corner);
    }
    const QSize room = QSize(from.width() - m.left() - m.right(), from.height() - m.top() - m.bottom())
                           .expandedTo(QSize(1, 1));
    const QSize minimum = window->minimumSize();
    if (window->property(kMayShrink).toBool() && (minimum.width() > room.width() || minimum.height() > room.height()))
        window->setMinimumSize(minimum.boundedTo(room));
    const QSize size = g.size().boundedTo(room).expandedTo(window->minimumSize());
    const int left = qMax(area.left() + m.left(), qMin(g.left(), area.right() + 1 - m.right() - size.width()));
    const int top = qMax(area.top() + m.top(), qMin(g.top(), area.bottom() + 1 - m.bottom() - size.height()));
    const QRect fitted(QPoint(left, top), size);
    if (fitted != window->geometry()) {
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
        qApp->installNativeEventFilter(watcher);
    }
}

} // namespace ScreenFit
