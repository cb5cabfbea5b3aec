#pragma once
// Confirms a sign-in made in the sign-in window; its box turns the confirmation off.
#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QPushButton;

class winSignInSuccess : public QDialog
{
    Q_OBJECT
public:
    // The open window, or a new one (visible at once, placed over the main window).
    static winSignInSuccess *shared();
    // The open window, or nullptr.
    static winSignInSuccess *existing();

    QLabel *Canvas1 = nullptr;
    QPushButton *pbCancel = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Canvas2 = nullptr;
    QLabel *Label3 = nullptr;
    QCheckBox *CheckBox1 = nullptr;

public slots:
    void Event_Open();
    void pbCancel_Action();
    void CheckBox1_Action();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    explicit winSignInSuccess(QWidget *parent = nullptr);
    static QPointer<winSignInSuccess> instance;
};
