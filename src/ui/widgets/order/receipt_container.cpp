/*
 * Turns a receipt into a scrolling column of rows. The constructor reads the company data once,
 * sets up the fixed frame of two paper edges around a scroll area, and ends with build, which can
 * be called again for another receipt. build starts a new body widget and the small add functions
 * append to that body's layout, so the order of the calls is the order on the paper. The finished
 * body then replaces the one before it. The QR widget encodes its text at construction and
 * afterwards only paints the stored modules.
 */
#include "receipt_container.h"

#include "ui/widgets/other/elided_label.h"
#include "ui/widgets/report/my_separator.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include <qrcodegen.hpp>

#include "models/product.h"
#include "models/receipt.h"
#include "platform/scale.h"
#include "platform/timing.h"
#include "ui/widgets/other/zigzag_clippers.h"
#include "utils/env.h"
#include "utils/format.h"
#include "utils/json_read.h"
#include "utils/numbers.h"
#include "utils/state.h"
#include "utils/times.h"
#include "utils/tls.h"

namespace {

// The constant is read with its alpha byte first: FF is opaque, then FB each for red, green and
// blue. The edges and the scroll area share this colour, so the strip looks like one sheet.
const QColor paper = QColor::fromRgba(ReceiptContainer::paperColour);

QFont receiptFont(double designSize, int weight = QFont::Normal)
{
    // The style hint asks for another fixed-width family where this one is not installed, so
    // digits keep lining up.
    QFont f(QStringLiteral("Roboto Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(Scale::sp(designSize));
    f.setWeight(QFont::Weight(weight));
    return f;
}

// The results are keys for trls, not text to show. A type outside the list gives an empty string,
// and build then skips the translation.
QString headingKey(int type)
{
    switch (type) {
    case opType::OpenShift:
        return QStringLiteral("shiftOpen");
    case opType::CloseShift:
        return QStringLiteral("shiftClose");
    case opType::Sale:
        return QStringLiteral("sell");
    case opType::Refund:
        return QStringLiteral("returned");
    case opType::Advance:
        return QStringLiteral("avansCheck");
    case opType::AdvancePayment:
        return QStringLiteral("addAvansCheck");
    case opType::Credit:
        return QStringLiteral("Credit");
    case opType::CreditPayment:
        return QStringLiteral("creditCheck");
    default:
        return QString();
    }
}

// A paper-coloured strip cut by one of the zigzag outlines.
template <typename Clipper> class PaperEdge : public QWidget
{
public:
    explicit PaperEdge(QWidget *parent) : QWidget(parent) { setFixedHeight(int(Clipper::depth)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Only the inside of the outline is filled; the gaps between the teeth stay unpainted and
        // show what lies behind the paper.
        p.fillPath(Clipper()(QSizeF(size())), paper);
    }
};

QString optionalText(const std::optional<QString> &text)
{
    return text.value_or(QString());
}

} // namespace

QString receiptAmount(double sums)
{
    return moneyText(sums, true);
}

ReceiptRow::ReceiptRow(const QString &label, const QString &value, double textSize, QWidget *parent)
    : QWidget(parent), m_label(label), m_value(value)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *left = new QLabel(label, this);
    // Plain text keeps angle brackets and similar characters in a name or code from being taken as
    // markup.
    left->setTextFormat(Qt::PlainText);
    left->setFont(receiptFont(textSize));
    auto *right = new QLabel(value, this);
    right->setTextFormat(Qt::PlainText);
    right->setFont(receiptFont(textSize));
    right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(left);
    row->addStretch(1);
    row->addWidget(right);
    setAccessibleName(label + QLatin1Char(' ') + value);
}

ReceiptQrCode::ReceiptQrCode(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    setFixedSize(200, 200);
    setAccessibleName(QStringLiteral("QR-код: ") + text);
    try {
        // The encoder gets the UTF-8 bytes and may use versions 1 to 40, taking the smallest that
        // fits, and it picks the mask itself. Text too long even for version 40 throws, which the
        // catch below turns into an empty code.
        const std::string bytes = text.toStdString();
        // Level L as such: the encoder's usual raise of the level where the version allows it is off.
        const auto qr = qrcodegen::QrCode::encodeSegments(qrcodegen::QrSegment::makeSegments(bytes.c_str()),
                                                          qrcodegen::QrCode::Ecc::LOW, 1, 40, -1, false);
        m_size = qr.getSize();
        m_modules.resize(size_t(m_size) * size_t(m_size));
        for (int y = 0; y < m_size; ++y)
            for (int x = 0; x < m_size; ++x)
                m_modules[size_t(y) * size_t(m_size) + size_t(x)] = qr.getModule(x, y);
    } catch (const std::exception &) {
        m_size = 0; // longer than a QR code holds: nothing is drawn
        m_modules.clear();
    }
}

bool ReceiptQrCode::module(int x, int y) const
{
    // Anything outside the square counts as light. With a size of 0 every position is outside, so
    // the empty vector is never indexed.
    if (x < 0 || y < 0 || x >= m_size || y >= m_size)
        return false;
    // With 25 modules per side, x 3 and y 2 are found at 2 * 25 + 3 = 53.
    return m_modules[size_t(y) * size_t(m_size) + size_t(x)];
}

void ReceiptQrCode::paintEvent(QPaintEvent *)
{
    if (m_size == 0)
        return;
    QPainter p(this);
    const double margin = 10;
    // In the 200 pixel box 180 remain inside the margins, so a code of 25 modules gets 7.2 pixels
    // per module. Taking the shorter side keeps the modules square.
    const double side = std::min(width(), height()) - 2 * margin;
    const double unit = side / m_size;
    for (int y = 0; y < m_size; ++y)
        for (int x = 0; x < m_size; ++x)
            if (module(x, y))
                p.fillRect(QRectF(margin + x * unit, margin + y * unit, unit, unit), Qt::black);
}

ReceiptContainer::ReceiptContainer(const Receipt &receipt, QWidget *parent) : QWidget(parent)
{
    const auto stored = storage().read("companyData");
    // Missing data, or a value that is not an object, becomes an empty object, so the lookups by
    // key in build have an object to work on.
    m_company = stored && stored->is_object() ? *stored : Json::object();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    auto *paperWidget = new QWidget(this);
    // The effect covers the paper widget with its children and follows what is painted, so the
    // shadow traces the zigzag as well.
    auto *shadow = new QGraphicsDropShadowEffect(paperWidget);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    paperWidget->setGraphicsEffect(shadow);
    outer->addWidget(paperWidget);

    auto *column = new QVBoxLayout(paperWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PaperEdge<TopClipper>(paperWidget));
    m_scroll = new QScrollArea(paperWidget);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The body inherits this palette once it sits under the viewport, so its background takes the
    // paper colour too.
    QPalette pal = m_scroll->palette();
    pal.setColor(QPalette::Window, paper);
    m_scroll->setPalette(pal);
    m_scroll->setAutoFillBackground(true);
    m_scroll->viewport()->setPalette(pal);
    m_scroll->viewport()->setAutoFillBackground(true);
    column->addWidget(m_scroll, 1);
    column->addWidget(new PaperEdge<BottomClipper>(paperWidget));
    build(receipt);
}

void ReceiptContainer::addRow(const QString &label, const QString &value)
{
    m_bodyLayout->addWidget(new ReceiptRow(label, value, 15, m_body));
}

void ReceiptContainer::addCentred(const QString &text)
{
    auto *label = new QLabel(text, m_body);
    label->setTextFormat(Qt::PlainText);
    label->setFont(receiptFont(19));
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    m_bodyLayout->addWidget(label);
}

void ReceiptContainer::addSeparator()
{
    m_bodyLayout->addSpacing(8);
    m_bodyLayout->addWidget(new MySeparator(1, Qt::black, m_body));
    m_bodyLayout->addSpacing(8);
}

void ReceiptContainer::addProduct(const QString &name, double price, double count, const QString &packageName,
                                  int vatPercent, const QString &barcode, const QString &classifierCode)
{
    m_bodyLayout->addSpacing(10);
    auto *title = new ElidedLabel(QStringLiteral("#") + name, m_body);
    title->setFont(receiptFont(16, QFont::Medium));
    m_bodyLayout->addWidget(title);
    const QString package = packageName.isEmpty() ? QString() : QLatin1Char(' ') + packageName;
    // The left side shows quantity and unit price, the right side their product: 2 at 1500 ends in
    // x 1 500,00 on the left and gives 3 000,00 on the right.
    m_bodyLayout->addWidget(
        new ReceiptRow(doubleText(count) + package + QStringLiteral(" x ") + receiptAmount(price),
                       receiptAmount(count * price), 14, m_body));
    addRow(intText(vatPercent), receiptAmount(vatContained(price, vatPercent)));
    addRow(QStringLiteral("штрих код"), barcode);
    addRow(QStringLiteral("мхик код"), classifierCode);
    m_bodyLayout->addSpacing(15);
    m_bodyLayout->addWidget(new MySeparator(1, Qt::black, m_body));
}

void ReceiptContainer::build(const Receipt &receipt)
{
    const int type = receipt.module_operation_type;
    const QString key = headingKey(type);
    if (!key.isEmpty())
        m_heading = trls(key).toUpper();

    // The add functions write through m_body and m_bodyLayout, so both are replaced before the
    // first of them is called. The old body stays in the scroll area until the end.
    m_body = new QWidget;
    m_body->setAutoFillBackground(false);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(20, 10, 20, 10);
    m_bodyLayout->setSpacing(4);

    addCentred(m_heading);
    addCentred(jsonRead::decorText(m_company, "name").toUpper());
    addCentred(jsonRead::decorText(m_company, "tradepoint_name"));
    addCentred(jsonRead::decorText(m_company, "tradepoint_address"));
    m_bodyLayout->addSpacing(10);
    addRow(QStringLiteral("Дата и время"), shownDateTime(receipt.fiscal_time.value_or(timing::now())));
    addRow(QStringLiteral("ИНН"), jsonRead::decorText(m_company, "company_tin"));
    // The cashier who made the receipt; the one signed in only for a receipt that names none.
    const QString madeBy = receipt.receipt_cashier_name.trimmed();
    addRow(QStringLiteral("Кассир"), madeBy.isEmpty() ? state::cashierName() : madeBy);
    addSeparator();

    // A receipt may come without a list, and a list may hold null entries; both are passed over.
    if (receipt.items) {
        for (const auto &line : *receipt.items) {
            if (!line)
                continue;
            addProduct(line->product_name, line->product_price, line->count,
                       optionalText(line->product_package_name), line->product_vat_percent,
                       line->product_barcode, line->classifier_class_code);
        }
    }

    m_bodyLayout->addSpacing(10);
    // Paid is what was handed over, not what was due: 30 000 in cash and 20 000 by card show as 50
    // 000 whatever the total says.
    const double cash = receipt.receipt_gnk_receivedcash;
    const double card = receipt.receipt_gnk_receivedcard;
    addRow(QStringLiteral("ИТОГО К ОПЛАТЕ"), receiptAmount(receipt.receipt_sum()));
    addRow(QStringLiteral("ОПЛАЧЕНО"), receiptAmount(cash + card));
    addRow(QStringLiteral("Наличные"), receiptAmount(cash));
    addRow(QStringLiteral("Терминал"), receiptAmount(card));
    // One row depends on the operation: change for a sale or refund, and the same avansed amount
    // under two labels for advances and credits. Other types, such as a shift opening, get no such
    // row.
    switch (type) {
    case opType::Sale:
    case opType::Refund:
        addRow(QStringLiteral("Сдача"), receiptAmount(receipt.receipt_odd()));
        break;
    case opType::Advance:
    case opType::AdvancePayment:
        addRow(QStringLiteral("Аванс"), receiptAmount(receipt.avansed));
        break;
    case opType::Credit:
    case opType::CreditPayment:
        addRow(QStringLiteral("Кредит"), receiptAmount(receipt.avansed));
        break;
    default:
        break;
    }
    addRow(QStringLiteral("Итого сумма НДС"), receiptAmount(receipt.receipt_vat()));
    addRow(QStringLiteral("Итого сумма скидки"), receiptAmount(receipt.receipt_discount()));
    addSeparator();
    addRow(QStringLiteral("ФН №"), jsonRead::decorText(m_company, "module_gnk_id"));
    addRow(QStringLiteral("ФП №"), optionalText(receipt.receipt_gnk_fiscalsign));
    addRow(QStringLiteral("Чек №"), optionalText(receipt.receipt_gnk_receiptseq));
    addRow(QStringLiteral("C/H кассы"), jsonRead::decorText(m_company, "module_terminalid"));
    // Without a link there is nothing to encode, so the separator is left out too.
    if (!receipt.receipt_gnk_qrcodeurl.isEmpty()) {
        addSeparator();
        m_bodyLayout->addWidget(new ReceiptQrCode(receipt.receipt_gnk_qrcodeurl, m_body), 0,
                                Qt::AlignHCenter);
    }
    m_bodyLayout->addStretch(1);
    // Handed over only when complete: Qt wants the layout in place before this call, or the widget
    // stays invisible.
    m_scroll->setWidget(m_body); // the previous body goes with it
}
