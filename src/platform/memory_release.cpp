#include "memory_release.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <malloc.h>

// jemalloc's control call, where the program is linked with it (the application and the
// benchmarks); null elsewhere.
extern "C" int mallctl(const char *name, void *oldp, size_t *oldlenp, void *newp, size_t newlen)
    __attribute__((weak));
#endif

void returnFreedMemory()
{
#if defined(Q_OS_LINUX)
    if (mallctl) {
        // Every arena: jemalloc's MALLCTL_ARENAS_ALL.
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
        return;
    }
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
#endif
}
