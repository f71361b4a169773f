#include "products_provider.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QThreadPool>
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

HttpRequest catalogueRequest(bool refresh)
{
    HttpRequest request;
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
    static std::shared_ptr<MarksReading> start()
    {
        auto job = std::make_shared<MarksReading>();
        QThreadPool::globalInstance()->start([job] {
            StoredText stored;
            catalogue::Marks marks;
            try {
                stored = storage().readTextAndVersion("products");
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
QCoro::Task<HttpResponse> sendForCatalogue(bool refresh)
{
    std::optional<qint64> refusedAbove;
    try {
        HttpResponse response = co_await httpSend(catalogueRequest(refresh));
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

QCoro::Task<catalogue::Read> readWithinMemory(QByteArray body, std::shared_ptr<MarksReading> marks,
                                              std::shared_ptr<const Json> *decoded = nullptr)
{
    const qint64 size = body.size();
    try {
        catalogue::Read read = co_await readCatalogue(std::move(body), std::move(marks), decoded);
        co_return read;
    } catch (const std::bad_alloc &) {
    }
    const CatalogueTooLargeError error(size);
    qCWarning(lcCatalogue).noquote() << error.what();
    throw error;
}

} // namespace

CatalogueTooLargeError::CatalogueTooLargeError(qint64 bytes)
    : std::runtime_error(QStringLiteral("Каталог слишком велик для памяти этой кассы: ответ службы больше "
                                        "%1 МБ. Сохранённый каталог оставлен без изменений.")
                             .arg(qMax<qint64>(1, bytes / (1024 * 1024)))
                             .toStdString())
{
}

QCoro::Task<Lines> ProductsProvider::getProducts()
{
    std::shared_ptr<MarksReading> marks = MarksReading::start();
    HttpResponse response = co_await sendForCatalogue(false);
    if (response.status != 200) {
        releaseOffThread(std::move(marks));
        throw FetchRecordsError();
    }
    catalogue::Read read = co_await readWithinMemory(std::move(response.body), std::move(marks));
    storage().writeText("products", std::move(read.itemsText));
    co_return std::move(read.products);
}

QCoro::Task<void> ProductsProvider::syncProducts()
{
    std::shared_ptr<MarksReading> marks = MarksReading::start();
    HttpResponse response = co_await sendForCatalogue(true);
    qCInfo(lcCatalogue) << response.status;
    if (response.status != 200) {
        releaseOffThread(std::move(marks));
        throw FetchRecordsError();
    }
    qCInfo(lcCatalogue) << "catalogue reply:" << response.body.size() << "bytes";
    qCDebug(lcCatalogueReply).noquote() << response.utf8Text();
    auto decoded = std::make_shared<std::shared_ptr<const Json>>();
    catalogue::Read read =
        co_await readWithinMemory(std::move(response.body), std::move(marks), decoded.get());
    storage().writeText("products", std::move(read.itemsText), *decoded);
    state::setDataProducts(storage().read("products").shared());
    releaseOffThread(std::exchange(state::itemsLoaded(), std::move(read.products)));
}
