#pragma once

// The catalogue screen's grid: a model of the shown entries and the delegate that paints the
// catalogue's own group, back and product tiles (with their edit, delete and favourite buttons)
// and turns presses on them into signals. Only visible tiles are painted; no widget per tile.

#include <QElapsedTimer>
#include <vector>

#include "models/product.h"
#include "ui/widgets/catalogue/catalogue_grid.h"

struct NomenclatureEntry
{
    enum Kind : uint8_t { Back, Group, Item };
    Kind kind = Item;
    ProductPtr product; // null for the back entry
    int count = 0;      // products under a group
};

class NomenclatureGridModel : public PagedGridModel<NomenclatureEntry>
{
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, HasParentRole };

    using PagedGridModel::PagedGridModel;

    // The visible text of a tile, which is also its accessible name.
    QString tileText(int row) const;
    QVariant data(const QModelIndex &index, int role) const override;
};

// Where the parts of a tile lie within its cell.
struct NomenclatureTileGeometry : TileFace
{
    QRect remove; // the product's bin, or the group's
    QRect edit;   // the group's pencil
    static NomenclatureTileGeometry of(const QRect &cell, NomenclatureEntry::Kind kind);
};

class NomenclatureTileDelegate : public CatalogueTileDelegate
{
    Q_OBJECT
public:
    explicit NomenclatureTileDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // A press held this long on a group is a long press.
    static inline int longPressMs = 500;

signals:
    void tilePressed(int row);
    void tileLongPressed(int row);
    void editPressed(int row);
    void deletePressed(int row);
    void starPressed(int row);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    void paintProduct(QPainter *p, const QRect &cell, const Product &product, bool hover, qreal grow) const;
    void paintGroup(QPainter *p, const QRect &cell, const NomenclatureEntry &e, const QColor &c, bool hover,
                    qreal grow) const;
    int m_pressedRow = -1;
    QElapsedTimer m_pressed;
};
