#pragma once
// A movable divider: the panes registered before it grow and shrink with its position, those
// after it move and take the rest of the width. Dragging keeps the minimum areas on both sides.
#include <QList>
#include <QPointer>
#include <QWidget>

class WindowSplitter : public QWidget
{
    Q_OBJECT
public:
    explicit WindowSplitter(QWidget *parent = nullptr);

    int MinBeforeArea = 0;
    int MinAfterArea = 0;

    // The divider's left edge in the window's content coordinates.
    int Position() const;
    // Moves the divider to left and moves and resizes the registered panes with it.
    void setPosition(int left);
    // Registers a pane on the side before (left of) or after (right of) the divider.
    void AddControl(QWidget *pane, bool before);

    // The widest the area left of the divider can be while the area right of it keeps its minimum.
    int maxPosition() const;

signals:
    void Open();
    // The divider and its panes have moved.
    void Moved();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *content() const;
    int clamped(int left) const;
    static void shift(QWidget *pane, int dx, int dw);

    QList<QPointer<QWidget>> before;
    QList<QPointer<QWidget>> after;
    bool dragging = false;
    int grabOffset = 0;
    int dragStart = 0;
};
