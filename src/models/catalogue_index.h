#pragma once

// The catalogue's group tree, indexed once per catalogue list so that screens never walk the whole
// list per tile or per look-up. Built from a list that is not changed afterwards; safe to read
// from any thread.

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

#include "product.h"

class CatalogueIndex
{
public:
    explicit CatalogueIndex(const std::vector<ProductPtr> &products);

    // The entries (groups and products) whose parent is `groupId`, in catalogue order; the root
    // is the empty id.
    const std::vector<ProductPtr> &childrenOf(const QString &groupId) const;
    // Products (not groups) under the group, counted through its subgroups; each group is visited
    // once, so a loop of parent ids ends.
    int productCount(const QString &groupId) const;
    // The entry with that id (the last one, should an id repeat), or null.
    ProductPtr productById(const QString &id) const;

    // The index of `products`, rebuilt only when the list is another one (other records, or the
    // same records in another order) than at the last call.
    static std::shared_ptr<const CatalogueIndex> of(const std::vector<ProductPtr> &products);

private:
    QHash<QString, std::vector<ProductPtr>> m_children;
    QHash<QString, int> m_itemsUnder;
    QHash<QString, QStringList> m_groupsUnder; // each subgroup id once
    QHash<QString, ProductPtr> m_byId;
    mutable std::mutex m_mutex;
    mutable QHash<QString, int> m_counts;
};
