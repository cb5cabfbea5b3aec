#pragma once
// The sheet that stands while a password reset is under way, then shows how it ended.
#include <QColor>
#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

class winForgotPassword : public QDialog
{
    Q_OBJECT
public:
    // The open sheet, or a new one (visible at once, placed over the main window).
    static winForgotPassword *shared();
    // The open sheet, or nullptr.
    static winForgotPassword *existing();

    QLabel *Canvas1 = nullptr;
    QLabel *Label1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *pbCancelClose = nullptr;

    // The reply's outcome: bold text in the colour, the label grown over the hidden bar, the
    // button's new caption.
    void showOutcome(const QColor &color, const QString &text, const QString &caption);

public slots:
    void Event_Open();
    void pbCancelClose_Action();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    explicit winForgotPassword(QWidget *parent = nullptr);
    static QPointer<winForgotPassword> instance;
};
