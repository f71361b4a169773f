// The catalogue and the classifier.

#include "fiscal_service.h"
#include "operation_type.h"
#include "service_helpers.h"
#include "store.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrlQuery>
#include <QVariant>

#include <cmath>
#include <map>
#include <optional>
#include <string>

namespace emu {

// Each stored item goes into the reply as it stands, joined by commas in pos order and neither
// parsed nor written anew. Every row must therefore already hold valid JSON: one broken item would
// make the whole reply unreadable. With no rows the data array is empty.
HttpReply FiscalService::products(const QUrlQuery &query)
{
    // A missing node reads as an empty text, so it is refused here too.
    if (query.queryItemValue("node", QUrl::FullyDecoded) != QLatin1String("root"))
        return refuse(400, "the catalogue is asked with node=root");
    // The parameter may be left out; when it is there, 1 is the one value accepted.
    if (query.hasQueryItem("refresh") && query.queryItemValue("refresh") != QLatin1String("1"))
        return refuse(400, "refresh must be 1");
    QSqlQuery q(m_store.db());
    q.setForwardOnly(true);
    q.exec("SELECT item FROM products ORDER BY pos");
    QByteArray out = R"({"success":true,"data":[)";
    bool first = true;
    while (q.next()) {
        if (!first)
            out += ',';
        first = false;
        out += q.value(0).toString().toUtf8();
    }
    out += "]}";
    HttpReply r;
    r.body = out;
    return r;
}

// Gives one level of the classifier tree: the direct children of the node, each with the number of
// its own children from the inner SELECT. A caller walks down by asking again with a code from the
// list.
HttpReply FiscalService::ikpuInfo(const QUrlQuery &query)
{
    if (!query.hasQueryItem("node"))
        return refuse(400, "missing query parameter node");
    const QString node = query.queryItemValue("node", QUrl::FullyDecoded);
    QSqlQuery q(m_store.db());
    if (node == QLatin1String("root")) {
        // Top nodes have a NULL parent, which "parent = ?" would not match in SQL, so they need a
        // query of their own.
        q.exec("SELECT c.code, c.name, c.parent, (SELECT COUNT(*) FROM classifier k WHERE k.parent = c.code)"
               " FROM classifier c WHERE c.parent IS NULL ORDER BY c.code");
    } else {
        // Tells an unknown code, which is a 404, from a known one without children, which gives an
        // empty list.
        q.prepare("SELECT COUNT(*) FROM classifier WHERE code = ?");
        q.addBindValue(node);
        q.exec();
        if (!q.next() || q.value(0).toInt() == 0)
            return refuse(404, "unknown classifier node \"" + str(node) + "\"");
        q.prepare(
            "SELECT c.code, c.name, c.parent, (SELECT COUNT(*) FROM classifier k WHERE k.parent = c.code)"
            " FROM classifier c WHERE c.parent = ? ORDER BY c.code");
        q.addBindValue(node);
        q.exec();
    }
    Json list = Json::array();
    while (q.next()) {
        const QString code = q.value(0).toString();
        Json n{{"code", str(code)},
               {"name", q.value(1).isNull() ? Json(nullptr) : Json(str(q.value(1).toString()))}};
        // The service writes the count of a brand level (14 digits) as the text "null": such a node
        // opens like a category but cannot be chosen. Final codes (17 digits) carry no count.
        if (code.size() == 14)
            n["count"] = "null";
        else if (code.size() < 17)
            n["count"] = q.value(3).toInt();
        n["parent_id"] = q.value(2).isNull() ? Json(nullptr) : Json(str(q.value(2).toString()));
        list.push_back(n);
    }
    return ok(list);
}

// Looks up final codes either by barcode or by text. When both parameters are present gtin wins,
// and text and lang are not looked at.
HttpReply FiscalService::byParams(const QUrlQuery &query)
{
    QSqlQuery q(m_store.db());
    Json content = Json::array();
    // Reads the columns by position, so both SELECTs below must keep the order code, name, brand,
    // attribute.
    auto hit = [&](const QSqlQuery &row) {
        return Json{{"mxikCode", str(row.value(0).toString())},
                    {"positionName", str(row.value(1).toString())},
                    {"brandName", str(row.value(2).toString())},
                    {"attributeName", str(row.value(3).toString())}};
    };
    if (query.hasQueryItem("gtin")) {
        const QString gtin = query.queryItemValue("gtin", QUrl::FullyDecoded).trimmed();
        q.prepare(
            "SELECT c.code, c.name, c.brand, c.attribute FROM barcodes b JOIN classifier c ON c.code = b.mxik"
            " WHERE b.gtin = ?");
        q.addBindValue(gtin);
        q.exec();
        while (q.next())
            content.push_back(hit(q));
    } else {
        if (!query.hasQueryItem("text"))
            return refuse(400, "missing query parameter text (or gtin)");
        const QString lang = query.queryItemValue("lang", QUrl::FullyDecoded);
        if (lang != QLatin1String("ru") && lang != QLatin1String("uz"))
            return refuse(400, "lang must be ru or uz");
        // Trimmed, so a text of spaces counts as empty.
        const QString text = query.queryItemValue("text", QUrl::FullyDecoded).trimmed();
        q.exec("SELECT code, name, brand, attribute FROM classifier WHERE length(code) = 17 ORDER BY code");
        // An empty text gives no hits. Without this check startsWith would accept it for each row
        // and the whole classifier would come back.
        while (q.next() && !text.isEmpty()) {
            if (q.value(0).toString().startsWith(text) ||
                q.value(1).toString().contains(text, Qt::CaseInsensitive) ||
                q.value(2).toString().contains(text, Qt::CaseInsensitive))
                content.push_back(hit(q));
        }
    }
    // There is no paging: the total is the number of hits in this same reply.
    const size_t total = content.size();
    return ok(Json{{"data", {{"content", content}, {"totalElements", total}}}});
}

// A code without packages and a code that does not exist get the same answer: status 200 with
// success false. A caller has to read the body to notice it.
HttpReply FiscalService::getPackage(const QUrlQuery &query)
{
    if (!query.hasQueryItem("mxik"))
        return refuse(400, "missing query parameter mxik");
    const QString mxik = query.queryItemValue("mxik", QUrl::FullyDecoded);
    QSqlQuery q(m_store.db());
    q.prepare("SELECT code, name_ru, name_uz FROM packages WHERE mxik = ? ORDER BY pos");
    q.addBindValue(mxik);
    q.exec();
    Json list = Json::array();
    while (q.next()) {
        list.push_back(Json{{"code", q.value(0).toLongLong()},
                            {"nameRu", str(q.value(1).toString())},
                            {"nameUz", str(q.value(2).toString())}});
    }
    if (list.empty()) {
        return reply(200, Json{{"success", false},
                               {"data",
                                {{"errors", {{"message", "unknown classifier code \"" + str(mxik) + "\""}}},
                                 {"data", nullptr}}}});
    }
    return ok(Json{{"errors", nullptr}, {"data", list}});
}

} // namespace emu
