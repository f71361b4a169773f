#pragma once

// The classifier tree one level at a time, its search and the stored favourites.

#include <QObject>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <variant>
#include <vector>

#include "models/ikpu.h"

class IkpuRepository;

struct IkpuLoadEvent
{
    QString code; // a node's code, or "root"
};
struct IkpuSearchEvent
{
    QString searchText;
};
struct IkpuGetFavEvent
{
};
using IkpuEvent = std::variant<IkpuLoadEvent, IkpuSearchEvent, IkpuGetFavEvent>;

struct IkpuLoadingState
{
};
struct IkpuLoadedState
{
    std::vector<Ikpu> nodes;
};
struct IkpuSearchLoadedState
{
    std::vector<Ikpu> nodes;
};
struct IkpuFavLoadedState
{
    std::vector<Ikpu> nodes;
};
struct IkpuErrorState
{
};
using IkpuState = std::variant<IkpuLoadingState, IkpuLoadedState, IkpuSearchLoadedState, IkpuFavLoadedState,
                               IkpuErrorState>;

class IkpuBloc : public QObject
{
    Q_OBJECT
public:
    explicit IkpuBloc(std::unique_ptr<IkpuRepository> repository, QObject *parent = nullptr);
    ~IkpuBloc() override;
    const IkpuState &state() const { return m_state; }
    void add(const IkpuEvent &event);

signals:
    void stateChanged(const IkpuState &state);

private:
    QCoro::Task<> load(QString code, quint64 ticket);
    QCoro::Task<> search(QString text, quint64 ticket);
    void readFavourites(quint64 ticket);
    // Emits the outcome of the event with this ticket, unless a newer event has arrived since.
    void emitOutcome(quint64 ticket, IkpuState s);
    void emitState(IkpuState s);
    std::unique_ptr<IkpuRepository> m_repository;
    IkpuState m_state = IkpuLoadingState{};
    quint64 m_latestTicket = 0;
};
