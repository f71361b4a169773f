#pragma once

// Money texts and small shared helpers.

#include <QString>
#include <memory>
#include <vector>

#include "json.h"

struct Product;
using ProductPtr = std::shared_ptr<Product>;

// Uzbek number symbols: U+00A0 between digit groups, "," before decimals, "UZS" as currency text.
// Throws ConversionError when the text is not a number.
QString formatNumber(const QString &s, bool currencySymbol = true, bool showTyin = false);
// Removes U+0020 and U+00A0 blanks and "UZS", reads "," as ".".
QString strimerText(const QString &s);
// strimerText read as a number; throws ConversionError when it is not one.
double strimer(const QString &s);
// Keypad backspace: one character less, formatted again without currency text.
QString backspaceSharp(const QString &s);
// "." between digit groups, "," before the decimals; rounded half away from zero.
QString formatPrice(double x, bool twoDecimals);
// Right-pads with "0" up to len characters.
QString format(const QString &s, int len = 3);

// One catalogue group flattened for the group drop-downs.
struct GroupSelect
{
    QString productId;
    QString parentProductId;
    bool isGroup = false;
    QString productName;
};

// Products under a group, counted through its subgroups; each group is visited once. Works from an
// index built once per list (CatalogueIndex), so a list must not be edited in place.
int getProductsCount(const std::vector<ProductPtr> &products, const QString &groupId);
// The groups (and products) depth first from the root, one "-" per level in front of each name.
std::vector<GroupSelect> sortedAndIndentedGroups(const Json &maps);
// The same for a store snapshot (never changed once made): worked out once per catalogue.
std::shared_ptr<const std::vector<GroupSelect>>
sortedAndIndentedGroups(const std::shared_ptr<const Json> &maps);
