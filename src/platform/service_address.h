#pragma once

// Where the local fiscal service listens. The one place its host and port come from: every request
// and every address built from scheme, host and port asks here.

#include <QString>
#include <QtGlobal>

struct ServiceAddress
{
    QString host;
    quint16 port = 0;
};

// 127.0.0.1:8080, unless the development setting KASSA_SERVICE_ADDRESS ("host:port") names another
// address. Read once, on first use; an unreadable setting is ignored with a warning.
const ServiceAddress &serviceAddress();

// Replaces the address for the rest of the run. Only for tests that serve replies themselves; the
// application never calls it.
void setServiceAddress(const ServiceAddress &address);

// "http://host:port", without a closing "/".
QString serviceBaseUrl();
