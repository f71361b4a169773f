/*
 * Builds the requests that read and edit products and groups, sends them with httpSend and reduces
 * the JSON replies to small result structs. Replies are read through memberOf, which answers a
 * JSON null for whatever is missing, so chained look-ups into a malformed body need no checks in
 * between. Failures follow two conventions: the list, look-up and product calls log a failed
 * request and return a default result, while createGroup and updateGroup let the exception reach
 * the caller. Group lists are sorted on a worker thread, with the data owned by the task that
 * reads it.
 */
#include "catalogue_requests.h"

#include <QDebug>
#include <QUrl>

#include "platform/logging.h"
#include "utils/env.h"
#include "utils/worker.h"

namespace catalogue {

namespace {

// The replace handler matters: by default dump() throws on bytes that are not valid UTF-8, whereas
// here they become replacement characters and the request can still be built. The indent of -1
// gives compact output on one line.
QByteArray jsonBytes(const Json &body)
{
    const std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

Json textOrNull(const std::optional<QString> &text)
{
    return text ? Json(toStdString(*text)) : Json(nullptr);
}

// The result refers into `value` or to one shared null, so `value` must outlive it; don't pass a
// temporary. A discarded parse result is not an object either and ends up as the null.
const Json &memberOf(const Json &value, const char *key)
{
    static const Json none;
    if (!value.is_object())
        return none;
    const auto it = value.find(key);
    return it == value.end() ? none : *it;
}

// The reason a refusal gives: "message", else "error", else "data"."error", when it is a text.
std::optional<QString> refusalReason(const Json &reply)
{
    // An empty text doesn't end the search: {"message": "", "error": "x"} gives "x".
    for (const Json *at : {&memberOf(reply, "message"), &memberOf(reply, "error"),
                           &memberOf(memberOf(reply, "data"), "error")})
        if (at->is_string() && !at->get_ref<const std::string &>().empty())
            return toQString(at->get<std::string>());
    return std::nullopt;
}

// Only the value is encoded, so `name` must be plain text without reserved characters. A value
// "A&B" goes out as A%26B and can't start a new field; a space becomes %20, not a plus sign.
void formField(QByteArray &out, const char *name, const QString &value)
{
    if (!out.isEmpty())
        out += '&';
    out += name;
    out += '=';
    out += QUrl::toPercentEncoding(value);
}

// The fifteen members the service reads of a product; the update adds its id in front and takes
// the picture out.
Json productMembers(const ProductFields &f)
{
    return Json{
        {"product_name", toStdString(f.name)},
        {"product_image", textOrNull(f.image)},
        {"product_price", f.price},
        {"product_barcode", toStdString(f.barcode)},
        {"parent_product_id", textOrNull(f.parentId)},
        {"product_vat_percent", vatPercentOf(f.vatChoice)},
        {"product_without_vat", f.vatChoice == 1},
        {"is_group", false},
        {"product_type", f.productType},
        {"commitent_tin", toStdString(f.commitentTin)},
        {"classifier_class_code", toStdString(f.classifierCode)},
        {"product_package", f.package},
        {"product_package_name", toStdString(f.packageName)},
        {"product_mark", isMarkedType(f.productType)},
        {"product_price_is_set_cashbox", f.freeSell},
    };
}

HttpRequest jsonRequest(QByteArray method, QString path, QByteArray body)
{
    HttpRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.headers = {{"content-type", "application/json"}};
    request.body = std::move(body);
    return request;
}

} // namespace

bool isMarkedType(int productType)
{
    return productType >= 2 && productType <= 7;
}

// Choice 1 sends null here and true in "product_without_vat", which keeps it apart from the zero
// rate of choice 2. Any value other than 1 and 2 falls to 12.
Json vatPercentOf(int vatChoice)
{
    if (vatChoice == 1)
        return nullptr;
    return vatChoice == 2 ? 0 : 12;
}

QString productPath(const QString &productId)
{
    // Encoding turns a slash inside the id into %2F, so "a/b" stays one path segment. The encoded
    // bytes are pure ASCII, which makes the Latin-1 conversion lossless.
    return QStringLiteral("/api/v1/products/") + QString::fromLatin1(QUrl::toPercentEncoding(productId));
}

QByteArray productCreationBody(const ProductFields &f)
{
    return jsonBytes(productMembers(f));
}

QByteArray productUpdateBody(const QString &productId, const ProductFields &f)
{
    Json members = productMembers(f);
    // The members are moved into a new object after the id has been put in. The picture is left
    // out altogether, not sent as null, so the body doesn't mention it.
    Json body = Json::object();
    body["product_id"] = toStdString(productId);
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it.key() != "product_image")
            body[it.key()] = std::move(it.value());
    }
    return jsonBytes(body);
}

QByteArray groupCreationBody(const QString &name, const std::optional<QString> &parentId)
{
    return jsonBytes(Json{{"product_name", toStdString(name)},
                          {"parent_product_id", textOrNull(parentId)},
                          {"is_group", true},
                          {"product_package", "is_group"},
                          {"product_package_name", "is_group"}});
}

// Unlike group creation, the update is a form body, so the flag travels as the text "true" and the
// parent can't be null; updateGroup refuses a missing parent before it calls this.
QByteArray groupUpdateBody(const QString &name, const QString &parentId)
{
    QByteArray out;
    formField(out, "product_name", name);
    formField(out, "parent_product_id", parentId);
    formField(out, "is_group", QStringLiteral("true"));
    formField(out, "product_package", QStringLiteral("is_group"));
    formField(out, "product_package_name", QStringLiteral("is_group"));
    return out;
}

std::vector<GroupSelect> groupRows(const Json &products)
{
    // Products are dropped after the sort, so order and indentation are worked out from the whole
    // list.
    std::vector<GroupSelect> rows = sortedAndIndentedGroups(products);
    std::erase_if(rows, [](const GroupSelect &g) { return !g.isGroup; });
    return rows;
}

namespace {

// The worker's part is started from plain functions: a lambda made inside a co_await expression
// is destroyed twice by the compiler in use.
QCoro::Task<std::vector<GroupSelect>> groupRowsOffThread(std::shared_ptr<const Json> snapshot)
{
    // The captured pointer keeps the snapshot alive until the worker has finished, even if the
    // store's value is replaced meanwhile. The sorted rows are copied before the erase, which
    // therefore changes only this task's own list.
    return onWorker([snapshot = std::move(snapshot)] {
        std::vector<GroupSelect> rows = *sortedAndIndentedGroups(snapshot);
        std::erase_if(rows, [](const GroupSelect &g) { return !g.isGroup; });
        return rows;
    });
}

// A catalogue can be large: the reply is read and sorted on a pool thread.
QCoro::Task<GroupListReply> readGroupList(QByteArray body)
{
    return onWorker([body = std::move(body)] {
        GroupListReply read;
        const Json reply = parseJsonOrDiscarded(body);
        const Json &success = memberOf(reply, "success");
        // A body that isn't JSON, isn't an object or lacks a boolean "success" leaves here with
        // the default NoAnswer, which is kept apart from an explicit refusal.
        if (!success.is_boolean())
            return read;
        if (!success.get<bool>()) {
            read.kind = GroupListReply::Refused;
            return read;
        }
        read.groups = groupRows(memberOf(reply, "data"));
        read.kind = GroupListReply::Answered;
        return read;
    });
}

} // namespace

QCoro::Task<std::vector<GroupSelect>> storedGroupRows()
{
    const StoredValue stored = storage().read("products");
    // Without a stored list the answer is empty at once and no worker is started.
    if (!stored)
        co_return std::vector<GroupSelect>{};
    co_return co_await groupRowsOffThread(stored.shared());
}

QCoro::Task<GroupListReply> getGroupList()
{
    HttpRequest request;
    request.path = QStringLiteral("/api/v1/products");
    request.query = {{QStringLiteral("groups"), QStringLiteral("1")}};
    request.headers = {{"access-control-allow-credentials", "true"}, {"content-type", "application/json"}};
    GroupListReply out;
    try {
        HttpResponse response = co_await httpSend(std::move(request));
        if (response.status != 200)
            out.kind = GroupListReply::Refused;
        else
            out = co_await readGroupList(std::move(response.body));
    } catch (const std::exception &e) {
        qCInfo(lcCatalogue).noquote() << "group list:" << e.what();
        out = GroupListReply{};
    }
    // Both kinds of refusal meet here: a status other than 200 and "success" false. NoAnswer skips
    // the stored list and returns no groups, so callers must look at `kind`; an empty list alone
    // doesn't tell the cases apart.
    if (out.kind == GroupListReply::Refused)
        out.groups = co_await storedGroupRows();
    co_return out;
}

QCoro::Task<BarcodeReply> lookUpBarcode(QString barcode)
{
    HttpRequest request;
    request.path = QStringLiteral("/api/v1/products/by_params/");
    request.query = {{QStringLiteral("lang"), QStringLiteral("ru")},
                     {QStringLiteral("gtin"), barcode.trimmed()}};
    BarcodeReply out;
    try {
        const HttpResponse response = co_await httpSend(std::move(request));
        // The reply's text is encoded as UTF-8 again because the JSON parser expects that
        // encoding.
        const Json reply = parseJsonOrDiscarded(response.charsetText().toUtf8());
        const Json &content = memberOf(memberOf(memberOf(reply, "data"), "data"), "content");
        // The shape is tested before the status: a 500 without a "content" array is NoAnswer,
        // while a 500 with one is NotFound.
        if (!content.is_array())
            co_return out;
        out.kind = BarcodeReply::NotFound;
        if (response.status != 200 || content.empty())
            co_return out;
        const Json &code = memberOf(content.front(), "mxikCode");
        const Json &name = memberOf(content.front(), "positionName");
        // `out` already says NotFound at this point, so a position without a text code needs a
        // fresh reply to count as NoAnswer.
        if (!code.is_string())
            co_return BarcodeReply{};
        out.kind = BarcodeReply::Found;
        out.code = toQString(code.get<std::string>());
        // A name of another JSON type is kept as its JSON text, so the number 12 gives "12".
        out.name = name.is_string() ? toQString(name.get<std::string>())
                                    : toQString(name.dump(-1, ' ', false, Json::error_handler_t::replace));
    } catch (const std::exception &e) {
        qCInfo(lcCatalogue).noquote() << "barcode look-up:" << e.what();
        out = BarcodeReply{};
    }
    co_return out;
}

QCoro::Task<SaveReply> createProduct(ProductFields fields)
{
    HttpRequest request =
        jsonRequest("POST", QStringLiteral("/api/v1/products"), productCreationBody(fields));
    SaveReply out;
    try {
        const HttpResponse response = co_await httpSend(std::move(request));
        // Stored before the body is parsed, so an unreadable body still leaves the real status.
        // Status 0 then means that sending failed, which is what creationRefusal tests first.
        out.status = response.status;
        const Json reply = parseJsonOrDiscarded(response.body);
        const Json &message = memberOf(reply, "message");
        if (message.is_string())
            out.message = toQString(message.get<std::string>());
    } catch (const std::exception &e) {
        qCInfo(lcCatalogue).noquote() << "product creation:" << e.what();
    }
    co_return out;
}

// The reply's body is not read; the caller judges by the status alone.
QCoro::Task<int> updateProduct(QString productId, ProductFields fields)
{
    HttpRequest request = jsonRequest("PUT", productPath(productId), productUpdateBody(productId, fields));
    try {
        const HttpResponse response = co_await httpSend(std::move(request));
        co_return response.status;
    } catch (const std::exception &e) {
        qCInfo(lcCatalogue).noquote() << "product update:" << e.what();
    }
    co_return 0;
}

QString creationRefusal(const SaveReply &reply)
{
    // This case must come first, since the last text would otherwise report code 0. A 409 without
    // a message ends in the last text with "(код 409)".
    if (reply.status == 0)
        return QStringLiteral("Кассовый сервис не ответил: товар не создан");
    if (reply.message && !reply.message->isEmpty())
        return QStringLiteral("Товар не создан: ") + *reply.message;
    return QStringLiteral("Товар не создан: сервис отказал (код %1)").arg(reply.status);
}

QCoro::Task<bool> deleteProduct(QString productId)
{
    HttpRequest request;
    request.method = "DELETE";
    request.path = productPath(productId);
    try {
        const HttpResponse response = co_await httpSend(std::move(request));
        if (response.status == 200) {
            // Status 200 is not enough: a body that isn't a JSON object counts as a failed
            // deletion. A 404 also returns false, but without a log entry.
            if (parseJsonOrDiscarded(response.body).is_object())
                co_return true;
            qCInfo(lcCatalogue).noquote() << "Ошибка при выполнении запроса: the reply is not a JSON object";
        } else if (response.status != 404) {
            qCInfo(lcCatalogue).noquote()
                << "Ошибка при удалении продукта: " + QString::number(response.status);
        }
    } catch (const std::exception &e) {
        qCInfo(lcCatalogue).noquote()
            << QStringLiteral("Ошибка при выполнении запроса: ") + QString::fromUtf8(e.what());
    }
    co_return false;
}

QCoro::Task<GroupCreated> createGroup(QString name, std::optional<QString> parentId)
{
    HttpRequest request =
        jsonRequest("POST", QStringLiteral("/api/v1/products/"), groupCreationBody(name, parentId));
    // Replaces the whole header list set by jsonRequest, rather than adding a second content type.
    request.headers = {{"Content-Type", "application/json"}};
    request.timeout = timing::groupSave.get();
    // On a timeout this substitute goes through the same parsing as a real reply, so the code
    // below needs no timeout branch.
    request.timeoutReply = timeLimits::groupSaveReply();
    const HttpResponse response = co_await httpSend(std::move(request));
    const Json reply = parseJsonOrDiscarded(response.body);
    if (!reply.is_object())
        throw ConversionError("Ответ сервиса не читается");
    // A missing or non-boolean flag throws instead of counting as a refusal, so the caller can
    // tell an unclear reply from a clear no.
    const Json &success = memberOf(reply, "success");
    if (!success.is_boolean())
        throw ConversionError("В ответе сервиса нет признака успеха");
    GroupCreated out;
    out.success = success.get<bool>();
    if (!out.success) {
        out.reason = refusalReason(reply);
        co_return out;
    }
    // A null or absent id is accepted: `success` is then true with `productId` unset, and callers
    // must test both. An id of another type, such as a number, throws.
    const Json &id = memberOf(memberOf(reply, "data"), "product_id");
    if (id.is_string())
        out.productId = toQString(id.get<std::string>());
    else if (!id.is_null())
        throw ConversionError("Сервис вернул код группы не текстом");
    co_return out;
}

QCoro::Task<GroupUpdated> updateGroup(QString productId, QString name, std::optional<QString> parentId)
{
    // Tested before the request is built, so nothing is sent without a parent. In a coroutine the
    // exception surfaces when the task is awaited.
    if (!parentId)
        throw ConversionError("Не выбрана группа");
    HttpRequest request;
    request.method = "PUT";
    request.path = productPath(productId);
    request.headers = {{"access-control-allow-credentials", "true"},
                       {"content-type", "application/x-www-form-urlencoded; charset=utf-8"}};
    request.body = groupUpdateBody(name, *parentId);
    request.timeout = timing::groupSave.get();
    request.timeoutReply = timeLimits::groupSaveReply();
    const HttpResponse response = co_await httpSend(std::move(request));
    const Json reply = parseJsonOrDiscarded(response.body);
    if (!reply.is_object())
        throw ConversionError("Ответ сервиса не читается");
    // Uses find() and not memberOf(), which would make a missing "data" look like a null one. The
    // two get different error texts.
    const auto data = reply.find("data");
    if (data == reply.end())
        throw ConversionError("Сервис не подтвердил изменение группы");
    if (!data->is_object() && !data->is_array() && !data->is_string())
        throw ConversionError("Ответ сервиса не читается");
    GroupUpdated out;
    // empty() is true for {} and [] but false for any JSON string, even "", hence the separate
    // test of the text. So "data": "" means refused and "data": {"a": 1} means updated.
    out.updated = !data->empty() && !(data->is_string() && data->get_ref<const std::string &>().empty());
    if (!out.updated)
        out.reason = refusalReason(reply);
    co_return out;
}

} // namespace catalogue
