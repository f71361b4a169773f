#pragma once

// A dashed rule: floor(width / 10) dashes 5 wide, spread over the width with the free space
// between them.

#include <QColor>
#include <QWidget>

class MySeparator : public QWidget
{
    Q_OBJECT
public:
    explicit MySeparator(qreal height = 1, QColor color = Qt::black, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    int dashCount() const { return width() / 10; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_height;
    QColor m_color;
};
