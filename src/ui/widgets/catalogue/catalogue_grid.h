#pragma once

// What the sale desk's picker and the catalogue screen share in their grids: the model of tile
// entries handed to the view a page at a time, the list view set up as a grid whose cells follow
// its width, and the parts of a tile both paint alike (the back tile, a group's name and count, a
// product's face). Only the visible tiles are painted; there is no widget per tile.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <vector>

#include "models/product.h"
#include "platform/timing.h"
#include "utils/worker.h"

class QListView;
class QVariantAnimation;

namespace timing {
inline Duration tileGrowIn{std::chrono::milliseconds(200)}; // a tile's star and buttons growing in
} // namespace timing

// The parts a tile shows only under the pointer (the star, the counter, the edit and delete
// buttons) grow in when the pointer comes onto the tile. The animation only changes how they are
// painted: a press meanwhile lands as on a tile at rest.
class TileGrowIn : public QObject
{
public:
    explicit TileGrowIn(QListView *view);

    // How far the pointer's parts of tile `row` have grown, 0 to 1; 1 for every other tile.
    qreal progress(int row) const;
    int hoveredRow() const { return m_row; }
    bool running() const;
    // `r` scaled about its centre by `factor`.
    static QRectF scaled(const QRect &r, qreal factor);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hover(int row);

    QListView *m_view;
    QVariantAnimation *m_animation;
    int m_row = -1;
};

// The entries of a grid. A long list (a search over the whole catalogue) reaches the view a page at
// a time, as it is scrolled, so showing it stays cheap.
template <class Entry> class PagedGridModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    static constexpr int pageRows = 240;

    using Entries = std::shared_ptr<const std::vector<Entry>>;

    void setEntries(std::vector<Entry> entries, QString backLabel)
    {
        setEntries(std::make_shared<const std::vector<Entry>>(std::move(entries)), std::move(backLabel));
    }
    // Shared: a long list made on a worker is shown, and shown again, without a copy.
    void setEntries(Entries entries, QString backLabel)
    {
        beginResetModel();
        takeEntries(std::move(entries), std::move(backLabel));
        endResetModel();
    }
    int entryCount() const { return int(m_entries->size()); }
    const Entry &entry(int row) const { return (*m_entries)[size_t(row)]; }
    QString backLabel() const { return m_backLabel; }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    bool canFetchMore(const QModelIndex &parent) const override
    {
        return !parent.isValid() && size_t(m_rows) < m_entries->size();
    }
    void fetchMore(const QModelIndex &parent) override
    {
        if (!canFetchMore(parent))
            return;
        const int more = std::min<int>(int(m_entries->size()) - m_rows, pageRows);
        beginInsertRows({}, m_rows, m_rows + more - 1);
        m_rows += more;
        endInsertRows();
    }

protected:
    // Within a model reset: the first page shows.
    void takeEntries(Entries entries, QString backLabel)
    {
        // The last holder of a long list of records lets go of them off this thread.
        releaseOffThread(std::exchange(m_entries, entries ? std::move(entries)
                                                          : std::make_shared<const std::vector<Entry>>()));
        m_rows = std::min<int>(int(m_entries->size()), pageRows);
        m_backLabel = std::move(backLabel);
    }

    Entries m_entries = std::make_shared<const std::vector<Entry>>();
    int m_rows = 0;
    QString m_backLabel;
};

// The group tiles' colours, by position in the grid.
QColor groupPaletteColor(int position);

// Group names shorter than 36 characters are drawn at 20, longer ones at 15.
int groupNameTextSize(const QString &name);

// Where the parts of a product tile's face lie within its cell; the buttons of its bottom row are
// each grid's own.
struct TileFace
{
    QRect card;
    QRect top;  // picture area
    QRect mark; // the QR-code sign of a marked product, at the start of the name
    QRect name;
    QRect star;
    QRect package;
    QRect price;
    QRect row; // the bottom row: the price and the buttons
    // Every part but the mark and the price, which follow the buttons.
    static TileFace of(const QRect &cell);
};

// A delegate of equal cells that paints the tiles' common parts.
class CatalogueTileDelegate : public QStyledItemDelegate
{
public:
    CatalogueTileDelegate(QSize cell, QObject *parent) : QStyledItemDelegate(parent), m_cell(cell) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return m_cell; }
    void setCellSize(QSize size) { m_cell = size; }
    void setGrowIn(TileGrowIn *growIn) { m_growIn = growIn; }
    TileGrowIn *growIn() const { return m_growIn; }

protected:
    // The back tile: "Назад" with its arrow and, below, the label of the level it goes back to.
    static void paintBack(QPainter *p, const QRect &card, const QString &label, const QColor &fill);
    // A group tile's button, name (within `nameRect`), rule and count of products.
    static void paintGroup(QPainter *p, const QRect &card, const QRect &nameRect, const QString &name,
                           int count, const QColor &fill);
    // A product tile's card, picture, name (led by the marking sign, `markGap` after it), star,
    // package name and price.
    // `grow`: how far the star has grown in, 0 to 1.
    static void paintFace(QPainter *p, const TileFace &g, const Product &product, bool hover, qreal radius,
                          int markGap, qreal grow = 1);
    // How far the pointer's parts of tile `row` have grown in.
    qreal growOf(int row) const;

private:
    QSize m_cell;
    TileGrowIn *m_growIn = nullptr;
};

// A list view set up as a wrapping grid of equal cells painted by `delegate`, with hover and the
// parts under the pointer growing in.
QListView *tileGridView(QWidget *parent, const QString &accessibleName, QAbstractItemModel *model,
                        CatalogueTileDelegate *delegate);

// The width `view` lays each row of cells out in: its viewport, less a scroll bar's width where the
// bar comes and goes, since the view keeps room for one whether it shows or not.
int gridRowWidth(const QListView &view);

// A grid's cells in whole columns: as many columns as fit tiles `minWidth` wide with `gap` between
// them, from `minColumns` to `maxColumns`, sharing the row's width. The view wraps a cell that would
// reach the row's last pixel, so the columns share one pixel less than the row.
struct GridColumns
{
    int columns = 1;
    QSize cell;
    static GridColumns of(const QListView &view, int minWidth, int gap, int minColumns, int maxColumns,
                          int cellHeight);
};

// Keeps the cells of `view` at `cellFor(view)` as the view is resized and the scale changes.
void sizeGridCells(QListView *view, CatalogueTileDelegate *delegate,
                   std::function<QSize(const QListView &)> cellFor);
