/*
 * Forwards each classifier look-up to the provider it owns; constructors and destructor are
 * defined here, where IkpuProvider is a complete type, as destroying the unique_ptr requires.
 */
#include "ikpu_repository.h"

#include "ikpu_provider.h"

IkpuRepository::IkpuRepository() : IkpuRepository(std::make_unique<IkpuProvider>()) {}

IkpuRepository::IkpuRepository(std::unique_ptr<IkpuProvider> provider) : m_provider(std::move(provider)) {}

IkpuRepository::~IkpuRepository() = default;

QCoro::Task<std::vector<Ikpu>> IkpuRepository::getAllIkpu(const QString &code)
{
    return m_provider->getIkpu(code);
}

QCoro::Task<std::vector<Ikpu>> IkpuRepository::searchIkpu(const QString &text)
{
    return m_provider->searchIkpu(text);
}
