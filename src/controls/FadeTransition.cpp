#include "controls/FadeTransition.h"

#include "controls/FadePixels.h"
#include "controls/FadeTransitionWindow.h"
#include "platform/WindowStore.h"

#include <QMainWindow>
#include <QPainter>
#include <QTimerEvent>
#include <QWebEngineView>
#include <QWidget>
#include <cmath>
#include <cstring>

namespace {

// Whether the picture has drawn pixels across the area (a few samples): a web view the window
// composes on top of its own drawing leaves a clear hole there.
bool drawnAt(const QImage &picture, const QRect &area)
{
    if (!picture.hasAlphaChannel())
        return true;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            if (qAlpha(picture.pixel(area.left() + area.width() * i / 4, area.top() + area.height() * j / 4)) != 0)
                return true;
    return false;
}

// The window's content area, in its own coordinates: below a main window's menu bar and tool
// bars, which a page switch leaves as they are; all of any other window.
QRect contentArea(QWidget *w)
{
    if (auto *main = qobject_cast<QMainWindow *>(w))
        if (QWidget *content = main->centralWidget(); content && content->isVisible() && !content->geometry().isEmpty())
            return content->geometry() & w->rect();
    return w->rect();
}

// Web views' frames into a picture of the window's area starting at origin.
void drawHoles(QImage &picture, QWidget *w, QPoint origin, const QList<QPair<QRect, QWebEngineView *>> &holes)
{
    if (holes.isEmpty())
        return;
    QPainter p(&picture);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const auto &[part, view] : holes)
        p.drawPixmap(part.topLeft() - origin, view->grab(QRect(part.topLeft() - view->mapTo(w, QPoint(0, 0)), part.size())));
}

// Memory for the pictures of a window's fades, kept by the window: made, and written once so
// that its pages are there, a moment after the window shows or changes size (not at every step
// of a live resize). A fade then only copies the window's pixels into it.
class PictureMemory : public QObject
{
public:
    explicit PictureMemory(QWidget *w) : QObject(w), window(w)
    {
        setObjectName(QString::fromLatin1(kName));
        settle.setSingleShot(true);
        settle.setInterval(200);
        connect(&settle, &QTimer::timeout, this, [this] { make(); });
        w->installEventFilter(this);
        if (w->isVisible())
            settle.start();
    }

    static PictureMemory *of(QWidget *w)
    {
        for (QObject *child : w->children())
            if (child->objectName() == QLatin1String(kName))
                if (auto *memory = dynamic_cast<PictureMemory *>(child))
                    return memory;
        return nullptr;
    }

    // The memory for a picture of the given size, free for writing: what is kept, or new memory
    // when the size changed or a picture still shares it.
    QImage &forPicture(QSize size)
    {
        if (image.size() != size || !image.isDetached())
            image = QImage(size, QImage::Format_RGB32);
        return image;
    }

    // The memory for an overlay's copy of what lies beneath it, lent until the overlay goes: what
    // is kept when it fits, or new memory.
    QImage lendForBeneath(QSize size, QImage::Format format)
    {
        QImage lent;
        lent.swap(beneath);
        if (lent.size() != size || lent.format() != format || !lent.isDetached())
            lent = QImage(size, format);
        return lent;
    }
    void giveBack(QImage &&lent)
    {
        if (beneath.isNull())
            beneath = std::move(lent);
    }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == window && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
            settle.start();
        return false;
    }

private:
    static constexpr char kName[] = "fadePictureMemory";

    void make()
    {
        const QSize size = contentArea(window).size() * window->devicePixelRatioF();
        if (!window->isVisible() || size.isEmpty())
            return;
        if (image.size() != size) {
            image = QImage(size, QImage::Format_RGB32);
            image.fill(Qt::black);
        }
        const QImage *store = WindowStore::picture(window);
        const QImage::Format format = store ? store->format() : QImage::Format_ARGB32_Premultiplied;
        if (beneath.size() != size || beneath.format() != format) {
            beneath = QImage(size, format);
            beneath.fill(Qt::black);
        }
    }

    QWidget *window;
    QTimer settle{this};
    QImage image;
    QImage beneath;
};

// The window's content area as it shows: what it last drew, copied from its own backing store,
// with its web views' last frames where the window only composes them. No round trip to the
// display server and no drawing of every widget again. A window that has no such store yet, or
// one drawn see-through, whose store holds its pixels before the display composes them, draws
// itself. With memory kept for it, the picture is written there, opaque.
QImage windowPicture(QWidget *w, QRect content, PictureMemory *memory)
{
    const QImage *held = w->testAttribute(Qt::WA_TranslucentBackground) ? nullptr : WindowStore::picture(w);
    const qreal scale = w->devicePixelRatioF();
    const QRect area(content.topLeft() * scale, content.size() * scale);
    if (!held || held->isNull() || !held->rect().contains(area))
        return w->grab(content).toImage();
    // Where the window leaves its web views to be composed on top, their own frames go in.
    QList<QPair<QRect, QWebEngineView *>> holes;
    for (QWebEngineView *view : w->findChildren<QWebEngineView *>()) {
        if (!view->isVisible())
            continue;
        const QRect part = QRect(view->mapTo(w, QPoint(0, 0)), view->size()) & content;
        if (!part.isEmpty() && !drawnAt(*held, QRect(part.topLeft() * scale, part.size() * scale)))
            holes.append({part, view});
    }
    QImage picture;
    const QImage::Format format = held->format();
    if (memory && (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied)) {
        // Premultiplied pixels are their colour over black already: made opaque as they are copied.
        QImage &into = memory->forPicture(area.size());
        const qsizetype bytes = qsizetype(area.width()) * 4;
        for (int y = 0; y < area.height(); ++y) {
            const uchar *from = held->constScanLine(area.top() + y) + qsizetype(area.left()) * 4;
            uchar *to = into.scanLine(y);
            if (format == QImage::Format_RGB32)
                std::memcpy(to, from, size_t(bytes));
            else
                FadePixels::opaqueCopy(reinterpret_cast<quint32 *>(to), reinterpret_cast<const quint32 *>(from), area.width());
        }
        if (into.devicePixelRatio() != scale)
            into.setDevicePixelRatio(scale);
        drawHoles(into, w, content.topLeft(), holes); // while the memory is its only holder
        return into;
    }
    picture = held->copy(area);
    picture.setDevicePixelRatio(scale);
    drawHoles(picture, w, content.topLeft(), holes);
    return picture;
}

} // namespace

FadeTransition::FadeTransition(QWidget *w) : QTimer(w)
{
    setSingleShot(true);
    setTimerType(Qt::PreciseTimer);
    connect(this, &QTimer::timeout, this, &FadeTransition::Action);
    Constructor(w);
}

FadeTransition::~FadeTransition()
{
    delete overlay.data();
}

void FadeTransition::Constructor(QWidget *w)
{
    QTimer::stop();
    if (!w)
        return;
    try {
        win = w;
        // A fade still running is in the picture as the user sees it (the window has not drawn
        // since), and goes first, so that one overlay stands at a time and its picture no longer
        // holds the memory the new picture goes into.
        for (FadeTransition *running : w->findChildren<FadeTransition *>(Qt::FindDirectChildrenOnly))
            if (running != this && running->overlay)
                running->stop();
        PictureMemory *memory = PictureMemory::of(w);
        if (!memory)
            memory = new PictureMemory(w);
        const QRect area = contentArea(w);
        QImage picture = windowPicture(w, area, memory);
        if (picture.isNull())
            return;
        // The picture made opaque, over black: whatever alpha the window has, the overlay covers.
        // Premultiplied pixels are their colour over black already, and change in place.
        if (picture.format() == QImage::Format_ARGB32_Premultiplied) {
            for (int y = 0; y < picture.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
                for (int x = 0; x < picture.width(); ++x)
                    line[x] |= 0xff000000u;
            }
            picture.reinterpretAsFormat(QImage::Format_RGB32);
        } else if (picture.hasAlphaChannel()) {
            QImage opaque(picture.size(), QImage::Format_RGB32);
            opaque.fill(Qt::black);
            QPainter p(&opaque);
            p.drawImage(0, 0, picture);
            p.end();
            opaque.setDevicePixelRatio(picture.devicePixelRatio());
            picture = opaque;
        }
        cgimage = picture;
        pic = picture;
        if (cgimage.isNull())
            return;
        overlay = new FadeTransitionWindow(w);
        if (overlay->Create(area.left(), area.top(), area.width(), area.height()) != 0) {
            delete overlay.data();
            cgimage = QImage();
            win = nullptr;
            return;
        }
        overlay->setIgnoreClicks(true);
        QPointer<PictureMemory> lender = memory;
        overlay->takeMemory = [lender](QSize size, QImage::Format format) {
            return lender ? lender->lendForBeneath(size, format) : QImage(size, format);
        };
        overlay->returnMemory = [lender](QImage &&lent) {
            if (lender)
                lender->giveBack(std::move(lent));
        };
        overlay->Show();
        overlay->DrawPicture(cgimage, QRect(0, 0, area.width(), area.height()));
    } catch (...) {
        // A fade that cannot be prepared is no reason to disturb the page switch.
    }
}

void FadeTransition::prepare(QWidget *window)
{
    if (window && !PictureMemory::of(window))
        new PictureMemory(window);
}

void FadeTransition::Perform(double seconds)
{
    duration = qMax(0, int(std::lround(seconds * 1000)));
    counter = duration;
    if (overlay) {
        Lock = this;
        clock.start();
        scheduleNext();
    } else {
        // Nothing to fade: the caller's pointer was the only reference.
        deleteLater();
    }
}

void FadeTransition::scheduleNext()
{
    // The next 10 ms mark, or the end when it comes first: the last step comes on time.
    const qint64 elapsed = clock.elapsed();
    const qint64 mark = qMin<qint64>((elapsed / 10 + 1) * 10, duration);
    start(int(qMax<qint64>(0, mark - elapsed)));
}

void FadeTransition::timerEvent(QTimerEvent *event)
{
    // A step's mark often comes in the same turn as drawing the window has just been asked for (a
    // web view's new frame): the step waits for the next turn, so that the drawing goes first, on
    // a turn of its own, instead of inside the step.
    if (event->timerId() == timerId() && interval() > 0) {
        start(0);
        return;
    }
    QTimer::timerEvent(event);
}

void FadeTransition::Action()
{
    if (!overlay) {
        QTimer::stop();
        release();
        return;
    }
    const qint64 elapsed = clock.elapsed();
    // What is left at the last 10 ms mark passed; steps the loop was too busy for are skipped.
    counter = elapsed >= duration ? 0 : int(duration - elapsed / 10 * 10);
    overlay->setTransparency(counter / 1000.0);
    if (counter == 0)
        stop();
    else
        scheduleNext();
}

void FadeTransition::stop()
{
    delete overlay.data();
    cgimage = QImage();
    pic = QImage();
    QTimer::stop();
    release();
}

void FadeTransition::release()
{
    if (Lock) {
        Lock = nullptr;
        deleteLater();
    }
}
