#pragma once

// The totals of an open shift, as the shift screen shows them; money in sums.

#include <QString>
#include <QtGlobal>

#include "utils/json.h"

struct Report
{
    QString openTime;
    QString closeTime;
    double totalSaleCash = 0;
    double totalSaleCard = 0;
    qint64 totalSaleCount = 0;
    double totalRefundCash = 0;
    double totalRefundCard = 0;
    qint64 totalRefundCount = 0;
    double totalSaleVAT = 0;
    double totalRefundVAT = 0;
    QString moduleNumber;
    QString zCount;

    // Takes the stored "fm_number" as the module number, which must be a text; closeTime empty.
    Report(QString openTime, QString zCount, double totalSaleCash, double totalSaleCard,
           qint64 totalSaleCount, double totalRefundCash, double totalRefundCard, qint64 totalRefundCount,
           double totalSaleVAT, double totalRefundVAT);

    // From the data.result object of the shift state (money in tiyin). Throws ConversionError.
    static Report fromJson(const Json &result);
    Json toJson() const;
};
