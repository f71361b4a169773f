#include "catalogue_index.h"

#include <QSet>

CatalogueIndex::CatalogueIndex(const std::vector<ProductPtr> &products)
{
    QHash<QString, QSet<QString>> groupsSeenUnder;
    for (const ProductPtr &p : products) {
        if (!p)
            continue;
        if (p->fiscal_product_id)
            m_byId.insert(*p->fiscal_product_id, p);
        if (!p->fiscal_parent_group_id)
            continue;
        const QString &parent = *p->fiscal_parent_group_id;
        m_children[parent].push_back(p);
        if (!p->is_group) {
            ++m_itemsUnder[parent];
        } else if (p->fiscal_product_id) {
            // A group without an id can hold nothing: no parent id refers to it.
            QSet<QString> &seen = groupsSeenUnder[parent];
            if (!seen.contains(*p->fiscal_product_id)) {
                seen.insert(*p->fiscal_product_id);
                m_groupsUnder[parent].append(*p->fiscal_product_id);
            }
        }
    }
}

const std::vector<ProductPtr> &CatalogueIndex::childrenOf(const QString &groupId) const
{
    static const std::vector<ProductPtr> none;
    const auto it = m_children.constFind(groupId);
    return it == m_children.constEnd() ? none : *it;
}

int CatalogueIndex::productCount(const QString &groupId) const
{
    {
        std::lock_guard lock(m_mutex);
        const auto known = m_counts.constFind(groupId);
        if (known != m_counts.constEnd())
            return *known;
    }
    int count = 0;
    QSet<QString> visited{groupId};
    QStringList pending{groupId};
    while (!pending.isEmpty()) {
        const QString id = pending.takeLast();
        count += m_itemsUnder.value(id);
        for (const QString &child : m_groupsUnder.value(id)) {
            if (!visited.contains(child)) {
                visited.insert(child);
                pending.append(child);
            }
        }
    }
    std::lock_guard lock(m_mutex);
    m_counts.insert(groupId, count);
    return count;
}

ProductPtr CatalogueIndex::productById(const QString &id) const
{
    return m_byId.value(id);
}

std::shared_ptr<const CatalogueIndex> CatalogueIndex::of(const std::vector<ProductPtr> &products)
{
    // Comparing the records' addresses costs microseconds; rebuilding costs tens of milliseconds
    // at 100 000 products.
    static std::mutex mutex;
    static std::vector<const Product *> builtFrom;
    static std::shared_ptr<const CatalogueIndex> index;
    std::lock_guard lock(mutex);
    bool same = index && builtFrom.size() == products.size();
    for (size_t i = 0; same && i < products.size(); ++i)
        same = builtFrom[i] == products[i].get();
    if (!same) {
        builtFrom.clear();
        builtFrom.reserve(products.size());
        for (const ProductPtr &p : products)
            builtFrom.push_back(p.get());
        index = std::make_shared<const CatalogueIndex>(products);
    }
    return index;
}
