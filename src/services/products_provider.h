#pragma once

// The catalogue of the local fiscal service, and its copy in the store under "products".
// Holds no state: screens make a new one for each resynchronisation.

#include <qcoro/qcorotask.h>

#include "models/product.h"

class ProductsProvider
{
public:
    // GET /api/v1/products?node=root; stores the reply's "data" under "products" and gives it as
    // products. Throws FetchRecordsError on a status other than 200, HttpError when the exchange
    // fails, ConversionError when the reply cannot be read; then the store keeps its former copy.
    QCoro::Task<Lines> getProducts();
    // GET /api/v1/products?node=root&refresh=1: asks the service to refresh its catalogue, then
    // stores it and replaces state::dataProducts and state::itemsLoaded. Fails as getProducts and
    // then changes nothing.
    QCoro::Task<void> syncProducts();
};
