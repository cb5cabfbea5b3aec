/*
 * Gives the field its colours and removes its frame twice: once when it is built and once at its
 * first Show event.
 */
#include "controls/ZandrovexTextField.h"

#include "core/AppColors.h"
#include "platform/FixedPalette.h"

#include <QEvent>
#include <QPalette>

ZandrovexTextField::ZandrovexTextField(QWidget *parent) : QLineEdit(parent)
{
    Event_Open();
}

bool ZandrovexTextField::event(QEvent *e)
{
    // The opened flag limits the second pass to the first Show, so colours set after that survive
    // later shows.
    if (e->type() == QEvent::Show && !opened) {
        opened = true;
        Event_Open();
    }
    return QLineEdit::event(e);
}

void ZandrovexTextField::Event_Open()
{
    QPalette pal = palette();
    // Disabled Base and Text stay as the theme has them. Only the cue colour is set in all three
    // groups.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, AppColors::TEXTFIELD_BACKGROUND);
        pal.setColor(group, QPalette::Text, AppColors::TEXTFIELD_TEXTCOLOR);
    }
    // The cue text on the field's own background, whatever the theme's cue colour.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::PlaceholderText, FixedPalette::forBackground(AppColors::TEXTFIELD_BACKGROUND).color(QPalette::PlaceholderText));
    setPalette(pal);
    setFrame(false);
}
