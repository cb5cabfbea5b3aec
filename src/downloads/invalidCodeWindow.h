#pragma once
// The sheet that tells the user the store did not accept the download code.
#include <QWidget>

class CustomButton;
class QLabel;

class invalidCodeWindow : public QWidget
{
    Q_OBJECT
public:
    // The open sheet, created when none is open.
    static invalidCodeWindow *shared();
    // The open sheet, or nullptr.
    static invalidCodeWindow *existing();

    ~invalidCodeWindow() override;

    QLabel *Label2 = nullptr;
    QLabel *lbText = nullptr;
    CustomButton *bcTryAgain = nullptr;
    QLabel *Canvas1 = nullptr;

    static const QString kText;

public slots:
    void Label2_Open();
    void lbText_Open();
    void bcTryAgain_Action();

protected:
    explicit invalidCodeWindow(QWidget *parent);
    void showEvent(QShowEvent *event) override;
    // Return and Escape both try again.
    void keyPressEvent(QKeyEvent *event) override;
};
