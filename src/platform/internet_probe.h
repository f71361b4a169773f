#pragma once

// Whether the machine can reach the internet, judged by resolving a public host name.

#include <QString>

#include <qcoro/qcorotask.h>

// The host name the probe resolves: KASSA_PROBE_HOST when set (read once), else "www.google.com".
QString probeHost();
// Replaces the host name for the rest of the run (tests use one that resolves and one that cannot).
void setProbeHost(const QString &host);

// True when the host name resolves to at least one address; false when the resolution fails.
QCoro::Task<bool> resolveProbeHost();
