#pragma once

// What ProductsBloc asks for, passed straight to its provider.

#include <memory>
#include <qcoro/qcorotask.h>

#include "models/product.h"

class ProductsProvider;

class ProductsRepository
{
public:
    ProductsRepository();
    explicit ProductsRepository(std::unique_ptr<ProductsProvider> provider);
    ~ProductsRepository();

    // What ProductsProvider::getProducts gives.
    QCoro::Task<Lines> getAllProducts();

private:
    std::unique_ptr<ProductsProvider> m_provider;
};
