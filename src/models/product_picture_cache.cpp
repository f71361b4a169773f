#include "product_picture_cache.h"

#include <QCoreApplication>
#include <QPointer>

#include "product.h"
#include "utils/worker.h"

PictureCache::PictureCache(QObject *parent) : QObject(parent)
{
    m_images.setMaxCost(kDefaultBudget);
}

PictureCache &PictureCache::instance()
{
    // Lives for the run, so a decoding that finishes after its screen has gone has somewhere to go.
    static PictureCache *cache = new PictureCache(QCoreApplication::instance());
    return *cache;
}

void PictureCache::setBudget(qint64 bytes)
{
    m_images.setMaxCost(qMax<qint64>(1, bytes));
}

const QImage *PictureCache::picture(const Product &p)
{
    if (!p.product_image.is_string())
        return nullptr;
    const Key key{p.idOrEmpty(), p.product_image.textHash(), qsizetype(p.product_image.textSize())};
    if (const QImage *img = m_images.object(key))
        return img;
    if (m_pending.contains(key))
        return nullptr;
    m_pending.insert(key);
    QPointer<PictureCache> self(this);
    // The worker holds the record's picture, shared: a text held in memory is neither copied nor
    // freed under it, and one in the store's file is read there.
    workerPool().start([self, key, picture = p.product_image] {
        const std::shared_ptr<const std::string> text = picture.text();
        QImage img = text ? QImage::fromData(decodePicture(*text)) : QImage();
        // Kept at tile size: a 4000-pixel photo must not cost 64 MB per tile.
        if (!img.isNull() && (img.width() > 480 || img.height() > 360))
            img = img.scaled(480, 360, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key, img = std::move(img)]() mutable {
                if (!self)
                    return;
                self->m_pending.remove(key);
                qsizetype cost = std::max<qsizetype>(1, img.sizeInBytes());
                // One that could never be kept is kept as no picture, or it would be decoded again
                // at every repaint.
                if (cost > self->m_images.maxCost()) {
                    img = QImage();
                    cost = 1;
                }
                self->m_images.insert(key, new QImage(std::move(img)), cost);
                emit self->decoded();
            },
            Qt::QueuedConnection);
    });
    return nullptr;
}

void PictureCache::waitForPending()
{
    workerPool().waitForDone();
    QCoreApplication::sendPostedEvents(QCoreApplication::instance());
}
