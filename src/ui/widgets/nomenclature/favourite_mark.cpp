#include "favourite_mark.h"

#include <QByteArray>
#include <QDebug>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <utility>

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
    std::shared_ptr<const std::string> from; // the store's text that was marked
    std::string text;
};

} // namespace

std::string markedCatalogue(const std::string &storedText, const QString &productId, bool favourite)
{
    // The catalogue reader carries a mark into the entries of its id and leaves the others' text
    // alone, without decoding the list as JSON.
    catalogue::Marks marks;
    marks.emplace(productId.toStdString(), favourite);
    QByteArray body;
    body.reserve(qsizetype(storedText.size()) + 10);
    body.append("{\"data\":").append(storedText.data(), qsizetype(storedText.size())).append('}');
    catalogue::Read read = catalogue::readReply(body, marks);
    return std::move(read.itemsText);
}

QCoro::Task<void> store(QString productId, bool favourite)
{
    ++g_pending;
    try {
        for (int attempt = 0; attempt < 8; ++attempt) {
            // Made apart from the co_await: GCC 12 destroys a lambda built inside one twice.
            auto marking = onWorker([productId, favourite] {
                Marked out;
                out.from = storage().readText("products");
                if (out.from)
                    out.text = markedCatalogue(*out.from, productId, favourite);
                return out;
            });
            Marked marked = co_await std::move(marking);
            if (!marked.from)
                break;
            if (storage().stillHolds("products", marked.from)) {
                storage().writeText("products", std::move(marked.text));
                releaseOffThread(std::move(marked.from));
                break;
            }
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
