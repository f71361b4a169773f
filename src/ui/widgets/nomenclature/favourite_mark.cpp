#include "favourite_mark.h"

#include <QDebug>
#include <cctype>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <simdjson.h>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/logging.h"
#include "utils/env.h"
#include "utils/json.h"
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
    std::string text;
};

} // namespace

std::string markedCatalogue(const std::string &storedText, const QString &productId, bool favourite)
{
    // Read on demand, nothing of the list is decoded or kept but the places to change; every other
    // byte of the text is copied as it is. The mark is replaced where the key stands last (as the
    // decoder would keep it), else added at the end of the entry.
    const std::string id = productId.toStdString();
    const std::string_view value = favourite ? "true" : "false";
    const simdjson::padded_string padded(storedText);
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document doc;
    simdjson::ondemand::array list;
    if (parser.iterate(padded).get(doc) || doc.get_array().get(list))
        throw ConversionError("the stored catalogue is not a list");
    struct Edit
    {
        size_t at;
        size_t length; // 0: the key is added before the entry's closing brace
        bool first;    // an entry without members
    };
    std::vector<Edit> edits;
    const char *const base = padded.data();
    for (auto element : list) {
        simdjson::ondemand::object entry;
        if (element.get_object().get(entry))
            continue; // not an entry: kept as it is
        std::string_view whole;
        if (entry.raw_json().get(whole) || entry.reset().error())
            throw ConversionError("a stored catalogue entry cannot be read");
        bool matches = false;
        bool empty = true;
        std::string_view mark;
        for (auto field : entry) {
            empty = false;
            std::string_view key;
            if (field.unescaped_key().get(key))
                throw ConversionError("a stored catalogue entry cannot be read");
            if (key == "product_id") {
                std::string_view text;
                matches = !field.value().get_string().get(text) && text == id;
            } else if (key == "is_favourite") {
                if (field.value().raw_json_token().get(mark))
                    throw ConversionError("a stored catalogue entry cannot be read");
                while (!mark.empty() && std::isspace(static_cast<unsigned char>(mark.back())))
                    mark.remove_suffix(1);
            }
        }
        if (!matches)
            continue;
        if (mark.data())
            edits.push_back({size_t(mark.data() - base), mark.size(), false});
        else
            edits.push_back({size_t(whole.data() - base) + whole.rfind('}'), 0, empty});
    }
    std::string out;
    out.reserve(storedText.size() + edits.size() * 24);
    size_t from = 0;
    for (const Edit &e : edits) {
        out.append(storedText, from, e.at - from);
        if (e.length == 0)
            out += e.first ? "\"is_favourite\":" : ",\"is_favourite\":";
        out += value;
        from = e.at + e.length;
    }
    out.append(storedText, from, std::string::npos);
    return out;
}

QCoro::Task<void> store(QString productId, bool favourite)
{
    ++g_pending;
    try {
        for (int attempt = 0; attempt < 8; ++attempt) {
            // Made apart from the co_await: GCC 12 destroys a lambda built inside one twice.
            auto marking = onWorker([productId, favourite] {
                Marked out;
                const StoredText stored = storage().readTextAndVersion("products");
                out.from = stored.version;
                if (stored.text)
                    out.text = markedCatalogue(*stored.text, productId, favourite);
                return out;
            });
            Marked marked = co_await std::move(marking);
            if (!marked.from)
                break;
            if (storage().stillHolds("products", marked.from)) {
                storage().writeText("products", std::move(marked.text));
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
