#pragma once
// A caption label in the palette's default text colour, applied when it is created and again when
// its window first shows it. Text is always plain.
#include <QLabel>

class ColorLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ColorLabel(QWidget *parent = nullptr);
    explicit ColorLabel(const QString &text, QWidget *parent = nullptr);

protected:
    bool event(QEvent *e) override;

private:
    void Event_Open();
    bool opened = false;
};
