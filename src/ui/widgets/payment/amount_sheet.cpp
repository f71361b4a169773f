/*
 * Builds a payment form once and from then on treats the keypad model as the owner of its values.
 * Keys, typed edits and clicks into a field go into the model, and sync() writes the model's texts
 * back into the fields and works out the change row again. The form and the spinner are two pages
 * of one stack, and the current page is the whole busy state. The one-field or two-field layout is
 * fixed at construction from mixed(), so the model must already be in its mode when the panel is
 * made. Cancel and confirm leave as signals for the owner to act on.
 */
#include "amount_sheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "models/payment_keypad.h"
#include "pay_sheet.h"
#include "platform/scale.h"
#include "ui/app/theme.h"
#include "utils/format.h"
#include "utils/numbers.h"
#include "utils/tls.h"

namespace {

// Plain text format keeps characters such as < and & in the string from being read as markup. The
// accessible name is taken once here, so a label whose text changes later needs it set again, as
// sync() does for the change row.
QLabel *text(const QString &s, double size, int weight, QWidget *parent)
{
    auto *l = new QLabel(s, parent);
    l->setTextFormat(Qt::PlainText);
    l->setAccessibleName(s);
    l->setFont(theme::font(size, weight));
    return l;
}

// A null field is accepted because the card field does not exist in the one-field layout. Equal
// text is left alone, since setText() would throw the caret to the end: with "1200" edited in the
// middle and the model returning the same text, the caret stays where the cashier put it.
void showText(QLineEdit *field, const QString &text)
{
    if (field && field->text() != text)
        field->setText(text); // the caret goes to the end
}

} // namespace

AmountSheet::AmountSheet(PaymentKeypad &keypad, const QString &title, double total, QWidget *parent)
    : QWidget(parent), m_keypad(keypad), m_total(total)
{
    setObjectName(QStringLiteral("AmountSheet"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);
    m_form = buildForm(title);
    m_spinner = new QWidget(m_stack);
    auto *spinCol = new QVBoxLayout(m_spinner);
    auto *bar = new QProgressBar(m_spinner);
    // A range from 0 to 0 makes the bar indeterminate: it moves without claiming any progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(int(Scale::w(200)));
    bar->setAccessibleName(QStringLiteral("Оплата выполняется"));
    spinCol->addWidget(bar, 0, Qt::AlignCenter);
    m_stack->addWidget(m_form);
    m_stack->addWidget(m_spinner);
    // Needs the pointers that buildForm() has set, and gives the fields and the change row their
    // first content.
    sync();
}

QWidget *AmountSheet::buildForm(const QString &title)
{
    auto *form = new QWidget(m_stack);
    auto *col = new QVBoxLayout(form);
    const int margin = int(Scale::w(24));
    col->setContentsMargins(margin, 0, margin, margin);
    col->setSpacing(int(Scale::h(10)));
    col->addWidget(paySheetHeader(
        title, [this] { emit cancelPressed(); }, form));

    auto *toPay = text(trls(QStringLiteral("toPay")), 18, QFont::Normal, form);
    toPay->setStyleSheet(QStringLiteral("color: #F57F20;"));
    col->addWidget(toPay);
    auto *total = text(moneyText(m_total), 52, QFont::Bold, form);
    total->setObjectName(QStringLiteral("total"));
    total->setStyleSheet(QStringLiteral("color: #F57F20;"));
    col->addWidget(total);
    col->addWidget(text(QStringLiteral("Принято от клиента:"), 16, QFont::Normal, form));

    // Read once for the whole layout: a later change of the model's mode does not add or remove a
    // field here.
    const bool mixed = m_keypad.mixed();
    auto field = [&](const QString &name) {
        auto *edit = new QLineEdit(form);
        edit->setAccessibleName(name);
        edit->setAlignment(Qt::AlignCenter);
        edit->setFont(theme::font(mixed ? 24 : 30, QFont::DemiBold));
        edit->setMinimumHeight(int(Scale::h(60)));
        edit->setStyleSheet(QStringLiteral("QLineEdit{background:#F2F2F2;border:none;border-radius:12px;}"));
        edit->installEventFilter(this);
        // textEdited fires for the user's edits but not for setText(), so what sync() writes does
        // not come back into typed() as a new edit.
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { typed(edit); });
        return edit;
    };
    if (mixed) {
        auto *row = new QHBoxLayout;
        row->setSpacing(int(Scale::w(16)));
        for (const QString &name : {QStringLiteral("Наличные"), QStringLiteral("Карта")}) {
            auto *c = new QVBoxLayout;
            c->addWidget(text(name, 14, QFont::Normal, form));
            // The conditional yields the member itself, so the assignment stores into m_card or
            // m_amount. In the mixed layout m_amount is therefore the cash part.
            QLineEdit *edit = field(name);
            (name == QStringLiteral("Карта") ? m_card : m_amount) = edit;
            c->addWidget(edit);
            row->addLayout(c, 1);
        }
        col->addLayout(row);
        col->addSpacing(int(Scale::h(30))); // where the change row stands in the one-field layout
    } else {
        m_amount = field(QStringLiteral("Принято от клиента"));
        col->addWidget(m_amount);
        // Made in this layout alone. sync(), changeCaption() and changeAmount() test this pointer
        // to know whether the two labels exist.
        m_changeRow = new QWidget(form);
        auto *row = new QHBoxLayout(m_changeRow);
        row->setContentsMargins(0, 0, 0, 0);
        m_changeCaption = text(QString(), 18, QFont::Normal, m_changeRow);
        m_changeValue = text(QString(), 20, QFont::Bold, m_changeRow);
        row->addWidget(m_changeCaption);
        row->addStretch(1);
        row->addWidget(m_changeValue);
        col->addWidget(m_changeRow);
    }

    // The keypad at the left, the quick keys at the right.
    m_pad = new AmountKeypad(m_keypad, form);
    connect(m_pad, &AmountKeypad::keyApplied, this, &AmountSheet::afterKey);
    col->addWidget(m_pad);
    col->addStretch(1);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(int(Scale::w(16)));
    auto *cancel = new SheetButton(QStringLiteral("Отменить"), SheetButton::Look::Grey, false, form);
    connect(cancel, &QPushButton::clicked, this, &AmountSheet::cancelPressed);
    bottom->addWidget(cancel, 1);
    auto *confirm = new SheetButton(QStringLiteral("Подтвердить"), SheetButton::Look::Orange, true, form);
    connect(confirm, &QPushButton::clicked, this, &AmountSheet::confirmPressed);
    bottom->addWidget(confirm, 1);
    col->addLayout(bottom);
    return form;
}

// Runs after a pad key has changed the model. The texts are refreshed first, then focus goes to
// the field the model calls active, with the caret at its end and nothing selected, so typing can
// go on from there.
void AmountSheet::afterKey()
{
    sync();
    QLineEdit *edited =
        m_keypad.mixed() && m_keypad.active() == PaymentKeypad::Field::Card ? m_card : m_amount;
    if (edited) {
        edited->setFocus();
        edited->end(false);
    }
}

// Any field other than m_card counts as the amount, which also covers the one-field layout, where
// m_card is null. The sync() afterwards shows the text the model made of the edit.
void AmountSheet::typed(QLineEdit *field)
{
    m_keypad.typed(field == m_card ? PaymentKeypad::Field::Card : PaymentKeypad::Field::Amount,
                   field->text());
    sync();
}

// Tells the model about a key press or a click before the field itself handles it. The event is
// passed on and not consumed, so the field still edits and places its caret as usual.
bool AmountSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_amount || (m_card && watched == m_card)) {
        if (event->type() == QEvent::KeyPress)
            m_keypad.keyboardPress();
        else if (event->type() == QEvent::MouseButtonPress && m_keypad.mixed())
            watched == m_card ? m_keypad.activateCard() : m_keypad.activateCash();
    }
    return QWidget::eventFilter(watched, event);
}

void AmountSheet::sync()
{
    showText(m_amount, m_keypad.amountText());
    showText(m_card, m_keypad.cardText());
    if (!m_changeRow)
        return;
    // The sign picks caption and colour together. A change of -500 gives a negative tiyin count,
    // so the row reads "underpaid" in red; a change that is not finite counts as zero there.
    const double change = m_keypad.change();
    // Compared in whole tiyin, as the confirmation compares the amounts.
    const qint64 tiyin = std::isfinite(change) ? tiyinCut(change) : 0;
    const QString key = tiyin == 0  ? QStringLiteral("noDelivery")
                        : tiyin > 0 ? QStringLiteral("delivery")
                                    : QStringLiteral("underpaid");
    const QString colour = tiyin == 0  ? QStringLiteral("#1F1F1F")
                           : tiyin > 0 ? QStringLiteral("#5FCB71")
                                       : QStringLiteral("#E53935");
    m_changeCaption->setText(trls(key));
    m_changeCaption->setAccessibleName(m_changeCaption->text());
    m_changeCaption->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    // The caption already tells the direction, so the amount is shown without its sign: -500
    // appears as 500.
    m_changeValue->setText(moneyText(std::fabs(change)));
    m_changeValue->setAccessibleName(m_changeValue->text());
}

// Switching pages leaves the form alive behind the spinner, so its fields keep their contents when
// it returns.
void AmountSheet::setBusy(bool busy)
{
    m_stack->setCurrentWidget(busy ? m_spinner : m_form);
}

bool AmountSheet::busy() const
{
    return m_stack->currentWidget() == m_spinner;
}

QString AmountSheet::changeCaption() const
{
    return m_changeRow ? m_changeCaption->text() : QString();
}

QString AmountSheet::changeAmount() const
{
    return m_changeRow ? m_changeValue->text() : QString();
}

// Searches the whole form, the keypad's buttons and the header arrow included, by exact accessible
// name. The first match wins, and an unknown name gives null.
QAbstractButton *AmountSheet::button(const QString &name) const
{
    for (QAbstractButton *b : m_form->findChildren<QAbstractButton *>())
        if (b->accessibleName() == name)
            return b;
    return nullptr;
}
