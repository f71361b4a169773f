/*
 * Turns a catalogue entry in JSON into a Product, works out a line's discount, total and VAT, and
 * writes the line back in two forms. Reading goes through JsonFields to the shared field rules in
 * productFromFields. The stored form carries the discounted total, the sale item the total before
 * discount. The sums are worked out from the fields on each call and not kept, so a changed price,
 * count or discount shows in the next one.
 */
#include "product.h"

#include <QDateTime>
#include <QHash>
#include <climits>

#include "product_fields.h"
#include "utils/json_read.h"
#include "utils/numbers.h"

using namespace jsonRead;

namespace {
// A decoded entry, read through the jsonRead rules.
struct JsonFields
{
    // A reference, not a copy: the entry must outlive this reader, as it does in fromJson, where
    // the reader lasts for one call.
    const Json &map;
    bool isAbsent(const char *key) const { return jsonRead::isAbsent(map, key); }
    std::optional<QString> optText(const char *key) const { return jsonRead::optText(map, key); }
    QString requiredText(const char *key) const { return jsonRead::requiredText(map, key); }
    bool isTrue(const char *key) const { return jsonRead::isTrue(map, key); }
    bool boolOr(const char *key, bool fallback) const { return jsonRead::boolOr(map, key, fallback); }
    double decimalOr(const char *key, double fallback) const
    {
        return jsonRead::decimalOr(map, key, fallback);
    }
    Json valueOrNull(const char *key) const { return jsonRead::valueOrNull(map, key); }
    // Read through the text form alone, which gives the same for a JSON whole number.
    std::optional<qint64> integer(const char *) const { return std::nullopt; }
};
} // namespace

Product Product::fromJson(const Json &map)
{
    return productFromFields(JsonFields{map});
}

std::shared_ptr<Product> Product::fromJsonPtr(const Json &map)
{
    return std::make_shared<Product>(fromJson(map));
}

double Product::unitDiscount() const
{
    // The price is a double, so no whole-number division cuts the result: 10 000 at 15 percent
    // gives 1 500.
    return product_price * discount_percent / 100;
}

double Product::total_product_price() const
{
    // Three units at 10 000 less 15 percent give 25 500; the result is not rounded.
    return count * (product_price - product_price * discount_percent / 100);
}

double vatContained(double gross, int vatPercent)
{
    const double whole = double(vatPercent) + 100;
    if (whole == 0)
        return 0;
    // The gross stands for 100 plus the percent, and the VAT is the percent's share of it: 11 200
    // at 12 percent is 11 200 / 112 * 12 = 1 200.
    return gross / whole * vatPercent;
}

double Product::product_vat_sum() const
{
    return vatContained(total_product_price(), product_vat_percent);
}

// Not everything written here comes back through fromJson: the discount percent, label, group code
// and returned count get fixed starting values there. created_at is not written, so a record read
// back gets the time of reading.
Json Product::toJson() const
{
    const QString tin = commitent_tin.value_or(QString());
    Json j = Json::object();
    j["product_external_id"] = product_external_id;
    j["product_id"] = jsonRead::textOrNull(fiscal_product_id);
    j["parent_product_id"] = jsonRead::textOrNull(fiscal_parent_group_id);
    j["is_group"] = is_group;
    j["product_name"] = toStdString(product_name);
    j["product_type"] = product_type;
    // A picture text that lies in a file is read back here, and null is written when that fails.
    j["product_image"] = product_image.json();
    j["product_unit"] = product_unit;
    // Price, percents and counts are stored as text, while the sums worked out from them stay JSON
    // numbers.
    j["product_price"] = toStdString(doubleText(product_price));
    j["total_product_price"] = total_product_price();
    j["sale"] = nullptr;
    j["sale_price"] = nullptr;
    j["discount_percent"] = toStdString(intText(discount_percent));
    j["product_discount"] = unitDiscount();
    j["product_vat_sum"] = product_vat_sum();
    j["product_without_vat"] = product_without_vat;
    j["product_vat_percent"] = toStdString(intText(product_vat_percent));
    j["product_article"] = product_article;
    j["product_label"] = toStdString(product_label);
    j["product_barcode"] = toStdString(product_barcode);
    j["product_mark"] = product_mark ? Json(*product_mark) : Json();
    j["product_package"] = jsonRead::textOrNull(product_package);
    j["product_package_name"] = jsonRead::textOrNull(product_package_name);
    j["product_in_gs1"] = product_in_gs1;
    j["classifier_class_code"] = toStdString(classifier_class_code);
    j["classifier_group_code"] = classifier_group_code ? Json(*classifier_group_code) : Json();
    j["commitent_tin"] = jsonRead::textOrNull(commitent_tin);
    j["count"] = toStdString(doubleText(count));
    j["countReturned"] = toStdString(intText(countReturned));
    // The length picks the key: 9 characters go to CommissionTIN, 10 or more to CommissionPIN, and
    // a shorter or absent value leaves both empty.
    j["CommissionTIN"] = tin.size() == 9 ? toStdString(tin) : std::string();
    j["CommissionPIN"] = tin.size() >= 10 ? toStdString(tin) : std::string();
    j["is_favourite"] = is_favourite;
    j["product_price_is_set_cashbox"] = isFreeSell;
    return j;
}

Json Product::toSellJson() const
{
    Json j = Json::object();
    j["classifier_class_code"] = toStdString(classifier_class_code);
    j["product_mark"] = product_mark ? Json(*product_mark) : Json();
    j["product_name"] = toStdString(product_name);
    j["product_label"] = toStdString(product_label);
    j["product_barcode"] = toStdString(product_barcode);
    j["product_price"] = product_price;
    // For three units at 10 000 less 15 percent this is 30 000, beside a product_discount of 1
    // 500, which is for one unit.
    j["total_product_price"] = product_price * count; // the service deducts the discount itself
    j["product_without_vat"] = product_without_vat;
    j["product_discount"] = unitDiscount();
    j["count"] = count;
    // The package name travels under this key, which the reading rules also accept when
    // "product_package_name" is absent.
    j["useWeight"] = jsonRead::textOrNull(product_package_name);
    j["product_vat_percent"] = product_vat_percent;
    j["other"] = 0;
    return j;
}

std::shared_ptr<Product> Product::clone() const
{
    // Edits to the copy's fields, such as count or discount, leave the original alone.
    return std::make_shared<Product>(*this);
}

QString Product::toString() const
{
    return "Product(" + idOrEmpty() + ", " + product_name + ")";
}

size_t qHash(const Product &p, size_t seed)
{
    // Built from the same two values that operator== compares, with an absent id taken as empty in
    // both. Change them together, or equal products could get different hashes.
    return qHashMulti(seed, p.idOrEmpty(), p.product_name);
}
