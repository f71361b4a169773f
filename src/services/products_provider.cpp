#include "products_provider.h"

#include <QDebug>
#include <QFileInfo>
#include <QLoggingCategory>
#include <condition_variable>
#include <mutex>

#include "fetch_error.h"
#include "models/products_state.h"
#include "platform/http_client.h"
#include "platform/logging.h"
#include "products_reader.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/worker.h"

namespace {

HttpRequest catalogueRequest(bool refresh, std::shared_ptr<HttpBodySink> sink)
{
    HttpRequest request;
    request.bodySink = std::move(sink);
    request.path = QStringLiteral("/api/v1/products");
    request.largeReply = true;
    request.query = {{QStringLiteral("node"), QStringLiteral("root")}};
    if (refresh)
        request.query.append({QStringLiteral("refresh"), QStringLiteral("1")});
    return request;
}

// The whole reply goes to the console only when asked for: it runs to tens of megabytes.
Q_LOGGING_CATEGORY(lcCatalogueReply, "kassa.catalogue.reply", QtWarningMsg)

// The stored marks, read on a pool thread while the reply is still on its way: reading them takes
// as long as reading the stored catalogue.
class MarksReading
{
public:
    // `sized` is told the stored copy's length, once it is read.
    static std::shared_ptr<MarksReading> start(std::function<void(size_t)> sized = nullptr)
    {
        auto job = std::make_shared<MarksReading>();
        workerPool().start([job, sized = std::move(sized)] {
            StoredText stored;
            catalogue::Marks marks;
            try {
                stored = storage().readTextAndVersion("products");
                if (stored.text && sized)
                    sized(stored.text->size());
                if (stored.text)
                    marks = catalogue::marksOf(*stored.text);
            } catch (const std::exception &) {
                stored = {}; // read again when taken
            }
            std::lock_guard lock(job->m_mutex);
            job->m_from = std::move(stored.version);
            job->m_marks = std::move(marks);
            job->m_done = true;
            job->m_doneCv.notify_all();
        });
        return job;
    }

    // The marks of the store's present copy: those read meanwhile unless the copy changed since
    // (a star set while the reply came), else read again now.
    catalogue::Marks take()
    {
        std::unique_lock lock(m_mutex);
        m_doneCv.wait(lock, [this] { return m_done; });
        if (storage().stillHolds("products", m_from))
            return std::move(m_marks);
        const std::shared_ptr<const std::string> stored = storage().readText("products");
        return stored ? catalogue::marksOf(*stored) : catalogue::Marks();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_doneCv;
    bool m_done = false;
    StoreVersion m_from;
    catalogue::Marks m_marks;
};

// Reads the catalogue of a 200 reply with the stored marks carried over, on a pool thread. Every
// item is read before anything is stored, so a reply the screens could not read never replaces a
// good copy. With `decoded`, the items are also decoded as JSON there, for the holders of the raw
// list.
QCoro::Task<catalogue::Read> readCatalogue(QByteArray body, std::shared_ptr<MarksReading> marks,
                                           std::shared_ptr<const Json> *decoded = nullptr)
{
    return onWorker([body = std::move(body), marks = std::move(marks), decoded]() mutable {
        catalogue::Read out = catalogue::readReply(body, marks->take());
        body = QByteArray();
        marks.reset();
        if (decoded)
            *decoded = std::make_shared<const Json>(Json::parse(out.itemsText));
        return out;
    });
}

// The catalogue's reply, with a reply too large for this machine told apart in words the shop
// understands.
QCoro::Task<HttpResponse> sendForCatalogue(bool refresh, std::shared_ptr<HttpBodySink> sink)
{
    std::optional<qint64> refusedAbove;
    try {
        HttpResponse response = co_await httpSend(catalogueRequest(refresh, std::move(sink)));
        co_return response;
    } catch (const HttpTooLarge &e) {
        refusedAbove = e.limit();
    } catch (const std::bad_alloc &) {
        refusedAbove = httpLargeReplyLimit();
    }
    const CatalogueTooLargeError error(*refusedAbove);
    qCWarning(lcCatalogue).noquote() << error.what();
    throw error;
}

// A read that ran out of memory is told apart in the same words as a reply refused for its size.
template <class Read> QCoro::Task<catalogue::Read> withinMemory(qint64 size, Read read)
{
    try {
        catalogue::Read out = co_await read();
        co_return out;
    } catch (const std::bad_alloc &) {
    }
    const CatalogueTooLargeError error(size);
    qCWarning(lcCatalogue).noquote() << error.what();
    throw error;
}

// The catalogue of a 200 reply, read while it arrived (the body the stream took) or once it was
// whole; with `decoded`, its items decoded as JSON too.
QCoro::Task<catalogue::Read> fetchCatalogue(bool refresh, std::shared_ptr<const Json> *decoded = nullptr)
{
    // The whole reply goes to the console only when asked for, so it is then kept whole.
    std::shared_ptr<catalogue::ReplyStream> stream;
    auto marksHolder = std::make_shared<std::shared_ptr<MarksReading>>();
    if (!lcCatalogueReply().isDebugEnabled()) {
        stream = std::make_shared<catalogue::ReplyStream>([marksHolder] { return (*marksHolder)->take(); });
        // Beside the store's file: the bytes read need not stay in memory until the store has them.
        if (!storage().path().isEmpty())
            stream->spoolIn(QFileInfo(storage().path()).absolutePath());
    }
    // The reply is likely about as long as the catalogue kept, and a little more: its memory is
    // made ready while the service prepares the reply.
    std::shared_ptr<MarksReading> marks = MarksReading::start(
        stream ? std::function<void(size_t)>([weak = std::weak_ptr(stream)](size_t stored) {
            if (const auto s = weak.lock())
                s->expect(stored + stored / 16 + (64 << 10));
        })
               : nullptr);
    *marksHolder = marks;
    HttpResponse response = co_await sendForCatalogue(refresh, stream);
    qCInfo(lcCatalogue) << response.status;
    if (response.status != 200) {
        releaseOffThread(std::move(marks));
        throw FetchRecordsError();
    }
    if (stream && stream->began()) {
        const qint64 size = response.header("Content-Length").toLongLong();
        qCInfo(lcCatalogue) << "catalogue reply:" << size << "bytes, read as it came";
        catalogue::Read read = co_await withinMemory(size, [&] {
            return onWorker([stream, decoded] {
                catalogue::Read out = stream->result();
                if (decoded)
                    *decoded = std::make_shared<const Json>(Json::parse(out.storedText()));
                return out;
            });
        });
        co_return read;
    }
    qCInfo(lcCatalogue) << "catalogue reply:" << response.body.size() << "bytes";
    qCDebug(lcCatalogueReply).noquote() << response.utf8Text();
    const qint64 size = response.body.size();
    catalogue::Read read = co_await withinMemory(
        size, [&] { return readCatalogue(std::move(response.body), std::move(marks), decoded); });
    co_return read;
}

} // namespace

CatalogueTooLargeError::CatalogueTooLargeError(qint64 bytes)
    : std::runtime_error(QStringLiteral("Каталог слишком велик для памяти этой кассы: ответ службы больше "
                                        "%1 МБ. Сохранённый каталог оставлен без изменений.")
                             .arg(qMax<qint64>(1, bytes / (1024 * 1024)))
                             .toStdString())
{
}

namespace {

// Stores the catalogue read, where it is: a text a spool holds is read back from there.
void storeCatalogue(catalogue::Read &read, std::shared_ptr<const Json> decoded = nullptr)
{
    if (read.itemsOnDisk)
        storage().writeTextInFile("products", std::move(read.itemsOnDisk), std::move(decoded));
    else
        storage().writeText("products", std::move(read.itemsText), std::move(decoded));
}

} // namespace

QCoro::Task<Lines> ProductsProvider::getProducts()
{
    catalogue::Read read = co_await fetchCatalogue(false);
    storeCatalogue(read);
    co_return std::move(read.products);
}

QCoro::Task<void> ProductsProvider::syncProducts()
{
    auto decoded = std::make_shared<std::shared_ptr<const Json>>();
    catalogue::Read read = co_await fetchCatalogue(true, decoded.get());
    storeCatalogue(read, *decoded);
    state::setDataProducts(storage().read("products").shared());
    releaseOffThread(std::exchange(state::itemsLoaded(), std::move(read.products)));
}
