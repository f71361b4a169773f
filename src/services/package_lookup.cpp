/*
 * Looks up the packages of a classifier code and reports failures as kinds of PackageReply.
 * getPackages sends the request and tells a bad status from no answer; readPackageReply checks the
 * body's shape and fills in the entries. The reading is all or nothing: one malformed entry turns
 * the whole reply into NoAnswer.
 */
#include "package_lookup.h"

#include <QDebug>
#include <cmath>

#include "platform/http_client.h"
#include "platform/logging.h"
#include "utils/json.h"

PackageReply readPackageReply(const QByteArray &body)
{
    PackageReply none;
    const Json reply = parseJsonOrDiscarded(body);
    if (!reply.is_object())
        return none;
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object())
        return none;
    PackageReply out;
    out.kind = PackageReply::Answered;
    const auto errors = data->find("errors");
    // Set before the list is looked at, so a reply can be Answered with this flag and no entries.
    out.codeIncorrect = errors != data->end() && !errors->is_null();
    const auto list = data->find("data");
    if (list == data->end() || list->is_null())
        return out;
    if (!list->is_array())
        return none;
    std::vector<PackageEntry> entries;
    for (const Json &e : *list) {
        if (!e.is_object())
            return none;
        const auto code = e.find("code");
        const auto name = e.find("nameRu");
        if (code == e.end() || !code->is_number())
            return none;
        const double c = code->get<double>();
        // A floating-point code passes only when finite and whole: 12.0 becomes 12, while 12.5
        // rejects the reply.
        if (!code->is_number_integer() && (!std::isfinite(c) || c != std::trunc(c)))
            return none;
        PackageEntry entry;
        entry.code = code->is_number_integer() ? code->get<qint64>() : qint64(c);
        if (name != e.end() && name->is_string())
            entry.text = QString::fromStdString(name->get<std::string>());
        else if (name != e.end() && !name->is_null())
            return none;
        entries.push_back(std::move(entry));
    }
    // An empty list still sets entries, to an empty vector, which keeps it distinct from a null
    // list.
    out.entries = std::move(entries);
    return out;
}

QCoro::Task<PackageReply> getPackages(QString classifierCode)
{
    HttpRequest request;
    request.path = QStringLiteral("/api/v1/products/get_package");
    request.query = {{QStringLiteral("mxik"), classifierCode}}; // percent-encoded by the client
    request.headers = {{"access-control-allow-credentials", "true"}, {"content-type", "application/json"}};
    try {
        const HttpResponse response = co_await httpSend(std::move(request));
        if (response.status != 200) {
            PackageReply bad;
            bad.kind = PackageReply::BadStatus;
            co_return bad;
        }
        co_return readPackageReply(response.charsetText().toUtf8());
    } catch (const std::exception &e) {
        // The exception ends here, and the default reply, whose kind is NoAnswer, is returned
        // after the block.
        qCInfo(lcSale).noquote() << "package look-up:" << e.what();
    }
    co_return PackageReply{};
}
