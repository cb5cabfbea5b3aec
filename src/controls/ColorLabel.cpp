/*
 * Gives a plain-text label the default text colour for active and inactive windows, in its
 * constructor and again when it is first shown.
 */
#include "controls/ColorLabel.h"

#include "core/AppColors.h"

#include <QEvent>
#include <QPalette>

ColorLabel::ColorLabel(QWidget *parent) : ColorLabel(QString(), parent)
{
}

ColorLabel::ColorLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    Event_Open();
}

bool ColorLabel::event(QEvent *e)
{
    // Only the first Show reapplies it; the opened flag stops later shows from doing so.
    if (e->type() == QEvent::Show && !opened) {
        opened = true;
        Event_Open();
    }
    return QLabel::event(e);
}

void ColorLabel::Event_Open()
{
    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        pal.setColor(group, QPalette::WindowText, AppColors::DEFAULT_TEXT_COLOR);
    setPalette(pal);
}
