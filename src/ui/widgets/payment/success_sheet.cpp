/*
 * Builds the panel from top to bottom: the centred heading with its green check, the receipt view
 * and the new sale button. It takes no action on a press itself; the click is passed on as
 * newSalePressed for whoever connects to it.
 */
#include "success_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "pay_sheet.h"
#include "platform/scale.h"
#include "ui/app/theme.h"
#include "ui/widgets/order/receipt_container.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/tls.h"

SuccessSheet::SuccessSheet(const Receipt &receipt, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SaleSuccessSheet"));
    auto *col = new QVBoxLayout(this);
    const int margin = int(Scale::w(24));
    col->setContentsMargins(margin, 0, margin, margin);
    col->setSpacing(int(Scale::h(16)));

    auto *head = new QHBoxLayout;
    // Equal stretches on both sides of the title and check keep the pair centred.
    head->addStretch(1);
    auto *title = new QLabel(QStringLiteral("Успешно!"), this);
    title->setObjectName(QStringLiteral("successTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setAccessibleName(title->text());
    title->setFont(theme::font(36, QFont::Bold));
    head->addWidget(title);
    auto *check = new QLabel(this);
    const int side = int(Scale::w(36));
    check->setPixmap(tintedSvg(QStringLiteral("assets/svg/check-circle.svg"), QColor(0x5F, 0xCB, 0x71),
                               QSize(side, side), devicePixelRatioF()));
    check->setAccessibleName(QStringLiteral("Успешно"));
    head->addWidget(check);
    head->addStretch(1);
    col->addLayout(head);

    m_view = new ReceiptContainer(receipt, this);
    // The stretch factor gives the receipt the spare height, which keeps the button at the bottom.
    col->addWidget(m_view, 1);

    m_newSale = new SheetButton(trls(QStringLiteral("newSale")), SheetButton::Look::Orange, false, this);
    m_newSale->setObjectName(QStringLiteral("newSale"));
    // Signal to signal, so the sheet stays open until something outside closes it.
    connect(m_newSale, &QPushButton::clicked, this, &SuccessSheet::newSalePressed);
    col->addWidget(m_newSale);
}
