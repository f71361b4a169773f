#include "product.h"

#include <QDateTime>
#include <QHash>
#include <climits>

#include "utils/json_read.h"
#include "utils/numbers.h"

using namespace jsonRead;

Product Product::fromJson(const Json &map)
{
    Product p;
    p.receipt_item_id = valueOrNull(map, "product_external_id");
    p.product_external_id = p.receipt_item_id;
    p.product_package = optText(map, "product_package");
    p.product_package_name = isAbsent(map, "product_package_name") ? optText(map, "useWeight")
                                                                   : optText(map, "product_package_name");
    p.fiscal_product_id = optText(map, "product_id");
    p.fiscal_parent_group_id = optText(map, "parent_product_id");
    p.product_name = requiredText(map, "product_name");
    p.is_group = isTrue(map, "is_group");
    p.product_mark = isTrue(map, "product_mark");
    p.product_type = valueOrNull(map, "product_type");
    p.product_image = valueOrNull(map, "product_image");
    p.product_unit = valueOrNull(map, "product_unit");
    p.product_without_vat = valueOrNull(map, "product_without_vat");
    p.product_article = valueOrNull(map, "product_article");
    p.product_in_gs1 = valueOrNull(map, "product_in_gs1");
    p.product_price = decimalOr(map, "product_price", 0);
    p.count = decimalOr(map, "count", 0);

    const Json vat = valueOrNull(map, "product_vat_percent");
    if (vat.is_null() || (vat.is_string() && vat.get_ref<const std::string &>() == "null")) {
        p.product_vat_percent = 0;
    } else {
        const auto whole = parseWhole(textForm(vat));
        if (!whole || *whole < INT_MIN || *whole > INT_MAX)
            throw ConversionError("\"product_vat_percent\": not a whole number");
        p.product_vat_percent = int(*whole);
    }

    p.product_barcode = textOr(map, "product_barcode", QString());
    p.classifier_class_code = textOr(map, "classifier_class_code", QString());
    p.commitent_tin = optText(map, "commitent_tin");
    p.created_at = valueOrNull(map, "created_at");
    if (p.created_at.is_null())
        p.created_at = toStdString(QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    p.is_favourite = boolOr(map, "is_favourite", false);
    p.isFreeSell = boolOr(map, "product_price_is_set_cashbox", false);

    p.discount_percent = 0;
    p.product_label = QStringLiteral("label");
    p.classifier_group_code = 1;
    p.countReturned = 0;
    return p;
}

std::shared_ptr<Product> Product::fromJsonPtr(const Json &map)
{
    return std::make_shared<Product>(fromJson(map));
}

double Product::unitDiscount() const
{
    return product_price * discount_percent / 100;
}

double Product::total_product_price() const
{
    return count * (product_price - product_price * discount_percent / 100);
}

double Product::product_vat_sum() const
{
    return total_product_price() / (product_vat_percent + 100) * product_vat_percent;
}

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
    j["product_image"] = product_image;
    j["product_unit"] = product_unit;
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
    j["total_product_price"] = product_price * count; // the service deducts the discount itself
    j["product_without_vat"] = product_without_vat;
    j["product_discount"] = unitDiscount();
    j["count"] = count;
    j["useWeight"] = jsonRead::textOrNull(product_package_name);
    j["product_vat_percent"] = product_vat_percent;
    j["other"] = 0;
    return j;
}

std::shared_ptr<Product> Product::clone() const
{
    return std::make_shared<Product>(*this);
}

QString Product::toString() const
{
    return "Product(" + idOrEmpty() + ", " + product_name + ")";
}

size_t qHash(const Product &p, size_t seed)
{
    return qHashMulti(seed, p.idOrEmpty(), p.product_name);
}
