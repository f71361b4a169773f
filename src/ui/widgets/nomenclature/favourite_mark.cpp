#include "favourite_mark.h"

#include <QDebug>
#include <optional>
#include <qcoro/qcorosignal.h>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_writer.h"
#include "platform/logging.h"
#include "services/products_reader.h"
#include "utils/env.h"
#include "utils/notifier.h"
#include "utils/worker.h"

namespace favouriteMark {

namespace {

int g_pending = 0;

BoolNotifier &landed()
{
    static BoolNotifier n;
    return n;
}

struct Marked
{
    StoreVersion from; // the store's copy that was marked
    std::vector<storeFile::Patch> patches;
    // A copy the store holds in memory, marked here: copying it is the cost of the catalogue's size.
    std::optional<std::string> text;
};

// The patches that mark the store's copy, read a stretch at a time from where the store keeps it.
Marked marksFor(const QString &productId, bool favourite)
{
    Marked out;
    const StoredTextPlace place = storage().textPlace("products");
    out.from = place.version;
    const std::string id = productId.toStdString();
    if (place.disk) {
        const storeFile::DiskStretches text(place.disk);
        out.patches = catalogue::markPatches(
            text.size(), [&](size_t from, char *to, size_t n) { text.read(from, to, n); }, id, favourite);
    } else if (place.text) {
        const std::string &text = *place.text;
        const auto patches = catalogue::markPatches(
            text.size(), [&](size_t from, char *to, size_t n) { text.copy(to, n, from); }, id, favourite);
        out.text = text;
        storeFile::applyPatches(*out.text, patches);
    }
    return out;
}

} // namespace

QCoro::Task<void> store(QString productId, bool favourite)
{
    ++g_pending;
    try {
        for (int attempt = 0; attempt < 8; ++attempt) {
            // Made apart from the co_await: GCC 12 destroys a lambda built inside one twice.
            auto marking = onWorker([productId, favourite] { return marksFor(productId, favourite); });
            Marked marked = co_await std::move(marking);
            if (!marked.from)
                break;
            if (marked.text && storage().stillHolds("products", marked.from)) {
                storage().writeText("products", std::move(*marked.text));
                break;
            }
            if (!marked.text && storage().patchText("products", marked.from, std::move(marked.patches)))
                break;
            releaseOffThread(std::move(marked)); // a newer copy came meanwhile: mark that one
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

} // namespace favouriteMark
