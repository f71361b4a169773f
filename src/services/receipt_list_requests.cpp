/*
 * Builds the GET requests of the receipt lists, awaits their replies and turns the bodies into
 * rows, a yes or no, or linked payments. The requests start from one helper that makes the client
 * fail on a status outside 200-299; the sending of waiting receipts lifts that and checks the
 * status itself. What is left to each call is how strictly it takes the other 2xx statuses and a
 * body it cannot read.
 */
#include "receipt_list_requests.h"

#include <stdexcept>
#include <string>

#include "utils/json.h"

namespace receiptLists {

namespace {

HttpRequest getRequest(const QString &path, QList<QPair<QString, QString>> query)
{
    HttpRequest r;
    r.path = path;
    r.query = std::move(query);
    r.require2xx = true;
    return r;
}

// The body of a reply that must have status 200.
QCoro::Task<QByteArray> bodyOf200(HttpRequest request)
{
    // The client has already thrown for a status outside 200-299, so the check below concerns the
    // rest: a 204, say, gets past the client and fails here.
    const HttpResponse reply = co_await httpSend(std::move(request));
    if (reply.status != 200)
        throw HttpError("status " + std::to_string(reply.status));
    co_return reply.body;
}

} // namespace

// The request is taken by value, so the coroutine keeps its own copy while it is suspended; a
// reference could outlive the caller's object.
QCoro::Task<std::optional<std::vector<Operation>>> fetchPage(bool unsentList, ReceiptPages::Request request)
{
    QList<QPair<QString, QString>> query;
    query.append({QString::fromUtf8("page"), QString::number(request.page)});
    query.append({QString::fromUtf8("start"), QString::number(request.start)});
    query.append({QString::fromUtf8("limit"), QString::number(request.limit)});
    const QString path =
        unsentList ? QString::fromUtf8("/api/v1/receipts_notsended") : QString::fromUtf8("/api/v1/receipts");
    // Statuses outside 200-299 fail in the client.
    const HttpResponse reply = co_await httpSend(getRequest(path, std::move(query)));
    // Tells "no page" from "an empty page": a 204 gives nullopt without its body being parsed,
    // whereas a 200 always goes to the row reader.
    if (reply.status != 200)
        co_return std::nullopt;
    co_return receiptPages::pageRows(reply.body, unsentList);
}

QCoro::Task<std::vector<Operation>> search(QString fmNumber, QString fiscalSign, bool unsentList)
{
    QList<QPair<QString, QString>> query;
    query.append({QString::fromUtf8("module_gnk_id"), fmNumber});
    query.append({QString::fromUtf8("receipt_gnk_fiscalsign"), fiscalSign});
    const QByteArray body =
        co_await bodyOf200(getRequest(QString::fromUtf8("/api/v1/search"), std::move(query)));
    co_return receiptPages::pageRows(body, unsentList, true);
}

QCoro::Task<bool> printDuplicate(QString receiptId)
{
    QList<QPair<QString, QString>> query;
    query.append({QString::fromUtf8("receipt_id"), receiptId});
    const HttpResponse reply =
        co_await httpSend(getRequest(QString::fromUtf8("/api/v1/printReceipt"), std::move(query)));
    const Json body = parseJsonOrDiscarded(reply.body);
    // A body that is not an object gets end() here, and the test below asks is_object() first, so
    // the iterator is dereferenced only when it points at a member.
    const auto success = body.is_object() ? body.find("success") : body.end();
    if (!body.is_object() || success == body.end() || !success->is_boolean())
        throw ConversionError("the reply has no boolean \"success\"");
    co_return success->get<bool>();
}

QCoro::Task<bool> sendWaiting()
{
    HttpRequest request = getRequest(QString::fromUtf8("/api/v1/sendOfflineReceipts"), {});
    // A status outside 200-299 is not a connection failure: the list tells the two apart.
    request.require2xx = false;
    const HttpResponse reply = co_await httpSend(std::move(request));
    if (reply.status < 200 || reply.status > 299)
        throw std::runtime_error("status " + std::to_string(reply.status));
    // A reply that says the receipts did not go is not reported as sent.
    const Json body = parseJsonOrDiscarded(reply.body);
    const auto success = body.is_object() ? body.find("success") : body.end();
    // Only a boolean false in an object gives false. An empty body, one that is not JSON or one
    // without "success" counts as sent, since the 2xx status has already been checked.
    co_return !(body.is_object() && success != body.end() && success->is_boolean() && !success->get<bool>());
}

QCoro::Task<LinkedPayments> findLinked(QString fmNumber, QString fiscalSign, int kind)
{
    QList<QPair<QString, QString>> query;
    // The same module number goes out under both keys.
    query.append({QString::fromUtf8("module_gnk_id"), fmNumber});
    query.append({QString::fromUtf8("module_gnk_terminalid"), fmNumber});
    query.append({QString::fromUtf8("receipt_gnk_fiscalsign"), fiscalSign});
    query.append({QString::fromUtf8("module_operation_type"), QString::number(kind)});
    const HttpResponse reply =
        co_await httpSend(getRequest(QString::fromUtf8("/api/v1/operations/find"), std::move(query)));
    const Json body = parseJsonOrDiscarded(reply.body);
    if (body.is_discarded())
        throw ConversionError("the reply is not JSON");
    co_return LinkedPayments::fromReply(body);
}

} // namespace receiptLists
