/*
 * Presents catalogue entries as tiles and turns mouse releases on them into signals. The model's
 * entries hold positions into a shared catalogue index, so the two are replaced together in one
 * model reset. The delegate reads the number of units from the root receipt at each product paint
 * and press, so a change of the cart needs only a repaint. Painting and hit testing both take
 * their rectangles from TileGeometry, which keeps a button's drawn place and its pressed place the
 * same. The delegate changes no product or cart itself; that is left to the receiver of its
 * signals.
 */
#include "product_grid.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "models/receipt.h"
#include "platform/scale.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/formatted_price.h"
#include "ui/widgets/other/plain_tooltip.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/format.h"
#include "utils/numbers.h"
#include "utils/worker.h"

namespace {

const QString noPackageText = QStringLiteral("Не указан код упаковки");

// A missing or empty package name is replaced by the placeholder text. The count is added only
// above zero, so a product that is not in the cart reads without a number.
QString productAccessibleText(const Product &p, int count)
{
    QStringList parts{p.product_name,
                      p.product_package_name && !p.product_package_name->isEmpty() ? *p.product_package_name
                                                                                   : noPackageText,
                      formattedPriceText(p.product_price)};
    if (count > 0)
        parts << QString::number(count);
    return parts.join(QStringLiteral(", "));
}

} // namespace

// ---- model -------------------------------------------------------------------------------------

// The index may be the last of a catalogue that is gone: at a million products it takes tens of
// milliseconds to free.
ProductGridModel::~ProductGridModel()
{
    releaseOffThread(std::move(m_index));
}

void ProductGridModel::setEntries(std::shared_ptr<const CatalogueIndex> index, Entries entries,
                                  QString backLabel)
{
    // Entries and index must change inside the same reset: an old position looked up in a new
    // index could name another product or lie past its end.
    beginResetModel();
    // A rebuild over the same catalogue, such as opening a group, keeps the index it has; only a
    // replaced one is handed on to be freed.
    if (index != m_index)
        releaseOffThread(std::exchange(m_index, std::move(index)));
    takeEntries(std::move(entries), std::move(backLabel));
    endResetModel();
}

ProductPtr ProductGridModel::product(int row) const
{
    // The row is checked before entry() reads it. A back entry is refused because its position is
    // just a filler 0, which would otherwise return the catalogue's first product.
    if (row < 0 || size_t(row) >= m_entries->size() || !m_index || entry(row).kind == GridEntry::Back)
        return nullptr;
    return m_index->items()[entry(row).at];
}

QVariant ProductGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const GridEntry &e = entry(index.row());
    if (role == KindRole)
        return int(e.kind);
    if (role == PaletteRole)
        return groupPaletteColor(index.row());
    // Asks itself for the accessible text, so the tooltip and a screen reader give the same words.
    if (role == Qt::ToolTipRole)
        return plainToolTip(data(index, Qt::AccessibleTextRole).toString());
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    if (e.kind == GridEntry::Back)
        return role == Qt::DisplayRole ? QStringLiteral("Назад")
                                       : QStringLiteral("Назад, %1").arg(m_backLabel);
    const ProductPtr p = product(index.row());
    if (!p)
        return {};
    if (role == Qt::DisplayRole)
        return p->product_name;
    if (e.kind == GridEntry::Group)
        return p->product_name + QStringLiteral(", ") + unitsText(intText(e.count));
    return productAccessibleText(*p, rootReceipt().getProductCount(*p));
}

// ---- pictures ----------------------------------------------------------------------------------

bool hasPicture(const Product &p)
{
    if (p.product_image.is_null())
        return false;
    if (!p.product_image.is_string())
        return true;
    // Only a four-letter text can be "null": no other is read to tell.
    const size_t size = p.product_image.textSize();
    if (size != 4)
        return size > 0;
    // A null pointer here counts as no picture too.
    const std::shared_ptr<const std::string> text = p.product_image.text();
    return text && *text != "null";
}

// ---- geometry and painting ---------------------------------------------------------------------

TileGeometry TileGeometry::of(const QRect &tile)
{
    TileGeometry g;
    // Fills the base part first, since the name, row and card rectangles used below come from it.
    static_cast<TileFace &>(g) = TileFace::of(tile);
    const int pad = qRound(Scale::w(12));
    const int mark = qRound(Scale::h(22));
    g.mark = QRect(g.name.topLeft(), QSize(mark, mark));
    const int btn = qRound(Scale::h(34));
    const int numW = qRound(Scale::w(30));
    const int y = g.row.top() + (g.row.height() - btn) / 2;
    // Laid out from the right edge leftwards, the price taking what remains. With a card from x 0
    // to 224 and sizes of 12, 34 and 30, plus starts at 224 - 12 - 34 = 178, the count at 148 and
    // minus at 114; the price is then 114 - 0 - 12 = 102 wide and ends just before minus.
    g.plus = QRect(g.card.right() - pad - btn, y, btn, btn);
    g.countText = QRect(g.plus.left() - numW, y, numW, btn);
    g.minus = QRect(g.countText.left() - btn, y, btn, btn);
    g.price = QRect(g.card.left() + pad, g.row.top(), g.minus.left() - g.card.left() - pad, g.row.height());
    return g;
}

ProductTileDelegate::ProductTileDelegate(QObject *parent) : CatalogueTileDelegate({225, 215}, parent) {}

void ProductTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    // Under any other model, a proxy included, nothing is painted.
    const auto *model = qobject_cast<const ProductGridModel *>(index.model());
    if (!model)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const GridEntry &e = model->entry(index.row());
    const bool hover = option.state & QStyle::State_MouseOver;
    if (e.kind == GridEntry::Back) {
        const QRect card = TileFace::of(option.rect).card;
        paintBack(painter, card, model->backLabel(), QColor(0x9E, 0x9E, 0x9E)); // the back button's grey
    } else if (const ProductPtr p = model->product(index.row())) {
        if (e.kind == GridEntry::Group) {
            const QRect card = TileFace::of(option.rect).card;
            const QRect in = card.adjusted(qRound(Scale::w(25)), qRound(Scale::h(20)), -qRound(Scale::w(25)),
                                           -qRound(Scale::h(25)));
            paintGroup(painter, card, in, p->product_name, e.count, groupPaletteColor(index.row()));
        } else {
            paintProduct(painter, option.rect, *p, hover, growOf(index.row()));
        }
    }
    painter->restore();
}

void ProductTileDelegate::paintProduct(QPainter *p, const QRect &r, const Product &product, bool hover,
                                       qreal grow) const
{
    const TileGeometry g = TileGeometry::of(r);
    paintFace(p, g, product, hover, Scale::h(12), 1 + qRound(Scale::w(6)), grow);

    const int n = rootReceipt().getProductCount(product);
    if (!hover && n < 1)
        return;
    // A counter that shows only under the pointer grows in with it.
    const qreal counterGrow = n < 1 ? grow : 1;
    const qreal dpr = p->device()->devicePixelRatioF();
    auto sign = [&](const QString &asset, const QRect &at) {
        // The picture is made for the full-size rectangle and drawn whole into the scaled one, so
        // the growing sign does not ask for a new picture size at each step.
        const QPixmap pm = tintedSvg(asset, Qt::black, at.size(), dpr);
        p->drawPixmap(TileGrowIn::scaled(at, counterGrow), pm, QRectF(pm.rect()));
    };
    // With no units there is nothing to take out; editorEvent holds back minusPressed under the
    // same condition.
    if (n >= 1)
        sign(QStringLiteral("assets/svg/minus.svg"), g.minus);
    p->save();
    const QPointF centre = QRectF(g.countText).center();
    // The count grows about its own centre: the later translation moves that centre to the origin,
    // the scale acts there, and this one moves it back.
    p->translate(centre);
    // At the start of the growth a scale of 0 would give a transform that cannot be inverted,
    // hence the floor of 0.01.
    p->scale(std::max(counterGrow, 0.01), std::max(counterGrow, 0.01));
    p->translate(-centre);
    p->drawText(g.countText, Qt::AlignCenter, QString::number(n));
    p->restore();
    sign(QStringLiteral("assets/svg/plus.svg"), g.plus);
}

bool ProductTileDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                      const QStyleOptionViewItem &option, const QModelIndex &index)
{
    Q_UNUSED(model);
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        return true; // the release decides; a double press is two presses of the tile
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // A release of another button or outside the tile is consumed without a signal, so dragging
    // off a tile cancels the press.
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
        return true;
    const int row = index.row();
    const auto kind = GridEntry::Kind(index.data(ProductGridModel::KindRole).toInt());
    // Group and back tiles have no buttons, so the whole tile is one target.
    if (kind != GridEntry::Item) {
        emit tilePressed(row);
        return true;
    }
    const TileGeometry g = TileGeometry::of(option.rect);
    const QPoint at = mouse->position().toPoint();
    const bool hover = true; // a press comes with the pointer over the tile
    const auto *grid = qobject_cast<const ProductGridModel *>(index.model());
    // Without a product the count stays 0, and neither the star nor the minus signal can be sent.
    const ProductPtr p = grid ? grid->product(row) : nullptr;
    const int n = p ? rootReceipt().getProductCount(*p) : 0;
    // The first rectangle that contains the point wins, so at most one signal goes out per
    // release. At zero units the minus place must swallow the press: falling through to
    // tilePressed would make ProductList add the product or open its marking dialog.
    if (p && (hover || p->is_favourite) && g.star.contains(at))
        emit starPressed(row);
    else if (g.plus.contains(at))
        emit plusPressed(row);
    else if (g.minus.contains(at) && n >= 1)
        emit minusPressed(row);
    else if (g.minus.contains(at))
        ; // the empty place of the minus button
    else
        emit tilePressed(row);
    return true;
}
