#pragma once
// The white rounded frame drawn behind a ZandrovexTextField, so frame and field look like one.
#include <QWidget>

class CustomTextFieldBorder : public QWidget
{
    Q_OBJECT
public:
    explicit CustomTextFieldBorder(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};
