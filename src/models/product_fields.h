#pragma once

// The rules that read one catalogue entry into a Product, written once for every way the entry is
// held: a decoded JSON value, or the parsed reply bytes that the catalogue path reads directly.
// `Fields` answers, for a key: optText, requiredText, isTrue, boolOr, decimalOr, valueOrNull and
// isAbsent, with the meanings of the jsonRead functions of the same names, and integer: the value
// of a JSON whole number within qint64 where the reader has it at hand, else nothing.

#include <QDateTime>
#include <climits>

#include "product.h"
#include "utils/json_read.h"
#include "utils/numbers.h"

// The time an entry without "created_at" is read, as local ISO text. Made once per millisecond and
// thread: the local time zone is looked up under a process-wide lock, which slices reading a large
// catalogue side by side would otherwise queue on for every entry.
inline std::string readingTime()
{
    thread_local qint64 at = -1;
    thread_local std::string text;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (ms != at) {
        at = ms;
        text = toStdString(QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODateWithMs));
    }
    return text;
}

// Fills a default-made `p` in place: a catalogue's records are read straight into the memory they
// are kept in. On a throw `p` is half filled and is to be dropped.
template <typename Fields> void readProductFields(const Fields &map, Product &p)
{
    p.receipt_item_id = map.valueOrNull("product_external_id");
    p.product_external_id = p.receipt_item_id;
    p.product_package = map.optText("product_package");
    p.product_package_name =
        map.isAbsent("product_package_name") ? map.optText("useWeight") : map.optText("product_package_name");
    p.fiscal_product_id = map.optText("product_id");
    p.fiscal_parent_group_id = map.optText("parent_product_id");
    p.product_name = map.requiredText("product_name");
    p.is_group = map.isTrue("is_group");
    p.product_mark = map.isTrue("product_mark");
    p.product_type = map.valueOrNull("product_type");
    p.product_image = map.valueOrNull("product_image");
    p.product_unit = map.valueOrNull("product_unit");
    p.product_without_vat = map.valueOrNull("product_without_vat");
    p.product_article = map.valueOrNull("product_article");
    p.product_in_gs1 = map.valueOrNull("product_in_gs1");
    p.product_price = map.decimalOr("product_price", 0);
    p.count = map.decimalOr("count", 0);

    // A JSON whole number is its own value; any other value is read through its text form.
    std::optional<qint64> whole = map.integer("product_vat_percent");
    if (!whole) {
        const Json vat = map.valueOrNull("product_vat_percent");
        if (vat.is_null() || (vat.is_string() && vat.template get_ref<const std::string &>() == "null"))
            whole = 0;
        else if (!(whole = parseWhole(jsonRead::textForm(vat))))
            throw ConversionError("\"product_vat_percent\": not a whole number");
    }
    if (*whole < INT_MIN || *whole > INT_MAX)
        throw ConversionError("\"product_vat_percent\": not a whole number");
    p.product_vat_percent = int(*whole);

    p.product_barcode = map.optText("product_barcode").value_or(QString());
    p.classifier_class_code = map.optText("classifier_class_code").value_or(QString());
    p.commitent_tin = map.optText("commitent_tin");
    p.created_at = map.valueOrNull("created_at");
    if (p.created_at.is_null())
        p.created_at = readingTime();
    p.is_favourite = map.boolOr("is_favourite", false);
    p.isFreeSell = map.boolOr("product_price_is_set_cashbox", false);

    p.discount_percent = 0;
    p.product_label = QStringLiteral("label");
    p.classifier_group_code = 1;
    p.countReturned = 0;
}

template <typename Fields> Product productFromFields(const Fields &map)
{
    Product p;
    readProductFields(map, p);
    return p;
}
