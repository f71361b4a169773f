/*
 * Collects up to six characters and paints them as dots. Typing, input methods and pasting all end
 * in setText(), the one place that changes the text, clears the error, emits textChanged and
 * schedules completed. Blocking is checked on those input paths and not in setText(), so the owner
 * can still empty a blocked field. Timers and animations only change the caret, shake offset or
 * opacity and ask for a repaint; paintEvent() draws from that state.
 */
#include "pin_field.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleHints>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>
#include <numbers>

#include "platform/scale.h"
#include "sign_in_parts.h"
#include "ui/app/theme.h"

namespace {
const QColor lightGrey{0xE0, 0xE3, 0xE8};
const QColor cellGrey{0xF3, 0xF4, 0xF6};
const QColor errorRed{0xE5, 0x39, 0x35};
} // namespace

PinField::PinField(QWidget *parent)
    : QWidget(parent), m_blink(new QTimer(this)), m_longPress(new QTimer(this)),
      m_shake(new QVariantAnimation(this)), m_fadeIn(new QVariantAnimation(this))
{
    setFocusPolicy(Qt::StrongFocus);
    // A plain QWidget receives no input method events without this attribute.
    setAttribute(Qt::WA_InputMethodEnabled);
    // These are hints to the keyboard only; insert() still accepts letters and other visible
    // characters.
    setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    setAccessibleName(QStringLiteral("ПИН-код"));
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_blink->setInterval(530);
    connect(m_blink, &QTimer::timeout, this, [this] {
        m_cursorOn = !m_cursorOn;
        update();
    });
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(m_longPress, &QTimer::timeout, this, &PinField::requestPaste);

    m_shake->setDuration(500);
    m_shake->setStartValue(0.0);
    m_shake->setEndValue(1.0);
    connect(m_shake, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        const double t = v.toDouble();
        // Three full swings in 500 ms, fading to nothing: at t = 1/12 the sine is 1 and the offset
        // is 11/12 of Scale::w(12); at t = 1 it is 0.
        m_shakeOffset = std::sin(t * 6 * std::numbers::pi) * (1 - t) * Scale::w(12);
        update();
    });
    connect(m_shake, &QVariantAnimation::finished, this, [this] {
        m_shakeOffset = 0;
        update();
    });
    m_fadeIn->setDuration(300);
    m_fadeIn->setEasingCurve(QEasingCurve::InOutCubic);
    m_fadeIn->setStartValue(0.0);
    m_fadeIn->setEndValue(1.0);
    connect(m_fadeIn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fade = v.toDouble();
        update();
    });
    updateAccessibleText();
}

QSize PinField::sizeHint() const
{
    // The 4 extra pixels leave 2 above and 2 below the cells for the border; paintEvent() takes
    // them off again.
    return QSize(qRound(Scale::w(420)), qRound(Scale::h(70)) + 4);
}

QSize PinField::minimumSizeHint() const
{
    return QSize(qRound(Scale::w(50)) * kLength, qRound(Scale::h(70)) + 4);
}

// Two characters give "●●____". The accessible description uses this text as well, so a screen
// reader does not speak the PIN.
QString PinField::cellsText() const
{
    return QString(m_text.size(), QChar(0x25CF)) + QString(kLength - m_text.size(), QLatin1Char('_'));
}

// An unchanged text returns early: no signal, no second completion, and red borders stay. For a
// real change the members are updated before textChanged goes out, so slots see the new state.
void PinField::setText(const QString &text)
{
    const QString cut = text.left(kLength);
    if (cut == m_text)
        return;
    const bool grew = cut.size() > m_text.size();
    m_text = cut;
    m_error = false;
    if (grew) {
        // start() does nothing on a running animation, so it is stopped first to make the newest
        // dot fade in from zero.
        m_fadeIn->stop();
        m_fade = 0;
        m_fadeIn->start();
    }
    updateAccessibleText();
    update();
    emit textChanged(m_text);
    if (m_text.size() == kLength) {
        clearFocus();
        const QString entry = m_text;
        // The entry is captured because the text may change during the delay: a Backspace in that
        // time leaves five characters and nothing is reported. With the field as context, the call
        // is dropped if the field is deleted.
        QTimer::singleShot(timing::pinCompletion.get(), this, [this, entry] {
            // Only the entry that is still in the cells counts.
            if (m_text == entry)
                emit completed(entry);
        });
    }
}

void PinField::clearEntry()
{
    // setText() resets the error on a change, so the flag is saved and put back around it.
    const bool error = m_error;
    setText(QString());
    m_error = error;
    update();
}

void PinField::updateAccessibleText()
{
    setAccessibleDescription(cellsText());
}

// Appends visible characters and leaves the limit to setText(): "12345" plus "678" becomes
// "123456". The isSpace() test is needed because isPrint() accepts a space.
void PinField::insert(const QString &chars)
{
    if (m_blocked || m_text.size() >= kLength)
        return;
    QString clean;
    for (const QChar c : chars) {
        if (c.isPrint() && !c.isSpace())
            clean += c;
    }
    if (!clean.isEmpty())
        setText(m_text + clean);
}

void PinField::shake()
{
    m_error = true;
    // Stopping first lets a second refusal restart the shake while one is still running.
    m_shake->stop();
    m_shake->start();
    update();
}

void PinField::requestPaste()
{
    // The pointer becomes null when the closed dialog deletes itself, so one dialog at most is
    // open and a later request can open another.
    if (m_blocked || m_pasteDialog)
        return;
    // The dialog names no code: the clipboard may hold someone else's PIN.
    auto *box =
        new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Paste Code"),
                        QStringLiteral("Вставить код из буфера обмена?"), QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    auto *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    auto *paste = box->addButton(QStringLiteral("Paste"), QMessageBox::AcceptRole);
    cancel->setAccessibleName(cancel->text());
    paste->setAccessibleName(paste->text());
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_pasteDialog = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, paste](QAbstractButton *clicked) {
        if (clicked != paste)
            return;
        // The clipboard is read only after the confirmation, and its text replaces the cells
        // instead of being appended. Blocking is checked again because a request may have begun
        // while the dialog was open.
        const QString code = QGuiApplication::clipboard()->text().trimmed().left(kLength);
        if (!code.isEmpty() && !m_blocked)
            setText(code);
    });
    // open() returns at once, so the answer arrives through the connection above.
    box->open();
}

void PinField::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        requestPaste();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        // The key counts as handled even when the field is blocked or empty, so it does not travel
        // on to the parent.
        if (!m_blocked && !m_text.isEmpty())
            setText(m_text.chopped(1));
        return;
    }
    // Keys such as Tab and Enter carry control characters or no text and go on to the base class.
    // A space is consumed here, then dropped by insert().
    if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        insert(event->text());
        return;
    }
    QWidget::keyPressEvent(event);
}

void PinField::inputMethodEvent(QInputMethodEvent *event)
{
    // Only committed text counts; text still being composed is not shown.
    insert(event->commitString());
    event->accept();
}

void PinField::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    // Releasing the button before the interval ends stops the timer; otherwise it fires once and
    // offers the paste.
    if (event->button() == Qt::LeftButton)
        m_longPress->start();
}

void PinField::mouseReleaseEvent(QMouseEvent *)
{
    m_longPress->stop();
}

void PinField::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    requestPaste();
}

void PinField::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Starts with the caret visible, whatever phase the last blink stopped in.
    m_cursorOn = true;
    m_blink->start();
    update();
}

void PinField::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    m_blink->stop();
    update();
}

void PinField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal cellW = Scale::w(50);
    const qreal cellH = std::min<qreal>(Scale::h(70), height() - 4);
    // Spreads the spare width over the five gaps. At a width of 420 with cells of 50, each gap is
    // (420 - 4 - 300) / 5 = 23.2, and the last cell ends at 418, leaving 2 for the border.
    const qreal gap = kLength > 1 ? (width() - 4 - cellW * kLength) / (kLength - 1) : 0;
    const int current = int(m_text.size());
    for (int i = 0; i < kLength; ++i) {
        const QRectF cell(2 + m_shakeOffset + i * (cellW + gap), 2, cellW, cellH);
        const bool filled = i < current;
        QColor border = lightGrey;
        // The error colour wins over the focus colour. In a full field the current index is 6, so
        // no cell is marked as current and no caret is drawn.
        if (m_error)
            border = errorRed;
        else if (hasFocus() && i == current)
            border = theme::primary;
        QPainterPath box;
        box.addRoundedRect(cell, 5, 5);
        p.fillPath(box, filled ? QColor(Qt::white) : cellGrey);
        p.setPen(QPen(border, 2));
        p.drawPath(box);
        if (filled) {
            QColor ink(0x1F, 0x1F, 0x1F);
            // Only the newest dot follows the fade; earlier ones stay opaque.
            if (i == current - 1)
                ink.setAlphaF(m_fade);
            p.setPen(ink);
            p.setFont(signIn::font(20, QFont::Bold));
            p.drawText(cell, Qt::AlignCenter, QString(QChar(0x25CF)));
        } else {
            p.setPen(theme::secondary);
            p.setFont(signIn::font(20));
            // The underscore gives way to the caret while it is lit, so the two alternate with the
            // blink.
            if (!(hasFocus() && i == current && m_cursorOn))
                p.drawText(cell, Qt::AlignCenter, QStringLiteral("_"));
        }
        if (hasFocus() && i == current && m_cursorOn) {
            p.setPen(QPen(Qt::black, 2));
            const qreal x = cell.center().x();
            // In a cell 70 high the caret starts 19.6 below the top and ends 19.6 above the
            // bottom.
            p.drawLine(QPointF(x, cell.top() + cellH * 0.28), QPointF(x, cell.bottom() - cellH * 0.28));
        }
    }
}
