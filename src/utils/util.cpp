/*
 * Checks connectivity by awaiting the lookup of the probe host.
 */
#include "util.h"

#include "platform/internet_probe.h"

QCoro::Task<bool> checkInternetConnectivity()
{
    co_return co_await resolveProbeHost();
}
