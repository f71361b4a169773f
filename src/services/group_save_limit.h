#pragma once

// The time limit of saving a catalogue group (its creation and its change), with the reply that
// stands in for the service's when it runs out.

#include <chrono>

#include "platform/http_client.h"
#include "platform/timing.h"

namespace timing {
inline Duration groupSave{std::chrono::milliseconds(2000)};
} // namespace timing

namespace timeLimits {
inline HttpResponse groupSaveReply()
{
    return HttpResponse{500, R"({"success":false})", {}};
}
} // namespace timeLimits
