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
#include "ui/widgets/products/product_grid.h"

namespace {

const QString noPackageText = QStringLiteral("Не указан код упаковки");
const QColor red(0xE5, 0x39, 0x35);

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

void NomenclatureGridModel::setEntries(std::vector<NomenclatureEntry> entries, QString backLabel)
{
    beginResetModel();
    m_entries = std::move(entries);
    m_rows = std::min<int>(int(m_entries.size()), pageRows);
    m_backLabel = std::move(backLabel);
    endResetModel();
}

int NomenclatureGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

bool NomenclatureGridModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && size_t(m_rows) < m_entries.size();
}

void NomenclatureGridModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    const int more = std::min<int>(int(m_entries.size()) - m_rows, pageRows);
    beginInsertRows({}, m_rows, m_rows + more - 1);
    m_rows += more;
    endInsertRows();
}

QString NomenclatureGridModel::tileText(int row) const
{
    if (row < 0 || row >= entryCount())
        return {};
    const NomenclatureEntry &e = m_entries[size_t(row)];
    if (e.kind == NomenclatureEntry::Back || !e.product)
        return QStringLiteral("Назад, %1").arg(m_backLabel);
    const Product &p = *e.product;
    if (e.kind == NomenclatureEntry::Group)
        return QStringLiteral("%1, %2 единиц").arg(p.product_name).arg(e.count);
    return QStringList{p.product_name, hasPackage(p) ? *p.product_package_name : noPackageText,
                       formattedPriceText(p.product_price)}
        .join(QStringLiteral(", "));
}

QVariant NomenclatureGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const NomenclatureEntry &e = m_entries[size_t(index.row())];
    switch (role) {
    case KindRole:
        return int(e.kind);
    case HasParentRole:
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

int groupNameTextSize(const QString &name)
{
    return name.size() < 36 ? 20 : 15;
}

NomenclatureTileGeometry NomenclatureTileGeometry::of(const QRect &cell, NomenclatureEntry::Kind kind)
{
    NomenclatureTileGeometry g;
    const int gap = px(Scale::w(8)); // half the 16 between tiles
    g.card = cell.adjusted(gap, gap, -gap, -gap);
    if (kind != NomenclatureEntry::Item) {
        const QRect in =
            g.card.adjusted(px(Scale::w(25)), px(Scale::h(20)), -px(Scale::w(25)), -px(Scale::h(25)));
        const int btn = px(Scale::h(34));
        g.edit = QRect(in.right() - btn + 1, in.top(), btn, btn);
        g.remove = QRect(g.edit.left(), g.edit.bottom() + px(Scale::h(8)), btn, btn);
        g.name = QRect(in.left(), in.top(), g.edit.left() - in.left() - px(Scale::w(8)), in.height());
        return g;
    }
    const int pad = px(Scale::w(12));
    const int lineH = px(Scale::h(28));
    const int bottomH = px(Scale::h(44));
    g.top = QRect(g.card.left(), g.card.top(), g.card.width(), g.card.height() - bottomH - lineH - pad);
    const int star = px(Scale::h(28));
    g.star = QRect(g.top.right() - pad - star, g.top.top() + pad, star, star);
    const int mark = px(Scale::h(22));
    g.mark = QRect(g.top.left() + pad, g.top.top() + pad + (star - mark) / 2, mark, mark);
    g.name = QRect(g.top.left() + pad, g.top.top() + pad, g.star.left() - g.top.left() - 2 * pad,
                   g.top.height() - 2 * pad);
    g.package = QRect(g.card.left() + pad, g.top.bottom() + pad / 2, g.card.width() - 2 * pad, lineH);
    const int rowTop = g.card.bottom() - bottomH;
    const int btn = px(Scale::h(34));
    g.remove = QRect(g.card.right() - pad - btn, rowTop + (bottomH - btn) / 2, btn, btn);
    g.price = QRect(g.card.left() + pad, rowTop, g.remove.left() - g.card.left() - 2 * pad, bottomH);
    return g;
}

// ---- painting ----------------------------------------------------------------------------------

NomenclatureTileDelegate::NomenclatureTileDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QSize NomenclatureTileDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_cell;
}

void NomenclatureTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const auto *model = qobject_cast<const NomenclatureGridModel *>(index.model());
    if (!model || index.row() >= model->entryCount())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const NomenclatureEntry &e = model->entry(index.row());
    const bool hover = option.state & QStyle::State_MouseOver;
    if (e.kind == NomenclatureEntry::Back)
        paintBack(painter, option.rect, model->backLabel());
    else if (e.product && e.kind == NomenclatureEntry::Group)
        paintGroup(painter, option.rect, e, groupPaletteColor(index.row()), hover);
    else if (e.product)
        paintProduct(painter, option.rect, *e.product, hover);
    painter->restore();
}

void NomenclatureTileDelegate::paintProduct(QPainter *p, const QRect &cell, const Product &product,
                                            bool hover) const
{
    const auto g = NomenclatureTileGeometry::of(cell, NomenclatureEntry::Item);
    const qreal radius = Scale::h(17);
    const qreal dpr = p->device()->devicePixelRatioF();
    QPainterPath card;
    card.addRoundedRect(g.card, radius, radius);
    p->fillPath(card, Qt::white);
    p->setPen(QColor(0xE4, 0xE7, 0xEB));
    p->drawPath(card);

    const bool picture = hasPicture(product);
    if (picture) {
        p->save();
        QPainterPath top;
        top.addRoundedRect(g.top, radius, radius);
        p->setClipPath(top);
        p->fillRect(g.top, QColor(0xF2, 0xF3, 0xF5));
        if (const QImage *img = PictureCache::instance().picture(product); img && !img->isNull()) {
            const QSize fit = img->size().scaled(g.top.size(), Qt::KeepAspectRatio);
            p->drawImage(QRect(g.top.center() - QPoint(fit.width() / 2, fit.height() / 2), fit), *img);
        }
        p->fillRect(g.top, QColor(0, 0, 0, 128)); // the veil that keeps the name readable
        p->restore();
    } else {
        p->drawLine(g.top.bottomLeft(), g.top.bottomRight());
    }

    const QColor ink = picture ? Qt::white : Qt::black;
    QRect nameRect = g.name;
    if (product.product_mark.value_or(false)) {
        p->drawPixmap(g.mark,
                      tintedSvg(QStringLiteral("assets/icons/order/qr_ico.svg"), ink, g.mark.size(), dpr));
        nameRect.setLeft(g.mark.right() + px(Scale::w(6)));
    }
    p->setFont(theme::font(18, QFont::Bold));
    p->setPen(ink);
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, product.product_name);

    if (hover || product.is_favourite) {
        const QString asset = product.is_favourite ? QStringLiteral("assets/svg/star-filled.svg")
                                                   : QStringLiteral("assets/svg/star.svg");
        p->drawPixmap(g.star,
                      tintedSvg(asset, product.is_favourite ? theme::primary : ink, g.star.size(), dpr));
    }

    p->setFont(theme::font(14));
    p->setPen(hasPackage(product) ? theme::secondary : red);
    p->drawText(
        g.package, Qt::AlignLeft | Qt::AlignVCenter,
        p->fontMetrics().elidedText(hasPackage(product) ? *product.product_package_name : noPackageText,
                                    Qt::ElideRight, g.package.width()));

    p->setFont(theme::font(18, QFont::Bold));
    p->setPen(Qt::black);
    p->drawText(g.price, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(formattedPriceText(product.product_price), Qt::ElideRight,
                                            g.price.width()));
    if (hover) {
        QPainterPath bin;
        bin.addRoundedRect(g.remove, Scale::h(8), Scale::h(8));
        p->fillPath(bin, red);
        const QRect icon = g.remove.adjusted(g.remove.width() / 5, g.remove.height() / 5,
                                             -g.remove.width() / 5, -g.remove.height() / 5);
        p->drawPixmap(icon, tintedSvg(QStringLiteral("assets/svg/trash.svg"), Qt::white, icon.size(), dpr));
    }
}

void NomenclatureTileDelegate::paintGroup(QPainter *p, const QRect &cell, const NomenclatureEntry &e,
                                          const QColor &c, bool hover) const
{
    const auto g = NomenclatureTileGeometry::of(cell, NomenclatureEntry::Group);
    const qreal radius = Scale::h(17);
    const qreal dpr = p->device()->devicePixelRatioF();
    QPainterPath path;
    path.addRoundedRect(g.card, radius, radius);
    p->fillPath(path, c);
    const QRect in =
        g.card.adjusted(px(Scale::w(25)), px(Scale::h(20)), -px(Scale::w(25)), -px(Scale::h(25)));
    const QString &name = e.product->product_name;
    p->setPen(Qt::white);
    p->setFont(theme::font(groupNameTextSize(name), QFont::Bold));
    p->drawText(g.name, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, name);
    if (hover && e.product->fiscal_parent_group_id) {
        p->drawPixmap(g.edit,
                      tintedSvg(QStringLiteral("assets/svg/edit.svg"), Qt::white, g.edit.size(), dpr));
        p->drawPixmap(g.remove,
                      tintedSvg(QStringLiteral("assets/svg/trash.svg"), Qt::white, g.remove.size(), dpr));
    }
    p->setFont(theme::font(16));
    const int lineH = p->fontMetrics().height();
    const QRect countRect(in.left(), in.bottom() - lineH, in.width(), lineH);
    const int ruleY = countRect.top() - px(Scale::h(8));
    p->drawLine(QPoint(in.left(), ruleY), QPoint(in.right(), ruleY));
    p->drawText(
        countRect, Qt::AlignLeft | Qt::AlignVCenter,
        p->fontMetrics().elidedText(QStringLiteral("%1 единиц").arg(e.count), Qt::ElideRight, in.width()));
}

void NomenclatureTileDelegate::paintBack(QPainter *p, const QRect &cell, const QString &label) const
{
    const auto g = NomenclatureTileGeometry::of(cell, NomenclatureEntry::Back);
    const qreal radius = Scale::h(17);
    QPainterPath path;
    path.addRoundedRect(g.card, radius, radius);
    p->fillPath(path, theme::secondary);
    const QRect in =
        g.card.adjusted(px(Scale::w(25)), px(Scale::h(20)), -px(Scale::w(25)), -px(Scale::h(25)));
    const int arrow = px(Scale::h(28));
    p->drawPixmap(QRect(in.topLeft(), QSize(arrow, arrow)),
                  tintedSvg(QStringLiteral("assets/svg/back.svg"), Qt::white, QSize(arrow, arrow),
                            p->device()->devicePixelRatioF()));
    p->setPen(Qt::white);
    p->setFont(theme::font(20, QFont::Bold));
    p->drawText(QRect(in.left() + arrow + px(Scale::w(15)), in.top(), in.width(), arrow),
                Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Назад"));
    p->setFont(theme::font(16));
    p->drawText(in, Qt::AlignRight | Qt::AlignBottom,
                p->fontMetrics().elidedText(label, Qt::ElideRight, in.width()));
}

// ---- input -------------------------------------------------------------------------------------

bool NomenclatureTileDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                           const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto *model = qobject_cast<const NomenclatureGridModel *>(index.model());
    if (!model || index.row() >= model->entryCount())
        return false;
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
    m_pressedRow = -1;
    if (mouse->button() != Qt::LeftButton || !samePress || !option.rect.contains(mouse->position().toPoint()))
        return true;
    const NomenclatureEntry &e = model->entry(row);
    const QPoint at = mouse->position().toPoint();
    const auto g = NomenclatureTileGeometry::of(option.rect, e.kind);
    switch (e.kind) {
    case NomenclatureEntry::Back:
        emit tilePressed(row);
        break;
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
