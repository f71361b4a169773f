#pragma once

// The catalogue screen's grid: a model of the shown entries and the delegate that paints the
// catalogue's own group, back and product tiles (with their edit, delete and favourite buttons)
// and turns presses on them into signals. Only visible tiles are painted; no widget per tile.

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QStyledItemDelegate>
#include <vector>

#include "models/product.h"

struct NomenclatureEntry
{
    enum Kind : uint8_t { Back, Group, Item };
    Kind kind = Item;
    ProductPtr product; // null for the back entry
    int count = 0;      // products under a group
};

class NomenclatureGridModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, HasParentRole };

    using QAbstractListModel::QAbstractListModel;

    void setEntries(std::vector<NomenclatureEntry> entries, QString backLabel);
    int entryCount() const { return int(m_entries.size()); }
    const NomenclatureEntry &entry(int row) const { return m_entries[size_t(row)]; }
    QString backLabel() const { return m_backLabel; }
    // The visible text of a tile, which is also its accessible name.
    QString tileText(int row) const;

    // A long list grows as it is scrolled, so a search over the whole catalogue stays cheap.
    static constexpr int pageRows = 240;
    int rowCount(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<NomenclatureEntry> m_entries;
    int m_rows = 0;
    QString m_backLabel;
};

// Where the parts of a tile lie within its cell.
struct NomenclatureTileGeometry
{
    QRect card;
    QRect top; // picture area of a product tile
    QRect mark;
    QRect name;
    QRect star;
    QRect package;
    QRect price;
    QRect remove; // the product's bin, or the group's
    QRect edit;   // the group's pencil
    static NomenclatureTileGeometry of(const QRect &cell, NomenclatureEntry::Kind kind);
};

// Group names shorter than 36 characters are drawn at 20, longer ones at 15.
int groupNameTextSize(const QString &name);

class NomenclatureTileDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit NomenclatureTileDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setCellSize(QSize size) { m_cell = size; }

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
    void paintProduct(QPainter *p, const QRect &cell, const Product &product, bool hover) const;
    void paintGroup(QPainter *p, const QRect &cell, const NomenclatureEntry &e, const QColor &c,
                    bool hover) const;
    void paintBack(QPainter *p, const QRect &cell, const QString &label) const;
    QSize m_cell{266, 231};
    int m_pressedRow = -1;
    QElapsedTimer m_pressed;
};
