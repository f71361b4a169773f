#pragma once

// Work whose cost grows with the catalogue or the archives: run on the workers' pool, the result
// handed back to the awaiting coroutine on its own thread.

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>

// The threads of this system's own background work. Not Qt's global pool: the painter splits a
// large fill over that one and waits for it, so a paint would wait behind a catalogue being read.
QThreadPool &workerPool();

// Makes every thread of both pools now and keeps them: a thread made later, while workers fault a
// catalogue into memory, waits milliseconds for the memory map, and the UI thread with it.
void startPoolThreads();

// Runs `work` on a pool thread; what it throws is rethrown to the awaiting coroutine.
template <typename F> QCoro::Task<std::invoke_result_t<F>> onWorker(F work)
{
    using R = std::invoke_result_t<F>;
    struct Outcome
    {
        std::optional<R> value;
        std::exception_ptr error;
    };
    auto promise = std::make_shared<QPromise<std::shared_ptr<Outcome>>>();
    QFuture<std::shared_ptr<Outcome>> future = promise->future();
    promise->start();
    auto task = std::make_shared<F>(std::move(work));
    // Moved in, not copied: a copy kept in this frame would free the work's captures here.
    workerPool().start([promise, task = std::move(task)]() mutable {
        auto outcome = std::make_shared<Outcome>();
        try {
            outcome->value.emplace((*task)());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        task.reset(); // what the work held is freed here, not on the awaiting thread
        promise->addResult(outcome);
        promise->finish();
    });
    std::shared_ptr<Outcome> outcome = co_await future;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

// Frees a large value (a catalogue, a list of records) on a pool thread instead of the caller's.
// The task holds the only copy: one kept here would be the last whenever the task ends first.
template <typename T> void releaseOffThread(T value)
{
    auto held = std::make_shared<T>(std::move(value));
    workerPool().start([held = std::move(held)]() mutable { held.reset(); });
}
