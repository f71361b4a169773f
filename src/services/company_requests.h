#pragma once

// The company data the receipts and the settings screen show.

#include <qcoro/qcorotask.h>

// GET /api/v1/contragents? and, on status 200, stores the reply's "data" under "companyData".
// Another status leaves the store as it was. Fails (HttpError, ConversionError) on a transport
// failure or a reply that is not a JSON object, leaving the store as it was.
QCoro::Task<void> getCompanyData();
