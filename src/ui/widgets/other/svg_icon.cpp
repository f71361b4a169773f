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

QPixmap tintedSvg(const QString &asset, const QColor &color, QSize size, qreal devicePixelRatio)
{
    const QSize pixels = (QSizeF(size) * devicePixelRatio).toSize();
    // Drawn once per look: a button or a field draws its icon at every paint, and a fresh sale
    // screen drew its few icons anew, parsing their files, within its first paint.
    const QString key = QStringLiteral("tinted %1 %2 %3x%4 %5")
                            .arg(asset)
                            .arg(color.rgba(), 0, 16)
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
        // Keep the drawing's coverage, take the colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pixmap.rect(), color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon tintedIcon(const QString &asset, const QColor &color, QSize size)
{
    QIcon icon;
    icon.addPixmap(tintedSvg(asset, color, size, 1.0));
    icon.addPixmap(tintedSvg(asset, color, size, 2.0));
    return icon;
}
