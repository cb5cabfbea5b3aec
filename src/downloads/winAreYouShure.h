#pragma once
// "Are you sure?": the question between a download-code sheet's Download Now / Download Later and
// the redemption. Yes redeems on behalf of the sheet that asked, No drops it and closes both.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

class winAreYouShure : public QDialog
{
    Q_OBJECT
public:
    // The open question, created when none is open.
    static winAreYouShure *shared();
    // The open question, or nullptr.
    static winAreYouShure *existing();

    ~winAreYouShure() override;

    // Who asked: 0 the single-product sheet, anything else the chosen-product sheet.
    int type = 0;
    // What was chosen: 0 Download Later, anything else Download Now.
    int downloadType = 0;

    QLabel *Canvas1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *pbUseCode = nullptr;
    QPushButton *pbCancel = nullptr;
    QCheckBox *ckShowDialog = nullptr;

    // Shows the question modal to the whole program and returns at once.
    void showModal();

public slots:
    void pbUseCode_Action();
    void pbCancel_Action();
    void ckShowDialog_Action();
    void Event_Open();

protected:
    explicit winAreYouShure(QWidget *parent = nullptr);
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool opened = false;
};
