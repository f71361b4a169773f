#pragma once

// The fiscal-module set-up, and the watchdog that follows a successful one.

#include <QObject>
#include <QPointer>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

#include "platform/timing.h"
#include "services/fm_requests.h" // the module's calls, which the bloc makes
#include "utils/json.h"

struct FmLoadEvent
{
};
using FmEvent = std::variant<FmLoadEvent>;

struct FmLoadingState
{
};
struct FmLoadedState
{
};
struct FmErrorState
{
};
using FmState = std::variant<FmLoadingState, FmLoadedState, FmErrorState>;

class FmBloc : public QObject
{
    Q_OBJECT
public:
    explicit FmBloc(QObject *parent = nullptr);
    const FmState &state() const { return m_state; }
    void add(const FmEvent &event);

signals:
    void stateChanged(const FmState &state);

private:
    QCoro::Task<void> onFmLoadEvent();
    void emitState(FmState s);
    FmState m_state = FmLoadingState{};
};

namespace timing {
inline Duration fmSetUp{timeLimits::fmSetUp};                // the set-up's limit
inline Duration fmWatchdog{std::chrono::milliseconds(5000)}; // between two checks of the module
} // namespace timing

// GET /api/v1/fiscal/set_up_fm behind its re-entry guard. The reply object when data.success is
// true, nullopt when false or when the guard is closed; throws on any other outcome.
QCoro::Task<std::optional<Json>> setUpFm();
// Starts the 5 s watchdog over GET /api/v1/info. One check at a time: a check still unanswered at
// the next tick is abandoned (its connection closed, a late reply ignored) and a new one starts.
void runCheckFmModule();
