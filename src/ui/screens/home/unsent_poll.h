#pragma once

// The unsent-receipt poll of the run: every few seconds it asks the local fiscal service how many
// receipts wait to be sent, publishes the number in offlineOperationsCount and, while it is above
// zero and the station is online, asks the service to send them. Started once, never stopped.

#include "platform/timing.h"
#include <QString>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

namespace timing {
inline Duration unsentPoll{std::chrono::milliseconds(5000)}; // between two ticks of the poll
} // namespace timing

namespace unsentPoll {

// Starts the periodic poll unless the run has one (unsentPollStarted); the first tick comes one
// interval after the start. True when this call started it.
bool start();

// One tick: the count request, then a send when the count calls for one (not awaited).
QCoro::Task<void> getUnsentCount();
// Asks the service to send the waiting receipts; the reply is not read.
QCoro::Task<void> sendChecks();

// Shows the warning of a send that could not reach the service; the sale screen sets it.
void setConnectionWarning(std::function<void(const QString &)> show);

} // namespace unsentPoll
