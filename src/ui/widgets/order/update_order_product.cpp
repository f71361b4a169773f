/*
 * Edits one receipt line in a card over a dimmed background. The constructor builds the form
 * around an empty product; once the event loop runs, initState swaps in the caller's line and
 * fills the fields. Edits are filtered and then refresh the preview, while the classifier code
 * lives in a shared text controller that the code field both writes to and follows, and a full
 * code starts a package look-up. The caller's product is written to only in save, after its checks
 * have passed; save then flips the shared flags and closes the editor.
 */
#include "update_order_product.h"

#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "models/product.h"
#include "models/receipt.h"
#include "platform/logging.h"
#include "platform/scale.h"
#include "ui/app/navigator.h"
#include "ui/app/overlay_host.h"
#include "ui/app/theme.h"
#include "ui/widgets/nomenclature/ikpu_page.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/format.h"
#include "utils/numbers.h"
#include "utils/state.h"
#include "utils/tls.h"

namespace {

const QColor markRed(0xE5, 0x39, 0x35);

QFont monoFont(double size)
{
    QFont f(QStringLiteral("Roboto Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(Scale::sp(size));
    return f;
}

// A number field's text read as a number; an empty text or a lone "." counts as 0.
double fieldNumber(const QString &text)
{
    try {
        return strimer(text);
    } catch (const std::exception &) {
        return 0;
    }
}

QLineEdit *numberField(const QString &hint, QWidget *parent)
{
    auto *f = new QLineEdit(parent);
    f->setPlaceholderText(hint);
    f->setAccessibleName(hint);
    f->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    f->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return f;
}

// Keeps a field to its pattern after every edit, then passes the kept text on.
void filterEdits(QLineEdit *field, QString (*filter)(const QString &),
                 std::function<void(const QString &)> then)
{
    // textEdited comes from the user's typing and not from setText, so writing the kept text back
    // does not start the slot again, and neither do the values filled in by initState.
    QObject::connect(field, &QLineEdit::textEdited, field, [field, filter, then](const QString &typed) {
        const QString kept = filter(typed);
        // Writing back only on a difference leaves the cursor where it was for accepted input, as
        // setText moves it to the end.
        if (kept != typed)
            field->setText(kept);
        then(kept);
    });
}

QString digitsOnly(const QString &text)
{
    QString out;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            out += c;
    return out;
}

} // namespace

QString UpdateOrderProduct::decimalInput(const QString &text)
{
    // Optional digits, an optional point and at most two more digits, taken from the start: 12.345
    // becomes 12.34, 12a3 becomes 12, and abc becomes empty. Since every part is optional the
    // pattern always matches, and a lone point gets through, so whoever reads the fields has to
    // cope with it.
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)?\\.?\\d{0,2}"));
    return pattern.match(text).captured(0);
}

// m_line starts as an empty product so that the preview and the slots have something to read
// before initState puts the caller's line there. m_input keeps that line until then.
UpdateOrderProduct::UpdateOrderProduct(Receipt &receipt, std::shared_ptr<Product> line, QWidget *parent)
    : QWidget(parent), m_receipt(&receipt), m_input(std::move(line)), m_line(std::make_shared<Product>())
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(trls(QStringLiteral("editProductInCheck")));

    auto *outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumWidth(qRound(Scale::w(640)));
    scroll->setMinimumWidth(qRound(Scale::w(640)));
    outer->addWidget(scroll, 0, Qt::AlignCenter);
    m_scroll = scroll;

    m_card = new QWidget;
    m_card->setObjectName(QStringLiteral("editorCard"));
    m_card->setStyleSheet(QStringLiteral("#editorCard { background: white; border-radius: 12px; }"));
    scroll->setWidget(m_card);
    auto *col = new QVBoxLayout(m_card);
    col->setContentsMargins(24, 20, 24, 24);
    col->setSpacing(12);

    // 1. Title and close button.
    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(trls(QStringLiteral("editProductInCheck")), m_card);
    title->setFont(theme::font(24, QFont::DemiBold));
    titleRow->addWidget(title, 1);
    auto *close = new QToolButton(m_card);
    close->setIcon(tintedIcon(QStringLiteral("assets/svg/close.svg"), theme::primary, QSize(24, 24)));
    close->setIconSize(QSize(24, 24));
    close->setAccessibleName(QStringLiteral("Закрыть"));
    close->setToolTip(QStringLiteral("Закрыть"));
    close->setStyleSheet(QStringLiteral("QToolButton { background: white; border: none; }"));
    connect(close, &QToolButton::clicked, this, &UpdateOrderProduct::closeEditor);
    titleRow->addWidget(close);
    col->addLayout(titleRow);

    // 2. Name.
    m_name = new QLineEdit(m_card);
    m_name->setAccessibleName(trls(QStringLiteral("prodTitleInput")));
    col->addWidget(buildItemForCreate(trls(QStringLiteral("prodTitleInput")), m_name, NameMark, m_card));

    // 3. Classifier code with the pencil that opens the picker, and its title under it.
    auto *ikpuBox = new QWidget(m_card);
    auto *ikpuCol = new QVBoxLayout(ikpuBox);
    ikpuCol->setContentsMargins(0, 0, 0, 0);
    auto *ikpuRow = new QHBoxLayout;
    m_ikpu = new QLineEdit(ikpuBox);
    m_ikpu->setPlaceholderText(trls(QStringLiteral("selectIKPU")));
    m_ikpu->setAccessibleName(trls(QStringLiteral("ikpu")));
    m_ikpu->setInputMethodHints(Qt::ImhDigitsOnly);
    ikpuRow->addWidget(m_ikpu, 1);
    auto *pencil = new QToolButton(ikpuBox);
    pencil->setIcon(tintedIcon(QStringLiteral("assets/svg/edit.svg"), theme::primary, QSize(22, 22)));
    pencil->setIconSize(QSize(22, 22));
    pencil->setAccessibleName(trls(QStringLiteral("selectIKPU")));
    pencil->setToolTip(trls(QStringLiteral("selectIKPU")));
    pencil->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    m_pencil = pencil;
    ikpuRow->addWidget(pencil);
    ikpuCol->addLayout(ikpuRow);
    m_ikpuTitle = new QLabel(ikpuBox);
    m_ikpuTitle->setTextFormat(Qt::PlainText);
    m_ikpuTitle->setWordWrap(true);
    m_ikpuTitle->setStyleSheet(QStringLiteral("color: #8F98A5;"));
    ikpuCol->addWidget(m_ikpuTitle);
    col->addWidget(buildItemForCreate(trls(QStringLiteral("ikpu")), ikpuBox, CodeMark, m_card));

    // 4. Quantity and package.
    auto *countBox = new QWidget(m_card);
    auto *countRow = new QHBoxLayout(countBox);
    countRow->setContentsMargins(0, 0, 0, 0);
    m_count = numberField(QStringLiteral("Количество"), countBox);
    countRow->addWidget(m_count, 1);
    m_packageBox = new QComboBox(countBox);
    m_packageBox->setAccessibleName(QStringLiteral("Упаковка"));
    m_packageBox->setMinimumWidth(qRound(Scale::w(180)));
    countRow->addWidget(m_packageBox);
    col->addWidget(buildItemForCreate(QStringLiteral("Количество/Вес"), countBox, -1, m_card));

    // 5. Price.
    m_price = numberField(trls(QStringLiteral("prodPriceInput")) + QStringLiteral(" (UZS)"), m_card);
    m_price->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    col->addWidget(buildItemForCreate(trls(QStringLiteral("prodPriceInput")) + QStringLiteral(" (UZS)"),
                                      m_price, PriceMark, m_card));

    // 6. Discount and its unit.
    auto *discountBox = new QWidget(m_card);
    auto *discountRow = new QHBoxLayout(discountBox);
    discountRow->setContentsMargins(0, 0, 0, 0);
    m_discount = numberField(QStringLiteral("Скидка"), discountBox);
    discountRow->addWidget(m_discount, 1);
    m_unitBox = new QComboBox(discountBox);
    // The index of the chosen item is compared with Sums in onUnitChosen, so the order of these
    // two items must match the unit constants.
    m_unitBox->addItem(QStringLiteral("%"));
    m_unitBox->addItem(QStringLiteral("UZS"));
    m_unitBox->setAccessibleName(QStringLiteral("Единица скидки"));
    m_unitBox->setStyleSheet(QStringLiteral("QComboBox::drop-down { width: 0; border: none; }"
                                            "QComboBox::down-arrow { image: none; }"));
    discountRow->addWidget(m_unitBox);
    col->addWidget(buildItemForCreate(QStringLiteral("Скидка:"), discountBox, -1, m_card));

    // 7. Preview.
    const QStringList previewLabels = {QStringLiteral("Итого:"), QStringLiteral("Сумма скидки:"),
                                       QStringLiteral("Итого с учетом скидки:"),
                                       QStringLiteral("В том числе НДС")};
    auto *preview = new QGridLayout;
    for (int i = 0; i < previewLabels.size(); ++i) {
        auto *l = new QLabel(previewLabels[i], m_card);
        l->setFont(monoFont(16));
        auto *v = new QLabel(m_card);
        v->setFont(monoFont(16));
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        preview->addWidget(l, i, 0);
        preview->addWidget(v, i, 1);
        m_previewValues << v;
    }
    col->addLayout(preview);

    // 8. Save.
    m_save = new QPushButton(QStringLiteral("Сохранить изменения"), m_card);
    m_save->setAccessibleName(m_save->text());
    m_save->setMinimumHeight(qRound(Scale::h(56)));
    m_save->setFont(theme::font(18, QFont::DemiBold));
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: #F57F20; color: white; border: none;"
                                         " border-radius: 8px; }"));
    connect(m_save, &QPushButton::clicked, this, &UpdateOrderProduct::save);
    col->addWidget(m_save);

    filterEdits(m_count, &UpdateOrderProduct::decimalInput, [this](const QString &t) { onCountEdited(t); });
    filterEdits(m_price, &UpdateOrderProduct::decimalInput, [this](const QString &t) { onPriceEdited(t); });
    filterEdits(m_discount, &UpdateOrderProduct::decimalInput,
                [this](const QString &t) { onDiscountEdited(t); });
    filterEdits(m_ikpu, &digitsOnly, [](const QString &t) { state::ikpu().setText(t); });
    connect(m_unitBox, &QComboBox::activated, this, &UpdateOrderProduct::onUnitChosen);
    connect(m_packageBox, &QComboBox::activated, this, &UpdateOrderProduct::onPackageChosen);
    connect(pencil, &QToolButton::clicked, this, [this] {
        Navigator *nav = appNavigator();
        if (!nav)
            return;
        QWidget *page = ikpuPickerBuilder();
        nav->push(page);
        // The picker is a page and pages lie under the overlays: step aside until it is gone.
        hide();
        // With the editor as context the connection goes when the editor is destroyed first, so
        // show is not called on a dead object.
        connect(page, &QObject::destroyed, this, [this] { show(); });
    });
    connect(&state::ikpuTitle(), &TextController::changed, this, &UpdateOrderProduct::syncIkpuField);

    refreshPackages();
    updatePreview();
    // Runs from the event loop after the constructor has returned, and not at all if the editor is
    // destroyed before that.
    QTimer::singleShot(0, this, &UpdateOrderProduct::initState);
}

UpdateOrderProduct::~UpdateOrderProduct() = default;

UpdateOrderProduct *UpdateOrderProduct::open(Receipt &receipt, std::shared_ptr<Product> line)
{
    auto *editor = new UpdateOrderProduct(receipt, std::move(line));
    OverlayHost::instance()->open(editor);
    return editor;
}

QWidget *UpdateOrderProduct::buildItemForCreate(const QString &label, QWidget *field, int mark,
                                                QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto *l = new QLabel(label, box);
    l->setFont(theme::font(16, QFont::Medium));
    col->addWidget(l);
    col->addWidget(field);
    // The mark ties the label to an entry of m_marks, which lets refreshMarks turn it red. Rows
    // built with -1 have no label to colour.
    if (mark >= 0)
        m_markLabels[mark] = l;
    return box;
}

void UpdateOrderProduct::initState()
{
    // Runs once and needs a line. Without one m_started stays false, and save then refuses to
    // write.
    if (m_started || !m_input)
        return;
    m_started = true;
    // From here on m_line is the caller's own object, not a copy, so what save writes shows up
    // wherever the line is shared.
    m_line = m_input;
    m_name->setText(m_line->product_name);
    m_count->setText(doubleText(m_line->count));
    m_discount->setText(intText(m_line->discount_percent));
    // The shared controller is filled before its change signal is connected at the end of this
    // method, so loading the line does not start a look-up by itself; getProductData is called
    // once by hand below.
    state::ikpu().setText(m_line->classifier_class_code);
    try {
        m_price->setText(formatNumber(doubleText(m_line->product_price), false));
    } catch (const std::exception &) {
        m_price->setText(QString()); // a price that is not a finite number: the cashier types one
    }
    // The flag is read only if it is a boolean, since the field can hold other JSON values. A true
    // flag gives 1 even when a percent is set; otherwise a percent of 0 gives 2, and one of 12,
    // say, gives 3. save turns the code back into the two fields.
    if (m_line->product_without_vat.is_boolean() && m_line->product_without_vat.get<bool>())
        m_vatCode = 1;
    else if (m_line->product_vat_percent == 0)
        m_vatCode = 2;
    else
        m_vatCode = 3;
    if (m_line->product_package && !m_line->product_package->isEmpty()) {
        // A package code that is not a whole number is kept as 0, the empty choice.
        m_packageCode = parseWhole(*m_line->product_package).value_or(0);
        // The line's own package is the one entry until the look-up answers, so the box shows it
        // at once and still does when no answer comes.
        m_entries.push_back(PackageEntry{m_packageCode, m_line->product_package_name.value_or(QString())});
    }
    refreshPackages();
    syncIkpuField();
    updatePreview();
    getProductData();
    connect(&state::ikpu(), &TextController::changed, this, [this] {
        syncIkpuField();
        getProductData();
    });
}

void UpdateOrderProduct::syncIkpuField()
{
    // Writes only on a difference: while the cashier types, the field already holds the text, and
    // setting it again would throw the cursor to the end.
    if (m_ikpu->text() != state::ikpu().text())
        m_ikpu->setText(state::ikpu().text());
    const QString title = state::ikpuTitle().text();
    m_ikpuTitle->setText(title);
    m_ikpuTitle->setAccessibleName(title);
    m_ikpuTitle->setVisible(!title.isEmpty());
}

void UpdateOrderProduct::getProductData()
{
    const QString code = state::ikpu().text();
    // Only a full code of 17 characters is looked up, so typing one in sends a single request and
    // not one for each digit.
    if (code.size() == 17)
        getProductDataAsync(code); // detached
}

QCoro::Task<> UpdateOrderProduct::getProductDataAsync(QString code)
{
    // The editor can be destroyed while the coroutine waits, so after co_await it is reached only
    // through self. The code comes by value for a similar reason: a reference could be left
    // dangling.
    QPointer<UpdateOrderProduct> self(this);
    // Each look-up takes the next number. With 4 and 5 both under way, the answer to 4 finds
    // m_lookupTicket at 5 and is dropped, even if it arrives last.
    const quint64 ticket = ++m_lookupTicket;
    try {
        const PackageReply reply = co_await getPackages(code);
        // A look-up overtaken by a newer one, or answered after the editor closed, changes nothing.
        if (!self || ticket != self->m_lookupTicket || reply.kind == PackageReply::NoAnswer)
            co_return;
        if (reply.kind == PackageReply::BadStatus) {
            loadingOverlay::showErrorToast(QStringLiteral("Ошибка проверки икпу!"));
        } else {
            if (reply.codeIncorrect) {
                loadingOverlay::showErrorToast(QStringLiteral("Не корректный икпу"));
                self->m_codeConfirmed = false;
            }
            if (reply.entries) {
                self->m_entries = *reply.entries;
                // The line's own package stays chosen if the new list has it; otherwise the first
                // entry is taken. With a list of 11 and 12, a line with package 12 keeps 12 and
                // one with package 7 gets 11. An empty list leaves m_packageCode as it was.
                const std::optional<qint64> own =
                    self->m_line->product_package ? parseWhole(*self->m_line->product_package) : std::nullopt;
                bool found = false;
                for (const PackageEntry &e : self->m_entries)
                    found = found || (own && e.code == *own);
                if (found)
                    self->m_packageCode = *own;
                else if (!self->m_entries.empty())
                    self->m_packageCode = self->m_entries.front().code;
                self->refreshPackages();
                if (!state::ikpuTitle().text().isEmpty())
                    self->m_name->setText(state::ikpuTitle().text());
            }
        }
        state::setStateFunc().flip();
    } catch (const std::exception &e) {
        qCWarning(lcSale).noquote() << "package look-up:" << e.what();
    }
}

void UpdateOrderProduct::refreshPackages()
{
    m_packageBox->clear();
    int chosen = -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        m_packageBox->addItem(m_entries[i].text, QVariant::fromValue(m_entries[i].code));
        if (chosen < 0 && m_entries[i].code == m_packageCode)
            chosen = int(i);
    }
    // Adding the first item to an empty box makes it current, so the index is set explicitly: -1
    // leaves nothing selected when no entry has the current code.
    m_packageBox->setCurrentIndex(chosen);
    m_packageBox->setAccessibleDescription(m_packageBox->currentText());
}

void UpdateOrderProduct::onPackageChosen(int index)
{
    if (index >= 0 && size_t(index) < m_entries.size())
        m_packageCode = m_entries[size_t(index)].code;
}

void UpdateOrderProduct::setChangeSignal(const QString &text)
{
    m_changeSignal = text;
    updatePreview();
}

void UpdateOrderProduct::onCountEdited(const QString &text)
{
    if (!text.isEmpty() && !m_price->text().isEmpty())
        setChangeSignal(text);
}

void UpdateOrderProduct::onPriceEdited(const QString &text)
{
    if (!text.isEmpty() && !m_count->text().isEmpty())
        setChangeSignal(text);
}

void UpdateOrderProduct::onDiscountEdited(const QString &text)
{
    if (text.isEmpty()) {
        m_discount->setText(QStringLiteral("0"));
        updatePreview();
        return;
    }
    const double a = parseDecimal(text).value_or(0);
    // The limit is written to the field itself: 150 percent becomes 100, and the preview reads
    // that and not the typed text passed on below.
    if (m_unit == Percent && a > 100)
        m_discount->setText(QStringLiteral("100"));
    else if (m_unit == Sums && a > m_line->product_price)
        m_discount->setText(doubleText(m_line->product_price));
    setChangeSignal(text);
}

void UpdateOrderProduct::onUnitChosen(int unit)
{
    // The same number means something else in the other unit, 10 percent or 10 sums, so the
    // discount starts again from 0.
    m_discount->setText(QStringLiteral("0"));
    m_unit = unit == Sums ? Sums : Percent;
    setChangeSignal(QStringLiteral("0.0"));
}

void UpdateOrderProduct::updatePreview()
{
    // At a price of 10 000 and a quantity of 2 the total is 20 000; a discount of 10 percent takes
    // 2 000 and leaves 18 000, while 10 in sums takes 10 off the whole line. save uses m_lineTotal
    // and m_discountSum as left here.
    m_lineTotal = fieldNumber(m_price->text()) * fieldNumber(m_count->text());
    const double c = m_changeSignal.isEmpty() ? 0 : parseDecimal(m_discount->text()).value_or(0);
    m_discountSum = m_unit == Percent ? m_lineTotal * c / 100 : c;
    const int vat = m_line->product_vat_percent;
    const QStringList values = {moneyText(m_lineTotal), moneyText(m_discountSum),
                                moneyText(m_lineTotal - m_discountSum),
                                vat != 0 ? intText(vat) + QStringLiteral("%") : QStringLiteral("Без НДС")};
    for (int i = 0; i < m_previewValues.size(); ++i) {
        m_previewValues[i]->setText(values[i]);
        m_previewValues[i]->setAccessibleName(values[i]);
    }
}

QStringList UpdateOrderProduct::previewValues() const
{
    QStringList out;
    for (const QLabel *v : m_previewValues)
        out << v->text();
    return out;
}

void UpdateOrderProduct::refreshMarks()
{
    for (int i = 0; i < 4; ++i) {
        // A label can be null: the constructor passes no mark for the quantity row. An empty style
        // sheet gives a corrected field its normal colour back.
        if (m_markLabels[i])
            m_markLabels[i]->setStyleSheet(m_marks[i] ? QString()
                                                      : QStringLiteral("color: %1;").arg(markRed.name()));
    }
}

void UpdateOrderProduct::save()
{
    if (!m_started)
        return;
    // The marks are set and shown before the first return on bad input, so one press points out
    // missing entries together and not one after another.
    m_marks[CodeMark] = !state::ikpu().text().isEmpty();
    m_marks[NameMark] = !m_name->text().isEmpty();
    m_marks[PriceMark] = !m_price->text().isEmpty();
    m_marks[CountMark] = !m_count->text().isEmpty();
    refreshMarks();
    if (state::ikpu().text().size() != 17)
        return;
    if (!m_codeConfirmed || !m_marks[CodeMark] || !m_marks[NameMark] || !m_marks[PriceMark] ||
        !m_marks[CountMark])
        return;
    const std::optional<double> count = parseDecimal(m_count->text());
    double price = 0;
    // strimer throws where parseDecimal gives no value, hence the two ways of failing. Both are
    // tried before the line is touched, so a refused save leaves it as it was.
    try {
        price = strimer(m_price->text());
    } catch (const std::exception &) {
        return; // a lone "." is no price
    }
    if (!count)
        return; // a lone "." is no quantity
    // Both factors can be finite and their product not, for instance two numbers of 200 digits
    // each.
    if (!std::isfinite(price * *count)) {
        // A line whose total overflows is no amount a receipt can carry.
        m_marks[PriceMark] = m_marks[CountMark] = false;
        refreshMarks();
        return;
    }
    if (m_discount->text().isEmpty())
        m_discount->setText(QStringLiteral("0"));
    // Brings m_lineTotal and m_discountSum up to date with the fields; the conversion from sums
    // below divides one by the other.
    updatePreview();

    Product &line = *m_line;
    line.product_price = price;
    if (m_unit == Sums) {
        // The line stores a percent, so a sum is converted: 5 000 off 20 000 is 25. A total of 0
        // cannot be divided by and gives 0 instead. A result of 33.3 is stored as 33.
        const double percent = m_lineTotal == 0 ? 0 : m_discountSum * 100 / m_lineTotal;
        qCDebug(lcSale) << "discount percent" << percent;
        line.discount_percent = int(std::trunc(percent));
    } else {
        // Whole percents only: digits after the point are cut off.
        line.discount_percent = int(std::trunc(parseDecimal(m_discount->text()).value_or(0)));
    }
    line.count = *count;
    line.classifier_class_code = state::ikpu().text();
    // Code 1 sets the flag with 0 percent, 2 gives 0 percent without the flag, and 3 gives 12
    // percent.
    line.product_without_vat = m_vatCode == 1;
    line.product_vat_percent = m_vatCode == 3 ? 12 : 0;
    // The name and the package the cashier sees are what the cart, the receipt and the sale show.
    line.product_name = m_name->text();
    // A code of 0 means no choice, and the line keeps the package it had; so it does when no entry
    // carries the code.
    if (m_packageCode != 0) {
        for (const PackageEntry &e : m_entries) {
            if (e.code == m_packageCode) {
                line.product_package = intText(e.code);
                line.product_package_name = e.text;
                break;
            }
        }
    }
    // Flipped only after the line is complete, so whoever listens reads the new values.
    state::countThisProduct().flip();
    state::receiptChange().flip();
    closeEditor();
}

void UpdateOrderProduct::closeEditor()
{
    // From here on the editor follows the classifier code no more.
    disconnect(&state::ikpu(), nullptr, this, nullptr);
    OverlayHost::instance()->close(this); // nothing when it was not opened as an overlay
    hide();
    emit closedEditor();
}

void UpdateOrderProduct::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 110));
}

// A form 700 high in a window of 600 gets 560 and scrolls; in a window of 120 the floor of 100
// applies.
void UpdateOrderProduct::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // As tall as the form, scrolling only when the window is lower than that.
    m_scroll->setFixedHeight(std::max(100, std::min(m_card->sizeHint().height(), height() - 40)));
}

void UpdateOrderProduct::mousePressEvent(QMouseEvent *event)
{
    // A tap outside the dialog closes it without writing anything.
    if (!m_scroll->geometry().contains(event->position().toPoint()))
        closeEditor();
    else
        QWidget::mousePressEvent(event);
}
