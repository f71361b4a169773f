#pragma once

// The classifier tree one level at a time, its search and the stored favourites.

#include <QObject>
#include <QString>
#include <memory>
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
using IkpuState =
    std::variant<IkpuLoadingState, IkpuLoadedState, IkpuSearchLoadedState, IkpuFavLoadedState, IkpuErrorState>;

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
    void emitState(IkpuState s);
    std::unique_ptr<IkpuRepository> m_repository;
    IkpuState m_state = IkpuLoadingState{};
};
