/*
 * Collects marking codes for one product and keeps the root receipt in step with them. Enter in
 * the field runs submit(), which checks the text, reduces it to its key, adds the product to the
 * receipt and shows the key as a chip; pressing a chip runs removeLabel(), which undoes that for
 * one line. m_keys is the source of the chips, and showChips() rebuilds them from it after a
 * change. Flips of the notifiers in state tell listeners about the changes. MarkDialog puts this
 * widget on a dimmed overlay.
 */
#include "mark_label_textarea.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "models/receipt.h"
#include "picker_logic.h"
#include "ui/app/overlay_host.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/state.h"

MarkLabelTextarea::MarkLabelTextarea(QString product_barcode, ProductPtr product, QWidget *parent)
    : QWidget(parent), m_barcode(std::move(product_barcode)), m_product(std::move(product))
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_chips = new QWidget(this);
    m_chipGrid = new QGridLayout(m_chips);
    m_chipGrid->setContentsMargins(0, 0, 0, 0);
    m_chipGrid->setSpacing(8);
    col->addWidget(m_chips);
    col->addSpacing(25);
    auto *label = new QLabel(QStringLiteral("Маркировка"), this);
    col->addWidget(label);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Введите маркировку товара"));
    m_field->setAccessibleName(QStringLiteral("Маркировка"));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #8F98A5; border-radius: 10px;"
                                          " padding: 15px 24px; }"));
    label->setBuddy(m_field);
    col->addWidget(m_field);
    connect(m_field, &QLineEdit::returnPressed, this, &MarkLabelTextarea::submit);
    // Put off to the next turn of the event loop, since the widget is not on screen during
    // construction. With the field as context, the call is dropped if the field is destroyed
    // first.
    QTimer::singleShot(0, m_field, [f = m_field] { f->setFocus(); });
    showChips();
}

void MarkLabelTextarea::submit()
{
    const QString t = m_field->text();
    if (t.isEmpty()) {
        state::setStateFunc().flip();
        return;
    }
    // The entered text must contain the product's barcode, which ties the code to this product.
    if (!t.contains(m_barcode)) {
        showSnackBar(rectangleSnackBar(
            QStringLiteral("Введена неверная маркировка!"),
            QStringLiteral("Product_barcode не совпадает или не найден в значении productMarkInput!"),
            SnackKind::Error));
    } else {
        const QString key = markingKey(t);
        if (key.isEmpty())
            return; // too short for its key: not taken, the field keeps the text
        m_ofdLabel = key;
        // Duplicates are judged by key, so two different texts that reduce to the same key count
        // as one code.
        if (m_keys.contains(key)) {
            snackBarWarning(QStringLiteral("Товар с данной маркировкой уже добавлен!"), this);
        } else {
            // The receipt gets its product before the key is listed, so the chips are rebuilt
            // after the receipt has changed.
            rootReceipt().addProduct(m_product, true);
            addLabel(key);
        }
    }
    // Reached after a wrong, a repeated and an accepted code alike, leaving the field ready for
    // the next scan or entry.
    m_field->clear();
    m_field->setFocus();
    state::setStateFunc().flip();
}

void MarkLabelTextarea::addLabel(const QString &key)
{
    m_keys.append(key);
    m_field->clear();
    showChips();
}

void MarkLabelTextarea::removeLabel(const QString &key)
{
    m_keys.removeOne(key);
    Receipt &receipt = rootReceipt();
    Lines &lines = *receipt.items;
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        // The first line with the product's id goes; null lines are passed over. If none matches,
        // the receipt stays as it is and just the chip disappears.
        if (*it && (*it)->fiscal_product_id == m_product->fiscal_product_id) {
            lines.erase(it);
            // The loop has to stop here: erase() makes the iterator unusable, and one key stands
            // for one line.
            break;
        }
    }
    // Flipped after both the keys and the receipt have changed, so that listeners read the new
    // state.
    state::receiptChange().flip();
    state::countThisProduct().flip();
    state::setStateFunc().flip();
    showChips();
}

void MarkLabelTextarea::showChips()
{
    // takeAt() hands the layout item to the caller, which is why it is deleted below; the widget
    // it holds is a separate object.
    while (QLayoutItem *item = m_chipGrid->takeAt(0)) {
        // Later: the chip being pressed is among them.
        if (QWidget *w = item->widget()) {
            // Hidden at once because deleteLater() leaves the old chip alive until control is back
            // in the event loop, where it would show among the new ones.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    constexpr int perRow = 2;
    for (int i = 0; i < m_keys.size(); ++i) {
        const QString key = m_keys.at(i);
        auto *chip = new QToolButton(m_chips);
        chip->setText(key);
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setIcon(tintedIcon(QStringLiteral("assets/svg/close.svg"), theme::secondary, QSize(14, 14)));
        chip->setLayoutDirection(Qt::RightToLeft); // the delete icon after the key
        chip->setToolTip(QStringLiteral("Удалить"));
        chip->setAccessibleName(key);
        chip->setAccessibleDescription(QStringLiteral("Удалить"));
        // The key is captured by value, since m_keys changes while the chip that carries it is
        // still handling its click.
        connect(chip, &QToolButton::clicked, this, [this, key] { removeLabel(key); });
        // Fills the grid row by row: the chip at index 3 lands in row 3 / 2 = 1, column 3 % 2 = 1.
        m_chipGrid->addWidget(chip, i / perRow, i % perRow);
    }
}

MarkDialog::MarkDialog(ProductPtr product, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MarkDialog"));
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("markPanel"));
    m_panel->setAutoFillBackground(true);
    m_panel->setFixedWidth(500);
    auto *col = new QVBoxLayout(m_panel);
    col->setContentsMargins(24, 24, 24, 24);
    auto *title = new QLabel(QStringLiteral("Введите маркировку товара!"), m_panel);
    title->setFont(theme::font(22, QFont::Bold));
    title->setTextFormat(Qt::PlainText);
    col->addWidget(title);
    // The product is dereferenced here, so the dialog must not be built with a null one.
    m_body = new MarkLabelTextarea(product->product_barcode, product, m_panel);
    col->addWidget(m_body);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), m_panel);
    close->setStyleSheet(QStringLiteral("QPushButton { background: #F57F20; color: white; border: none;"
                                        " border-radius: 8px; padding: 10px 24px; }"));
    connect(close, &QPushButton::clicked, this, &MarkDialog::closeDialog);
    col->addWidget(close, 0, Qt::AlignRight);

    auto *outer = new QGridLayout(this);
    // The dialog's own area surrounds the centred panel; it is what paintEvent() dims and where a
    // press closes.
    outer->addWidget(m_panel, 0, 0, Qt::AlignCenter);
}

MarkDialog *MarkDialog::open(const ProductPtr &product)
{
    auto *dialog = new MarkDialog(product);
    OverlayHost::instance()->open(dialog);
    // Asked for once the dialog has been handed to the host, as the field is then part of the
    // overlay.
    dialog->m_body->field()->setFocus();
    return dialog;
}

void MarkDialog::closeDialog()
{
    // The close button and a press beside the panel both end here, so either one flips the
    // notifier. The close comes last, and nothing uses the dialog after it.
    state::setStateFunc().flip();
    OverlayHost::instance()->close(this);
}

void MarkDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 40)); // a light dim
}

void MarkDialog::mousePressEvent(QMouseEvent *event)
{
    // Presses that the panel's children do not accept travel up to this handler too; the test
    // keeps them from closing the dialog. Both the geometry and the position are in the dialog's
    // coordinates.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        closeDialog();
}
