#pragma once

// One catalogue item or group, and, as a copy, one cart line. Screens change the fields in place,
// so lists hold shared pointers to it.

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "product_picture.h"
#include "utils/json.h"

struct Product
{
    // Fields in record order; designated initializers name them like the constructor's parameters.
    Json receipt_item_id;
    std::optional<QString> fiscal_product_id;
    std::optional<QString> fiscal_parent_group_id;
    bool is_group = false;
    bool is_favourite = false;
    QString product_name;
    Json product_type;
    PictureText product_image; // shared by the copies of the record
    Json product_unit;
    double product_price = 0;
    std::optional<QString> product_package;
    std::optional<QString> product_package_name;
    Json sale;       // reserved, nothing sets it
    Json sale_price; // reserved, nothing sets it
    int discount_percent = 0;
    Json product_without_vat;
    int product_vat_percent = 0;
    Json product_article;
    QString product_label;
    QString product_barcode;
    std::optional<bool> product_mark;
    bool isFreeSell = false;
    Json product_in_gs1;
    Json product_external_id;
    QString classifier_class_code;
    std::optional<int> classifier_group_code;
    std::optional<QString> commitent_tin;
    double count = 0;
    int countReturned = 0;
    Json created_at;

    // Throws ConversionError and builds nothing when a value is of the wrong kind.
    static Product fromJson(const Json &map);
    static std::shared_ptr<Product> fromJsonPtr(const Json &map);
    Json toJson() const;     // the stored form, 33 keys
    Json toSellJson() const; // the sale item, 13 keys
    std::shared_ptr<Product> clone() const;

    double total_product_price() const; // line total after discount
    double product_vat_sum() const;     // VAT contained in the line total
    double unitDiscount() const;        // discount of one unit, not multiplied by the count

    QString idOrEmpty() const { return fiscal_product_id.value_or(QString()); }
    bool operator==(const Product &other) const
    {
        return idOrEmpty() == other.idOrEmpty() && product_name == other.product_name;
    }
    QString toString() const;
};

// The VAT contained in a gross amount at a percent. Summed in double: the percent read from the
// service may be any whole number, and in int the sum would overflow near its limit. At -100 the
// VAT contained has no value, so none is counted rather than an infinite or undefined sum.
double vatContained(double gross, int vatPercent);

using ProductPtr = std::shared_ptr<Product>;
using Lines = std::vector<ProductPtr>;
using LinesPtr = std::shared_ptr<Lines>;

size_t qHash(const Product &p, size_t seed = 0);

// Both ids absent also count as the same id.
inline bool sameId(const Product &a, const Product &b)
{
    return a.fiscal_product_id == b.fiscal_product_id;
}
