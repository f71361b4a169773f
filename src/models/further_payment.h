#pragma once

// What the receipts linked to an advance or credit receipt have paid, and what remains: read from
// the reply of GET /api/v1/operations/find ("data" -> "receipts", amounts as JSON texts in tiyin).

#include <QString>
#include <vector>

#include "utils/json.h"

struct LinkedReceipt
{
    double cashSums = 0;
    double cardSums = 0;
    QString receiptSeq;
    QString time; // as the receipt cards write a time; the reply's text when it is not one
    QString cashierName;
};

struct LinkedPayments
{
    std::vector<LinkedReceipt> receipts;
    int linkedCount = 1; // stays 1 when the reply lists none
    double paidCash = 0; // sums
    double paidCard = 0;
    double paidTotal = 0;

    // Reads the look-up's reply; throws ConversionError when it has no "data" -> "receipts" list or
    // a received amount is not a JSON text holding a decimal number.
    static LinkedPayments fromReply(const Json &reply);
};

// What remains to pay in whole tiyin: the total and the paid amount are each cut to whole tiyin
// first, so float noise in their difference (1234.56 - 1234.55) never hides or invents a tiyin.
qint64 remainingTiyin(double receiptTotal, double paidTotal);
// The receipt's total minus what was paid, in sums; exactly 0 when no whole tiyin remains either
// way, so a receipt paid to the tiyin can be closed. Over-payment stays negative.
double remainingSums(double receiptTotal, double paidTotal);

// Whether a further payment of cash + card may be confirmed: above 0 and within what remains,
// compared in whole tiyin.
bool furtherPaymentFits(double cash, double card, qint64 remainingTiyin);
