#pragma once
// The sheet that follows an accepted single-product download code: names the product and redeems
// the code now (with the product's files) or for later.
#include "downloads/CodeDialogBase.h"

class oneProductDownloadWindow : public CodeDialogBase
{
    Q_OBJECT
public:
    // The open sheet, created (and filled from DownloadCode) when none is open.
    static oneProductDownloadWindow *shared();
    // The open sheet, or nullptr.
    static oneProductDownloadWindow *existing();

    ~oneProductDownloadWindow() override;

    QLabel *Label1 = nullptr;
    CustomButton *bcDownloadNow = nullptr;
    CustomButton *bcDownloadLater = nullptr;
    CustomButton *bcOpenAccount = nullptr; // the Cancel button

    int confirmationType() const override { return 0; }

    static const QString kTextTemplate;

public slots:
    void Label1_Open();
    void lbText_Open();
    void bcDownloadNow_Action();
    void bcDownloadLater_Action();
    void bcOpenAccount_Action();
    void Event_Open();

protected:
    explicit oneProductDownloadWindow(QWidget *parent);
    void Event_Close() override;
};
