/*
 * Passes each catalogue request on to the provider it owns, whose full type the owning pointer
 * needs here to destroy it.
 */
#include "products_repository.h"

#include "products_provider.h"

ProductsRepository::ProductsRepository() : ProductsRepository(std::make_unique<ProductsProvider>()) {}

ProductsRepository::ProductsRepository(std::unique_ptr<ProductsProvider> provider)
    : m_provider(std::move(provider))
{
}

ProductsRepository::~ProductsRepository() = default;

QCoro::Task<Lines> ProductsRepository::getAllProducts()
{
    return m_provider->getProducts();
}
