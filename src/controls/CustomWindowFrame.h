#pragma once
// The main window's drawn title. The window manager draws its own title bar above the window,
// so this view is a strip of StripHeight pixels along the window's top edge, between the menu bar
// and the content area, where a title bar would be. It draws one line of text centred on the
// drawn width, over a shadow copy one pixel lower, and nothing at all when the drawn width is not
// more than 130 pixels wider than the text.
//
// Owner's steps: create it without a parent, set TitleText, the colours, TitleShadowDeltaY and
// TitleTopPadding (the colours are taken when it joins a window), then insertInto(window).
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QMainWindow;

class CustomWindowFrame : public QWidget
{
    Q_OBJECT
public:
    // The height of a title bar, which the strip takes.
    static constexpr int StripHeight = 22;

    struct TextAttributes {
        QFont font;
        QColor color;
        bool isSet = false;
    };

    explicit CustomWindowFrame(QWidget *parent = nullptr);

    QColor BackColor = Qt::black;       // the strip's own background
    QPixmap BorderImage;                // kept; not drawn
    TextAttributes TitleAttributes;     // built when the view joins a window
    QColor TitleColor = Qt::black;
    QPixmap TitleIcon;                  // optional 16 x 16 icon left of the title
    int TitleIconSpace = 0;             // 19 while TitleIcon is set; set by each drawing
    TextAttributes TitleShadowAttributes;
    QColor TitleShadowColor = Qt::black;
    int TitleShadowDeltaY = 1;          // how far the title stands above its shadow copy
    QString TitleText;
    int TitleTopPadding = 19;           // from the strip's top edge down to the shadow copy's text bottom

    // Lays the strip in along the window's top edge, below its menu bar and above its content
    // area; the window grows by StripHeight as a title bar would add to a frame.
    void insertInto(QMainWindow *window);

    // Builds both attribute sets from the current colours and takes the window's first focus.
    void viewDidMoveToWindow();
    // Draws the title for an area of the given width (the area being repainted).
    void DrawRect(QPainter &g, double left, double top, double width, double height);
    // Bottom-up coordinates, as a title bar's: a move inside the band near the left edge asks
    // for a whole redraw. Always answers false.
    bool mouseMoved(double x, double y);

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
};
