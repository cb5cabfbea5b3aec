/*
 * A widget spinning a twelve-spoke busy wheel while it is shown.
 */
#pragma once
// A small spinning busy wheel.
#include <QTimer>
#include <QWidget>

class ProgressWheel : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressWheel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QTimer spin;
    // Index of the darkest spoke, kept in 0..11 by the timer.
    int step = 0;
};
