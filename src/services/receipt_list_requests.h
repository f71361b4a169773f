#pragma once

// The calls of the receipt lists: their pages, the search by fiscal sign, the duplicate print, the
// sending of the unsent receipts, and the look-up of the receipts linked to an advance or credit.
// None has a time limit.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "models/further_payment.h"
#include "models/receipt_pages.h"
#include "platform/http_client.h"

namespace receiptLists {

// GET /api/v1/receipts, or /api/v1/receipts_notsended for the unsent list, with the request's page,
// start and limit: the page's rows for status 200, nothing for another status in 201-299 (the
// list is then left as it is). Throws HttpError on no connection, a reply that is not HTTP or a
// status outside 200-299, and as receiptPages::pageRows on a body it cannot read.
QCoro::Task<std::optional<std::vector<Operation>>> fetchPage(bool unsentList, ReceiptPages::Request request);

// GET /api/v1/search for the module's receipt with that fiscal sign: the rows found. Throws as
// fetchPage.
QCoro::Task<std::vector<Operation>> search(QString fmNumber, QString fiscalSign, bool unsentList);

// GET /api/v1/printReceipt for the receipt: the reply's "success". Throws HttpError on no connection
// or a status outside 200-299, ConversionError on a reply without a boolean "success".
QCoro::Task<bool> printDuplicate(QString receiptId);

// GET /api/v1/sendOfflineReceipts from the unsent list: false only when the reply says "success"
// false. Throws HttpConnectError when the service cannot be reached, HttpError on a reply cut off
// or not HTTP, std::runtime_error on a status outside 200-299.
QCoro::Task<bool> sendWaiting();

// GET /api/v1/operations/find for the receipts linked to the one with that fiscal sign, of the kind
// (advance or credit). Throws HttpError on no connection or a status outside 200-299,
// ConversionError on a reply that LinkedPayments cannot read.
QCoro::Task<LinkedPayments> findLinked(QString fmNumber, QString fiscalSign, int kind);

} // namespace receiptLists
