#pragma once

// The shift's calls: its state, and the postings that open and close it.

#include <optional>
#include <qcoro/qcorotask.h>

#include "platform/http_client.h"
#include "utils/json.h"

namespace shiftRequests {

// GET /api/v1/zReport, without a time limit: data.result, an object whose "OpenTime" is text or
// null; nullopt when the reply says "success" false. Throws HttpError on no connection and
// ConversionError on a reply of another shape.
QCoro::Task<std::optional<Json>> getShiftState();

struct ShiftPosting
{
    Json result; // the reply's data.result, or {"success": "false"} for a closing not accepted
    std::optional<bool> shiftOpen; // whether the shift is open after it; nullopt: as it was
};

// Post the opening (type 1) and the closing (type 2) of the shift through posting::post, one of a
// kind at a time. Throw on a transport failure, an unreadable reply, or while the same posting is
// still under way (posting::PostingBusy).
QCoro::Task<ShiftPosting> postOpening();
QCoro::Task<ShiftPosting> postClosing();

} // namespace shiftRequests
