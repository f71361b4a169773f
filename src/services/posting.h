#pragma once

// What every posting to POST /api/v1/operations shares: the cashier's short name, the trade
// point's location, the request itself, and the guard that lets one posting of a kind run at a time.

#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>
#include <stdexcept>

#include "platform/http_client.h"
#include "platform/timing.h"
#include "utils/json.h"

namespace posting {

enum class Kind { Sale, Refund, FurtherPayment, OpenShift, CloseShift };

// A second confirmation while the first is still under way: the caller shows nothing.
class PostingBusy : public std::runtime_error
{
public:
    PostingBusy() : std::runtime_error("a posting of this kind is already under way") {}
};

// The posting's time limit ran out: its connection is closed and its result is unknown (the
// service may have fiscalised it). what() is the message for the cashier, in UTF-8.
class NoReply : public std::runtime_error
{
public:
    NoReply();
};
QString noReplyMessage();

// The product's limit for the whole exchange of one posting: KASSA_POSTING_TIMEOUT_MS when set to a
// positive number, else 60 s.
std::chrono::milliseconds replyLimitFromEnvironment();

// Held for the length of one posting; throws PostingBusy when one of its kind already runs.
class Guard
{
public:
    explicit Guard(Kind kind);
    ~Guard();
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
    static bool busy(Kind kind);

private:
    Kind m_kind;
};

// state::cashierName() never throws and shows what it can; a posting needs a whole name, so this
// one throws when the full name has fewer than two words (require* names the throwing form).
QString requireCashierName();
// {"latitude", "longitude"} from the stored company data's "tradepoint_coordinates"; also kept in
// state::tradepointLocation(). Throws when there is no company data or no two numbers.
Json location();
// Sends the body to backendUrl + "/api/v1/operations" within replyLimit(), never again by itself.
// While it waits, state::waitingForFiscalService() is true; when the limit runs out it throws
// NoReply and state::fiscalServiceNoReply() grows.
QCoro::Task<HttpResponse> post(const Json &body);

} // namespace posting

namespace timing {
inline Duration postingReply{posting::replyLimitFromEnvironment()};
} // namespace timing
