#include "platform/Locks.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QPointer>
#include <QRegularExpression>
#include <QRect>
#include <QResizeEvent>
#include <QWidget>

#include <algorithm>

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
        // Sorted, so that the outcome does not hang on the order of a hash.
        std::sort(placed.begin(), placed.end(), [](QWidget *a, QWidget *b) {
            const QRect ra = a->geometry(), rb = b->geometry();
            return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
        });
        widenForText(placed);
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
                // A framed field drawn a pixel short of its size hint still shows its text whole.
                const int line = field->fontMetrics().height();
                needed = !field->hasFrame() ? line + 2 : line + 6 > r.height() ? field->sizeHint().height() : r.height();
            } else if (auto *box = qobject_cast<QComboBox *>(w)) {
                needed = box->fontMetrics().height() + 4;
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
            // A control kept to the bottom edge moves with the parent's growth once the parent
            // grows; here it only takes its own row's growth.
            if ((p.locks & Bottom) && !(p.locks & Top)) {
                const int top = r.top() + shiftAt(r.top()) - grown;
                const int bottom = r.top() + r.height() + shiftAt(r.top() + r.height()) - grown;
                w->setGeometry(r.left(), top, r.width(), bottom - top);
                continue;
            }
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
    // The width a caption that does not wrap needs in w; 0 where w has none or may wrap.
    static int widthForText(QWidget *w)
    {
        const QFontMetrics fm = w->fontMetrics();
        if (auto *label = qobject_cast<QLabel *>(w)) {
            const QString text = label->text().trimmed();
            if (text.isEmpty() || label->textFormat() == Qt::RichText || label->wordWrap()
                || text.contains(QRegularExpression(QStringLiteral("\\s"))))
                return 0;
            return fm.horizontalAdvance(label->text()) + w->width() - label->contentsRect().width();
        }
        if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            if (button->text().isEmpty())
                return 0;
            if (qobject_cast<QPushButton *>(button))
                return fm.horizontalAdvance(button->text()) + 12;
            // A check box: its mark, the space after it and the caption.
            return qMax(button->sizeHint().width(),
                        fm.horizontalAdvance(button->text()) + button->iconSize().width() + 8);
        }
        if (auto *field = qobject_cast<QLineEdit *>(w)) {
            // A cue text shows whole; what the user types scrolls.
            if (field->placeholderText().isEmpty())
                return 0;
            return fm.horizontalAdvance(field->placeholderText()) + 8;
        }
        return 0;
    }

    // A caption that cannot wrap takes the free room beside it (a right-aligned label the room
    // to its left first); where that is not enough, the layout opens up at its right edge: what
    // lies right of it moves right, what spans it widens, and the parent widens.
    void widenForText(const QList<QWidget *> &placed)
    {
        int widened = 0;
        bool changed = false;
        m_adjusting = true;
        for (QWidget *w : placed) {
            const int wide = widthForText(w);
            QRect r = w->geometry();
            if (wide <= r.width())
                continue;
            const auto *label = qobject_cast<QLabel *>(w);
            const bool leftFirst = label && (label->alignment() & Qt::AlignRight);
            auto takeRight = [&] {
                r.setWidth(r.width() + qBound(0, roomRightOf(placed, w) - r.width(), wide - r.width()));
            };
            auto takeLeft = [&] {
                r.setLeft(r.left() - qBound(0, r.left() - leftEdgeOf(placed, w), wide - r.width()));
            };
            if (leftFirst) {
                takeLeft();
                w->setGeometry(r);
                takeRight();
            } else {
                takeRight();
                w->setGeometry(r);
                takeLeft();
            }
            w->setGeometry(r);
            changed = true;
            const int opening = wide - r.width();
            if (opening > 0) {
                const int x = r.left() + r.width();
                for (QWidget *o : placed) {
                    const QRect g = o->geometry();
                    if (g.left() >= x)
                        o->move(g.left() + opening, g.top());
                    else if (o == w || g.left() + g.width() >= x - 3) // a layout's edges may be a pixel or two off
                        o->resize(g.width() + opening, g.height());
                }
                widened += opening;
            }
        }
        if (widened > 0) {
            const QSize size(m_parent->width() + widened, m_parent->height());
            for (auto it = m_items.begin(); it != m_items.end(); ++it)
                if (it->widget) {
                    it->rect = it->widget->geometry();
                    it->parentSize = size;
                }
            m_parent->resize(size);
        }
        m_adjusting = false;
        if (changed)
            for (auto it = m_items.begin(); it != m_items.end(); ++it)
                if (it->widget)
                    rebase(*it);
    }

    // Where w may grow to on its left: the nearest control on its row, else the parent's margin.
    int leftEdgeOf(const QList<QWidget *> &placed, QWidget *w) const
    {
        const QRect r = w->geometry();
        int edge = qMin(r.left(), 20);
        for (QWidget *other : placed) {
            const QRect o = other->geometry();
            if (other != w && o.right() < r.left() && o.top() < r.bottom() && o.bottom() > r.top())
                edge = qMax(edge, o.left() + o.width() + 6);
        }
        return edge;
    }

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
