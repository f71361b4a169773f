/*
 * Keeps a red warning label visible while a BoolNotifier holds true.
 */
#include "store_failure_strip.h"

#include "utils/state.h"

StoreFailureStrip::StoreFailureStrip(QWidget *parent, BoolNotifier *failing) : QLabel(parent)
{
    BoolNotifier &source = failing ? *failing : state::storeWritesFailing();
    const QString text = QString::fromUtf8(kStoreFailureText);
    setText(text);
    setAccessibleName(text);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(12, 6, 12, 6);
    setStyleSheet(QStringLiteral("background:#D32F2F; color:white; font-weight:600;"));
    // The signal reports later changes only, so the value held now has to be applied here.
    setVisible(source.value());
    connect(&source, &BoolNotifier::changed, this, &QWidget::setVisible);
}
