#pragma once

// The sale, refund and further-payment postings of a receipt to the local fiscal service, and the
// local archive they file it in.

#include <qcoro/qcorotask.h>

#include "models/receipt.h"
#include "services/posting.h"

// True when fiscalised, false when refused before sending or by the service; throw on a transport
// failure, an unreadable reply, or (posting::PostingBusy) while a posting of the same kind is still
// under way. A receipt the service has fiscalised is always archived and answered true.
QCoro::Task<bool> sendToBack(Receipt &receipt);
QCoro::Task<bool> sendToBackRefund(Receipt &receipt);
QCoro::Task<bool> sendToAvanceOrCredit(Receipt &receipt, double remaining, int paymentCount, double paidSoFar,
                                       int kind);
// Puts a copy of the receipt first in "operations", or "offlineOperations" while offline.
void saveReceiptInLocal(const Receipt &receipt);
