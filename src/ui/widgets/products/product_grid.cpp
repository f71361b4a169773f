#include "product_grid.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <array>

#include "models/receipt.h"
#include "platform/scale.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/formatted_price.h"
#include "ui/widgets/other/plain_tooltip.h"
#include "ui/widgets/other/svg_icon.h"

namespace {

const QString noPackageText = QStringLiteral("Не указан код упаковки");
const QColor orange(0xF5, 0x7F, 0x20);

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

QString pictureKey(const Product &p, const std::string &text)
{
    // The id, the length and both ends of the text tell pictures apart without hashing megabytes.
    const size_t edge = std::min<size_t>(48, text.size());
    return p.idOrEmpty() + u'|' + QString::number(text.size()) + u'|' +
           QString::fromLatin1(text.data(), qsizetype(edge)) +
           QString::fromLatin1(text.data() + text.size() - edge, qsizetype(edge));
}

} // namespace

// ---- model -------------------------------------------------------------------------------------

void ProductGridModel::setEntries(std::shared_ptr<const CatalogueIndex> index, std::vector<GridEntry> entries,
                                  QString backLabel)
{
    beginResetModel();
    m_index = std::move(index);
    m_entries = std::move(entries);
    m_rows = std::min<int>(int(m_entries.size()), pageRows);
    m_backLabel = std::move(backLabel);
    endResetModel();
}

ProductPtr ProductGridModel::product(int row) const
{
    if (row < 0 || size_t(row) >= m_entries.size() || !m_index ||
        m_entries[size_t(row)].kind == GridEntry::Back)
        return nullptr;
    return m_index->items()[m_entries[size_t(row)].at];
}

void ProductGridModel::picturesChanged()
{
    if (m_rows > 0)
        emit dataChanged(index(0), index(m_rows - 1), {Qt::DecorationRole});
}

int ProductGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

bool ProductGridModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && size_t(m_rows) < m_entries.size();
}

void ProductGridModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    const int more = std::min<int>(int(m_entries.size()) - m_rows, pageRows);
    beginInsertRows({}, m_rows, m_rows + more - 1);
    m_rows += more;
    endInsertRows();
}

QVariant ProductGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const GridEntry &e = m_entries[size_t(index.row())];
    if (role == KindRole)
        return int(e.kind);
    if (role == PaletteRole)
        return groupPaletteColor(index.row());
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
        return QStringLiteral("%1, %2 единиц").arg(p->product_name).arg(e.count);
    return productAccessibleText(*p, rootReceipt().getProductCount(*p));
}

QColor groupPaletteColor(int position)
{
    static const std::array<QRgb, 11> colours = {0xFFF3A683, 0xFFF7D794, 0xFF778BEB, 0xFFCF6A87,
                                                 0xFF786FA6, 0xFFF8A5C2, 0xFFE15F41, 0xFFEA8685,
                                                 0xFFE66767, 0xFF6AB04C, 0xFF596275};
    return QColor::fromRgba(colours[size_t(std::max(0, position)) % colours.size()]);
}

// ---- pictures ----------------------------------------------------------------------------------

QString pictureText(const Product &p)
{
    if (p.product_image.is_null())
        return QStringLiteral("null");
    if (p.product_image.is_string())
        return toQString(p.product_image.get_ref<const std::string &>());
    return toQString(p.product_image.dump());
}

bool hasPicture(const Product &p)
{
    if (p.product_image.is_null())
        return false;
    if (p.product_image.is_string()) {
        const std::string &s = p.product_image.get_ref<const std::string &>();
        return !s.empty() && s != "null";
    }
    return true;
}

QByteArray decodePicture(const QString &text)
{
    const qsizetype comma = text.lastIndexOf(u',');
    const QString data = comma < 0 ? text : text.mid(comma + 1);
    return QByteArray::fromBase64(data.toLatin1());
}

PictureCache::PictureCache(QObject *parent) : QObject(parent)
{
    m_images.setMaxCost(64 * 1024 * 1024); // bytes of decoded pictures
}

PictureCache &PictureCache::instance()
{
    // Lives for the run, so a decoding that finishes after its screen has gone has somewhere to go.
    static PictureCache *cache = new PictureCache(qApp);
    return *cache;
}

const QImage *PictureCache::picture(const Product &p)
{
    if (!p.product_image.is_string())
        return nullptr;
    const std::string &text = p.product_image.get_ref<const std::string &>();
    const QString key = pictureKey(p, text);
    if (const QImage *img = m_images.object(key))
        return img;
    if (m_pending.contains(key))
        return nullptr;
    m_pending.insert(key);
    const QString copy = toQString(text);
    QPointer<PictureCache> self(this);
    QThreadPool::globalInstance()->start([self, key, copy] {
        QImage img = QImage::fromData(decodePicture(copy));
        // Kept at tile size: a 4000-pixel photo must not cost 64 MB per tile.
        if (!img.isNull() && (img.width() > 480 || img.height() > 360))
            img = img.scaled(480, 360, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QMetaObject::invokeMethod(
            qApp,
            [self, key, img = std::move(img)]() mutable {
                if (!self)
                    return;
                self->m_pending.remove(key);
                const qsizetype cost = std::max<qsizetype>(1, img.sizeInBytes());
                self->m_images.insert(key, new QImage(std::move(img)), cost);
                emit self->decoded();
            },
            Qt::QueuedConnection);
    });
    return nullptr;
}

void PictureCache::waitForPending()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents(qApp);
}

// ---- geometry and painting ---------------------------------------------------------------------

TileGeometry TileGeometry::of(const QRect &tile)
{
    TileGeometry g;
    const int m = qRound(Scale::w(8));
    g.card = tile.adjusted(m, m, -m, -m);
    const int pad = qRound(Scale::w(12));
    const int lineH = qRound(Scale::h(28));
    const int bottomH = qRound(Scale::h(44));
    g.top = QRect(g.card.left(), g.card.top(), g.card.width(), g.card.height() - bottomH - lineH - pad);
    const int star = qRound(Scale::h(28));
    g.star = QRect(g.top.right() - pad - star, g.top.top() + pad, star, star);
    g.name = QRect(g.top.left() + pad, g.top.top() + pad, g.star.left() - g.top.left() - 2 * pad,
                   g.top.height() - 2 * pad);
    const int mark = qRound(Scale::h(22));
    g.mark = QRect(g.name.topLeft(), QSize(mark, mark));
    g.package = QRect(g.card.left() + pad, g.top.bottom() + pad / 2, g.card.width() - 2 * pad, lineH);
    const int rowTop = g.card.bottom() - bottomH;
    const int btn = qRound(Scale::h(34));
    const int numW = qRound(Scale::w(30));
    const int y = rowTop + (bottomH - btn) / 2;
    g.plus = QRect(g.card.right() - pad - btn, y, btn, btn);
    g.countText = QRect(g.plus.left() - numW, y, numW, btn);
    g.minus = QRect(g.countText.left() - btn, y, btn, btn);
    g.price = QRect(g.card.left() + pad, rowTop, g.minus.left() - g.card.left() - pad, bottomH);
    return g;
}

ProductTileDelegate::ProductTileDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QSize ProductTileDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_tile;
}

void ProductTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ProductGridModel *>(index.model());
    if (!model)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const GridEntry &e = model->entry(index.row());
    const bool hover = option.state & QStyle::State_MouseOver;
    if (e.kind == GridEntry::Back) {
        paintBack(painter, option.rect, model->backLabel());
    } else if (const ProductPtr p = model->product(index.row())) {
        if (e.kind == GridEntry::Group)
            paintGroup(painter, option.rect, p->product_name, e.count, groupPaletteColor(index.row()));
        else
            paintProduct(painter, option.rect, *p, hover);
    }
    painter->restore();
}

void ProductTileDelegate::paintProduct(QPainter *p, const QRect &r, const Product &product, bool hover) const
{
    const TileGeometry g = TileGeometry::of(r);
    const qreal radius = Scale::h(12);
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
            const QRect at(g.top.center() - QPoint(fit.width() / 2, fit.height() / 2), fit);
            p->drawImage(at, *img);
        }
        p->fillRect(g.top, QColor(0, 0, 0, 128)); // the veil that keeps the name readable
        p->restore();
    } else {
        p->setPen(QColor(0xE4, 0xE7, 0xEB));
        p->drawLine(g.top.bottomLeft(), g.top.bottomRight());
    }

    // Name, led by the marking sign for marked goods.
    QRect nameRect = g.name;
    const QColor ink = picture ? Qt::white : Qt::black;
    if (product.product_mark.value_or(false)) {
        // The cart line's QR-code sign: a marked product is sold by its marking code.
        p->drawPixmap(g.mark, tintedSvg(QStringLiteral("assets/icons/order/qr_ico.svg"), ink, g.mark.size(),
                                        p->device()->devicePixelRatioF()));
        nameRect.setLeft(g.mark.right() + 1 + qRound(Scale::w(6)));
    }
    p->setFont(theme::font(18, QFont::Bold));
    p->setPen(ink);
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, product.product_name);

    if (hover || product.is_favourite) {
        const QString asset = product.is_favourite ? QStringLiteral("assets/svg/star-filled.svg")
                                                   : QStringLiteral("assets/svg/star.svg");
        const QColor c = product.is_favourite ? orange : ink;
        p->drawPixmap(g.star, tintedSvg(asset, c, g.star.size(), p->device()->devicePixelRatioF()));
    }

    const bool hasPackage = product.product_package_name && !product.product_package_name->isEmpty();
    p->setFont(theme::font(14));
    p->setPen(hasPackage ? theme::secondary : QColor(0xE5, 0x39, 0x35));
    p->drawText(g.package, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(hasPackage ? *product.product_package_name : noPackageText,
                                            Qt::ElideRight, g.package.width()));

    p->setFont(theme::font(18, QFont::Bold));
    p->setPen(Qt::black);
    p->drawText(g.price, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(formattedPriceText(product.product_price), Qt::ElideRight,
                                            g.price.width()));

    const int n = rootReceipt().getProductCount(product);
    if (!hover && n < 1)
        return;
    const qreal dpr = p->device()->devicePixelRatioF();
    if (n >= 1)
        p->drawPixmap(g.minus,
                      tintedSvg(QStringLiteral("assets/svg/minus.svg"), Qt::black, g.minus.size(), dpr));
    p->drawText(g.countText, Qt::AlignCenter, QString::number(n));
    p->drawPixmap(g.plus, tintedSvg(QStringLiteral("assets/svg/plus.svg"), Qt::black, g.plus.size(), dpr));
}

void ProductTileDelegate::paintGroup(QPainter *p, const QRect &r, const QString &name, int count,
                                     const QColor &c) const
{
    const int m = qRound(Scale::w(8));
    const QRect button = r.adjusted(m, m, -m, -m);
    const qreal radius = Scale::h(17);
    QPainterPath path;
    path.addRoundedRect(button, radius, radius);
    p->fillPath(path, c);
    const QRect in = button.adjusted(qRound(Scale::w(25)), qRound(Scale::h(20)), -qRound(Scale::w(25)),
                                     -qRound(Scale::h(25)));
    p->setPen(Qt::white);
    p->setFont(theme::font(name.size() < 36 ? 20 : 15, QFont::Bold));
    p->drawText(in, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, name);
    p->setFont(theme::font(16));
    const int lineH = p->fontMetrics().height();
    const QRect countRect(in.left(), in.bottom() - lineH, in.width(), lineH);
    p->drawLine(QPoint(in.left(), countRect.top() - qRound(Scale::h(8))),
                QPoint(in.right(), countRect.top() - qRound(Scale::h(8))));
    p->drawText(
        countRect, Qt::AlignLeft | Qt::AlignVCenter,
        p->fontMetrics().elidedText(QStringLiteral("%1 единиц").arg(count), Qt::ElideRight, in.width()));
}

void ProductTileDelegate::paintBack(QPainter *p, const QRect &r, const QString &label) const
{
    const int m = qRound(Scale::w(8));
    const QRect button = r.adjusted(m, m, -m, -m);
    const qreal radius = Scale::h(17);
    QPainterPath path;
    path.addRoundedRect(button, radius, radius);
    p->fillPath(path, QColor(0x9E, 0x9E, 0x9E)); // the grey of the back button
    const QRect in = button.adjusted(qRound(Scale::w(25)), qRound(Scale::h(20)), -qRound(Scale::w(25)),
                                     -qRound(Scale::h(25)));
    const int arrow = qRound(Scale::h(28));
    p->drawPixmap(QRect(in.topLeft(), QSize(arrow, arrow)),
                  tintedSvg(QStringLiteral("assets/svg/back.svg"), Qt::white, QSize(arrow, arrow),
                            p->device()->devicePixelRatioF()));
    p->setPen(Qt::white);
    p->setFont(theme::font(20, QFont::Bold));
    p->drawText(QRect(in.left() + arrow + qRound(Scale::w(15)), in.top(), in.width(), arrow),
                Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Назад"));
    p->setFont(theme::font(16));
    p->drawText(in, Qt::AlignRight | Qt::AlignBottom,
                p->fontMetrics().elidedText(label, Qt::ElideRight, in.width()));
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
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
        return true;
    const int row = index.row();
    const auto kind = GridEntry::Kind(index.data(ProductGridModel::KindRole).toInt());
    if (kind != GridEntry::Item) {
        emit tilePressed(row);
        return true;
    }
    const TileGeometry g = TileGeometry::of(option.rect);
    const QPoint at = mouse->position().toPoint();
    const bool hover = true; // a press comes with the pointer over the tile
    const auto *grid = qobject_cast<const ProductGridModel *>(index.model());
    const ProductPtr p = grid ? grid->product(row) : nullptr;
    const int n = p ? rootReceipt().getProductCount(*p) : 0;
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
