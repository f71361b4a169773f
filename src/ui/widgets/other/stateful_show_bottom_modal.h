#pragma once

// The side sheet: covers the window, shows a white panel from x = W - 600 to W - 15, H - 35 high,
// with rounded top corners; a press left of the panel closes the sheet, presses on the panel go
// to its content.

#include <QWidget>

// Whether a press at window x `tapX` closes a sheet on a window `windowWidth` wide.
bool sideSheetClosesOn(double tapX, double windowWidth);

class StatefulShowBottomModal : public QWidget
{
    Q_OBJECT
public:
    explicit StatefulShowBottomModal(QWidget *child, QWidget *parent = nullptr);

    // Opens `child` in a new sheet on the overlay stack and returns the sheet.
    static StatefulShowBottomModal *open(QWidget *child);

    QWidget *child() const { return m_child; }
    QRect panelRect() const;

signals:
    // A press left of the panel is closing the sheet (emitted just before it closes).
    void closedByOutsideTap();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Closes the sheet when a press at window x `x` lies left of the panel; true when it did.
    bool closeSheetOnOutsideTap(double x);

    QWidget *m_child;
};
