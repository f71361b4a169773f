/*
 * Holds the five root objects in file-level pointers, filled on demand. Each getter makes its
 * object when the pointer is null and returns a reference to it; the Created functions look at the
 * pointer alone, so asking does not make anything. Nothing here locks, so first look-ups must not
 * run on two threads at once.
 */
#include "providers.h"

#include <memory>

#include "blocks/fm/fm_bloc.h"
#include "blocks/gnk_x_report/gnk_x_report_bloc.h"
#include "blocks/ikpu/ikpu_bloc.h"
#include "blocks/products/products_bloc.h"
#include "models/receipt.h"
#include "services/ikpu_provider.h"
#include "services/ikpu_repository.h"
#include "services/products_provider.h"
#include "services/products_repository.h"

namespace {
// In the order the root view provides them; closed in the reverse order.
std::unique_ptr<Receipt> g_receipt;
std::unique_ptr<ProductsBloc> g_products;
std::unique_ptr<FmBloc> g_fm;
std::unique_ptr<IkpuBloc> g_ikpu;
std::unique_ptr<GnkXReportBloc> g_gnk;
} // namespace

Receipt &rootReceipt()
{
    if (!g_receipt)
        g_receipt = std::make_unique<Receipt>();
    return *g_receipt;
}

ProductsBloc &productsBloc()
{
    // The bloc is handed its repository, and the repository its provider, so the whole chain is
    // made at this first look-up.
    if (!g_products)
        g_products = std::make_unique<ProductsBloc>(
            std::make_unique<ProductsRepository>(std::make_unique<ProductsProvider>()));
    return *g_products;
}

FmBloc &fmBloc()
{
    if (!g_fm)
        g_fm = std::make_unique<FmBloc>();
    return *g_fm;
}

IkpuBloc &ikpuBloc()
{
    if (!g_ikpu)
        g_ikpu =
            std::make_unique<IkpuBloc>(std::make_unique<IkpuRepository>(std::make_unique<IkpuProvider>()));
    return *g_ikpu;
}

GnkXReportBloc &gnkXReportBloc()
{
    if (!g_gnk)
        g_gnk = std::make_unique<GnkXReportBloc>();
    return *g_gnk;
}

bool rootReceiptCreated()
{
    return g_receipt != nullptr;
}
bool productsBlocCreated()
{
    return g_products != nullptr;
}
bool fmBlocCreated()
{
    return g_fm != nullptr;
}
bool ikpuBlocCreated()
{
    return g_ikpu != nullptr;
}
bool gnkXReportBlocCreated()
{
    return g_gnk != nullptr;
}

// References handed out earlier are dangling after this. The pointers are null again, so a second
// call does nothing, but a later look-up would make a fresh holder.
void closeRootProviders()
{
    g_gnk.reset();
    g_ikpu.reset();
    g_fm.reset();
    g_products.reset();
    g_receipt.reset();
}
