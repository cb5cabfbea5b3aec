#include "controls/ZandrovexTextField.h"

#include "core/AppColors.h"

#include <QEvent>
#include <QPalette>

ZandrovexTextField::ZandrovexTextField(QWidget *parent) : QLineEdit(parent)
{
    Event_Open();
}

bool ZandrovexTextField::event(QEvent *e)
{
    if (e->type() == QEvent::Show && !opened) {
        opened = true;
        Event_Open();
    }
    return QLineEdit::event(e);
}

void ZandrovexTextField::Event_Open()
{
    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, AppColors::TEXTFIELD_BACKGROUND);
        pal.setColor(group, QPalette::Text, AppColors::TEXTFIELD_TEXTCOLOR);
    }
    setPalette(pal);
    setFrame(false);
}
