#pragma once
// A one-line status text with an optional rounded progress bar behind it.
#include <QString>
#include <QWidget>

class ProgressBarBVK : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressBarBVK(QWidget *parent = nullptr);

    // Whether the bar (outline and fill) is drawn; stored only, shows at the next paint.
    bool hasBorder = true;

    QString text() const { return mtext; }
    void setText(const QString &t); // repaints

    // Reads the fill width in pixels. Writing takes a percent of the current width (not clamped)
    // and repaints; a later resize leaves the fill as it is.
    int Value() const { return mValue; }
    void setValue(int percent);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString mtext;
    int mValue = 0;
};
