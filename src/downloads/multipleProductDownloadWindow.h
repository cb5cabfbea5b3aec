#pragma once
// The sheet for a price-point download code: redeems the code for the product the user selected in
// the narrowed catalogue list, now (with its files) or for later.
#include "downloads/CodeDialogBase.h"

class multipleProductDownloadWindow : public CodeDialogBase
{
    Q_OBJECT
public:
    // The open sheet, created (and filled from the catalogue list's selection) when none is open.
    static multipleProductDownloadWindow *shared();
    // The open sheet, or nullptr.
    static multipleProductDownloadWindow *existing();

    ~multipleProductDownloadWindow() override;

    QLabel *Label2 = nullptr;
    CustomButton *bcCancel = nullptr;
    CustomButton *cbDownloadNow = nullptr;
    CustomButton *cbDownloadLater = nullptr;

    int confirmationType() const override { return 1; }

    static const QString kTextTemplate;

public slots:
    void lbText_Open();
    void Label2_Open();
    void bcCancel_Action();
    void cbDownloadNow_Action();
    void cbDownloadLater_Action();
    void Event_Open();

protected:
    explicit multipleProductDownloadWindow(QWidget *parent);
};
