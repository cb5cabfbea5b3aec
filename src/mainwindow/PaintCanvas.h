#pragma once
// A plain drawing surface: an optional backdrop picture, and a Paint event for its owner.
#include <QPixmap>
#include <QWidget>

class QPainter;

class PaintCanvas : public QWidget
{
    Q_OBJECT
public:
    explicit PaintCanvas(QWidget *parent = nullptr);

    QPixmap Backdrop() const { return backdrop; }
    void setBackdrop(const QPixmap &picture);

signals:
    // Raised at every repaint, after the backdrop is drawn.
    void Paint(QPainter &g);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap backdrop;
};
