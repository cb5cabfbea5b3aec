/*
 * Gives the program's drawn controls and plain windows accessibility interfaces through one
 * factory that Qt consults for widgets. The factory picks a role from the widget's class and
 * properties. AccessibleDrawnControl then answers name, value, state and actions by reading the
 * control itself, such as a button's pressed state, a toggle's clicked flag or a pop-up's current
 * text. Names fall back from the accessible name to the caption, then to the text of a label whose
 * buddy is the control. install registers the factory once per process, whether reached at
 * start-up or from a control's constructor.
 */
#include "controls/ControlAccessibility.h"

#include "controls/ActionLabel.h"
#include "controls/CustomButton.h"
#include "controls/CustomPopUp.h"
#include "controls/CustomToggleButton.h"
#include "controls/CustomToggleButton1.h"
#include "controls/CustomWindowFrame.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QLabel>

namespace {

// One interface class serves every drawn control; the role given at creation decides how state and
// actions are reported.
class AccessibleDrawnControl : public QAccessibleWidget
{
public:
    AccessibleDrawnControl(QWidget *w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    QString text(QAccessible::Text t) const override
    {
        // Fallback order: an explicit accessible name, then the control's own caption, then a
        // buddy label's text with its mnemonic ampersands removed.
        if (t == QAccessible::Name) {
            QString name = widget()->accessibleName();
            if (name.isEmpty())
                name = caption();
            if (name.isEmpty())
                name = ControlAccessibility::labelOf(widget());
            return name;
        }
        if (t == QAccessible::Value) {
            // A pop-up reports a value only when a row is selected and there are at least two
            // rows; otherwise the value is empty.
            if (auto *popUp = qobject_cast<CustomPopUp *>(widget()))
                return popUp->ListIndex() >= 0 && popUp->RowCount() >= 2 ? popUp->Text() : QString();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (auto *button = qobject_cast<CustomButton *>(widget()))
            s.pressed = button->clicked();
        if (auto *toggle = qobject_cast<CustomToggleButton *>(widget())) {
            // A toggle used as a page tab reports selection, while any other toggle reports
            // checked state; both come from clicked().
            if (role() == QAccessible::PageTab) {
                s.selectable = true;
                s.selected = toggle->clicked();
            } else {
                s.checkable = true;
                s.checked = toggle->clicked();
            }
        }
        if (qobject_cast<CustomPopUp *>(widget()))
            s.hasPopup = true;
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // Disabled controls and title bars offer no actions of their own, only those of the base
        // class.
        if (widget()->isEnabled() && role() != QAccessible::TitleBar) {
            if (qobject_cast<CustomPopUp *>(widget()))
                names << QAccessibleActionInterface::showMenuAction();
            names << QAccessibleActionInterface::pressAction();
            // Page tabs get press alone, since toggling does not fit a tab.
            if (role() != QAccessible::PageTab && qobject_cast<CustomToggleButton *>(widget()))
                names << QAccessibleActionInterface::toggleAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        // Hidden or disabled controls ignore every action, the base class's included.
        if (!widget()->isEnabled() || !widget()->isVisible())
            return;
        // Press, toggle and show-menu all lead to the same activation; the control's type decides
        // what that is.
        const bool press = name == QAccessibleActionInterface::pressAction()
                           || name == QAccessibleActionInterface::toggleAction()
                           || name == QAccessibleActionInterface::showMenuAction();
        if (!press) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (auto *button = qobject_cast<CustomButton *>(widget()))
            button->click();
        else if (auto *toggle = qobject_cast<CustomToggleButton *>(widget()))
            toggle->click();
        else if (auto *popUp = qobject_cast<CustomPopUp *>(widget()))
            popUp->popUpBelow();
        else if (auto *label = qobject_cast<ActionLabel *>(widget()))
            emit label->Activated();
    }

    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == QAccessibleActionInterface::pressAction())
            return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    // The caption each drawn control type shows, read from its own field; any other widget gives
    // an empty string.
    QString caption() const
    {
        if (auto *button = qobject_cast<CustomButton *>(widget()))
            return button->text;
        if (auto *toggle = qobject_cast<CustomToggleButton *>(widget()))
            return toggle->Text;
        if (auto *label = qobject_cast<ActionLabel *>(widget()))
            return label->text();
        if (auto *frame = qobject_cast<CustomWindowFrame *>(widget()))
            return frame->TitleText;
        return {};
    }
};

// A window of our own straight on QWidget: a frame, or a dialog where it is one.
bool isPlainWindow(QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w || !w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet)
        return false;
    // Qt's own window classes (main window, dialog, message box, menu) speak for themselves.
    const QMetaObject *m = object->metaObject();
    // Walks up the class chain until it reaches QWidget or a class whose name starts with 'Q'. A
    // class deriving directly from QWidget ends at QWidget and counts, while one built on QDialog
    // stops at QDialog and does not.
    while (m && m != &QWidget::staticMetaObject && !QByteArray(m->className()).startsWith('Q'))
        m = m->superClass();
    return m == &QWidget::staticMetaObject;
}

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // Asked for the object's own class first, then for each class it derives from.
    if (className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    // Tested before the other cases, so this class always speaks as a page tab.
    if (qobject_cast<CustomToggleButton1 *>(object))
        return new AccessibleDrawnControl(w, QAccessible::PageTab);
    // Qt names no toggle-button role here: a toggle that stands for on and off speaks as a check box.
    if (qobject_cast<CustomToggleButton *>(object) && object->property("accessibleToggle").toBool())
        return new AccessibleDrawnControl(w, QAccessible::CheckBox);
    // The accessibleLink property turns an ActionLabel into a link; without it, the label falls
    // through to the button case.
    if (qobject_cast<ActionLabel *>(object) && object->property("accessibleLink").toBool())
        return new AccessibleDrawnControl(w, QAccessible::Link);
    if (qobject_cast<CustomToggleButton *>(object) || qobject_cast<CustomButton *>(object)
        || qobject_cast<ActionLabel *>(object))
        return new AccessibleDrawnControl(w, QAccessible::Button);
    if (qobject_cast<CustomPopUp *>(object))
        return new AccessibleDrawnControl(w, QAccessible::ComboBox);
    if (qobject_cast<CustomWindowFrame *>(object))
        return new AccessibleDrawnControl(w, QAccessible::TitleBar);
    if (isPlainWindow(object)) {
        const bool dialog = w->windowType() == Qt::Dialog || w->windowType() == Qt::Sheet;
        return new QAccessibleWidget(w, dialog ? QAccessible::Dialog : QAccessible::Window);
    }
    return nullptr;
}

} // namespace

namespace ControlAccessibility {

void install()
{
    // The static initialiser runs once, so repeated calls from each control's constructor never
    // register the factory twice.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

QString labelOf(const QWidget *control)
{
    const QWidget *parent = control->parentWidget();
    if (!parent)
        return {};
    // Only siblings under the same parent are searched, and the first label whose buddy is the
    // control wins.
    for (const QObject *child : parent->children()) {
        auto *label = qobject_cast<const QLabel *>(child);
        if (label && label->buddy() == control)
            return label->text().remove(QLatin1Char('&'));
    }
    return {};
}

} // namespace ControlAccessibility

// The program's windows are made only after the application: its interfaces come first.
static void installAtStart()
{
    ControlAccessibility::install();
}
// Runs as soon as the core application is constructed, so the factory is in place before any
// window is made.
Q_COREAPP_STARTUP_FUNCTION(installAtStart)
