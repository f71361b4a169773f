/*
 * Draws and wires the row of four payment-kind tiles and, below it, the row of application tiles.
 * A press on a kind tile changes no choice here: it goes out as tilePressed, and refresh() marks
 * the tile from state::paymentTypeIndex once receiptChange flips. The application is different:
 * PaymentTiles keeps it in m_application, and choose() hands it to the application tiles as their
 * group value. Both kinds of tile paint themselves from their own chosen state, not from the
 * button's checked flag, and share tileSize().
 */
#include "payment_tiles.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/scale.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/state.h"

namespace {
// Design units, turned into pixels by Scale in tileSize().
constexpr double tileWidth = 107;
constexpr double tileHeight = 89;

QFont titleFont()
{
    return theme::font(15, QFont::DemiBold);
}

// The design width, or wider where a small window's text floor makes a title outgrow it, so that
// every title shows whole; all tiles take the one width to stay a row of equals.
QSize tileSize()
{
    // Measured with the same font the tiles draw with, or the width would not fit the titles. At a
    // scale of 1, a widest title of 80 pixels needs 80 + 16 + 2 = 98, so the design width of 107
    // stands; one of 95 needs 113 and widens the tiles to that.
    const QFontMetrics metrics(titleFont());
    int widest = 0;
    for (const PaymentKind &kind : paymentKinds())
        widest = std::max(widest, metrics.horizontalAdvance(kind.title));
    const int width = std::max(qRound(Scale::w(tileWidth)), widest + qRound(Scale::w(16)) + 2);
    return QSize(width, qRound(Scale::h(tileHeight)));
}
} // namespace

// Built on the first call and kept until the program ends, so the returned reference stays good.
// The order is a contract: index 2 is written out as a number in amountSheetTitle() and
// PaymentTiles::refresh().
const std::array<PaymentKind, 4> &paymentKinds()
{
    static const std::array<PaymentKind, 4> kinds{{
        {QStringLiteral("Карта"), QStringLiteral("assets/icons/order/card.svg"),
         QStringLiteral("Оплата картой")},
        {QStringLiteral("Наличные"), QStringLiteral("assets/icons/order/cash.svg"),
         QStringLiteral("Оплата наличными")},
        {QStringLiteral("QR Код"), QStringLiteral("assets/icons/order/qr_pay.svg"),
         QStringLiteral("Другая оплата")},
        {QStringLiteral("Смешанная"), QStringLiteral("assets/icons/order/mix_pay.svg"),
         QStringLiteral("Оплата смешанная")},
    }};
    return kinds;
}

// The title must match exactly, case included; an empty or unknown one falls through to the entry
// at index 2.
QString amountSheetTitle(const QString &paymentTypeTitle)
{
    for (const PaymentKind &kind : paymentKinds())
        if (kind.title == paymentTypeTitle)
            return kind.amountTitle;
    return paymentKinds()[2].amountTitle;
}

// The value is what RadioButton compares with the group value and what applicationChosen carries.
// The default argument of the PaymentTiles constructor must equal one of these, or no application
// tile starts out selected.
const std::array<PaymentApplication, 4> &paymentApplications()
{
    static const std::array<PaymentApplication, 4> apps{{
        {QStringLiteral("payme"), QStringLiteral("assets/icons/order/payme.svg")},
        {QStringLiteral("click"), QStringLiteral("assets/icons/order/click.svg")},
        {QStringLiteral("uzumpay"), QStringLiteral("assets/icons/order/apelsin.svg")},
        {QStringLiteral("oson"), QStringLiteral("assets/icons/order/oson.svg")},
    }};
    return apps;
}

PaymentTile::PaymentTile(const PaymentKind &kind, QWidget *parent) : QPushButton(parent), m_kind(kind)
{
    setText(kind.title);
    setAccessibleName(kind.title);
    // Checkable, so Qt toggles the checked flag on a click by itself; the look follows m_chosen
    // and changes when setChosen() is called.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFont(titleFont());
    setFixedSize(tileSize());
}

void PaymentTile::setChosen(bool chosen)
{
    m_chosen = chosen;
    setChecked(chosen);
    // Needed beside setChecked(), which does not repaint when the flag already has that value, as
    // it may after a click has toggled it.
    update();
}

QSize PaymentTile::sizeHint() const
{
    return tileSize();
}

void PaymentTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel border inside the widget and on pixel centres, so
    // it is drawn sharp and not cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor ink = m_chosen ? Qt::white : Qt::black;
    p.setPen(m_chosen ? Qt::NoPen : QPen(QColor(0xE3, 0xE3, 0xE3), 1));
    p.setBrush(m_chosen ? theme::primary : QColor(Qt::white));
    p.drawRoundedRect(box, 12, 12);
    const int icon = qRound(Scale::w(34));
    const QPixmap pix = tintedSvg(m_kind.imagePath, ink, QSize(icon, icon), devicePixelRatioF());
    // The icon starts 16% down and the title is centred in what is left under it. For a tile 89
    // high with an icon of 34, top is int(14.24) = 14 and the title gets 89 - 14 - 34 = 41 pixels.
    const int top = int(height() * 0.16);
    p.drawPixmap(QPoint((width() - icon) / 2, top), pix);
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRect(0, top + icon, width(), height() - top - icon), Qt::AlignCenter, m_kind.title);
}

RadioButton::RadioButton(const QString &value, const QString &icon, const QString &groupValue,
                         std::function<void(const QString &)> onChanged, QWidget *parent)
    : QPushButton(parent), m_value(value), m_icon(icon)
{
    setAccessibleName(value);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(tileSize());
    // Comes after m_value is set, because selected() compares the two; it also gives the tile its
    // first shadow.
    setGroupValue(groupValue);
    connect(this, &QAbstractButton::clicked, this, [this, onChanged = std::move(onChanged)] {
        // Qt has toggled the flag before this runs, so a press on the selected tile would leave it
        // unchecked without this line.
        setChecked(selected()); // the owner decides; the tile follows its group value
        if (onChanged)
            onChanged(m_value);
    });
}

void RadioButton::setGroupValue(const QString &groupValue)
{
    m_groupValue = groupValue;
    setChecked(selected());
    if (selected()) {
        // The widget owns its effect and deletes the old one when another or null is set, so
        // repeated calls do not pile up shadows.
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 3);
        shadow->setColor(QColor(0, 0, 0, 0x55));
        setGraphicsEffect(shadow);
    } else {
        setGraphicsEffect(nullptr);
    }
    update();
}

QSize RadioButton::sizeHint() const
{
    return tileSize();
}

void RadioButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(selected() ? Qt::NoPen : QPen(QColor(0xEE, 0xEE, 0xEE), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, 12, 12);
    // An icon that cannot be read leaves a plain white tile, since the box is already drawn.
    QSvgRenderer svg(assetResource(m_icon));
    if (!svg.isValid())
        return;
    const QSizeF natural = svg.defaultSize();
    // Fits the icon into 80% of the box with its proportions kept. A tile of 107 by 89 has a box
    // of 106 by 88, so the limit is 84.8 by 70.4 and an icon of 100 by 50 is drawn at 84.8 by
    // 42.4.
    QSizeF target = natural.scaled(box.size() * 0.8, Qt::KeepAspectRatio);
    svg.render(&p, QRectF(box.center() - QPointF(target.width() / 2, target.height() / 2), target));
}

PaymentTiles::PaymentTiles(const QString &application, QWidget *parent)
    : QWidget(parent), m_application(application)
{
    setObjectName(QStringLiteral("PaymentTiles"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(int(Scale::h(14)));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        m_tiles[size_t(i)] = new PaymentTile(paymentKinds()[size_t(i)], this);
        connect(m_tiles[size_t(i)], &QAbstractButton::clicked, this, [this, i] { emit tilePressed(i); });
        // Stretch goes between the tiles but not outside them, so the first and last sit flush
        // with the edges.
        if (i > 0)
            row->addStretch(1);
        row->addWidget(m_tiles[size_t(i)]);
    }
    col->addLayout(row);

    // The hint and the application tiles share this one parent so that refresh() can show or hide
    // them together.
    m_appRow = new QWidget(this);
    auto *appCol = new QVBoxLayout(m_appRow);
    appCol->setContentsMargins(0, 0, 0, 0);
    auto *hint = new QLabel(QStringLiteral("Выберите платежное приложение:"), m_appRow);
    hint->setTextFormat(Qt::PlainText);
    hint->setAccessibleName(hint->text());
    hint->setFont(theme::font(15));
    hint->setStyleSheet(QStringLiteral("color: #8F98A5;"));
    appCol->addWidget(hint);
    auto *apps = new QHBoxLayout;
    apps->setContentsMargins(0, int(Scale::h(4)), 0, int(Scale::h(8)));
    for (size_t i = 0; i < 4; ++i) {
        const PaymentApplication &app = paymentApplications()[i];
        // The starting application is marked through the group value, so applicationChosen is not
        // emitted for it.
        m_apps[i] = new RadioButton(
            app.value, app.icon, m_application, [this](const QString &value) { choose(value); }, m_appRow);
        if (i > 0)
            apps->addStretch(1);
        apps->addWidget(m_apps[i]);
    }
    appCol->addLayout(apps);
    col->addWidget(m_appRow);

    connect(&state::receiptChange(), &BoolNotifier::changed, this, &PaymentTiles::refresh);
    // The connection covers later flips; this call sets the first state and needs the tiles and
    // m_appRow to exist.
    refresh();
}

void PaymentTiles::choose(const QString &value)
{
    // The field and the tiles are brought up to date before the signal, so a slot that reads
    // application() gets the new value. Pressing the selected application again emits the signal
    // again.
    m_application = value;
    for (RadioButton *app : m_apps)
        app->setGroupValue(m_application);
    emit applicationChosen(value);
}

void PaymentTiles::refresh()
{
    // An index outside 0 to 3 leaves all tiles unmarked and the application row hidden. Hiding the
    // row does not reset m_application.
    for (int i = 0; i < 4; ++i)
        m_tiles[size_t(i)]->setChosen(i == state::paymentTypeIndex);
    m_appRow->setVisible(state::paymentTypeIndex == 2);
}

bool PaymentTiles::applicationsShown() const
{
    // isHidden() reports the row's own setting; isVisible() would also be false while a parent is
    // not yet on screen.
    return !m_appRow->isHidden();
}
