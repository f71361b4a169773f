#pragma once

// A popover on the overlay stack: it covers the window (a press outside the bubble dismisses it)
// and shows a white bubble of the given size with an arrow pointing up at its anchor.

#include <QWidget>

class Popover : public QWidget
{
    Q_OBJECT
public:
    // `anchorGlobal`: the point (global coordinates) under which the bubble is centred; the arrow's
    // tip touches it, moved right by `arrowShift`. The content is laid into the bubble.
    Popover(QWidget *content, QSize bubbleSize, QPoint anchorGlobal, int arrowShift = 0,
            QWidget *parent = nullptr);

    QRect bubbleRect() const;
    // Where the arrow's tip lies, in this widget's coordinates.
    QPoint arrowTip() const;
    // Opens a popover on the overlay stack.
    static Popover *open(QWidget *content, QSize bubbleSize, QPoint anchorGlobal, int arrowShift = 0);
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
};
