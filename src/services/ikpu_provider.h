#pragma once

// The product classifier of the local fiscal service: one level at a time, and its text search.
// Holds no state.

#include <QString>
#include <qcoro/qcorotask.h>
#include <vector>

#include "models/ikpu.h"

class IkpuProvider
{
public:
    // GET /api/v1/products/ikpu_info?node=<code>: the children of a node ("root": the top level).
    // Throws FetchRecordsError on a status other than 200, HttpError when the exchange fails,
    // ConversionError when "data" is not a list of objects.
    QCoro::Task<std::vector<Ikpu>> getIkpu(QString code);
    // GET /api/v1/products/by_params?text=<text>&lang=<appLanguage>: the hits under
    // "data"."data"."content". Fails as getIkpu.
    QCoro::Task<std::vector<Ikpu>> searchIkpu(QString text);
};
