#pragma once

// The frame of the sale desk's payment sheets: the sheet covers the window and shows a white panel
// at the right, from 600 design units short of the right edge to 15 short of it, as high as the
// window less 15, with rounded top corners. Beside the panel the screen shows through, dimmed or
// not; a press left of the panel closes the sheet. Also the pieces the three sheets share: the
// header with its back arrow and the orange button with the arrow at its right end.

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <chrono>
#include <functional>

#include "platform/timing.h"
#include "ui/widgets/other/side_sheet.h"

class QPropertyAnimation;

namespace timing {
inline Duration paySheetRise{std::chrono::milliseconds(250)}; // a payment sheet rising into place
} // namespace timing

// Whether a press at window x `tapX` lies left of the panel on a window `windowWidth` wide.
bool paySheetClosesOn(double tapX, double windowWidth);

class PaySheet : public SideSheet
{
    Q_OBJECT
    // 0 below the window's bottom edge, 1 in place.
    Q_PROPERTY(double rise READ rise WRITE setRise)
public:
    PaySheet(QWidget *content, bool dimmed, QWidget *parent = nullptr);

    // Opens `content` in a new sheet on top of the overlay stack; the panel rises from the bottom.
    static PaySheet *open(QWidget *content, bool dimmed);

    bool dimmed() const { return m_dimmed; }
    // Where the panel is now, moving with the rise.
    QRect panelRect() const override;
    double rise() const { return m_rise; }
    void setRise(double rise);
    bool rising() const;

protected:
    bool closesOn(double x) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    void startRise();

    bool m_dimmed;
    double m_rise = 1;
    QPointer<QPropertyAnimation> m_riseAnimation;
};

// The back arrow, which runs `back`, and the bold title cut with an ellipsis; a divider under them.
QWidget *paySheetHeader(const QString &title, std::function<void()> back, QWidget *parent);

// A push button in the primary colour (or light grey) with white (or black) bold text and, when
// asked, the white right arrow at its right end.
class SheetButton : public QPushButton
{
    Q_OBJECT
public:
    enum class Look { Orange, Grey };
    SheetButton(const QString &text, Look look, bool arrow, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_arrow;
};
