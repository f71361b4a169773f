#include "svg_icon.h"

#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

QString assetResource(const QString &asset)
{
    if (asset.startsWith(QLatin1Char(':')))
        return asset;
    return QStringLiteral(":/") + asset;
}

namespace {
// `tint` null: in the drawing's own colours.
QPixmap drawnSvg(const QString &asset, const QColor *tint, QSize size, qreal devicePixelRatio)
{
    const QSize pixels = (QSizeF(size) * devicePixelRatio).toSize();
    // Drawn once per look: a button or a field draws its icon at every paint, and a fresh sale
    // screen drew its few icons anew, parsing their files, within its first paint.
    const QString key = QStringLiteral("svg %1 %2 %3x%4 %5")
                            .arg(asset)
                            .arg(tint ? QString::number(tint->rgba(), 16) : QStringLiteral("own"))
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(devicePixelRatio);
    if (QPixmap cached; QPixmapCache::find(key, &cached))
        return cached;
    QPixmap pixmap(pixels.isEmpty() ? QSize(1, 1) : pixels);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(assetResource(asset));
    if (renderer.isValid() && !pixels.isEmpty()) {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
        if (tint) {
            // Keep the drawing's coverage, take the colour.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(pixmap.rect(), *tint);
        }
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}
} // namespace

QPixmap tintedSvg(const QString &asset, const QColor &color, QSize size, qreal devicePixelRatio)
{
    return drawnSvg(asset, &color, size, devicePixelRatio);
}

QPixmap svgPixmap(const QString &asset, QSize size, qreal devicePixelRatio)
{
    return drawnSvg(asset, nullptr, size, devicePixelRatio);
}

QIcon tintedIcon(const QString &asset, const QColor &color, QSize size)
{
    QIcon icon;
    icon.addPixmap(tintedSvg(asset, color, size, 1.0));
    icon.addPixmap(tintedSvg(asset, color, size, 2.0));
    return icon;
}
