#pragma once
// A tab-style toggle: a click always leaves it pressed and raises Action(true); only the owner
// releases it, by writing clicked from code. Drawn like CustomToggleButton.
#include "controls/CustomToggleButton.h"

class CustomToggleButton1 : public CustomToggleButton
{
    Q_OBJECT
public:
    explicit CustomToggleButton1(QWidget *parent = nullptr) : CustomToggleButton(parent) {}

protected:
    bool stateAfterClick() const override { return true; }
};
