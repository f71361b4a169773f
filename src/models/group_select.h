#pragma once

// The catalogue's groups as the group drop-downs and group tiles see them.

#include <QString>
#include <memory>
#include <vector>

#include "utils/json.h"

struct Product;
using ProductPtr = std::shared_ptr<Product>;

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
