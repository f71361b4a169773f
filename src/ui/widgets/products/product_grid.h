#pragma once

// The picker's grid: a model of tile entries over the catalogue index, and the delegate that
// paints the product, group and back tiles and turns presses on them into signals. Only the
// visible tiles are painted; there is no widget per tile.

#include <QCache>
#include <QImage>
#include <QSet>
#include <memory>
#include <vector>

#include "models/catalogue_index.h"
#include "models/product_picture_cache.h"
#include "ui/widgets/catalogue/catalogue_grid.h"

struct GridEntry
{
    enum Kind : uint8_t { Back, Group, Item };
    Kind kind = Item;
    uint32_t at = 0; // the catalogue position (not used by the back entry)
    int count = 0;   // products under a group
};

class ProductGridModel : public PagedGridModel<GridEntry>
{
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, PaletteRole };

    using PagedGridModel::PagedGridModel;
    ~ProductGridModel() override;

    void setEntries(std::shared_ptr<const CatalogueIndex> index, Entries entries, QString backLabel);
    // The product of a group or product row; null for the back entry.
    ProductPtr product(int row) const;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::shared_ptr<const CatalogueIndex> m_index;
};

// Whether a product shows a picture: only no value, an empty text or exactly "null" means none.
bool hasPicture(const Product &p);
// Where the parts of a product tile lie within its rectangle.
struct TileGeometry : TileFace
{
    QRect minus;
    QRect countText;
    QRect plus;
    static TileGeometry of(const QRect &tile);
};

class ProductTileDelegate : public CatalogueTileDelegate
{
    Q_OBJECT
public:
    explicit ProductTileDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

signals:
    void tilePressed(int row); // the tile itself (a product, group or back tile)
    void plusPressed(int row);
    void minusPressed(int row);
    void starPressed(int row);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    void paintProduct(QPainter *p, const QRect &r, const Product &product, bool hover, qreal grow) const;
};
