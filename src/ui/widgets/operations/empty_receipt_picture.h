#pragma once

// The picture of the detail panel while no receipt is chosen: a paper receipt with its lines and
// its total, torn at the bottom, on a light disc. Drawn, so it is sharp at every scale.

#include <QWidget>

class EmptyReceiptPicture : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyReceiptPicture(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
