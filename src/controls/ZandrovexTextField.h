#pragma once
// A borderless text field in the palette's field colours, laid inside a CustomTextFieldBorder.
// The colours are applied when it is created and again when its window first shows it, replacing
// whatever the layout gave; write other colours after that to keep them.
#include <QLineEdit>

class ZandrovexTextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit ZandrovexTextField(QWidget *parent = nullptr);

protected:
    bool event(QEvent *e) override;

private:
    void Event_Open();
    bool opened = false;
};
