#pragma once

// What the side sheets share: a widget over the whole window that holds its content in a white
// panel at the right, with rounded top corners. A press left of the panel closes the sheet through
// the overlay host, as Escape does; presses on the panel go to the content.

#include <QPainterPath>
#include <QWidget>

class SideSheet : public QWidget
{
    Q_OBJECT
public:
    QWidget *content() const { return m_content; }
    // Where the panel lies in the sheet.
    virtual QRect panelRect() const = 0;

protected:
    SideSheet(QWidget *content, QWidget *parent);
    // Whether a press at x (in the sheet) lies left of the panel.
    virtual bool closesOn(double x) const = 0;
    // The panel's outline: rounded top corners, square bottom ones.
    static QPainterPath panelPath(const QRectF &panel);

    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_content;
};
