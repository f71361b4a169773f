#pragma once

// SVG assets compiled into the binary, drawn tinted in one colour or in their own.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The resource path of an asset named as "assets/icons/menu/sale_ico_1.svg" or already as ":/...".
QString assetResource(const QString &asset);
// The SVG drawn at `size` (device-independent pixels) with every painted pixel in `color`.
QPixmap tintedSvg(const QString &asset, const QColor &color, QSize size, qreal devicePixelRatio = 1.0);
// The SVG drawn at `size` in its own colours.
QPixmap svgPixmap(const QString &asset, QSize size, qreal devicePixelRatio = 1.0);
QIcon tintedIcon(const QString &asset, const QColor &color, QSize size);
