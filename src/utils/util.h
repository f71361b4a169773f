#pragma once

// The internet probe the screens of every subsystem share (the company data call is in
// services/company_requests).

#include <qcoro/qcorotask.h>

// Whether the internet is reachable (the probe host resolves).
QCoro::Task<bool> checkInternetConnectivity();
