#include "worker.h"

#include <latch>

QThreadPool &workerPool()
{
    static QThreadPool pool;
    return pool;
}

namespace {
void startAll(QThreadPool &pool)
{
    pool.setExpiryTimeout(-1);
    const int count = pool.maxThreadCount() - pool.activeThreadCount();
    if (count <= 0)
        return;
    // Each task holds its thread until all have one, so the pool cannot hand two to one thread.
    auto started = std::make_shared<std::latch>(count);
    for (int i = 0; i < count; ++i)
        pool.start([started] { started->arrive_and_wait(); });
}
} // namespace

void startPoolThreads()
{
    startAll(*QThreadPool::globalInstance());
    startAll(workerPool());
}
