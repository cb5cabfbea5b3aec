#pragma once
// The overlay a fade lays over its window: a picture shown on top of the window's content at a
// given opacity, letting every click through to the controls beneath.
//
// Where the window draws everything itself (no control of it composed from a texture, and the
// window not see-through), the overlay keeps a copy of what lies beneath it: a step of the fade
// then draws only the overlay, from that copy and the picture, instead of every control of the
// window at every step. While the picture still covers all, nothing beneath is drawn; the window
// draws itself into the copy on the loop's next turns (a wide window in two halves, one turn each),
// and from then on a control beneath that changes is drawn as always and its new look copied from
// the window's store.
#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QWidget>

#include <functional>

class FadeTransitionWindow : public QWidget
{
    Q_OBJECT
public:
    explicit FadeTransitionWindow(QWidget *window);
    ~FadeTransitionWindow() override;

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
    // Whether it keeps a copy of what lies beneath (decided when shown).
    bool keepsWhatLiesBeneath() const { return retained; }
    // Where the memory for that copy comes from when the overlay shows, and goes back to when it
    // goes: memory the window keeps for its fades, its pages there already. Unset: its own.
    std::function<QImage(QSize, QImage::Format)> takeMemory;
    std::function<void(QImage &&)> returnMemory;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawBeneath(bool whole);
    void copyBeneath(const QRegion &part);
    bool crossFadeInto(QImage &store, const QRegion &region);

    QImage picture; // shared with the fade's, not copied
    QRect pictureRect;
    double opacity = 1.0;
    bool retained = false;
    QImage beneath;        // the window beneath the overlay, in the overlay's coordinates
    QRegion stale;         // where there is no copy yet
    bool stepping = false; // a step's own draw: the window draws nothing beneath
    bool drawingBeneath = false;
    bool drawQueued = false;
};
