#pragma once

// Whether the machine can reach the internet, judged by resolving a public host name.

#include <QString>

class QHostInfo;

#include <qcoro/qcorotask.h>

// The host name the probe resolves: KASSA_PROBE_HOST when set (read once), else "www.google.com".
QString probeHost();
// Replaces the host name for the rest of the run (tests use one that resolves and one that cannot).
void setProbeHost(const QString &host);

// Whether a finished look-up counts as online: it succeeded, whatever addresses it gave.
bool lookupCountsAsOnline(const QHostInfo &info);
// True when the look-up of the host name succeeds (even with no address); false when it fails.
QCoro::Task<bool> resolveProbeHost();
