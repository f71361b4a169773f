#pragma once

// Screen scaling from the 1920 x 1080 design surface to the window (logical pixels). Widths and
// text sizes follow the window's width; heights follow its height, but never below 700. Text never
// gets smaller than minTextSize, which a till's screen still reads at arm's length.

#include <QObject>
#include <QSizeF>

class ScaleNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};

class Scale
{
public:
    static constexpr double designWidth = 1920.0;
    static constexpr double designHeight = 1080.0;
    static constexpr double minHeight = 700.0;
    // The smallest design text (12) comes out at 8 on a 1280-wide window: too small to read.
    static constexpr double minTextSize = 11.0;

    // Called by the frame on every resize; tells notifier() when the size differs.
    static void setWindowSize(QSizeF logical);
    static QSizeF windowSize();

    static double w(double designWidth);     // x width / 1920
    static double h(double designHeight);    // x max(height, 700) / 1080
    static double sp(double designTextSize); // x width / 1920, at least minTextSize

    static ScaleNotifier &notifier();
};
