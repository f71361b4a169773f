/*
 * Asks the product classifier for nodes, by parent code or by search text, and turns the JSON
 * replies into Ikpu values. Both calls take one path: classifierRequest builds the request,
 * replyBody rejects a bad status or body, memberOf steps down to the list and readNodes converts
 * it. They differ in how deep the list lies and in which Ikpu reader is applied.
 */
#include "ikpu_provider.h"

#include <QDebug>

#include "fetch_error.h"
#include "platform/http_client.h"
#include "platform/logging.h"
#include "utils/state.h"

namespace {

HttpRequest classifierRequest(const QString &path, QList<QPair<QString, QString>> query)
{
    HttpRequest request;
    request.path = path;
    request.query = std::move(query); // the client percent-encodes every name and value
    request.headers = {{"content-type", "application/json"}};
    return request;
}

Json replyBody(const HttpResponse &response)
{
    if (response.status != 200)
        throw FetchRecordsError();
    Json body = parseJsonOrDiscarded(response.charsetText().toUtf8());
    if (!body.is_object())
        throw ConversionError("the classifier reply is not a JSON object");
    return body;
}

// The member `key` of `value` when `value` is an object holding it, else null.
const Json &memberOf(const Json &value, const char *key)
{
    // Static because the function returns a reference, which must stay valid after the call.
    static const Json none;
    if (!value.is_object())
        return none;
    const auto it = value.find(key);
    return it == value.end() ? none : *it;
}

// An empty list gives an empty vector, while one bad entry discards the nodes read so far.
template <typename Read> std::vector<Ikpu> readNodes(const Json &list, Read read)
{
    if (!list.is_array())
        throw ConversionError("the classifier reply holds no list of nodes");
    std::vector<Ikpu> nodes;
    nodes.reserve(list.size());
    for (const Json &entry : list)
        nodes.push_back(read(entry)); // throws on an entry that is not an object
    return nodes;
}

} // namespace

QCoro::Task<std::vector<Ikpu>> IkpuProvider::getIkpu(QString code)
{
    qCInfo(lcCatalogue) << "get ikpu...";
    HttpRequest request =
        classifierRequest(QStringLiteral("/api/v1/products/ikpu_info"), {{QStringLiteral("node"), code}});
    // Logged before the send, which moves the request away.
    qCInfo(lcCatalogue).noquote() << request.method
                                  << state::baseUrl() + QString::fromUtf8(httpRequestTarget(request));
    const HttpResponse response = co_await httpSend(std::move(request));
    const Json body = replyBody(response);
    co_return readNodes(memberOf(body, "data"), &Ikpu::fromJson);
}

QCoro::Task<std::vector<Ikpu>> IkpuProvider::searchIkpu(QString text)
{
    HttpRequest request = classifierRequest(
        QStringLiteral("/api/v1/products/by_params"),
        {{QStringLiteral("text"), text}, {QStringLiteral("lang"), state::appLanguage.value_or(QString())}});
    const HttpResponse response = co_await httpSend(std::move(request));
    const Json body = replyBody(response);
    // A level that is missing or not an object becomes null and stays null through the remaining
    // steps, so {"data":{}} reaches readNodes as null and throws instead of giving an empty
    // result.
    co_return readNodes(memberOf(memberOf(memberOf(body, "data"), "data"), "content"),
                        &Ikpu::fromJsonForSearch);
}
