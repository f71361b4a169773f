/*
 * Words, lays out, paints and takes presses for the tiles of a product grid. The model gives an
 * entry's text and kind, while the delegate takes the entry itself from the model and draws a
 * back, group or product tile. One geometry function serves both painting and hit testing, so a
 * button reacts where it is drawn. A press only notes its row and starts a clock; the release on
 * the same tile then picks one signal, which carries just the row number. A listener has to look
 * the entry up at once, before the entries are replaced.
 */
#include "nomenclature_grid.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "platform/scale.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/formatted_price.h"
#include "ui/widgets/other/plain_tooltip.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/format.h"
#include "utils/numbers.h"

namespace {

const QString noPackageText = QStringLiteral("Не указан код упаковки");
const QColor red(0xE5, 0x39, 0x35);

// A missing package name and an empty one count alike, so tileText() shows noPackageText for both.
bool hasPackage(const Product &p)
{
    return p.product_package_name && !p.product_package_name->isEmpty();
}

int px(double v)
{
    return qRound(v);
}

} // namespace

// ---- model -------------------------------------------------------------------------------------

QString NomenclatureGridModel::tileText(int row) const
{
    // tileText() is public, so it checks the row itself, negative numbers included, and answers
    // with an empty text.
    if (row < 0 || row >= entryCount())
        return {};
    const NomenclatureEntry &e = entry(row);
    // An entry without a product is worded as the back tile whatever its kind, which keeps the
    // dereference below from meeting a null product.
    if (e.kind == NomenclatureEntry::Back || !e.product)
        return QStringLiteral("Назад, %1").arg(m_backLabel);
    const Product &p = *e.product;
    if (e.kind == NomenclatureEntry::Group)
        return p.product_name + QStringLiteral(", ") + unitsText(intText(e.count));
    return QStringList{p.product_name, hasPackage(p) ? *p.product_package_name : noPackageText,
                       formattedPriceText(p.product_price)}
        .join(QStringLiteral(", "));
}

QVariant NomenclatureGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const NomenclatureEntry &e = entry(index.row());
    switch (role) {
    case KindRole:
        return int(e.kind);
    case HasParentRole:
        // Reduces the optional id to whether it is present; the back entry, having no product,
        // answers false.
        return bool(e.product && e.product->fiscal_parent_group_id);
    case Qt::DisplayRole:
        return e.product ? e.product->product_name : QStringLiteral("Назад");
    case Qt::AccessibleTextRole:
        return tileText(index.row());
    case Qt::ToolTipRole:
        return plainToolTip(tileText(index.row()));
    case Qt::AccessibleDescriptionRole:
        // The painted buttons, by what they do.
        if (e.kind == NomenclatureEntry::Item)
            return QStringLiteral("Изменить, Удалить, Избранное");
        // Edit and delete are named under the same condition that paintGroup() draws them and
        // editorEvent() accepts them: the group has a parent. The three places have to change
        // together.
        if (e.kind == NomenclatureEntry::Group)
            return e.product && e.product->fiscal_parent_group_id
                       ? QStringLiteral("Открыть, Изменить, Удалить")
                       : QStringLiteral("Открыть");
        return QStringLiteral("Назад");
    default:
        return {};
    }
}

// ---- geometry ----------------------------------------------------------------------------------

NomenclatureTileGeometry NomenclatureTileGeometry::of(const QRect &cell, NomenclatureEntry::Kind kind)
{
    NomenclatureTileGeometry g;
    // Fills only the inherited part. The rectangles remove and edit start empty, and an empty
    // rectangle contains no point, so a button that is not set below cannot be hit.
    static_cast<TileFace &>(g) = TileFace::of(cell);
    if (kind != NomenclatureEntry::Item) {
        const QRect in =
            g.card.adjusted(px(Scale::w(25)), px(Scale::h(20)), -px(Scale::w(25)), -px(Scale::h(25)));
        const int btn = px(Scale::h(34));
        // QRect::right() is the last column inside, hence the + 1. With unscaled sizes and a card
        // of 250 by 215 at (0, 0), the inner area spans columns 25 to 224. The pencil covers
        // columns 191 to 224 and rows 20 to 53, the bin starts at row 61, and the name gets 191 -
        // 25 - 8 = 158 columns.
        g.edit = QRect(in.right() - btn + 1, in.top(), btn, btn);
        g.remove = QRect(g.edit.left(), g.edit.bottom() + px(Scale::h(8)), btn, btn);
        g.name = QRect(in.left(), in.top(), g.edit.left() - in.left() - px(Scale::w(8)), in.height());
        g.top = g.star = g.package = g.row = QRect(); // a group or back tile has no face
        return g;
    }
    const int pad = px(Scale::w(12));
    const int star = px(Scale::h(28));
    const int mark = px(Scale::h(22));
    // The smaller mark is centred on the star's height: unscaled, (28 - 22) / 2 = 3 pixels below
    // the padding.
    g.mark = QRect(g.top.left() + pad, g.top.top() + pad + (star - mark) / 2, mark, mark);
    const int btn = px(Scale::h(34));
    g.remove = QRect(g.card.right() - pad - btn, g.row.top() + (g.row.height() - btn) / 2, btn, btn);
    // Two paddings come off the width, one before the price and one between it and the bin. On an
    // unscaled card 250 wide at column 0 the bin starts at 249 - 12 - 34 = 203, so the price is
    // 203 - 24 = 179 wide and ends at column 190.
    g.price =
        QRect(g.card.left() + pad, g.row.top(), g.remove.left() - g.card.left() - 2 * pad, g.row.height());
    return g;
}

// ---- painting ----------------------------------------------------------------------------------

NomenclatureTileDelegate::NomenclatureTileDelegate(QObject *parent)
    : CatalogueTileDelegate({266, 231}, parent)
{
}

void NomenclatureTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const auto *model = qobject_cast<const NomenclatureGridModel *>(index.model());
    if (!model || index.row() >= model->entryCount())
        return;
    // The changes made to the painter are undone by restore() at the end, so no return may be
    // added between the two.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const NomenclatureEntry &e = model->entry(index.row());
    const bool hover = option.state & QStyle::State_MouseOver;
    // The back entry is handled first because it has no product; the other branches test the
    // product before they use it.
    if (e.kind == NomenclatureEntry::Back)
        paintBack(painter, NomenclatureTileGeometry::of(option.rect, NomenclatureEntry::Back).card,
                  model->backLabel(), theme::secondary);
    else if (e.product && e.kind == NomenclatureEntry::Group)
        paintGroup(painter, option.rect, e, groupPaletteColor(index.row()), hover, growOf(index.row()));
    else if (e.product)
        paintProduct(painter, option.rect, *e.product, hover, growOf(index.row()));
    painter->restore();
}

void NomenclatureTileDelegate::paintProduct(QPainter *p, const QRect &cell, const Product &product,
                                            bool hover, qreal grow) const
{
    const auto g = NomenclatureTileGeometry::of(cell, NomenclatureEntry::Item);
    const qreal dpr = p->device()->devicePixelRatioF();
    paintFace(p, g, product, hover, Scale::h(17), px(Scale::w(6)), grow);
    if (hover) {
        QPainterPath bin;
        bin.addRoundedRect(g.remove, Scale::h(8), Scale::h(8));
        p->fillPath(bin, red);
        // A fifth of the button stays free on each side: a button of 34 loses 34 / 5 = 6 twice and
        // leaves an icon of 22.
        const QRect icon = g.remove.adjusted(g.remove.width() / 5, g.remove.height() / 5,
                                             -g.remove.width() / 5, -g.remove.height() / 5);
        p->drawPixmap(icon, tintedSvg(QStringLiteral("assets/svg/trash.svg"), Qt::white, icon.size(), dpr));
    }
}

void NomenclatureTileDelegate::paintGroup(QPainter *p, const QRect &cell, const NomenclatureEntry &e,
                                          const QColor &c, bool hover, qreal grow) const
{
    const auto g = NomenclatureTileGeometry::of(cell, NomenclatureEntry::Group);
    const qreal dpr = p->device()->devicePixelRatioF();
    // The class name is needed, since this class's own paintGroup() hides the inherited one.
    CatalogueTileDelegate::paintGroup(p, g.card, g.name, e.product->product_name, e.count, c);
    if (hover && e.product->fiscal_parent_group_id) {
        // The pencil and the bin scale in with the pointer.
        const QPixmap edit = tintedSvg(QStringLiteral("assets/svg/edit.svg"), Qt::white, g.edit.size(), dpr);
        // The picture is made at the button's full size and only its target rectangle follows
        // grow. The area that takes the press in editorEvent() stays the full rectangle.
        p->drawPixmap(TileGrowIn::scaled(g.edit, grow), edit, QRectF(edit.rect()));
        const QPixmap bin =
            tintedSvg(QStringLiteral("assets/svg/trash.svg"), Qt::white, g.remove.size(), dpr);
        p->drawPixmap(TileGrowIn::scaled(g.remove, grow), bin, QRectF(bin.rect()));
    }
}

// ---- input -------------------------------------------------------------------------------------

bool NomenclatureTileDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                           const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto *model = qobject_cast<const NomenclatureGridModel *>(index.model());
    if (!model || index.row() >= model->entryCount())
        return false;
    // Qt sends the second press of a quick pair as a double click. Without that case its release
    // would find no pressed row and be dropped.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        m_pressedRow = index.row();
        m_pressed.start();
        return true; // the release decides
    }
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const int row = index.row();
    const bool samePress = row == m_pressedRow;
    // Forgotten before the returns below, so one press can serve one release at most.
    m_pressedRow = -1;
    if (mouse->button() != Qt::LeftButton || !samePress || !option.rect.contains(mouse->position().toPoint()))
        return true;
    // This reference points into the model, and a slot may replace the entries. Nothing may read
    // it after a signal has been emitted.
    const NomenclatureEntry &e = model->entry(row);
    const QPoint at = mouse->position().toPoint();
    const auto g = NomenclatureTileGeometry::of(option.rect, e.kind);
    switch (e.kind) {
    case NomenclatureEntry::Back:
        emit tilePressed(row);
        break;
    // The buttons are tried before the holding time, so a long hold on the pencil still edits.
    // Elsewhere on the tile, with longPressMs at 500, a hold of 499 ms is a press and one of 500
    // ms a long press.
    case NomenclatureEntry::Group:
        // The pencil and the bin show on the pointer's tile, for groups that have a parent.
        if (e.product && e.product->fiscal_parent_group_id && g.edit.contains(at))
            emit editPressed(row);
        else if (e.product && e.product->fiscal_parent_group_id && g.remove.contains(at))
            emit deletePressed(row);
        else if (m_pressed.isValid() && m_pressed.elapsed() >= longPressMs)
            emit tileLongPressed(row);
        else
            emit tilePressed(row);
        break;
    // The holding time plays no part for a product; what counts is the spot where the button was
    // released.
    case NomenclatureEntry::Item:
        if (g.star.contains(at))
            emit starPressed(row);
        else if (g.remove.contains(at))
            emit deletePressed(row);
        else
            emit tilePressed(row);
        break;
    }
    return true;
}
