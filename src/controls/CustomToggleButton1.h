#pragma once
// A tab-style toggle: a click always leaves it pressed and raises Action(true); only the owner
// releases it, by writing clicked from code.
// The pressed look is drawn with the transparency Tranparenz (percent); the normal look is opaque.
#include <QPixmap>
#include <QString>
#include <QWidget>

class CustomToggleButton1 : public QWidget
{
    Q_OBJECT
public:
    explicit CustomToggleButton1(QWidget *parent = nullptr);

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

signals:
    void Action(bool state);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    bool mclicked = false;
};
