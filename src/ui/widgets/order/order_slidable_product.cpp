/*
 * Shows the cart as a scrolling list whose rows can be swiped left to uncover a delete button.
 * CartList keeps the lines with their running tops, makes row widgets just for the lines in view,
 * and rebinds those pooled rows as the list scrolls. A row fills its labels from
 * cartlines::lineTexts() and sends actions out: plus and minus reach the root receipt, a tap
 * leaves as tapped(), and delete runs the callback given to bind(). Rows and list share the
 * Product objects, so refresh() is enough after a change made in place. Tops must be rebuilt by
 * relayout() before placeRows() reads them.
 */
#include "order_slidable_product.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "models/receipt.h"
#include "order_line_texts.h"
#include "platform/scale.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/elided_label.h"
#include "ui/widgets/other/plain_tooltip.h"
#include "ui/widgets/other/svg_icon.h"
#include "ui/widgets/products/mark_label_textarea.h"
#include "ui/widgets/products/product_grid.h"
#include "utils/state.h"

namespace {

const QColor lightOrange{0xFE, 0xEF, 0xE4};
const QColor lightGrey{0xF2, 0xF3, 0xF5};
const QColor ruleGrey{0xE6, 0xE8, 0xEB};
const QColor detailGrey{0x8F, 0x98, 0xA5};
const QColor deleteRed{0xE5, 0x39, 0x35};

// Scales a design size to whole pixels. The floor of 1 keeps small gaps and sizes from rounding
// away: a scaled 0.3 would round to 0 and comes back as 1.
int sw(double design)
{
    return qMax(1, qRound(Scale::w(design)));
}

// An icon on a light orange rounded square: the counter's minus and plus.
class CounterButton : public QAbstractButton
{
public:
    CounterButton(const QString &asset, const QString &name, QWidget *parent)
        : QAbstractButton(parent), m_asset(asset)
    {
        // The button draws an icon and no text, so the name is what a screen reader and the
        // tooltip have to go on.
        setAccessibleName(name);
        setToolTip(name);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(sw(32), sw(32));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? lightOrange.darker(105) : lightOrange);
        p.drawRoundedRect(rect(), 6, 6);
        // The icon takes two thirds of the button, in whole pixels: a width of 32 gives a side of
        // 21 and a left offset of 5.
        const int side = width() * 2 / 3;
        p.drawPixmap((width() - side) / 2, (height() - side) / 2,
                     tintedSvg(m_asset, theme::primary, QSize(side, side), devicePixelRatioF()));
    }

private:
    QString m_asset;
};

// The red button uncovered by the swipe.
class DeleteButton : public QAbstractButton
{
public:
    explicit DeleteButton(QWidget *parent) : QAbstractButton(parent)
    {
        setAccessibleName(QStringLiteral("Удалить"));
        setToolTip(QStringLiteral("Удалить"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), deleteRed);
        // The icon is at most 24 pixels and leaves 8 pixels free on the shorter side: a 60 by 20
        // button gets 12. At 8 pixels or less the side is not positive and the icon is left out.
        const int side = qMin(24, qMin(width(), height()) - 8);
        if (side > 0)
            p.drawPixmap((width() - side) / 2, (height() - side) / 2,
                         tintedSvg(QStringLiteral("assets/icons/primary_icons/trash_ico.svg"), Qt::white,
                                   QSize(side, side), devicePixelRatioF()));
    }
};

// The row's white face with its thin rule along the bottom.
class RowFace : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.fillRect(QRect(0, height() - 1, width(), 1), ruleGrey);
    }
};

QLabel *label(const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText); // product names come from the service
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

} // namespace

// The picture square: the line's picture fitted in, and a QR mark on marked goods.
class LinePicture : public QWidget
{
public:
    explicit LinePicture(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(sw(62), sw(62));
        // While painting, the cache may have no image yet, so the square is painted again when a
        // decode is reported. It repaints whichever picture was decoded.
        connect(&PictureCache::instance(), &PictureCache::decoded, this, qOverload<>(&QWidget::update));
    }
    void setLine(const ProductPtr &line)
    {
        m_line = line;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath square;
        square.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(square, lightGrey);
        if (!m_line)
            return;
        if (hasPicture(*m_line)) {
            // Decoded off the UI thread; text that is not a picture leaves the square plain.
            if (const QImage *img = PictureCache::instance().picture(*m_line); img && !img->isNull()) {
                // Fitted whole and centred, not cropped: in a 62 pixel square a 200 by 100 image
                // becomes 62 by 31, drawn 15 pixels down, with the grey showing above and below.
                const QSize fitted = img->size().scaled(size(), Qt::KeepAspectRatio);
                const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                                   fitted);
                // The rounded clip holds for the picture alone; restore() lifts it before the QR
                // mark is drawn near the corner.
                p.save();
                p.setClipPath(square);
                p.drawImage(target, *img);
                p.restore();
            }
        }
        if (m_line->product_mark.value_or(false)) {
            const int side = sw(18);
            p.drawPixmap(2, height() - side - 2,
                         tintedSvg(QStringLiteral("assets/icons/order/qr_ico.svg"), Qt::black,
                                   QSize(side, side), devicePixelRatioF()));
        }
    }

private:
    ProductPtr m_line;
};

OrderSlidableProduct::OrderSlidableProduct(QWidget *parent) : QWidget(parent)
{
    // Created before the face, so it lies beneath it in the stacking order and shows only where
    // the face has slid away.
    m_delete = new DeleteButton(this);
    m_delete->hide();
    connect(m_delete, &QAbstractButton::clicked, this, [this] {
        if (auto onDelete = m_onDelete) // the action may rebind this row
            onDelete();
    });

    m_content = new RowFace(this);
    // The face covers the row and receives the mouse, so swipes and taps are caught by a filter on
    // it. The plus and minus buttons accept their own left clicks, which therefore do not count as
    // taps on the row.
    m_content->installEventFilter(this);
    const int margin = sw(28);
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(margin, margin, margin, margin);
    row->setSpacing(sw(14));
    m_picture = new LinePicture(m_content);
    row->addWidget(m_picture, 0, Qt::AlignTop);

    auto *col = new QVBoxLayout;
    col->setSpacing(sw(6));
    row->addLayout(col, 1);

    auto *top = new QHBoxLayout;
    top->setSpacing(sw(10));
    // A long name is cut with an ellipsis; the tooltip and the row's name keep it whole.
    m_name = new ElidedLabel(QString(), m_content);
    m_name->setFont(theme::font(18));
    // The Ignored width keeps a long name from widening the row; the name gets what the amounts
    // column leaves over.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(m_name, 1, Qt::AlignTop);
    auto *amounts = new QVBoxLayout;
    amounts->setSpacing(0);
    QFont struck = theme::font(14);
    struck.setStrikeOut(true);
    m_struck = label(struck, theme::primary, m_content);
    m_total = label(theme::font(20, QFont::Bold), Qt::black, m_content);
    m_discount = label(theme::font(14), Qt::black, m_content);
    m_vat = label(theme::font(14), Qt::black, m_content);
    for (QLabel *l : {m_struck, m_total, m_discount, m_vat}) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        amounts->addWidget(l, 0, Qt::AlignRight);
    }
    top->addLayout(amounts);
    col->addLayout(top);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(sw(8));
    auto *details = new QVBoxLayout;
    details->setSpacing(sw(2));
    m_details = label(theme::font(13), detailGrey, m_content);
    m_ikpu = label(theme::font(13), detailGrey, m_content);
    for (QLabel *l : {m_details, m_ikpu}) {
        // As with the name, long details must not push the counter out of the row.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        details->addWidget(l);
    }
    bottom->addLayout(details, 1);
    m_minus = new CounterButton(QStringLiteral("assets/icons/primary_icons/minus_orange.svg"),
                                QStringLiteral("Уменьшить количество"), m_content);
    QSizePolicy keep = m_minus->sizePolicy();
    keep.setRetainSizeWhenHidden(true); // an empty space of the same width while the count is 0
    m_minus->setSizePolicy(keep);
    m_count = label(theme::font(19, QFont::Bold), Qt::black, m_content);
    m_count->setAlignment(Qt::AlignCenter);
    m_count->setMinimumWidth(sw(40));
    m_plus = new CounterButton(QStringLiteral("assets/icons/primary_icons/plus_orange.svg"),
                               QStringLiteral("Увеличить количество"), m_content);
    bottom->addWidget(m_minus, 0, Qt::AlignBottom);
    bottom->addWidget(m_count, 0, Qt::AlignBottom);
    bottom->addWidget(m_plus, 0, Qt::AlignBottom);
    col->addLayout(bottom);

    connect(m_minus, &QAbstractButton::clicked, this, &OrderSlidableProduct::onMinus);
    connect(m_plus, &QAbstractButton::clicked, this, &OrderSlidableProduct::onPlus);
    m_content->setCursor(Qt::PointingHandCursor);
}

// Points the row at another line, or at none when line is null. Lines are compared by pointer:
// binding the same one again leaves an open slide alone, while a different one closes it, so a
// reused row does not show up already open. The texts are refreshed in both cases, which is how
// changes made inside a Product reach the labels.
void OrderSlidableProduct::bind(const ProductPtr &line, std::function<void()> onDelete)
{
    if (line != m_line)
        closeSlide();
    m_line = line;
    m_onDelete = std::move(onDelete);
    refresh();
}

// Redraws the row from its line. With no line the picture is cleared and the labels keep their
// former texts; CartList hides such rows.
void OrderSlidableProduct::refresh()
{
    m_picture->setLine(m_line);
    if (!m_line)
        return;
    const cartlines::LineTexts t = cartlines::lineTexts(*m_line);
    m_name->setFullText(t.name);
    m_name->setToolTip(plainToolTip(t.name));
    m_struck->setText(t.struckPrice);
    m_struck->setVisible(!t.struckPrice.isEmpty());
    m_total->setText(t.lineTotal);
    m_discount->setText(t.discount);
    m_discount->setVisible(!t.discount.isEmpty());
    m_vat->setText(t.vat);
    m_details->setText(t.details);
    m_ikpu->setText(t.ikpu);
    m_count->setText(t.count);
    m_count->setAccessibleName(t.count);
    m_minus->setVisible(t.showMinus);
    // Comes last because texts() reads the labels back and leaves out the hidden ones.
    setAccessibleName(texts().join(QStringLiteral(", ")));
}

QStringList OrderSlidableProduct::texts() const
{
    QStringList out;
    if (!m_name->fullText().isEmpty())
        out << m_name->fullText();
    // isHidden() tests the label's own flag, so the texts are also right for a row that is not on
    // screen, where isVisible() would be false for every label.
    for (const QLabel *l : {m_struck, m_total, m_discount, m_vat, m_details, m_ikpu, m_count})
        if (!l->isHidden() && !l->text().isEmpty())
            out << l->text();
    return out;
}

// The layout is activated first so that texts and visibility just set by bind() count at once,
// without waiting for the event loop. CartList relies on this when it measures a row that is not
// shown.
int OrderSlidableProduct::preferredHeight() const
{
    m_content->layout()->activate();
    return m_content->sizeHint().height();
}

void OrderSlidableProduct::setSlideOffset(int offset)
{
    m_offset = std::clamp(offset, 0, maxSlide());
    placeParts();
}

void OrderSlidableProduct::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The new size may allow a smaller slide than the present one, so the offset is brought back
    // within the limit before the parts are placed.
    m_offset = std::min(m_offset, maxSlide());
    placeParts();
}

// The face keeps the full row width and moves left by the offset; the button stays fixed at the
// right edge, maxSlide() wide. It is hidden while the row is shut, so it cannot take the keyboard
// focus from under the face.
void OrderSlidableProduct::placeParts()
{
    m_content->setGeometry(-m_offset, 0, width(), height());
    const int w = maxSlide();
    m_delete->setGeometry(width() - w, 0, w, height());
    m_delete->setVisible(m_offset > 0);
}

// Tells a tap from a swipe on the row's face. A press records the start, a move of 6 pixels or
// more to either side turns it into a drag, and the release either snaps the slide or reports a
// tap.
bool OrderSlidableProduct::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_content)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            break;
        m_pressed = true;
        m_dragging = false;
        // Global coordinates are needed because the face itself moves during the drag, which would
        // shift its local ones.
        m_pressX = int(e->globalPosition().x());
        m_pressOffset = m_offset;
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_pressed)
            break;
        auto *e = static_cast<QMouseEvent *>(event);
        const int dx = int(e->globalPosition().x()) - m_pressX;
        if (!m_dragging && std::abs(dx) >= 6)
            m_dragging = true;
        // Moving left makes dx negative and the offset larger: from a shut row, 300 to 260 gives
        // 40. Starting from the offset at the press lets an open row be dragged shut without a
        // jump.
        if (m_dragging)
            setSlideOffset(m_pressOffset - dx);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_pressed)
            break;
        m_pressed = false;
        if (m_dragging) {
            m_dragging = false;
            // Half way counts as open: with a limit of 100, an offset of 50 opens fully and 49
            // shuts.
            setSlideOffset(m_offset * 2 >= maxSlide() ? maxSlide() : 0); // snaps open or shut
            return true;
        }
        if (m_line) {
            // Kept in a local because a handler of tapped() may rebind this row. The delayed close
            // then compares it with the current line, so a row reused in the meantime is left as
            // it is.
            const ProductPtr line = m_line;
            emit tapped(line);
            QPointer<OrderSlidableProduct> self(this);
            QTimer::singleShot(timing::orderLineTap.get(), this, [self, line] {
                if (self && self->m_line == line)
                    self->closeSlide();
            });
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void OrderSlidableProduct::onPlus()
{
    if (!m_line)
        return;
    // The line is acted on as it stands when the delay ends, wherever this row has gone by then.
    const ProductPtr line = m_line;
    // The timer belongs to qApp and not to the row, so the press still counts if the row is
    // destroyed during the delay. The captured pointer keeps the line alive until then. Marked
    // goods go to the mark dialog instead of being added directly.
    QTimer::singleShot(timing::orderLineTap.get(), qApp, [line] {
        if (line->product_mark.value_or(false))
            MarkDialog::open(line);
        else
            rootReceipt().plusProduct(line);
        state::setStateFunc().flip();
    });
}

void OrderSlidableProduct::onMinus()
{
    // Unlike plus, this acts at once. A count of 0 and marked goods are left unchanged, though the
    // state is flipped in either case.
    if (m_line && m_line->count > 0 && !m_line->product_mark.value_or(false))
        rootReceipt().minusProduct(*m_line);
    state::setStateFunc().flip();
}

// ---------------------------------------------------------------------------------------------

CartList::CartList(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(pal);
    setAccessibleName(QStringLiteral("Позиции чека"));
    // This row is for measuring in heightOf(); it stays out of the pool and is not placed in the
    // viewport.
    m_probe = new OrderSlidableProduct(this);
    m_probe->hide();
    m_barTimer = new QTimer(this);
    m_barTimer->setSingleShot(true);
    m_barTimer->setInterval(900);
    connect(m_barTimer, &QTimer::timeout, this, [this] {
        // Only the thumb's colour differs from the sheet in showScrollbar(). The width is 9px in
        // both, so the lines do not change width when the thumb appears or goes.
        verticalScrollBar()->setStyleSheet(QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: 9px; margin: 0; }"
            "QScrollBar::handle:vertical { background: transparent; border-radius: 4px; min-height: 30px; }"
            "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
            "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
    });
    m_barTimer->start(0);
    connect(&Scale::notifier(), &ScaleNotifier::changed, this, [this] {
        // A negative height means not measured yet to heightOf(), so both kinds are measured
        // again.
        m_plainHeight = m_discountHeight = -1;
        relayout();
    });
}

void CartList::showScrollbar()
{
    // The orange thumb shows only while the list scrolls.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 9px; margin: 0; }"
        "QScrollBar::handle:vertical { background: #F57F20; border-radius: 4px; min-height: 30px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"));
    m_barTimer->start();
}

// The order of lines is the order of rows from the top. onDelete receives the line whose delete
// button was pressed.
void CartList::setLines(Lines lines, std::function<void(const ProductPtr &)> onDelete)
{
    m_lines = std::move(lines);
    m_onDelete = std::move(onDelete);
    relayout();
}

void CartList::refresh()
{
    // A change made in place may add or drop the discount rows, so the heights are worked out again.
    relayout();
}

// Gives one shared height to lines with a discount and another to lines without, so a long cart
// costs two measurements at most. This holds only while a row's height depends on nothing else in
// the line; a text that wraps would break it.
int CartList::heightOf(const Product &line)
{
    const bool discount = cartlines::hasDiscount(line);
    int &cached = discount ? m_discountHeight : m_plainHeight;
    if (cached < 0) {
        // bind() takes a shared pointer and only a reference is at hand, so a copy is measured;
        // the second bind() lets it go.
        auto sample = std::make_shared<Product>(line);
        m_probe->bind(sample, {});
        cached = m_probe->preferredHeight();
        m_probe->bind(nullptr, {});
    }
    return cached;
}

// Builds the running tops: entry i is where line i starts, and one extra entry at the end holds
// the total. Heights of 100, 120 and 100 give 0, 100, 220, 320. A null line takes no height but
// keeps its index, so tops and lines stay in step.
void CartList::relayout()
{
    m_tops.assign(1, 0);
    m_tops.reserve(m_lines.size() + 1);
    for (const ProductPtr &line : m_lines)
        m_tops.push_back(m_tops.back() + (line ? heightOf(*line) : 0));
    const int total = m_tops.back();
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(sw(40));
    // A shorter range can pull the scroll value back, which enters placeRows() through
    // scrollContentsBy(), so the tops have to be complete by now. When the value stays the same
    // nothing is reported, hence the direct call below.
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    placeRows();
}

void CartList::placeRows()
{
    const int scroll = verticalScrollBar()->value();
    const int viewH = viewport()->height();
    const int viewW = viewport()->width();
    // First line whose bottom is below the top of the view.
    const auto first = std::upper_bound(m_tops.begin() + 1, m_tops.end(), scroll);
    // With tops 0, 100, 200, 300 and a scroll of 150, the search over the bottoms stops at 200,
    // which is index 1. That row is then placed at 100 - 150 = -50, partly above the view.
    size_t index = size_t(first - (m_tops.begin() + 1));
    size_t used = 0;
    for (; index < m_lines.size() && m_tops[index] < scroll + viewH; ++index, ++used) {
        // The pool grows to the largest number of rows needed at once and is then reused.
        if (used == m_pool.size()) {
            auto *row = new OrderSlidableProduct(viewport());
            connect(row, &OrderSlidableProduct::tapped, this, &CartList::lineTapped);
            m_pool.push_back(row);
        }
        OrderSlidableProduct *row = m_pool[used];
        const ProductPtr line = m_lines[index];
        // The line is captured by value, so the action stays tied to this line, while m_onDelete
        // is looked up at the press and is therefore the latest one set.
        row->bind(line, [this, line] {
            if (m_onDelete)
                m_onDelete(line);
        });
        row->setGeometry(0, m_tops[index] - scroll, viewW, m_tops[index + 1] - m_tops[index]);
        row->show();
    }
    // Spare rows are unbound as well as hidden, so they do not hold on to lines that have left the
    // cart.
    for (size_t i = used; i < m_pool.size(); ++i) {
        m_pool[i]->hide();
        m_pool[i]->bind(nullptr, {});
    }
}

// Finds the widget showing a line. The result is null for a line outside the view, as only lines
// in view have a row; call scrollToRow() first to be sure of one.
OrderSlidableProduct *CartList::rowFor(int index)
{
    if (index < 0 || index >= rowCount())
        return nullptr;
    for (OrderSlidableProduct *row : m_pool)
        if (row->isVisibleTo(viewport()) && row->line() == m_lines[size_t(index)])
            return row;
    return nullptr;
}

// Scrolls no further than needed. In a view 150 high at scroll 0, a row from 100 to 200 moves the
// value to 50; a row already in full view moves nothing.
void CartList::scrollToRow(int index)
{
    if (index < 0 || index >= rowCount())
        return;
    const int top = m_tops[size_t(index)];
    const int bottom = m_tops[size_t(index) + 1];
    QScrollBar *bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(bottom - viewport()->height());
    // setValue() reports nothing when the value does not change, so the rows are placed here in
    // any case.
    placeRows();
}

void CartList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The view's height sets the scroll range and its width sets the rows' width, so both are
    // worked out again.
    relayout();
}

// The deltas are not used: placeRows() works from the bar's absolute value, so rounding or skipped
// steps cannot add up.
void CartList::scrollContentsBy(int, int)
{
    showScrollbar();
    placeRows();
}
