/*
 * Builds the keys of an amount keypad and turns each press into one call on the keypad model,
 * followed by a signal telling the owner to read the model again. The widget keeps no amount of
 * its own. A key tells a tap from a hold by a timer, and it reports one or the other for a press,
 * so an action wanted for both must be connected to both signals.
 */
#include "amount_keypad.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "models/payment_keypad.h"
#include "platform/scale.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/tls.h"

namespace {

// The label is also the key's accessible name, so key() finds a quick key by exactly this text.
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
    // The timer decides what the press becomes. Released on the key after 200 ms, it gives tapped;
    // held for 700 ms, it gives longPressed at 500 ms, and the click that follows the release is
    // swallowed because m_long is set.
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

// The smaller of the two scaled sizes, cut to whole pixels, so the keys stay round and fit both
// ways: 80.6 by width and 70.9 by height give 70.
int AmountKeypad::keySide()
{
    return int(std::min(Scale::w(75), Scale::h(75)));
}

// The model is held by reference and must outlive this widget.
AmountKeypad::AmountKeypad(PaymentKeypad &keypad, QWidget *parent) : QWidget(parent), m_keypad(keypad)
{
    setObjectName(QStringLiteral("AmountKeypad"));
    const int side = keySide();
    const int gap = int(Scale::w(12));
    const QString digitStyle = QStringLiteral("QPushButton{background:#F2F2F2;color:#1F1F1F;border:none;"
                                              "border-radius:%1px;}QPushButton:pressed{background:#E2E2E2;}")
                                   .arg(side / 2);
    const QString plainStyle =
        QStringLiteral("QPushButton{background:transparent;color:#1F1F1F;border:none;border-radius:%1px;}"
                       "QPushButton:pressed{background:#F2F2F2;}")
            .arg(side / 2);
    auto *pads = new QHBoxLayout(this);
    pads->setContentsMargins(0, 0, 0, 0);
    pads->setSpacing(int(Scale::w(24)));
    auto *pad = new QGridLayout;
    pad->setSpacing(gap);
    KeypadKey *clear = makeKey(QStringLiteral("C"), plainStyle);
    connect(clear, &KeypadKey::tapped, this, [this] { run([](PaymentKeypad &k) { k.clearAll(); }); });
    // A held key sends no tapped, so without this second connection holding "C" would clear
    // nothing.
    connect(clear, &KeypadKey::longPressed, this, [this] { run([](PaymentKeypad &k) { k.clearAll(); }); });
    KeypadKey *back = makeKey(QString(), plainStyle);
    // The key is made with an empty text and so an empty accessible name; this name is what key()
    // finds it by.
    back->setAccessibleName(QStringLiteral("Удалить"));
    back->setToolTip(QStringLiteral("Удалить"));
    const int icon = side / 2;
    back->setIconSize(QSize(icon, icon));
    back->setIcon(tintedIcon(QStringLiteral("assets/svg/backspace.svg"), Qt::black, QSize(icon, icon)));
    connect(back, &KeypadKey::tapped, this, [this] { run([](PaymentKeypad &k) { k.backspace(); }); });
    connect(back, &KeypadKey::longPressed, this,
            [this] { run([](PaymentKeypad &k) { k.backspaceLong(); }); });
    pad->addWidget(clear, 0, 1);
    pad->addWidget(back, 0, 2);
    const int digits[3][3] = {{7, 8, 9}, {4, 5, 6}, {1, 2, 3}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int d = digits[r][c];
            KeypadKey *k = makeKey(QString::number(d), digitStyle);
            // This lambda captures the digit, so it can't become the plain function pointer that
            // run() takes; it therefore repeats run's order, model first, then the signal.
            connect(k, &KeypadKey::tapped, this, [this, d] {
                m_keypad.digit(d);
                emit keyApplied();
            });
            // Row 0 holds "C" and backspace, so the digits start one row lower: 7 lands in row 1,
            // column 0.
            pad->addWidget(k, r + 1, c);
        }
    }
    KeypadKey *zero = makeKey(QStringLiteral("0"), digitStyle);
    // Two keys and the gap between them: with a side of 75 and a gap of 12 the zero is 162 wide
    // and fills its two columns.
    zero->setFixedWidth(2 * side + gap);
    connect(zero, &KeypadKey::tapped, this, [this] { run([](PaymentKeypad &k) { k.digit(0); }); });
    pad->addWidget(zero, 4, 0, 1, 2);
    KeypadKey *point = makeKey(QStringLiteral("."), digitStyle);
    connect(point, &KeypadKey::tapped, this, [this] { run([](PaymentKeypad &k) { k.separator(); }); });
    pad->addWidget(point, 4, 2);
    pads->addLayout(pad);

    auto *quick = new QVBoxLayout;
    quick->setSpacing(gap);
    const QString quickStyle = QStringLiteral("QPushButton{background:#F57F20;color:white;border:none;"
                                              "border-radius:12px;padding:0 %1px;}"
                                              "QPushButton:pressed{background:#E06E12;}")
                                   .arg(int(Scale::w(8)));
    KeypadKey *exact = makeKey(trls(QStringLiteral("noDelivery")), quickStyle);
    connect(exact, &KeypadKey::tapped, this, [this] { run([](PaymentKeypad &k) { k.noChange(); }); });
    quick->addWidget(exact);
    for (const auto &q : quickKeys) {
        KeypadKey *k = makeKey(QString::fromUtf8(q.label), quickStyle);
        connect(k, &KeypadKey::tapped, this, [this, sums = q.sums] {
            m_keypad.quickAdd(sums);
            emit keyApplied();
        });
        quick->addWidget(k);
    }
    // The quick keys are as tall as the round keys and at least as wide as their longest text.
    for (int i = 0; i < quick->count(); ++i) {
        // The cast relies on this column holding nothing but KeypadKeys; a spacer or another
        // widget added to it would break the loop.
        auto *k = static_cast<KeypadKey *>(quick->itemAt(i)->widget());
        k->setMinimumSize(std::max(int(Scale::w(150)), k->sizeHint().width()), side);
        // Lifts the width limit that makeKey's fixed size had set, so the quick keys can stretch
        // with their column while the height stays fixed.
        k->setMaximumSize(QWIDGETSIZE_MAX, side);
    }
    pads->addLayout(quick, 1);
}

// Makes the key a child of the keypad at once, which is how key() can find it. A label of two or
// more characters gets the smaller, bolder font.
KeypadKey *AmountKeypad::makeKey(const QString &label, const QString &style)
{
    auto *k = new KeypadKey(label, this);
    const int side = keySide();
    k->setFixedSize(side, side);
    k->setFont(theme::font(label.size() > 1 ? 18 : 26, label.size() > 1 ? QFont::DemiBold : QFont::Normal));
    k->setStyleSheet(style);
    return k;
}

// Takes a plain function pointer, so only lambdas without captures fit. The signal comes after the
// rule, so a listener reads the amount already changed.
void AmountKeypad::run(void (*rule)(PaymentKeypad &))
{
    rule(m_keypad);
    emit keyApplied();
}

// Returns the first key with exactly this accessible name, or null if there is none, so callers
// must check.
KeypadKey *AmountKeypad::key(const QString &name) const
{
    for (KeypadKey *k : findChildren<KeypadKey *>())
        if (k->accessibleName() == name)
            return k;
    return nullptr;
}
