#include "platform/Locks.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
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

    // Grows each text control to its text, moves what lies below down by as much and grows what
    // lies around it; then the parent. Answers the parent's growth.
    int growForText()
    {
        QList<QWidget *> placed;
        for (auto it = m_items.begin(); it != m_items.end(); ++it)
            if (it->widget && it->widget->parentWidget() == m_parent)
                placed << it->widget;
        // Growths by the line they start at (a control's bottom edge); controls of one row share it.
        QMap<int, int> growthAt;
        for (QWidget *w : std::as_const(placed)) {
            QRect r = w->geometry();
            int needed = r.height();
            if (auto *label = qobject_cast<QLabel *>(w)) {
                if (label->text().trimmed().isEmpty() || label->textFormat() == Qt::RichText)
                    continue;
                const int frame = r.width() - label->contentsRect().width();
                if (!label->wordWrap()) {
                    const int wide = label->fontMetrics().horizontalAdvance(label->text()) + frame;
                    if (wide > r.width()) {
                        // Into the free room to its right, else onto more lines.
                        const int room = roomRightOf(placed, w);
                        r.setWidth(qMax(r.width(), qMin(wide, room)));
                        if (wide > r.width())
                            label->setWordWrap(true);
                        w->resize(r.size());
                    }
                }
                needed = label->wordWrap() ? label->heightForWidth(r.width())
                                           : label->fontMetrics().height() + (r.height() - label->contentsRect().height());
            } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
                if (button->text().isEmpty())
                    continue;
                // A line of the caption, inside a push button's frame.
                needed = button->fontMetrics().height() + (qobject_cast<QPushButton *>(button) ? 4 : 0);
            } else if (auto *field = qobject_cast<QLineEdit *>(w)) {
                needed = field->hasFrame() ? field->sizeHint().height() : field->fontMetrics().height() + 2;
            } else {
                continue;
            }
            if (needed > r.height()) {
                int &g = growthAt[r.top() + r.height()];
                g = qMax(g, needed - r.height());
            }
        }
        if (growthAt.isEmpty())
            return 0;
        auto shiftAt = [&growthAt](int y) {
            int sum = 0;
            for (auto it = growthAt.cbegin(); it != growthAt.cend() && it.key() <= y; ++it)
                sum += it.value();
            return sum;
        };
        const int grown = shiftAt(m_parent->height());
        m_adjusting = true;
        for (QWidget *w : std::as_const(placed)) {
            const Placement &p = m_items[w];
            const QRect r = w->geometry();
            // A control kept to the bottom edge moves with the parent's growth instead.
            if ((p.locks & Bottom) && !(p.locks & Top))
                continue;
            const int top = r.top() + shiftAt(r.top());
            const int bottom = (p.locks & Bottom) ? r.top() + r.height() + shiftAt(r.top())
                                                  : r.top() + r.height() + shiftAt(r.top() + r.height());
            w->setGeometry(r.left(), top, r.width(), bottom - top);
        }
        m_adjusting = false;
        for (auto it = m_items.begin(); it != m_items.end(); ++it)
            if (it->widget)
                rebase(*it);
        m_parent->resize(m_parent->width(), m_parent->height() + grown);
        return grown;
    }

private:
    // How wide w may grow: up to the next control on its row, else to the parent's edge as far in
    // as w is from the other one.
    int roomRightOf(const QList<QWidget *> &placed, QWidget *w) const
    {
        const QRect r = w->geometry();
        int edge = m_parent->width() - qMin(r.left(), 20);
        for (QWidget *other : placed) {
            const QRect o = other->geometry();
            if (other != w && o.left() >= r.right() && o.top() < r.bottom() && o.bottom() > r.top())
                edge = qMin(edge, o.left() - 6);
        }
        return edge - r.left();
    }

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

int growForText(QWidget *parent)
{
    return parent ? LockFilter::of(parent)->growForText() : 0;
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
