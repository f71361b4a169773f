#pragma once

// An on/off switch drawn as a rounded track with a round white thumb: the thumb at the right on
// the orange track while on, at the left on the grey track while off.

#include <QAbstractButton>

class SettingsSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SettingsSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Where the thumb is drawn now.
    QRectF thumbRect() const;
    QRectF trackRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
