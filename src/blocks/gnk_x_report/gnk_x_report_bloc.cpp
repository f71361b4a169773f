/*
 * Asks the service for the shift's state and posts its opening and closing, keeping the global
 * state::isShiftOpen in step with the answers. A load event runs onLoad(), which sets the flag
 * before it emits the matching state, so slots see both agree. The two postings are static: they
 * update the flag alone, and a bloc's own state changes only with its next load.
 */
#include "gnk_x_report_bloc.h"

#include <QDebug>
#include <QPointer>

#include "platform/logging.h"
#include "services/shift_requests.h"
#include "utils/json_read.h"
#include "utils/state.h"

bool GnkXReportLoadedState::xReportIsOpen() const
{
    // A missing OpenTime, JSON null, an empty string and the text "null" all mean a closed shift;
    // any other value means open.
    const auto openTime = result.find("OpenTime");
    if (openTime == result.end() || openTime->is_null())
        return false;
    const QString text = jsonRead::textForm(*openTime);
    return text != "null" && !text.isEmpty();
}

GnkXReportBloc::GnkXReportBloc(QObject *parent) : QObject(parent) {}

void GnkXReportBloc::add(const GnkXReportEvent &event)
{
    std::visit([this](const GnkXReportLoadEvent &) { onLoad(); }, event);
}

void GnkXReportBloc::emitState(GnkXReportState s)
{
    m_state = std::move(s);
    emit stateChanged(m_state);
}

QCoro::Task<void> GnkXReportBloc::onLoad()
{
    QPointer<GnkXReportBloc> self(this);
    try {
        const std::optional<Json> result = co_await shiftRequests::getShiftState();
        // With the bloc gone the reply is dropped whole, and the flag keeps its value too.
        if (!self)
            co_return;
        if (!result) {
            state::isShiftOpen = false;
            emitState(GnkXReportErrorState{});
            co_return;
        }
        // A result that cannot be read is no outcome (getShiftState throws): the state and the flag
        // keep their values.
        const GnkXReportLoadedState loaded{*result};
        if (loaded.xReportIsOpen()) {
            state::isShiftOpen = true;
            emitState(GnkXReportOpenState{loaded.result});
        } else {
            state::isShiftOpen = false;
            emitState(GnkXReportClosedState{});
        }
    } catch (const std::exception &e) {
        qCInfo(lcShift) << "shift state load failed:" << e.what();
    }
}

QCoro::Task<Json> GnkXReportBloc::openShift()
{
    shiftRequests::ShiftPosting posted = co_await shiftRequests::postOpening();
    // An empty shiftOpen says nothing about the shift, so the flag stays as it was.
    if (posted.shiftOpen)
        state::isShiftOpen = *posted.shiftOpen;
    co_return std::move(posted.result);
}

QCoro::Task<Json> GnkXReportBloc::closeShift()
{
    shiftRequests::ShiftPosting posted = co_await shiftRequests::postClosing();
    if (posted.shiftOpen)
        state::isShiftOpen = *posted.shiftOpen;
    co_return std::move(posted.result);
}
