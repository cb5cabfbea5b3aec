#pragma once
// The overlay a fade lays over its window: a picture shown on top of the window's content at a
// given opacity, letting every click through to the controls beneath.
#include <QImage>
#include <QPixmap>
#include <QWidget>

class FadeTransitionWindow : public QWidget
{
    Q_OBJECT
public:
    explicit FadeTransitionWindow(QWidget *window);

    // Places the overlay over the window's area (window coordinates); 0 on success.
    int Create(int left, int top, int width, int height);
    void setIgnoreClicks(bool ignore);
    void Show();
    // Draws a picture into the overlay at a rectangle of its own, once: the overlay keeps it, and
    // a change of opacity only draws that picture again.
    void DrawPicture(const QImage &image, const QRect &rect);
    void DrawPicture(const QPixmap &picture, const QRect &rect) { DrawPicture(picture.toImage(), rect); }
    // Opacity: 1 covers, 0 is invisible.
    double Transparency() const { return opacity; }
    void setTransparency(double value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage picture; // shared with the fade's, not copied
    QRect pictureRect;
    double opacity = 1.0;
};
