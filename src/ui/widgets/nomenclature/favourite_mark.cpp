#include "favourite_mark.h"

#include <QDebug>
#include <qcoro/qcorosignal.h>

#include "models/product.h"
#include "platform/logging.h"
#include "utils/env.h"
#include "utils/notifier.h"
#include "utils/worker.h"

namespace favouritemark {

namespace {

int g_pending = 0;

BoolNotifier &landed()
{
    static BoolNotifier n;
    return n;
}

} // namespace

Json markedCatalogue(const Json &stored, const QString &productId, bool favourite)
{
    Json out = Json::array();
    if (!stored.is_array())
        return out;
    out.get_ref<Json::array_t &>().reserve(stored.size());
    for (const Json &entry : stored) {
        try {
            Product p = Product::fromJson(entry);
            if (p.fiscal_product_id == productId)
                p.is_favourite = favourite;
            out.push_back(p.toJson());
        } catch (const std::exception &) {
            out.push_back(entry);
        }
    }
    return out;
}

QCoro::Task<void> store(QString productId, bool favourite)
{
    ++g_pending;
    try {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const std::shared_ptr<const Json> snapshot = storage().read("products").shared();
            if (!snapshot || !snapshot->is_array())
                break;
            // The frame keeps the snapshot alive; its count is touched on this thread only.
            const Json *catalogue = snapshot.get();
            // Made apart from the co_await: GCC 12 destroys a lambda built inside one twice.
            auto marking = onWorker([catalogue, productId, favourite] {
                return markedCatalogue(*catalogue, productId, favourite);
            });
            Json list = co_await std::move(marking);
            if (storage().read("products").shared() == snapshot) {
                storage().write("products", std::move(list));
                break;
            }
            releaseOffThread(std::move(list)); // a newer copy came meanwhile: mark that one
        }
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue) << "favourite mark:" << e.what();
    } catch (...) {
        qCWarning(lcCatalogue) << "favourite mark failed";
    }
    if (--g_pending == 0)
        landed().flip();
}

int pending()
{
    return g_pending;
}

QCoro::Task<void> settled()
{
    while (g_pending > 0)
        co_await qCoro(&landed(), &BoolNotifier::changed);
}

} // namespace favouritemark
