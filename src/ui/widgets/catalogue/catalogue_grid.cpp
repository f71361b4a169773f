/*
 * Lays out, paints and animates the tiles of a list view that serves as a grid. tileGridView joins
 * the view, its model, a delegate and a TileGrowIn; sizeGridCells then keeps the cell size in step
 * with the width and the scale. TileGrowIn follows the pointer and repaints the hovered tile at
 * each animation step, and the delegate reads the progress back through growOf. The painting
 * functions keep no state of their own: they draw into the rectangles they are given and leave
 * their last pen and font on the painter.
 */
#include "catalogue_grid.h"

#include <QAccessible>
#include <QEvent>
#include <QHoverEvent>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QVariantAnimation>
#include <array>

#include "platform/scale.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/formatted_price.h"
#include "ui/widgets/other/svg_icon.h"
#include "ui/widgets/products/product_grid.h"
#include "utils/format.h"
#include "utils/numbers.h"

namespace {

const QString noPackageText = QStringLiteral("Не указан код упаковки");

// Rounds to the nearest whole pixel: 12.6 gives 13, where a plain cast would give 12.
int px(double v)
{
    return qRound(v);
}

// Re-sizes the cells when the view's viewport is resized.
class GridSizer : public QObject
{
public:
    // The view is the parent and owns the sizer; the delegate is only borrowed and has to live as
    // long as the view.
    GridSizer(QListView *view, CatalogueTileDelegate *delegate,
              std::function<QSize(const QListView &)> cellFor)
        : QObject(view), m_view(view), m_delegate(delegate), m_cellFor(std::move(cellFor))
    {
    }
    // Returns false so that the view still handles the resize itself.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            apply();
        return false;
    }
    void apply()
    {
        const QSize cell = m_cellFor(*m_view);
        // A resize that leaves the cell as it was, such as one of height alone with cells that go
        // by the width, causes no new layout.
        if (cell != m_view->gridSize()) {
            // The delegate comes first, so that a size hint asked for during the new layout
            // already matches the grid.
            m_delegate->setCellSize(cell);
            m_view->setGridSize(cell);
        }
    }

private:
    QListView *m_view;
    CatalogueTileDelegate *m_delegate;
    std::function<QSize(const QListView &)> m_cellFor;
};

} // namespace

// ---- growing in --------------------------------------------------------------------------------

TileGrowIn::TileGrowIn(QListView *view)
    : QObject(view), m_view(view), m_animation(new QVariantAnimation(this))
{
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // Only the hovered tile is repainted at each step, not the whole viewport.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this] {
        if (m_row >= 0)
            m_view->viewport()->update(m_view->visualRect(m_view->model()->index(m_row, 0)));
    });
    view->viewport()->installEventFilter(this);
    // Another level or search under a resting pointer: its tile is a new one, its parts grow in again.
    if (QAbstractItemModel *model = view->model())
        connect(model, &QAbstractItemModel::modelReset, this, [this] { hover(-1); });
}

// Once the animation has stopped the answer is 1, so a tile under a resting pointer stays fully
// grown.
qreal TileGrowIn::progress(int row) const
{
    if (row != m_row || m_animation->state() != QAbstractAnimation::Running)
        return 1;
    return m_animation->currentValue().toReal();
}

bool TileGrowIn::running() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

// The centre stays in place: a 28 by 28 rectangle at (10, 10) with factor 0.5 becomes 14 by 14 at
// (17, 17). Factors outside 0 to 1 are clamped.
QRectF TileGrowIn::scaled(const QRect &r, qreal factor)
{
    const QRectF f(r);
    const QSizeF size = f.size() * std::clamp(factor, 0.0, 1.0);
    return QRectF(f.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

bool TileGrowIn::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport()) {
        switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            // Where no tile lies under the pointer, indexAt gives an invalid index, whose row is
            // -1, and that counts as leaving.
            hover(m_view->indexAt(static_cast<QHoverEvent *>(event)->position().toPoint()).row());
            break;
        case QEvent::HoverLeave:
        case QEvent::Leave:
            hover(-1);
            break;
        default:
            break;
        }
    }
    // The events are only watched; the view still needs them for its own hover handling.
    return false;
}

void TileGrowIn::hover(int row)
{
    // Moves within one tile end here, otherwise each of them would start the growth again.
    if (row == m_row)
        return;
    m_row = row;
    m_animation->stop();
    if (row < 0)
        return;
    // The duration is read at each start, so a changed timing takes effect with the next tile.
    m_animation->setDuration(int(timing::tileGrowIn.get().count()));
    m_animation->start();
}

// The colours repeat after eleven: position 10 takes the last, 11 the first again. A negative
// position counts as 0.
QColor groupPaletteColor(int position)
{
    static const std::array<QRgb, 11> colours = {0xFFF3A683, 0xFFF7D794, 0xFF778BEB, 0xFFCF6A87,
                                                 0xFF786FA6, 0xFFF8A5C2, 0xFFE15F41, 0xFFEA8685,
                                                 0xFFE66767, 0xFF6AB04C, 0xFF596275};
    return QColor::fromRgba(colours[size_t(std::max(0, position)) % colours.size()]);
}

// A name of exactly 36 characters already takes the smaller size.
int groupNameTextSize(const QString &name)
{
    return name.size() < 36 ? 20 : 15;
}

// With a scale of 1, a 200 by 250 cell at the origin gives a card of 184 by 234 at (8, 8). Its top
// area is 234 - 44 - 28 - 12 = 150 high, the star lies at (151, 20), and the name is 119 wide,
// which leaves 12 before the star. The package line covers y 163 to 190 and the bottom row starts
// at 197. The card has to be higher than the 84 taken off here, or the top area is empty.
TileFace TileFace::of(const QRect &cell)
{
    TileFace g;
    const int gap = px(Scale::w(8)); // half the 16 between tiles
    g.card = cell.adjusted(gap, gap, -gap, -gap);
    const int pad = px(Scale::w(12));
    const int lineH = px(Scale::h(28));
    const int bottomH = px(Scale::h(44));
    g.top = QRect(g.card.left(), g.card.top(), g.card.width(), g.card.height() - bottomH - lineH - pad);
    const int star = px(Scale::h(28));
    g.star = QRect(g.top.right() - pad - star, g.top.top() + pad, star, star);
    g.name = QRect(g.top.left() + pad, g.top.top() + pad, g.star.left() - g.top.left() - 2 * pad,
                   g.top.height() - 2 * pad);
    g.package = QRect(g.card.left() + pad, g.top.bottom() + pad / 2, g.card.width() - 2 * pad, lineH);
    g.row = QRect(g.card.left(), g.card.bottom() - bottomH, g.card.width(), bottomH);
    return g;
}

// ---- painting ----------------------------------------------------------------------------------

void CatalogueTileDelegate::paintBack(QPainter *p, const QRect &card, const QString &label,
                                      const QColor &fill)
{
    const qreal radius = Scale::h(17);
    QPainterPath path;
    path.addRoundedRect(card, radius, radius);
    p->fillPath(path, fill);
    const QRect in = card.adjusted(px(Scale::w(25)), px(Scale::h(20)), -px(Scale::w(25)), -px(Scale::h(25)));
    const int arrow = px(Scale::h(28));
    p->drawPixmap(QRect(in.topLeft(), QSize(arrow, arrow)),
                  tintedSvg(QStringLiteral("assets/svg/back.svg"), Qt::white, QSize(arrow, arrow),
                            p->device()->devicePixelRatioF()));
    p->setPen(Qt::white);
    p->setFont(theme::font(20, QFont::Bold));
    p->drawText(QRect(in.left() + arrow + px(Scale::w(15)), in.top(), in.width(), arrow),
                Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Назад"));
    p->setFont(theme::font(16));
    // The text is shortened with the metrics of the font just set, so setFont has to stay ahead of
    // elidedText.
    p->drawText(in, Qt::AlignRight | Qt::AlignBottom,
                p->fontMetrics().elidedText(label, Qt::ElideRight, in.width()));
}

// The name keeps to nameRect alone, so the caller has to end that rectangle above the rule. The
// count is placed from the bottom edge upwards, and the rule sits a scaled 8 above it.
void CatalogueTileDelegate::paintGroup(QPainter *p, const QRect &card, const QRect &nameRect,
                                       const QString &name, int count, const QColor &fill)
{
    const qreal radius = Scale::h(17);
    QPainterPath path;
    path.addRoundedRect(card, radius, radius);
    p->fillPath(path, fill);
    const QRect in = card.adjusted(px(Scale::w(25)), px(Scale::h(20)), -px(Scale::w(25)), -px(Scale::h(25)));
    p->setPen(Qt::white);
    p->setFont(theme::font(groupNameTextSize(name), QFont::Bold));
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, name);
    p->setFont(theme::font(16));
    // Measured after the font change, since the height of the count's line depends on it.
    const int lineH = p->fontMetrics().height();
    const QRect countRect(in.left(), in.bottom() - lineH, in.width(), lineH);
    const int ruleY = countRect.top() - px(Scale::h(8));
    p->drawLine(QPoint(in.left(), ruleY), QPoint(in.right(), ruleY));
    p->drawText(countRect, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(unitsText(intText(count)), Qt::ElideRight, in.width()));
}

// A delegate without a TileGrowIn paints everything fully grown.
qreal CatalogueTileDelegate::growOf(int row) const
{
    return m_growIn ? m_growIn->progress(row) : 1;
}

// The caller fills in g.price, and for marked goods g.mark, before calling: TileFace::of leaves
// both empty.
void CatalogueTileDelegate::paintFace(QPainter *p, const TileFace &g, const Product &product, bool hover,
                                      qreal radius, int markGap, qreal grow)
{
    const qreal dpr = p->device()->devicePixelRatioF();
    QPainterPath card;
    card.addRoundedRect(g.card, radius, radius);
    p->fillPath(card, Qt::white);
    p->setPen(QColor(0xE4, 0xE7, 0xEB));
    p->drawPath(card);

    const bool picture = hasPicture(product);
    if (picture) {
        // The clip rounds the corners of the picture area; restore lifts it again and brings back
        // the pen.
        p->save();
        QPainterPath top;
        top.addRoundedRect(g.top, radius, radius);
        p->setClipPath(top);
        p->fillRect(g.top, QColor(0xF2, 0xF3, 0xF5));
        // The cache may have no image to give. The grey ground and the veil are painted all the
        // same, so the white name stays readable.
        if (const QImage *img = PictureCache::instance().picture(product); img && !img->isNull()) {
            // The whole picture is fitted in and centred: 400 by 200 in an area of 184 by 150 is
            // drawn 184 by 92.
            const QSize fit = img->size().scaled(g.top.size(), Qt::KeepAspectRatio);
            p->drawImage(QRect(g.top.center() - QPoint(fit.width() / 2, fit.height() / 2), fit), *img);
        }
        p->fillRect(g.top, QColor(0, 0, 0, 128)); // the veil that keeps the name readable
        p->restore();
    } else {
        p->drawLine(g.top.bottomLeft(), g.top.bottomRight());
    }

    // The name, led by the cart line's QR-code sign for marked goods (sold by their marking code).
    const QColor ink = picture ? Qt::white : Qt::black;
    QRect nameRect = g.name;
    if (product.product_mark.value_or(false)) {
        p->drawPixmap(g.mark,
                      tintedSvg(QStringLiteral("assets/icons/order/qr_ico.svg"), ink, g.mark.size(), dpr));
        // setLeft keeps the right edge, so the name becomes narrower and does not run into the
        // star.
        nameRect.setLeft(g.mark.right() + markGap);
    }
    p->setFont(theme::font(18, QFont::Bold));
    p->setPen(ink);
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, product.product_name);

    if (hover || product.is_favourite) {
        const QString asset = product.is_favourite ? QStringLiteral("assets/svg/star-filled.svg")
                                                   : QStringLiteral("assets/svg/star.svg");
        // A favourite's star stays; an empty one grows in with the pointer.
        const QPixmap star =
            tintedSvg(asset, product.is_favourite ? theme::primary : ink, g.star.size(), dpr);
        // The source is the whole pixmap, so a growing star is scaled, not cropped.
        p->drawPixmap(TileGrowIn::scaled(g.star, product.is_favourite ? 1 : grow), star, QRectF(star.rect()));
    }

    // A missing package name and an empty one are treated alike: both show the red notice.
    const bool package = product.product_package_name && !product.product_package_name->isEmpty();
    p->setFont(theme::font(14));
    p->setPen(package ? theme::secondary : QColor(0xE5, 0x39, 0x35));
    p->drawText(g.package, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(package ? *product.product_package_name : noPackageText,
                                            Qt::ElideRight, g.package.width()));

    p->setFont(theme::font(18, QFont::Bold));
    p->setPen(Qt::black);
    p->drawText(g.price, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(formattedPriceText(product.product_price), Qt::ElideRight,
                                            g.price.width()));
}

// ---- the view ----------------------------------------------------------------------------------

QListView *tileGridView(QWidget *parent, const QString &accessibleName, QAbstractItemModel *model,
                        CatalogueTileDelegate *delegate)
{
    // The cells get no grid size here; that takes a call of sizeGridCells. Neither setItemDelegate
    // nor setModel passes ownership to the view.
    auto *grid = new QListView(parent);
    grid->setAccessibleName(accessibleName);
    grid->setViewMode(QListView::ListMode);
    grid->setFlow(QListView::LeftToRight);
    grid->setWrapping(true);
    grid->setResizeMode(QListView::Adjust);
    grid->setUniformItemSizes(true);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid->setFrameShape(QFrame::NoFrame);
    grid->setMouseTracking(true);
    // Without this attribute the viewport gets no hover events, and TileGrowIn would never see the
    // pointer.
    grid->viewport()->setAttribute(Qt::WA_Hover);
    grid->setItemDelegate(delegate);
    grid->setModel(model);
    // This has to follow setModel, because TileGrowIn connects to the model that the view has at
    // that moment. A delegate holds one TileGrowIn, so each grid needs a delegate of its own.
    delegate->setGrowIn(new TileGrowIn(grid));
    // The view tells the accessibility tree of a new set of tiles (another level, a search) only
    // while an assistive client is active; one that asked before would keep the old tiles, nameless
    // and showing, so the tree hears of the reset here either way.
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, [grid] {
        if (QAccessible::isActive())
            return; // the view's own reset tells it
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(grid))
            if (QAccessibleTableInterface *table = iface->tableInterface()) {
                QAccessibleTableModelChangeEvent reset(grid, QAccessibleTableModelChangeEvent::ModelReset);
                table->modelChange(&reset);
            }
    });
    return grid;
}

// With a content width of 1000 and a bar 16 wide this gives 984, bar or no bar. The cells
// therefore keep their size when the bar appears, and its coming and going cannot set off one
// resize after another.
int gridRowWidth(const QListView &view)
{
    if (view.verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
        return view.contentsRect().width() -
               view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view.verticalScrollBar());
    return view.viewport()->width();
}

GridColumns GridColumns::of(const QListView &view, int minWidth, int gap, int minColumns, int maxColumns,
                            int cellHeight)
{
    const int row = std::max(1, gridRowWidth(view) - 1);
    GridColumns g;
    // The added gap makes up for the last tile, which has none after it. A width of 984, tiles of
    // 180 and a gap of 16 give (983 + 16) / 196 = 5 columns of 983 / 5 = 196. minColumns has to be
    // at least 1, as it may become the divisor below, and no larger than maxColumns. Where it
    // forces more columns than fit, the cells become narrower than minWidth.
    g.columns = std::clamp((row + gap) / std::max(1, minWidth + gap), minColumns, maxColumns);
    g.cell = QSize(std::max(1, row / g.columns), cellHeight);
    return g;
}

// Meant for one call per view, since each call adds another sizer. cellFor is kept as long as the
// view, so whatever it captures has to last that long.
void sizeGridCells(QListView *view, CatalogueTileDelegate *delegate,
                   std::function<QSize(const QListView &)> cellFor)
{
    auto *sizer = new GridSizer(view, delegate, std::move(cellFor));
    view->viewport()->installEventFilter(sizer);
    // The view may already have its final size, in which case no resize event would come to set
    // the first cells.
    sizer->apply();
    QObject::connect(&Scale::notifier(), &ScaleNotifier::changed, sizer, [sizer] { sizer->apply(); });
}
