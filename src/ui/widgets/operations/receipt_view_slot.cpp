/*
 * Builds a column of captioned labels from a receipt's heading fields and total; the texts are set
 * once, so a changed receipt needs a new view.
 */
#include "receipt_view_slot.h"

#include <QLabel>
#include <QVBoxLayout>

#include "models/receipt.h"
#include "ui/app/theme.h"
#include "utils/format.h"
#include "utils/numbers.h"

// For now the heading rows of the receipt as plain labels.
QWidget *makeReceiptView(const Receipt &receipt, QWidget *parent)
{
    // The parent owns the view, and the view owns its labels.
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("ReceiptView"));
    auto *col = new QVBoxLayout(view);
    col->setContentsMargins(0, 0, 0, 0);
    auto add = [&](const QString &caption, const QString &value) {
        auto *label = new QLabel(caption + QStringLiteral(": ") + value, view);
        // Receipt data is shown literally, even if it contains something that looks like markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(theme::font(16));
        label->setAccessibleName(label->text());
        col->addWidget(label);
    };
    add(QStringLiteral("Компания"), receipt.company());
    add(QStringLiteral("Торговая точка"), receipt.tradepoint_name());
    add(QStringLiteral("Адрес"), receipt.tradepoint_address());
    add(QStringLiteral("Кассир"), receipt.receipt_cashier_name);
    // A missing number leaves the caption with nothing after it; the row stays.
    add(QStringLiteral("Чек №"), receipt.receipt_gnk_receiptseq.value_or(QString()));
    add(QStringLiteral("Дата"), receipt.receipt_gnk_time());
    add(QStringLiteral("Фискальный признак"), receipt.receipt_gnk_fiscalsign.value_or(QString()));
    QString total;
    try {
        total = formatNumber(doubleText(receipt.receipt_sum()));
    } catch (const std::exception &) {
        // If formatting throws, the plain digits are shown, so the view still gets its total.
        total = doubleText(receipt.receipt_sum());
    }
    add(QStringLiteral("Итого"), total);
    // Spare height goes below the rows, which keeps them together at the top.
    col->addStretch(1);
    return view;
}
