#include "amount_sheet.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "models/payment_keypad.h"
#include "pay_sheet.h"
#include "platform/scale.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/format.h"
#include "utils/numbers.h"
#include "utils/tls.h"

namespace {

QLabel *text(const QString &s, double size, int weight, QWidget *parent)
{
    auto *l = new QLabel(s, parent);
    l->setTextFormat(Qt::PlainText);
    l->setAccessibleName(s);
    l->setFont(theme::font(size, weight));
    return l;
}

void showText(QLineEdit *field, const QString &text)
{
    if (field && field->text() != text)
        field->setText(text); // the caret goes to the end
}

const struct
{
    const char *label;
    int sums;
} quickKeys[] = {{"+ 5.000", 5000}, {"+ 10.000", 10000}, {"+ 50.000", 50000}, {"+ 100.000", 100000}};

} // namespace

KeypadKey::KeypadKey(const QString &text, QWidget *parent)
    : QPushButton(text, parent), m_hold(new QTimer(this))
{
    setAccessibleName(text);
    setFocusPolicy(Qt::NoFocus); // the edited field keeps the keyboard focus
    setCursor(Qt::PointingHandCursor);
    m_hold->setSingleShot(true);
    m_hold->setInterval(500);
    connect(this, &QPushButton::pressed, this, [this] {
        m_long = false;
        m_hold->start();
    });
    connect(m_hold, &QTimer::timeout, this, [this] {
        m_long = true;
        emit longPressed();
    });
    connect(this, &QPushButton::clicked, this, [this] {
        m_hold->stop();
        if (!m_long)
            emit tapped();
        m_long = false;
    });
}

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
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(int(Scale::w(200)));
    bar->setAccessibleName(QStringLiteral("Оплата выполняется"));
    spinCol->addWidget(bar, 0, Qt::AlignCenter);
    m_stack->addWidget(m_form);
    m_stack->addWidget(m_spinner);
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

    const bool mixed = m_keypad.mixed();
    auto field = [&](const QString &name) {
        auto *edit = new QLineEdit(form);
        edit->setAccessibleName(name);
        edit->setAlignment(Qt::AlignCenter);
        edit->setFont(theme::font(mixed ? 24 : 30, QFont::DemiBold));
        edit->setMinimumHeight(int(Scale::h(60)));
        edit->setStyleSheet(QStringLiteral("QLineEdit{background:#F2F2F2;border:none;border-radius:12px;}"));
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { typed(edit); });
        return edit;
    };
    if (mixed) {
        auto *row = new QHBoxLayout;
        row->setSpacing(int(Scale::w(16)));
        for (const QString &name : {QStringLiteral("Наличные"), QStringLiteral("Карта")}) {
            auto *c = new QVBoxLayout;
            c->addWidget(text(name, 14, QFont::Normal, form));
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
    const int keySide = int(std::min(Scale::w(75), Scale::h(75)));
    const int gap = int(Scale::w(12));
    const QString digitStyle = QStringLiteral("QPushButton{background:#F2F2F2;color:#1F1F1F;border:none;"
                                              "border-radius:%1px;}QPushButton:pressed{background:#E2E2E2;}")
                                   .arg(keySide / 2);
    const QString plainStyle =
        QStringLiteral("QPushButton{background:transparent;color:#1F1F1F;border:none;border-radius:%1px;}"
                       "QPushButton:pressed{background:#F2F2F2;}")
            .arg(keySide / 2);
    auto *pads = new QHBoxLayout;
    pads->setSpacing(int(Scale::w(24)));
    auto *pad = new QGridLayout;
    pad->setSpacing(gap);
    KeypadKey *clear = key(QStringLiteral("C"), plainStyle, form);
    connect(clear, &KeypadKey::tapped, this, [this] {
        m_keypad.clearAll();
        afterKey();
    });
    connect(clear, &KeypadKey::longPressed, this, [this] {
        m_keypad.clearAll();
        afterKey();
    });
    KeypadKey *back = key(QString(), plainStyle, form);
    back->setAccessibleName(QStringLiteral("Удалить"));
    back->setToolTip(QStringLiteral("Удалить"));
    const int icon = keySide / 2;
    back->setIconSize(QSize(icon, icon));
    back->setIcon(tintedIcon(QStringLiteral("assets/svg/backspace.svg"), Qt::black, QSize(icon, icon)));
    connect(back, &KeypadKey::tapped, this, [this] {
        m_keypad.backspace();
        afterKey();
    });
    connect(back, &KeypadKey::longPressed, this, [this] {
        m_keypad.backspaceLong();
        afterKey();
    });
    pad->addWidget(clear, 0, 1);
    pad->addWidget(back, 0, 2);
    const int digits[3][3] = {{7, 8, 9}, {4, 5, 6}, {1, 2, 3}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int d = digits[r][c];
            KeypadKey *k = key(QString::number(d), digitStyle, form);
            connect(k, &KeypadKey::tapped, this, [this, d] {
                m_keypad.digit(d);
                afterKey();
            });
            pad->addWidget(k, r + 1, c);
        }
    }
    KeypadKey *zero = key(QStringLiteral("0"), digitStyle, form);
    zero->setFixedWidth(2 * keySide + gap);
    connect(zero, &KeypadKey::tapped, this, [this] {
        m_keypad.digit(0);
        afterKey();
    });
    pad->addWidget(zero, 4, 0, 1, 2);
    KeypadKey *point = key(QStringLiteral("."), digitStyle, form);
    connect(point, &KeypadKey::tapped, this, [this] {
        m_keypad.separator();
        afterKey();
    });
    pad->addWidget(point, 4, 2);
    pads->addLayout(pad);

    auto *quick = new QVBoxLayout;
    quick->setSpacing(gap);
    const QString quickStyle = QStringLiteral("QPushButton{background:#F57F20;color:white;border:none;"
                                              "border-radius:12px;}QPushButton:pressed{background:#E06E12;}");
    KeypadKey *exact = key(trls(QStringLiteral("noDelivery")), quickStyle, form);
    exact->setMinimumSize(int(Scale::w(150)), keySide);
    exact->setMaximumSize(QWIDGETSIZE_MAX, keySide);
    connect(exact, &KeypadKey::tapped, this, [this] {
        m_keypad.noChange();
        afterKey();
    });
    quick->addWidget(exact);
    for (const auto &q : quickKeys) {
        KeypadKey *k = key(QString::fromUtf8(q.label), quickStyle, form);
        k->setMinimumSize(int(Scale::w(150)), keySide);
        k->setMaximumSize(QWIDGETSIZE_MAX, keySide);
        connect(k, &KeypadKey::tapped, this, [this, sums = q.sums] {
            m_keypad.quickAdd(sums);
            afterKey();
        });
        quick->addWidget(k);
    }
    pads->addLayout(quick, 1);
    col->addLayout(pads);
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

KeypadKey *AmountSheet::key(const QString &label, const QString &style, QWidget *parent)
{
    auto *k = new KeypadKey(label, parent);
    const int side = int(std::min(Scale::w(75), Scale::h(75)));
    k->setFixedSize(side, side);
    k->setFont(theme::font(label.size() > 1 ? 18 : 26, label.size() > 1 ? QFont::DemiBold : QFont::Normal));
    k->setStyleSheet(style);
    return k;
}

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

void AmountSheet::typed(QLineEdit *field)
{
    m_keypad.typed(field == m_card ? PaymentKeypad::Field::Card : PaymentKeypad::Field::Amount,
                   field->text());
    sync();
}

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
    m_changeValue->setText(moneyText(std::fabs(change)));
    m_changeValue->setAccessibleName(m_changeValue->text());
}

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

QAbstractButton *AmountSheet::button(const QString &name) const
{
    for (QAbstractButton *b : m_form->findChildren<QAbstractButton *>())
        if (b->accessibleName() == name)
            return b;
    return nullptr;
}
