#pragma once

// The state of the shift, and the postings that open and close it.

#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

#include "utils/json.h"

struct GnkXReportLoadEvent
{
};
using GnkXReportEvent = std::variant<GnkXReportLoadEvent>;

struct GnkXReportInitialState
{
};
struct GnkXReportOpenState
{
    Json result; // data.result of the reply, whole
};
struct GnkXReportClosedState
{
};
struct GnkXReportErrorState
{
};
using GnkXReportState =
    std::variant<GnkXReportInitialState, GnkXReportOpenState, GnkXReportClosedState, GnkXReportErrorState>;

// Built only to apply the open test.
struct GnkXReportLoadedState
{
    Json result;
    bool xReportIsOpen() const;
};

class GnkXReportBloc : public QObject
{
    Q_OBJECT
public:
    explicit GnkXReportBloc(QObject *parent = nullptr);
    const GnkXReportState &state() const { return m_state; }
    void add(const GnkXReportEvent &event);

    // Post the opening (type 1) and the closing (type 2) of the shift: the reply's data.result, or
    // {"success": "false"} for a closing that was not accepted. Throw on a transport failure, an
    // unreadable reply, or while the same posting is still under way.
    static QCoro::Task<Json> openShift();
    static QCoro::Task<Json> closeShift();

signals:
    void stateChanged(const GnkXReportState &state);

private:
    QCoro::Task<void> onLoad();
    void emitState(GnkXReportState s);
    GnkXReportState m_state = GnkXReportInitialState{};
};
