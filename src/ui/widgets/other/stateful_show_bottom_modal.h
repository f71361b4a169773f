#pragma once

// The side sheet: covers the window, shows a white panel from x = W - 600 to W - 15, H - 35 high,
// with rounded top corners; a press left of the panel closes the sheet, presses on the panel go
// to its content.

#include "side_sheet.h"

// Whether a press at window x `tapX` closes a sheet on a window `windowWidth` wide.
bool sideSheetClosesOn(double tapX, double windowWidth);

class StatefulShowBottomModal : public SideSheet
{
    Q_OBJECT
public:
    explicit StatefulShowBottomModal(QWidget *child, QWidget *parent = nullptr);

    // Opens `child` in a new sheet on the overlay stack and returns the sheet.
    static StatefulShowBottomModal *open(QWidget *child);

    QWidget *child() const { return content(); }
    QRect panelRect() const override;

protected:
    bool closesOn(double x) const override;
    void paintEvent(QPaintEvent *event) override;
};
