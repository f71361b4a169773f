#pragma once

// The picker's grid: a model of tile entries over the catalogue index, and the delegate that
// paints the product, group and back tiles and turns presses on them into signals. Only the
// visible tiles are painted; there is no widget per tile.

#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QSet>
#include <QStyledItemDelegate>
#include <memory>
#include <vector>

#include "models/catalogue_index.h"

struct GridEntry
{
    enum Kind : uint8_t { Back, Group, Item };
    Kind kind = Item;
    uint32_t at = 0; // the catalogue position (not used by the back entry)
    int count = 0;   // products under a group
};

class ProductGridModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, PaletteRole };

    using QAbstractListModel::QAbstractListModel;

    void setEntries(std::shared_ptr<const CatalogueIndex> index, std::vector<GridEntry> entries,
                    QString backLabel);
    const GridEntry &entry(int row) const { return m_entries[size_t(row)]; }
    // The product of a group or product row; null for the back entry.
    ProductPtr product(int row) const;
    QString backLabel() const { return m_backLabel; }
    // Rows whose product has this picture key (repainted when its picture is decoded).
    void picturesChanged();

    // The rows the view has: a long list (a search over 100 000 products) grows as it is scrolled.
    static constexpr int pageRows = 240;
    int rowCount(const QModelIndex &parent = {}) const override;
    int entryCount() const { return int(m_entries.size()); }
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::shared_ptr<const CatalogueIndex> m_index;
    std::vector<GridEntry> m_entries;
    int m_rows = 0;
    QString m_backLabel;
};

// The group tiles' colours, by position in the grid.
QColor groupPaletteColor(int position);

// The picture text of a product: its picture as text, "null" when it has none. Only an empty
// text or exactly "null" means no picture.
QString pictureText(const Product &p);
bool hasPicture(const Product &p);
// The bytes of a picture text: the Base64 after its last ",", or the whole text without one.
QByteArray decodePicture(const QString &text);

// Pictures decoded once, off the UI thread, and kept scaled to tile size for the run.
class PictureCache : public QObject
{
    Q_OBJECT
public:
    static PictureCache &instance();
    // The decoded picture, or null while it is decoded (the decoding is started on first ask);
    // an undecodable picture gives a null image.
    const QImage *picture(const Product &p);
    // Blocks until every started decoding has been delivered (benchmarks and tests).
    void waitForPending();

signals:
    void decoded();

private:
    explicit PictureCache(QObject *parent = nullptr);
    QCache<QString, QImage> m_images;
    QSet<QString> m_pending;
};

// Where the parts of a product tile lie within its rectangle.
struct TileGeometry
{
    QRect card;
    QRect top;  // picture area
    QRect mark; // the QR-code sign of a marked product, at the start of the name
    QRect name;
    QRect star;
    QRect package;
    QRect price;
    QRect minus;
    QRect countText;
    QRect plus;
    static TileGeometry of(const QRect &tile);
};

class ProductTileDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ProductTileDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setTileSize(QSize size) { m_tile = size; }

signals:
    void tilePressed(int row); // the tile itself (a product, group or back tile)
    void plusPressed(int row);
    void minusPressed(int row);
    void starPressed(int row);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    void paintProduct(QPainter *p, const QRect &r, const Product &product, bool hover) const;
    void paintGroup(QPainter *p, const QRect &r, const QString &name, int count, const QColor &c) const;
    void paintBack(QPainter *p, const QRect &r, const QString &label) const;
    QSize m_tile{225, 215};
};
