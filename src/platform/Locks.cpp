#include "platform/Locks.h"

#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QResizeEvent>
#include <QWidget>

namespace Locks {

namespace {

struct Placement
{
    QPointer<QWidget> widget;
    Edges locks;
    QRect rect;         // geometry when the reference was taken
    QSize parentSize;   // the parent's size at that time
};

// One per parent: keeps its placed children in step with its size.
class LockFilter : public QObject
{
public:
    explicit LockFilter(QWidget *parent) : QObject(parent), m_parent(parent)
    {
        parent->installEventFilter(this);
    }

    static LockFilter *of(QWidget *parent)
    {
        for (QObject *child : parent->children())
            if (auto *f = dynamic_cast<LockFilter *>(child))
                return f;
        return new LockFilter(parent);
    }

    void add(QWidget *w, Edges locks)
    {
        Placement &p = m_items[w];
        p.widget = w;
        p.locks = locks;
        rebase(p);
        w->installEventFilter(this);
    }

    bool eventFilter(QObject *obj, QEvent *event) override
    {
        if (obj == m_parent && event->type() == QEvent::Resize) {
            layout(static_cast<QResizeEvent *>(event)->size());
        } else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && !m_adjusting) {
            // Code moved a placed control: its new place is what the locks keep.
            auto it = m_items.find(static_cast<QWidget *>(obj));
            if (it != m_items.end() && it->widget)
                rebase(*it);
        } else if (event->type() == QEvent::Destroy || event->type() == QEvent::ParentChange) {
            if (obj != m_parent)
                m_items.remove(static_cast<QWidget *>(obj));
        }
        return false;
    }

    void layout(const QSize &size)
    {
        m_adjusting = true;
        for (auto it = m_items.begin(); it != m_items.end();) {
            Placement &p = *it;
            if (!p.widget || p.widget->parentWidget() != m_parent) {
                it = m_items.erase(it);
                continue;
            }
            const int dw = size.width() - p.parentSize.width();
            const int dh = size.height() - p.parentSize.height();
            QRect r = p.rect;
            if (p.locks & Right) {
                if (p.locks & Left)
                    r.setWidth(qMax(0, r.width() + dw));
                else
                    r.moveLeft(r.left() + dw);
            }
            if (p.locks & Bottom) {
                if (p.locks & Top)
                    r.setHeight(qMax(0, r.height() + dh));
                else
                    r.moveTop(r.top() + dh);
            }
            p.widget->setGeometry(r);
            if (!p.widget->isVisible()) // a visible one gets its Resize event at once
                relayoutChildren(p.widget);
            ++it;
        }
        m_adjusting = false;
    }

    static void relayoutChildren(QWidget *w)
    {
        for (QObject *child : w->children())
            if (auto *f = dynamic_cast<LockFilter *>(child))
                f->layout(w->size());
    }

private:
    void rebase(Placement &p)
    {
        p.rect = p.widget->geometry();
        p.parentSize = m_parent->size();
    }

    QWidget *m_parent;
    QHash<QWidget *, Placement> m_items;
    bool m_adjusting = false;
};

} // namespace

void place(QWidget *w, int left, int top, int width, int height, Edges locks)
{
    if (!w)
        return;
    w->setGeometry(left, top, width, height);
    if (QWidget *parent = w->parentWidget())
        LockFilter::of(parent)->add(w, locks);
}

void relayout(QWidget *parent)
{
    if (!parent)
        return;
    for (QObject *child : parent->children())
        if (auto *f = dynamic_cast<LockFilter *>(child))
            f->layout(parent->size());
}

void setLocks(QWidget *w, Edges locks)
{
    if (w && w->parentWidget())
        LockFilter::of(w->parentWidget())->add(w, locks);
}

} // namespace Locks
