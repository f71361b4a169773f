/*
 * Turns the look-up reply into per-receipt rows and totals, then decides how much of a receipt is
 * still owed. Amounts arrive as tiyin texts, are summed in tiyin and leave as sums. The remainder
 * functions go back to whole tiyin for each comparison, and the qint64 remainder is the limit that
 * a further payment is checked against.
 */
#include "further_payment.h"

#include "utils/json_read.h"
#include "utils/numbers.h"
#include "utils/times.h"
#include "utils/tls.h"

namespace {

// Amounts are strict: an absent key, a JSON number or an unparsable text throws, so a bad amount
// cannot pass as zero in the totals.
double tiyinText(const Json &row, const char *key)
{
    const auto it = row.find(key);
    if (it == row.end() || !it->is_string())
        throw ConversionError(std::string("\"") + key + "\": not a text");
    const auto value = parseDecimal(toQString(it->get_ref<const std::string &>()));
    if (!value)
        throw ConversionError(std::string("\"") + key + "\": not a decimal number");
    return *value;
}

// Display fields are lenient, unlike the amounts: an absent key gives a null QString instead of
// failing the whole reply.
QString shown(const Json &row, const char *key)
{
    const auto it = row.find(key);
    return it == row.end() ? QString() : jsonRead::textForm(*it);
}

// The time as the receipt cards show theirs; a text that is not a time is shown as it came.
QString shownTime(const Json &row)
{
    const QString text = shown(row, "receipt_gnk_time");
    const std::optional<QDateTime> time = parseIsoDateTime(text);
    return time ? trlsCardTime(*time) : text;
}

} // namespace

LinkedPayments LinkedPayments::fromReply(const Json &reply)
{
    if (!reply.is_object())
        throw ConversionError("linked receipts: the reply is not an object");
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object())
        throw ConversionError("linked receipts: no \"data\" object");
    const auto list = data->find("receipts");
    if (list == data->end() || !list->is_array())
        throw ConversionError("linked receipts: no \"receipts\" list");

    LinkedPayments out;
    double cashTiyin = 0;
    double cardTiyin = 0;
    for (const Json &row : *list) {
        if (!row.is_object())
            throw ConversionError("linked receipts: a row is not an object");
        const double cash = tiyinText(row, "receipt_gnk_receivedcash");
        const double card = tiyinText(row, "receipt_gnk_receivedcard");
        // Totals stay in tiyin until the loop ends, so they do not add up the rounding of each
        // row's conversion.
        cashTiyin += cash;
        cardTiyin += card;
        out.receipts.push_back({tiyinToSums(cash), tiyinToSums(card), shown(row, "receipt_gnk_receiptseq"),
                                shownTime(row), shown(row, "receipt_cashier_name")});
    }
    if (!out.receipts.empty())
        out.linkedCount = int(out.receipts.size());
    out.paidCash = tiyinToSums(cashTiyin);
    out.paidCard = tiyinToSums(cardTiyin);
    out.paidTotal = tiyinToSums(cashTiyin + cardTiyin);
    return out;
}

qint64 remainingTiyin(double receiptTotal, double paidTotal)
{
    return tiyinCut(receiptTotal) - tiyinCut(paidTotal);
}

// With 100.004 and 100.00 both cut to 10000 tiyin, the result is 0.0, not 0.004.
double remainingSums(double receiptTotal, double paidTotal)
{
    return remainingTiyin(receiptTotal, paidTotal) == 0 ? 0.0 : receiptTotal - paidTotal;
}

bool furtherPaymentFits(double cash, double card, qint64 remainingTiyin)
{
    // Each part is cut before adding: 0.006 cash and 0.006 card give 0 tiyin and are refused. A
    // negative remainder refuses every payment.
    const qint64 paying = tiyinCut(cash) + tiyinCut(card);
    return paying > 0 && paying <= remainingTiyin;
}
