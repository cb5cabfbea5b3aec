#pragma once
// The welcome window shown on the first run: an introductory picture, "Create a new Account"
// (leads to the sign-in window) and "Close".
#include <QWidget>

class PaintCanvas;
class QPushButton;

class winTutorial : public QWidget
{
    Q_OBJECT
public:
    // The open welcome window, created (and shown) when none exists.
    static winTutorial *shared();
    // The open welcome window, or nullptr.
    static winTutorial *existing();

    PaintCanvas *Canvas1;
    QPushButton *pbNext;
    QPushButton *pbBack;

public slots:
    void pbNext_Action();
    void pbBack_Action();

protected:
    explicit winTutorial(QWidget *parent = nullptr);
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeAndShow();
    static void keepModalInFront();
    void attachAgain();
    bool attachPending = false;
    bool waitingForMain = false;
};
