/*
 * Creates, changes and deletes catalogue entries, and lists the groups among them. `catalogueEdit`
 * picks a handler by path, method and Content-Type, and returns no reply when the request is not
 * one of its own. The create and update handlers check the key order, then the values, and write
 * to the store last, so a refused request changes nothing. Products and groups share one table and
 * one id sequence; each row holds its entry as JSON text, where `is_group` tells the two apart and
 * `parent_product_id` forms the tree. Questions about the tree are therefore answered by parsing
 * the stored items.
 */
#include "catalogue_edit.h"

#include "store.h"

#include <QDateTime>
#include <QSet>
#include <QSqlQuery>
#include <QUrlQuery>
#include <QVariant>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace emu {

namespace {

using Json = nlohmann::ordered_json;

// The closing slash matters: a POST to the first path creates a product, a POST to the second a
// group. The second is also the prefix before an entry's id.
const QByteArray kProducts = "/api/v1/products";
const QByteArray kProductsSlash = "/api/v1/products/";

// The dump is compact and leaves non-ASCII text as UTF-8 instead of escaping it. With the
// `replace` handler, invalid UTF-8 becomes a replacement character, where the default handler
// would throw.
HttpReply reply(int status, const Json &j)
{
    HttpReply r;
    r.status = status;
    r.body = QByteArray::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
    return r;
}

// The refusal of a JSON edit: "success" false, the reason in "message" and "data"."error".
HttpReply refuse(int status, const std::string &reason)
{
    return reply(status, Json{{"success", false}, {"message", reason}, {"data", {{"error", reason}}}});
}

// The refusal of a group update: its client takes a non-empty "data" as success, so "data" stays
// empty and the reason goes beside it.
HttpReply refuseGroupUpdate(int status, const std::string &reason)
{
    return reply(status, Json{{"success", false}, {"data", Json::object()}, {"error", reason}});
}

std::string str(const QString &s)
{
    return s.toStdString();
}

// A prefix test, so "application/json; charset=utf-8" passes too, in upper or lower case.
bool isJson(const HttpRequest &request)
{
    return request.header("Content-Type").toLower().startsWith("application/json");
}

// Request bodies nest a level at most: anything deeper is refused unparsed.
Json parseObject(const QByteArray &body)
{
    // The count never goes down, and brackets inside texts count as well, so it is an upper bound
    // on the real nesting. Eight opening brackets pass and the ninth refuses the body, before the
    // parser sees it.
    int depth = 0;
    for (const char c : body) {
        if ((c == '[' || c == '{') && ++depth > 8)
            return Json(Json::value_t::discarded);
    }
    // With exceptions off, a syntax error gives a discarded value. Valid JSON that is not an
    // object, such as an array, is turned into the same value, so callers need only one test.
    Json j = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    return j.is_object() ? j : Json(Json::value_t::discarded);
}

// The keys of `body`, in order, must be exactly `keys`.
bool keysAre(const Json &body, const std::vector<std::string> &keys, std::string *why)
{
    // The ordered JSON type keeps the keys as they were sent, which is what makes the comparison
    // of order possible. A plain `nlohmann::json` would sort them by name.
    std::vector<std::string> got;
    for (auto it = body.begin(); it != body.end(); ++it)
        got.push_back(it.key());
    if (got == keys)
        return true;
    std::string expected;
    for (const std::string &k : keys)
        expected += (expected.empty() ? "" : ", ") + k;
    *why = "the body must hold exactly these keys, in this order: " + expected;
    return false;
}

// `parent` and `group` are copies taken when the entry was read. An edit goes into `item`, which
// is what gets written back, and does not refresh them.
struct Entry
{
    QString id;
    QString parent; // empty at the root
    bool group = false;
    Json item;
};

// A missing row, a failed query and an item that is not a JSON object all give no entry, so
// callers treat the three alike.
std::optional<Entry> entryOf(Store &store, const QString &id)
{
    QSqlQuery q(store.db());
    q.prepare("SELECT item FROM products WHERE product_id = ?");
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    Entry e;
    e.id = id;
    e.item = Json::parse(q.value(0).toString().toStdString(), nullptr, false);
    if (!e.item.is_object())
        return std::nullopt;
    // `e.item` is not const, so `[]` adds a missing `parent_product_id` as null, and the entry
    // then counts as one at the root.
    const Json &parent = e.item["parent_product_id"];
    e.parent = parent.is_string() ? QString::fromStdString(parent.get<std::string>()) : QString();
    e.group = e.item.value("is_group", false) == true;
    return e;
}

// Every entry's parent, read once for the walks below.
QHash<QString, QString> parentsOf(Store &store)
{
    // An item that cannot be parsed or names no parent is still listed, with an empty parent, just
    // like an entry at the root.
    QHash<QString, QString> parents;
    QSqlQuery q(store.db());
    q.setForwardOnly(true);
    q.exec("SELECT product_id, item FROM products");
    while (q.next()) {
        const Json item = Json::parse(q.value(1).toString().toStdString(), nullptr, false);
        const Json parent = item.is_object() ? item.value("parent_product_id", Json()) : Json();
        parents.insert(q.value(0).toString(),
                       parent.is_string() ? QString::fromStdString(parent.get<std::string>()) : QString());
    }
    return parents;
}

// Whether `candidate` is `group` itself or lies somewhere under it. Each entry is visited once, so
// a loop already in the data cannot hang the walk.
bool isSelfOrUnder(const QHash<QString, QString> &parents, const QString &group, QString candidate)
{
    // Climbs from the candidate towards the root. With 3 under 2 and 2 under 1, asking about group
    // 1 and candidate 3 visits 3, then 2, then meets 1 and returns true. An empty candidate,
    // meaning the root, gives false at once, and an id missing from the map ends the climb because
    // `value` returns an empty text for it.
    QSet<QString> seen;
    while (!candidate.isEmpty() && !seen.contains(candidate)) {
        if (candidate == group)
            return true;
        seen.insert(candidate);
        candidate = parents.value(candidate);
    }
    return false;
}

// The top level of the catalogue is written null; the product form sends it as an empty text.
Json parentValue(const Json &parent)
{
    // Any other kind, such as a number, passes through unchanged, so that `parentProblem` can
    // refuse it.
    return parent.is_string() && parent.get<std::string>().empty() ? Json(nullptr) : parent;
}

// An empty text when `parent` (null, or a text) may hold entries, else the reason it may not.
std::string parentProblem(Store &store, const Json &given)
{
    // Normalising first lets null and the empty text share the root case, which needs no lookup.
    const Json parent = parentValue(given);
    if (parent.is_null())
        return {};
    if (!parent.is_string())
        return "parent_product_id must be a group's id or null";
    const std::optional<Entry> p = entryOf(store, QString::fromStdString(parent.get<std::string>()));
    if (!p)
        return "no group with the id \"" + parent.get<std::string>() + "\"";
    if (!p->group)
        return "\"" + parent.get<std::string>() + "\" is a product, not a group";
    return {};
}

// Counts up from the last id given out and skips ids already in the table. With no counter stored
// it starts at 30000, so the first id is 30001, or 30002 if 30001 is taken. Saving the counter
// keeps the id of a deleted entry from being handed out again.
QString newId(Store &store)
{
    int next = store.metaInt("catalogue_seq", 30000);
    while (true) {
        ++next;
        QSqlQuery q(store.db());
        q.prepare("SELECT COUNT(*) FROM products WHERE product_id = ?");
        q.addBindValue(QString::number(next));
        if (q.exec() && q.next() && q.value(0).toInt() == 0)
            break;
    }
    store.setMeta("catalogue_seq", QString::number(next));
    return QString::number(next);
}

// The id is kept twice, in the column and inside the item, so `item` must have been built by
// `freshEntry` with this same `id`.
void insertItem(Store &store, const QString &id, const Json &item)
{
    QSqlQuery q(store.db());
    q.prepare("INSERT INTO products (product_id, item) VALUES (?, ?)");
    q.addBindValue(id);
    q.addBindValue(QString::fromStdString(item.dump()));
    q.exec();
}

// Replaces the whole stored text, so `item` must be the entry as read with the changes applied; a
// field left out of it would be lost.
void updateItem(Store &store, const QString &id, const Json &item)
{
    QSqlQuery q(store.db());
    q.prepare("UPDATE products SET item = ? WHERE product_id = ?");
    q.addBindValue(QString::fromStdString(item.dump()));
    q.addBindValue(id);
    q.exec();
}

std::string nowText()
{
    return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
}

// ---- products ---------------------------------------------------------------------------------

const std::vector<std::string> kProductKeys = {"product_name",
                                               "product_image",
                                               "product_price",
                                               "product_barcode",
                                               "parent_product_id",
                                               "product_vat_percent",
                                               "product_without_vat",
                                               "is_group",
                                               "product_type",
                                               "commitent_tin",
                                               "classifier_class_code",
                                               "product_package",
                                               "product_package_name",
                                               "product_mark",
                                               "product_price_is_set_cashbox"};

// An empty text when the members of a product body are of the right kinds and agree with each
// other and with the classifier, else the reason.
std::string productProblem(Store &store, const Json &b, bool withImage)
{
    // `b` is const, and `[]` on a const object requires the key to exist, so `keysAre` must have
    // accepted the body first. For the same reason `product_image` is looked up only when
    // `withImage` is set: the body of an update does not carry it.
    if (!b["product_name"].is_string() || b["product_name"].get<std::string>().empty())
        return "product_name must be a non-empty text";
    if (withImage) {
        const Json &image = b["product_image"];
        if (!image.is_null() && !image.is_string())
            return "product_image must be Base64 text or null";
        if (image.is_string()) {
            // Decoding is strict, so one stray character refuses the image. An empty text decodes
            // to no bytes and is refused too; a product without an image sends null.
            const auto decoded = QByteArray::fromBase64Encoding(
                QByteArray::fromStdString(image.get<std::string>()), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || decoded.decoded.isEmpty())
                return "product_image is not standard Base64";
        }
    }
    const Json &price = b["product_price"];
    // The number must be written as a float: 5000.0 passes, 5000 is refused as an integer. Both
    // limits, 0 and 1e13, are allowed.
    if (!price.is_number_float() || !std::isfinite(price.get<double>()) || price.get<double>() < 0 ||
        price.get<double>() > 1e13)
        return "product_price must be a floating number of sums, 0 or more";
    if (!b["product_barcode"].is_string())
        return "product_barcode must be text";
    if (std::string p = parentProblem(store, b["parent_product_id"]); !p.empty())
        return p;
    const Json &vat = b["product_vat_percent"];
    const Json &withoutVat = b["product_without_vat"];
    if (!withoutVat.is_boolean())
        return "product_without_vat must be a boolean";
    // The two VAT members must agree. With `product_without_vat` true only null passes; with false
    // it must be the integer 0 or 12, so null and 12.0 are both refused. The integer test comes
    // before `get`, which would throw on a null.
    if (withoutVat.get<bool>()
            ? !vat.is_null()
            : !(vat.is_number_integer() && (vat.get<long long>() == 0 || vat.get<long long>() == 12)))
        return "product_vat_percent must be null without VAT, else 0 or 12";
    // Comparing the JSON value itself covers the type as well: null or the text "false" also
    // differs from the boolean and is refused.
    if (b["is_group"] != false)
        return "is_group must be false for a product";
    const Json &type = b["product_type"];
    if (!type.is_number_integer() || type.get<long long>() < 0 || type.get<long long>() > 7)
        return "product_type must be an integer from 0 to 7";
    if (!b["commitent_tin"].is_string())
        return "commitent_tin must be text";
    const Json &code = b["classifier_class_code"];
    // The type test stands first because `get<std::string>()` throws on anything but text. The
    // code stays text throughout, so leading zeros are kept.
    if (!code.is_string() || code.get<std::string>().size() != 17 ||
        code.get<std::string>().find_first_not_of("0123456789") != std::string::npos)
        return "classifier_class_code must be 17 digits";
    const Json &package = b["product_package"];
    if (!package.is_number_integer())
        return "product_package must be an integer";
    // The package number has to be listed for this very classifier code; a number that exists only
    // under another code is refused.
    QSqlQuery q(store.db());
    q.prepare("SELECT COUNT(*) FROM packages WHERE mxik = ? AND code = ?");
    q.addBindValue(QString::fromStdString(code.get<std::string>()));
    q.addBindValue(package.get<long long>());
    if (!q.exec() || !q.next() || q.value(0).toInt() == 0)
        return "product_package is not a package of the classifier code";
    if (!b["product_package_name"].is_string())
        return "product_package_name must be text";
    // Type 1 needs false and type 2 needs true. A value that is not a boolean equals neither and
    // is refused here as well.
    if (b["product_mark"] != (type.get<long long>() >= 2))
        return "product_mark must be true exactly for the product types 2 to 7";
    if (!b["product_price_is_set_cashbox"].is_boolean())
        return "product_price_is_set_cashbox must be a boolean";
    return {};
}

// The stored item with the values of a checked body.
void applyProduct(Json &item, const Json &b)
{
    // Assigning to a key that exists keeps its place, so the item stays in the order of
    // `freshEntry`. Members not named here, such as `product_id`, `product_unit` and `created_at`,
    // keep their stored values.
    item["parent_product_id"] = parentValue(b["parent_product_id"]);
    item["is_group"] = false;
    item["product_name"] = b["product_name"];
    item["product_type"] = b["product_type"];
    // The body of an update has no `product_image`, and the stored image then stays as it is.
    if (b.contains("product_image"))
        item["product_image"] = b["product_image"];
    item["product_price"] = b["product_price"];
    // Arrives as an integer but is stored as text: 123 becomes "123". Groups keep the text
    // "is_group" in the same field.
    item["product_package"] = std::to_string(b["product_package"].get<long long>());
    item["product_package_name"] = b["product_package_name"];
    item["product_without_vat"] = b["product_without_vat"];
    item["product_vat_percent"] = b["product_vat_percent"];
    item["product_barcode"] = b["product_barcode"];
    item["product_mark"] = b["product_mark"];
    item["product_price_is_set_cashbox"] = b["product_price_is_set_cashbox"];
    item["classifier_class_code"] = b["classifier_class_code"];
    // No TIN is sent as an empty text and stored as null.
    const std::string tin = b["commitent_tin"].get<std::string>();
    item["commitent_tin"] = tin.empty() ? Json(nullptr) : Json(tin);
}

// A new product or group with every field at its first value, in the order the service lists them.
Json freshEntry(const QString &id, bool group)
{
    // A group starts with null for its type and unit and "is_group" in both package fields, the
    // same values `createGroup` demands of the body. A caller has to fill in the name, and for a
    // product the package, code and price too.
    return Json{{"product_id", str(id)},
                {"parent_product_id", nullptr},
                {"is_group", group},
                {"product_name", ""},
                {"product_type", group ? Json() : Json(0)},
                {"product_image", nullptr},
                {"product_unit", group ? Json() : Json("шт")},
                {"product_price", 0.0},
                {"product_package", group ? "is_group" : ""},
                {"product_package_name", group ? "is_group" : ""},
                {"product_without_vat", false},
                {"product_vat_percent", nullptr},
                {"product_article", nullptr},
                {"product_barcode", ""},
                {"product_mark", false},
                {"product_price_is_set_cashbox", false},
                {"product_in_gs1", nullptr},
                {"product_external_id", nullptr},
                {"classifier_class_code", ""},
                {"commitent_tin", nullptr},
                {"created_at", nowText()}};
}

HttpReply createProduct(Store &store, const HttpRequest &request)
{
    if (!isJson(request))
        return refuse(400, "Content-Type must be application/json");
    Json b = parseObject(request.body);
    if (b.is_discarded())
        return refuse(400, "the body must be a JSON object");
    std::string why;
    if (!keysAre(b, kProductKeys, &why))
        return refuse(400, why);
    if (std::string p = productProblem(store, b, true); !p.empty())
        return refuse(400, p);
    // The id is taken only after every check, so a refused body does not use up a number.
    const QString id = newId(store);
    // `freshEntry` sets the full list of fields and their order; `applyProduct` then replaces
    // values in place.
    Json item = freshEntry(id, false);
    applyProduct(item, b);
    insertItem(store, id, item);
    return reply(200,
                 Json{{"success", true},
                      {"message", "Продукт \"" + b["product_name"].get<std::string>() + "\" успешно создан"},
                      {"data", {{"product_id", str(id)}}}});
}

// Does not test the Content-Type itself: `catalogueEdit` comes here only for JSON.
HttpReply updateProduct(Store &store, const HttpRequest &request, const QString &id)
{
    Json b = parseObject(request.body);
    if (b.is_discarded())
        return refuse(400, "the body must be a JSON object");
    // An update expects the keys of a creation with `product_id` put in front and `product_image`
    // left out, all in the same order.
    std::vector<std::string> keys{"product_id"};
    for (const std::string &k : kProductKeys)
        if (k != "product_image")
            keys.push_back(k);
    std::string why;
    if (!keysAre(b, keys, &why))
        return refuse(400, why);
    // The id in the body must be text: the number 30001 does not equal "30001" and is refused.
    if (b["product_id"] != str(id))
        return refuse(400, "product_id must be the id of the address");
    std::optional<Entry> e = entryOf(store, id);
    if (!e)
        return refuse(404, "no product with the id \"" + str(id) + "\"");
    // Groups are turned away before the product checks, since `applyProduct` would set `is_group`
    // to false and turn the group into a product.
    if (e->group)
        return refuse(400, "\"" + str(id) + "\" is a group; groups are changed with form fields");
    if (std::string p = productProblem(store, b, false); !p.empty())
        return refuse(400, p);
    // The changes go onto the item read from the store, so fields the body does not carry survive,
    // and the reply shows the entry as it was written.
    applyProduct(e->item, b);
    updateItem(store, id, e->item);
    return reply(200, Json{{"success", true}, {"message", "Продукт успешно изменен"}, {"data", e->item}});
}

// Serves products and groups alike. A group that still holds entries gets a 409 instead of being
// deleted with them, which would leave their `parent_product_id` pointing at nothing.
HttpReply deleteEntry(Store &store, const QString &id)
{
    if (!entryOf(store, id))
        return refuse(404, "no catalogue entry with the id \"" + str(id) + "\"");
    const QHash<QString, QString> parents = parentsOf(store);
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        // An entry that names itself as its parent does not count as its own content and can still
        // be deleted.
        if (it.value() == id && it.key() != id)
            return refuse(409,
                          "the group \"" + str(id) + "\" still holds entries; move or delete them first");
    }
    QSqlQuery q(store.db());
    q.prepare("DELETE FROM products WHERE product_id = ?");
    q.addBindValue(id);
    q.exec();
    return reply(200, Json{{"success", true}, {"data", {{"product_id", str(id)}}}});
}

// ---- groups -----------------------------------------------------------------------------------

HttpReply groupList(Store &store)
{
    QSqlQuery q(store.db());
    q.setForwardOnly(true);
    q.exec("SELECT item FROM products ORDER BY pos");
    Json list = Json::array();
    while (q.next()) {
        // `is_group` is read from the JSON text, so products are filtered out after parsing. An
        // item that does not parse to an object is skipped rather than failing the list.
        Json item = Json::parse(q.value(0).toString().toStdString(), nullptr, false);
        if (item.is_object() && item.value("is_group", false) == true)
            list.push_back(std::move(item));
    }
    return reply(200, Json{{"success", true}, {"data", list}});
}

HttpReply createGroup(Store &store, const HttpRequest &request)
{
    if (!isJson(request))
        return refuse(400, "Content-Type must be application/json");
    Json b = parseObject(request.body);
    if (b.is_discarded())
        return refuse(400, "the body must be a JSON object");
    std::string why;
    if (!keysAre(b,
                 {"product_name", "parent_product_id", "is_group", "product_package", "product_package_name"},
                 &why))
        return refuse(400, why);
    if (!b["product_name"].is_string() || b["product_name"].get<std::string>().empty())
        return refuse(400, "product_name must be a non-empty text");
    if (b["is_group"] != true)
        return refuse(400, "is_group must be true for a group");
    if (b["product_package"] != "is_group" || b["product_package_name"] != "is_group")
        return refuse(400, "a group's product_package and product_package_name are \"is_group\"");
    // The new group has no id yet, so nothing can lie under it, and the loop check of
    // `updateGroup` is not needed here.
    if (std::string p = parentProblem(store, b["parent_product_id"]); !p.empty())
        return refuse(400, p);
    const QString id = newId(store);
    Json item = freshEntry(id, true);
    item["parent_product_id"] = parentValue(b["parent_product_id"]);
    item["product_name"] = b["product_name"];
    insertItem(store, id, item);
    return reply(200, Json{{"success", true}, {"data", {{"product_id", str(id)}}}});
}

// The fields of a form body in order; false when a field is not name=value.
bool formFields(const QByteArray &body, std::vector<std::pair<std::string, QString>> *out)
{
    // An empty body counts as a form without fields; `updateGroup` then refuses it because the
    // names do not match.
    if (body.isEmpty())
        return true;
    for (const QByteArray &part : body.split('&')) {
        // The first "=" divides name from value and later ones belong to the value: "a=b=c" gives
        // "a" and "b=c". A part with no "=" fails the whole form, and so does the empty part left
        // by a trailing "&".
        const qsizetype eq = part.indexOf('=');
        if (eq < 0)
            return false;
        // Plus signs become spaces before the percent codes are decoded, so an encoded plus
        // survives: "a+b%2Bc" gives "a b+c". In the other order it would turn into a space.
        auto decode = [](QByteArray b) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(b.replace('+', ' ')));
        };
        out->emplace_back(decode(part.left(eq)).toStdString(), decode(part.mid(eq + 1)));
    }
    return true;
}

// Form values are always text, so the flag is compared with "true" here, where `createGroup`
// expects a JSON boolean. Refusals go through `refuseGroupUpdate`, including those whose reason
// comes from `parentProblem`.
HttpReply updateGroup(Store &store, const HttpRequest &request, const QString &id)
{
    std::vector<std::pair<std::string, QString>> fields;
    if (!formFields(request.body, &fields))
        return refuseGroupUpdate(400, "the body must be URL-encoded form fields");
    const std::vector<std::string> names{"product_name", "parent_product_id", "is_group", "product_package",
                                         "product_package_name"};
    std::vector<std::string> got;
    for (const auto &f : fields)
        got.push_back(f.first);
    // This also proves that there are exactly five fields, which the fixed indexes below rely on.
    if (got != names)
        return refuseGroupUpdate(400, "the form must hold product_name, parent_product_id, is_group,"
                                      " product_package and product_package_name, in this order");
    const QString name = fields[0].second;
    const QString parent = fields[1].second;
    if (name.isEmpty())
        return refuseGroupUpdate(400, "product_name must not be empty");
    if (fields[2].second != "true" || fields[3].second != "is_group" || fields[4].second != "is_group")
        return refuseGroupUpdate(400, "is_group must be true and both package fields \"is_group\"");
    std::optional<Entry> e = entryOf(store, id);
    if (!e)
        return refuseGroupUpdate(404, "no group with the id \"" + str(id) + "\"");
    if (!e->group)
        return refuseGroupUpdate(400, "\"" + str(id) + "\" is a product, not a group");
    if (std::string p = parentProblem(store, parent.isEmpty() ? Json(nullptr) : Json(str(parent)));
        !p.empty())
        return refuseGroupUpdate(400, p);
    // With group 2 inside group 1, moving 1 under 2 climbs from 2 to 1 and gets a 409; allowing it
    // would cut both off from the root. The walk uses the stored parents, so it has to run before
    // the update.
    if (isSelfOrUnder(parentsOf(store), id, parent))
        return refuseGroupUpdate(409, "a group cannot be moved under itself or one of its own groups");
    // Only the name and the parent change; the other form fields were checked against fixed values
    // and carry nothing new.
    e->item["product_name"] = str(name);
    e->item["parent_product_id"] = parent.isEmpty() ? Json(nullptr) : Json(str(parent));
    updateItem(store, id, e->item);
    return reply(200, Json{{"success", true}, {"data", e->item}});
}

} // namespace

// An empty result means the request is not handled here and is left to the caller; it is not an
// error.
std::optional<HttpReply> catalogueEdit(Store &store, const HttpRequest &request, const QByteArray &path)
{
    const QByteArray method = request.method.toUpper();
    if (path == kProducts && method == "GET") {
        const QUrlQuery query(QString::fromUtf8(request.query));
        // Only the group list is answered here. A GET without `groups=1`, or with a `node`
        // parameter, goes back to the caller.
        if (query.queryItemValue("groups") == QLatin1String("1") && !query.hasQueryItem("node"))
            return groupList(store);
        return std::nullopt;
    }
    if (path == kProducts && method == "POST")
        return createProduct(store, request);
    if (path == kProductsSlash && method == "POST")
        return createGroup(store, request);
    // A POST to an address with an id also ends here without a reply, since only PUT and DELETE
    // work on a single entry.
    if (!path.startsWith(kProductsSlash) || (method != "PUT" && method != "DELETE"))
        return std::nullopt;
    const QString id = QString::fromUtf8(path.mid(kProductsSlash.size()));
    if (id.isEmpty())
        return refuse(404, "the address names no catalogue entry");
    // Deleting comes before the Content-Type tests because it reads no body and works the same for
    // products and groups.
    if (method == "DELETE")
        return deleteEntry(store, id);
    // For a PUT the Content-Type chooses the handler: JSON changes a product, form fields change a
    // group. Each handler then checks that the stored entry is of its own kind.
    if (isJson(request))
        return updateProduct(store, request, id);
    if (request.header("Content-Type").toLower().startsWith("application/x-www-form-urlencoded"))
        return updateGroup(store, request, id);
    return refuse(400, "Content-Type must be application/json (a product) or"
                       " application/x-www-form-urlencoded (a group)");
}

} // namespace emu
