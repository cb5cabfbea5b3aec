#pragma once
// A caption that acts when clicked, as a link does: Tab reaches it, Space or Return raises
// Activated(), assistive tools see a push button named by its text. The mouse stays its owner's.
#include <QLabel>

class ActionLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ActionLabel(const QString &text, QWidget *parent = nullptr);

signals:
    // Space or Return on the focused caption, or an assistive tool's press.
    void Activated();

protected:
    void paintEvent(QPaintEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
};
