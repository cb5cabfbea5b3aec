/*
 * Paints the shared rounded-box button look and tracks, for each control, whether its keyboard
 * focus ring may show. drawNormal and drawClicked pick colours and hand off to draw, which fills
 * and outlines a box with 10-pixel corners and centres a 14-point Helvetica caption. The focus
 * state lives in a dynamic property on each control. focusArrived and keyPressed write it, and
 * showsFocus and drawFocus read it, so a control must report both events for its ring to appear.
 */
#include "controls/ButtonLook.h"

#include "controls/ControlPaint.h"
#include "core/AppColors.h"
#include "platform/FixedPalette.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWidget>
#include <cmath>

namespace ButtonLook {

void draw(QPainter &g, int width, int height, const QString &caption,
          const QColor &fill, const QColor &border, const QColor &textColor)
{
    ControlPaint::fillRoundRect(g, fill, 0, 0, width, height, 10, 10);
    ControlPaint::drawRoundRect(g, border, 0, 0, width, height, 10, 10);
    if (caption.isEmpty())
        return;
    const QFont f = ControlPaint::font(QStringLiteral("Helvetica"), 14);
    const qreal w = ControlPaint::stringWidth(f, caption);
    const int h = ControlPaint::stringHeight(f, caption, width);
    // Baseline position; fractions are dropped.
    const int x = int(std::floor((width - w) / 2));
    // The baseline sits 13 pixels below the top of the centred text block; for example, height 30
    // and text height 17 give floor(6.5 + 13) = 19.
    const int y = int(std::floor((height - h) / 2.0 + 13));
    g.save();
    g.setFont(f);
    g.setPen(textColor);
    g.drawText(QPoint(x, y), caption);
    g.restore();
}

void drawNormal(QPainter &g, int width, int height, const QString &caption)
{
    draw(g, width, height, caption, AppColors::BUTTON_NORMAL_BACKGROUND,
         AppColors::BUTTON_NORMAL_BORDER, AppColors::BUTTON_NORMAL_TEXTCOLOR);
}

void drawClicked(QPainter &g, int width, int height, const QString &caption)
{
    // The pressed grey is made just dark enough for its white caption to read.
    const QColor ink = AppColors::BUTTON_HIT_TEXTCOLOR;
    // Fill and border are both adjusted against the same caption colour, so the outline keeps pace
    // with the darkened fill.
    draw(g, width, height, caption, FixedPalette::readableOn(AppColors::BUTTON_HIT_BACKGROUND, ink),
         FixedPalette::readableOn(AppColors::BUTTON_HIT_BORDER, ink), ink);
}

namespace {
// The dynamic property's name on each control: true once the focus came by the keyboard or a key
// was pressed on it.
const char *const kFocusByKeys = "quilloraFocusByKeys";
}

bool showsFocus(const QWidget *control)
{
    return control->hasFocus() && control->property(kFocusByKeys).toBool();
}

void focusArrived(QWidget *control, Qt::FocusReason reason)
{
    // Back from a menu or another window, the focus shows as it did before.
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason || reason == Qt::MenuBarFocusReason) {
        control->update();
        return;
    }
    // Any other reason, a mouse click among them, clears the flag, so the ring stays hidden until
    // a key is pressed.
    control->setProperty(kFocusByKeys, reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                                           || reason == Qt::ShortcutFocusReason);
    control->update();
}

void keyPressed(QWidget *control)
{
    // Returning early when the flag is already set spares a repaint on every further key press.
    if (control->property(kFocusByKeys).toBool())
        return;
    control->setProperty(kFocusByKeys, true);
    control->update();
}

void drawFocus(QPainter &g, const QWidget *control)
{
    if (!showsFocus(control))
        return;
    g.save();
    // Full opacity, so a painter the caller has faded still draws a solid ring.
    g.setOpacity(1.0);
    g.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(control->palette().color(QPalette::Active, QPalette::Highlight), 2);
    g.setPen(pen);
    g.setBrush(Qt::NoBrush);
    // Inset by 2 pixels so the 2-pixel pen stays wholly inside the widget's rectangle.
    g.drawRoundedRect(QRectF(control->rect()).adjusted(2, 2, -2, -2), 4, 4);
    g.restore();
}

bool isPressKey(const QKeyEvent *e)
{
    // Any modifier but the keypad one disqualifies the key, so Shift+Space or Ctrl+Return do not
    // press.
    if (e->modifiers() & ~(Qt::KeypadModifier))
        return false;
    return e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter
           || e->key() == Qt::Key_Select;
}

} // namespace ButtonLook
