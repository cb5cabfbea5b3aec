#pragma once
// A flat push button drawn in the palette. It acts at mouse-down: Action() is raised while the
// pressed look shows, and the release only restores the normal look. Tab reaches it; Space or
// Return acts the same way at key-down, and the key's release restores the look.
#include <QPixmap>
#include <QString>
#include <QWidget>

class CustomButton : public QWidget
{
    Q_OBJECT
public:
    explicit CustomButton(QWidget *parent = nullptr);

    // True while the pressed look shows; written only by the button's own mouse, key and focus
    // handling.
    bool clicked() const { return mClicked; }

    // Plain properties: stored, no repaint of their own. The images are kept, never drawn.
    QPixmap hitImage;
    QPixmap normalImage;
    QString text;

    virtual void DrawClickedState(QPainter &g);
    virtual void DrawNormalState(QPainter &g);

    // A whole click from the keyboard's owner or an assistive tool: pressed look, Action(), normal look.
    void click();

signals:
    void Action();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void press();
    void release();
    bool mClicked = false;
};
