#pragma once

// What IkpuBloc asks for, passed straight to its provider.

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

#include "models/ikpu.h"

class IkpuProvider;

class IkpuRepository
{
public:
    IkpuRepository();
    explicit IkpuRepository(std::unique_ptr<IkpuProvider> provider);
    ~IkpuRepository();

    // What IkpuProvider::getIkpu gives for the code.
    QCoro::Task<std::vector<Ikpu>> getAllIkpu(const QString &code);
    // What IkpuProvider::searchIkpu gives for the text.
    QCoro::Task<std::vector<Ikpu>> searchIkpu(const QString &text);

private:
    std::unique_ptr<IkpuProvider> m_provider;
};
