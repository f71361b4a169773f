#pragma once

// The catalogue of the local fiscal service, and its copy in the store under "products".
// Holds no state: screens make a new one for each resynchronisation.

#include <QtGlobal>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "models/product.h"

// The catalogue's reply is larger than this machine can hold (above `bytes`, or no memory left to
// read it); the store's copy stays as it was. Its text is the message for the shop.
class CatalogueTooLargeError : public std::runtime_error
{
public:
    explicit CatalogueTooLargeError(qint64 bytes);
};

class ProductsProvider
{
public:
    // GET /api/v1/products?node=root; stores the reply's "data" under "products" and gives it as
    // products. Throws FetchRecordsError on a status other than 200, HttpError when the exchange
    // fails, CatalogueTooLargeError when the reply is too large to hold, ConversionError when the
    // reply cannot be read; then the store keeps its former copy.
    QCoro::Task<Lines> getProducts();
    // GET /api/v1/products?node=root&refresh=1: asks the service to refresh its catalogue, then
    // stores it and replaces state::dataProducts and state::itemsLoaded. Fails as getProducts and
    // then changes nothing.
    QCoro::Task<void> syncProducts();
};
