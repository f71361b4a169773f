/*
 * Turns the shift state's JSON result into totals in sums, and those totals into a flat JSON
 * object of texts. Reading ends in the constructor, which also consults the storage, so a
 * well-formed reply still fails when no module number is stored.
 */
#include "report.h"

#include "utils/env.h"
#include "utils/json_read.h"
#include "utils/numbers.h"

using namespace jsonRead;

Report::Report(QString openTime_, QString zCount_, double saleCash, double saleCard, qint64 saleCount,
               double refundCash, double refundCard, qint64 refundCount, double saleVat, double refundVat)
    : openTime(std::move(openTime_)), totalSaleCash(saleCash), totalSaleCard(saleCard),
      totalSaleCount(saleCount), totalRefundCash(refundCash), totalRefundCard(refundCard),
      totalRefundCount(refundCount), totalSaleVAT(saleVat), totalRefundVAT(refundVat),
      zCount(std::move(zCount_))
{
    // Read anew for each report, so the number must be stored before any report is built.
    const auto stored = storage().read("fm_number");
    if (!stored || !stored->is_string())
        throw ConversionError("no fiscal-module number is stored");
    moduleNumber = toQString(stored->get<std::string>());
}

Report Report::fromJson(const Json &result)
{
    auto money = [&](const char *key) {
        // A missing amount is an error, not zero, so an incomplete reply cannot pass for a shift
        // without sales.
        if (isAbsent(result, key))
            throw ConversionError(std::string("\"") + key + "\": missing");
        return tiyinToSums(decimalOr(result, key, 0));
    };
    auto count = [&](const char *key) -> qint64 {
        // Unlike money, a missing count is taken as 0; one that is present but not whole still
        // throws.
        if (isAbsent(result, key))
            return 0;
        const auto whole = parseWhole(textForm(result.at(key)));
        if (!whole)
            throw ConversionError(std::string("\"") + key + "\": not a whole number");
        return *whole;
    };
    // The arguments go by position and the numeric types convert silently, so swapped totals would
    // still compile.
    return Report(requiredText(result, "OpenTime"), textForm(valueOrNull(result, "Count")),
                  money("TotalSaleCash"), money("TotalSaleCard"), count("TotalSaleCount"),
                  money("TotalRefundCash"), money("TotalRefundCard"), count("TotalRefundCount"),
                  money("TotalSaleVAT"), money("TotalRefundVAT"));
}

Json Report::toJson() const
{
    // Numbers go out as texts and moduleNumber is left out; fromJson cannot read this back, as its
    // keys are capitalised.
    return Json{{"openTime", toStdString(openTime)},
                {"zCount", toStdString(zCount)},
                {"closeTime", toStdString(closeTime)},
                {"totalSaleCash", toStdString(doubleText(totalSaleCash))},
                {"totalSaleCard", toStdString(doubleText(totalSaleCard))},
                {"totalSaleCount", toStdString(intText(totalSaleCount))},
                {"totalRefundCash", toStdString(doubleText(totalRefundCash))},
                {"totalRefundCard", toStdString(doubleText(totalRefundCard))},
                {"totalRefundCount", toStdString(intText(totalRefundCount))},
                {"totalSaleVAT", toStdString(doubleText(totalSaleVAT))},
                {"totalRefundVAT", toStdString(doubleText(totalRefundVAT))}};
}
