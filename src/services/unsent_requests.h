#pragma once

// The calls of the unsent-receipt poll: how many receipts wait, and the request to send them.

#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include "platform/http_client.h"

struct UnsentCount
{
    bool answered = false; // a reply of the expected shape with a status in 200-299
    bool success = false;  // the reply's "success"
    qint64 count = 0;      // data.result.Count when success
};

// GET /api/v1/unsentCount, without a time limit. Never throws: a failure is an unanswered count.
QCoro::Task<UnsentCount> requestUnsentCount();

// GET /api/v1/sendOfflineReceipts, without a time limit; the reply's status (its body is not
// read). Throws HttpConnectError when the service cannot be reached, HttpError when its reply is
// cut off or not HTTP.
QCoro::Task<int> requestSendOfflineReceipts();
