/*
 * Serves the classifier to a screen: one level of the tree, a search, or the favourites kept in
 * storage. add() numbers each event and starts its handler, which emits the loading state at once
 * and later hands its result to emitOutcome(). That method compares the number with the latest one
 * and drops what is outdated. Failures are logged and shown as IkpuErrorState.
 */
#include "ikpu_bloc.h"

#include <QDebug>
#include <QPointer>

#include "platform/logging.h"
#include "services/ikpu_repository.h"
#include "utils/env.h"

namespace {
void logError(const std::exception &e)
{
    qCInfo(lcCatalogue).noquote() << QStringLiteral("error") + QString::fromUtf8(e.what());
}
} // namespace

IkpuBloc::IkpuBloc(std::unique_ptr<IkpuRepository> repository, QObject *parent)
    : QObject(parent), m_repository(std::move(repository))
{
}

// Defined here because the header only declares IkpuRepository, and unique_ptr needs the full type
// to delete it.
IkpuBloc::~IkpuBloc() = default;

void IkpuBloc::add(const IkpuEvent &event)
{
    // Each event starts at once; only the reply to the latest one is shown, so a slow search
    // answered after the operator moved on never replaces what he moved on to.
    const quint64 ticket = ++m_latestTicket;
    // The local variable hides the method of the same name, hence this->.
    if (const auto *load = std::get_if<IkpuLoadEvent>(&event))
        this->load(load->code, ticket); // detached
    else if (const auto *find = std::get_if<IkpuSearchEvent>(&event))
        search(find->searchText, ticket); // detached
    else
        readFavourites(ticket);
}

QCoro::Task<> IkpuBloc::load(QString code, quint64 ticket)
{
    // The bloc may be destroyed while the request is under way; self then turns null and the
    // result is discarded.
    QPointer<IkpuBloc> self(this);
    try {
        emitState(IkpuLoadingState{});
        // Error is the starting value, so a throw from the repository needs no assignment of its
        // own.
        IkpuState next = IkpuErrorState{};
        try {
            // Awaited into a local first: GCC 12 mishandles co_await inside a braced initialiser.
            std::vector<Ikpu> nodes = co_await m_repository->getAllIkpu(code);
            next = IkpuLoadedState{std::move(nodes)};
        } catch (const std::exception &e) {
            logError(e);
        }
        if (self)
            self->emitOutcome(ticket, std::move(next));
    } catch (...) {
        qCWarning(lcCatalogue) << "classifier level: unexpected failure";
    }
}

QCoro::Task<> IkpuBloc::search(QString text, quint64 ticket)
{
    QPointer<IkpuBloc> self(this);
    try {
        // No ticket test is needed here: add() has just issued this ticket, and nothing has been
        // awaited yet.
        emitState(IkpuLoadingState{});
        IkpuState next = IkpuErrorState{};
        try {
            std::vector<Ikpu> nodes = co_await m_repository->searchIkpu(text);
            next = IkpuSearchLoadedState{std::move(nodes)};
        } catch (const std::exception &e) {
            logError(e);
        }
        if (self)
            self->emitOutcome(ticket, std::move(next));
    } catch (...) {
        qCWarning(lcCatalogue) << "classifier search: unexpected failure";
    }
}

void IkpuBloc::readFavourites(quint64 ticket)
{
    try {
        emitState(IkpuLoadingState{});
        IkpuState next = IkpuErrorState{};
        try {
            std::vector<Ikpu> nodes;
            // A missing key gives an empty list, not an error. One unreadable entry fails the
            // whole read, since next is assigned only after the loop.
            if (const auto stored = storage().read("fav_ikpu")) {
                if (!stored->is_array())
                    throw ConversionError("\"fav_ikpu\" is not a list");
                for (const Json &entry : *stored)
                    nodes.push_back(Ikpu::fromJson(entry));
            }
            next = IkpuFavLoadedState{std::move(nodes)};
        } catch (const std::exception &e) {
            logError(e);
        }
        // Though nothing is awaited, the test still matters: a slot reacting to the loading state
        // may have called add() again.
        emitOutcome(ticket, std::move(next));
    } catch (...) {
        qCWarning(lcCatalogue) << "classifier favourites: unexpected failure";
    }
}

void IkpuBloc::emitOutcome(quint64 ticket, IkpuState s)
{
    // If event 3 is answered after event 4 arrived, 3 differs from 4 and its result is dropped.
    if (ticket == m_latestTicket)
        emitState(std::move(s));
}

void IkpuBloc::emitState(IkpuState s)
{
    // Stored before the signal, so a slot calling state() gets the new value.
    m_state = std::move(s);
    emit stateChanged(m_state);
}
