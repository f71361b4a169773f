#pragma once

// The decoded pictures of the tiles, made off the UI thread and kept within a memory budget.

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>

struct Product;

// Pictures decoded off the UI thread, scaled to tile size and kept, the least recently shown
// going first, while their pixels stay within the budget.
class PictureCache : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kDefaultBudget = 64 * 1024 * 1024;

    static PictureCache &instance();
    // The decoded picture, or null while it is being decoded (started on the first ask, with the
    // record's own text: nothing is copied); a picture that does not decode gives a null image.
    const QImage *picture(const Product &p);
    // Bytes of decoded pixels kept at most, and kept now.
    void setBudget(qint64 bytes);
    qint64 budget() const { return m_images.maxCost(); }
    qint64 usedBytes() const { return m_images.totalCost(); }
    int count() const { return int(m_images.count()); }
    void clear() { m_images.clear(); }
    // Blocks until every started decoding has been delivered (benchmarks and tests).
    void waitForPending();

signals:
    void decoded();

private:
    explicit PictureCache(QObject *parent = nullptr);
    struct Key
    {
        QString id;
        size_t textHash;
        qsizetype size;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &k, size_t seed) { return qHashMulti(seed, k.id, k.textHash, k.size); }
    QCache<Key, QImage> m_images;
    QSet<Key> m_pending;
};
