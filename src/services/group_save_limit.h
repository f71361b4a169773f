#pragma once

// The time limit of saving a catalogue group (its creation and its change), with the reply that
// stands in for the service's when it runs out.

#include <chrono>

#include "platform/http_client.h"

namespace timeLimits {
inline constexpr std::chrono::milliseconds groupSave{2000};
inline HttpResponse groupSaveReply()
{
    return HttpResponse{500, R"({"success":false})", {}};
}
} // namespace timeLimits
