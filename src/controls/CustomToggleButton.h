#pragma once
// A free toggle drawn in the palette: every click flips it and raises Action(new state). Tab
// reaches it; Space or Return clicks it.
// The pressed look is drawn with the transparency Tranparenz (percent); the normal look is opaque.
#include <QPixmap>
#include <QString>
#include <QWidget>

class CustomToggleButton : public QWidget
{
    Q_OBJECT
public:
    explicit CustomToggleButton(QWidget *parent = nullptr);

    // Plain properties: stored, no repaint of their own. The images are kept, never drawn.
    QPixmap hitImage;
    QPixmap normalImage;
    QString Text;
    int Tranparenz = 0; // 0 opaque .. 100 invisible, for the pressed look

    bool clicked() const { return mclicked; }
    // Stores and repaints; raises nothing.
    void setClicked(bool value);

    virtual void DrawClickedState(QPainter &g);
    virtual void DrawNormalState(QPainter &g);

    // What a mouse-down does, for the keyboard and assistive tools.
    void click();

signals:
    void Action(bool state);

protected:
    // The state a click leaves: flipped here; a tab-style toggle stays pressed.
    virtual bool stateAfterClick() const { return !mclicked; }
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    bool mclicked = false;
};
