#pragma once

// A popover on the overlay stack: it covers the window (a press outside the bubble dismisses it)
// and shows a white bubble of the given size with an arrow pointing at its anchor: below the
// anchor pointing up, or to its left pointing right.

#include <QWidget>

class Popover : public QWidget
{
    Q_OBJECT
public:
    // Where the bubble lies from its anchor.
    enum class Side {
        Below, // centred under the anchor, the arrow pointing up
        Left,  // centred beside the anchor on its left, the arrow pointing right at it
    };

    // `anchorGlobal`: the point (global coordinates) the arrow's tip touches, moved along the
    // bubble's edge by `arrowShift` (right below the anchor, down beside it). The content is laid
    // into the bubble.
    Popover(QWidget *content, QSize bubbleSize, QPoint anchorGlobal, int arrowShift = 0,
            QWidget *parent = nullptr, Side side = Side::Below);

    QRect bubbleRect() const;
    // Where the arrow's tip lies, in this widget's coordinates.
    QPoint arrowTip() const;
    // Opens a popover on the overlay stack.
    static Popover *open(QWidget *content, QSize bubbleSize, QPoint anchorGlobal, int arrowShift = 0,
                         Side side = Side::Below);
    Side side() const { return m_side; }
    QWidget *content() const { return m_content; }
    // Closes through the overlay stack without telling `dismissed`.
    void closeQuietly();

    static constexpr int arrowHeight = 15;
    static constexpr int arrowWidth = 30;

signals:
    // A press outside the bubble or the back action (Escape) closed it.
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void dismiss();
    void place();

    QWidget *m_content;
    QSize m_bubble;
    QPoint m_anchor;
    int m_arrowShift;
    Side m_side;
};
