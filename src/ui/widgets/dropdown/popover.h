#pragma once

// A popover on the overlay stack: it covers the window (a press outside the bubble dismisses it)
// and shows a white bubble of the given size with an arrow pointing up at its anchor.

#include <QWidget>

class Popover : public QWidget
{
    Q_OBJECT
public:
    // `anchor`: the point (window coordinates) the arrow's tip touches; `arrowShift` moves the
    // arrow right of the bubble's centre. Content is laid into the bubble.
    Popover(QWidget *content, QSize bubbleSize, QPoint anchor, int arrowShift = 0,
            QWidget *parent = nullptr);

    QRect bubbleRect() const;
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
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void dismiss();
    void place();

    QWidget *m_content;
    QSize m_bubble;
    QPoint m_anchor;
    int m_arrowShift;
};
