#include "group_select.h"

#include <QHash>
#include <QSet>
#include <mutex>

#include "catalogue_index.h"
#include "product.h"
#include "utils/numbers.h"

int getProductsCount(const std::vector<ProductPtr> &products, const QString &groupId)
{
    // Indexed once per catalogue list; a group tile asks for its count without a walk of the list.
    return CatalogueIndex::of(products)->productCount(groupId);
}

namespace {

QString textOrEmpty(const Json &map, const char *key, bool required)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) {
        if (required)
            throw ConversionError(std::string("missing \"") + key + '"');
        return QString();
    }
    if (!it->is_string())
        throw ConversionError(std::string("\"") + key + "\" is not text");
    return toQString(it->get<std::string>());
}

} // namespace

std::vector<GroupSelect> sortedAndIndentedGroups(const Json &maps)
{
    if (!maps.is_array())
        throw ConversionError("the product list is not a list");

    // Keyed by id in the order of first appearance; a repeated id replaces the value in place.
    std::vector<GroupSelect> entries;
    QHash<QString, size_t> indexOf;
    for (const Json &map : maps) {
        if (!map.is_object())
            throw ConversionError("a product entry is not an object");
        GroupSelect entry;
        entry.productId = textOrEmpty(map, "product_id", true);
        entry.parentProductId = textOrEmpty(map, "parent_product_id", false);
        const auto group = map.find("is_group");
        entry.isGroup = group != map.end() && group->is_boolean() && group->get<bool>();
        entry.productName = textOrEmpty(map, "product_name", false);
        const auto known = indexOf.constFind(entry.productId);
        if (known != indexOf.constEnd()) {
            entries[*known] = entry;
        } else {
            indexOf.insert(entry.productId, entries.size());
            entries.push_back(entry);
        }
    }

    QHash<QString, std::vector<size_t>> children;
    for (size_t i = 0; i < entries.size(); ++i)
        children[entries[i].parentProductId].push_back(i);

    // Depth first without recursion, so a deep tree cannot overflow the stack; each group is
    // walked once, so a group listed under itself (the empty id at the root) cannot loop.
    struct Level
    {
        const std::vector<size_t> *entries;
        size_t next;
        QString prefix;
    };
    std::vector<GroupSelect> result;
    QSet<QString> walked{QString()};
    const std::vector<size_t> none;
    const auto childrenOf = [&](const QString &id) -> const std::vector<size_t> * {
        const auto it = children.constFind(id);
        return it == children.constEnd() ? &none : &*it;
    };
    std::vector<Level> stack{{childrenOf(QString()), 0, QString()}};
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next == level.entries->size()) {
            stack.pop_back();
            continue;
        }
        GroupSelect entry = entries[(*level.entries)[level.next++]];
        entry.productName.prepend(level.prefix);
        result.push_back(entry);
        if (entry.isGroup && !walked.contains(entry.productId)) {
            walked.insert(entry.productId);
            Level deeper{childrenOf(entry.productId), 0, level.prefix + u'-'};
            stack.push_back(std::move(deeper)); // may move the stack: `level` is not used after this
        }
    }
    return result;
}

std::shared_ptr<const std::vector<GroupSelect>>
sortedAndIndentedGroups(const std::shared_ptr<const Json> &maps)
{
    // A stored catalogue never changes once made: its groups are sorted once, then shared.
    static std::mutex mutex;
    static std::shared_ptr<const Json> sortedFrom;
    static std::shared_ptr<const std::vector<GroupSelect>> sorted;
    {
        std::lock_guard lock(mutex);
        if (maps && maps == sortedFrom)
            return sorted;
    }
    auto result =
        std::make_shared<const std::vector<GroupSelect>>(sortedAndIndentedGroups(maps ? *maps : Json()));
    std::lock_guard lock(mutex);
    sortedFrom = maps;
    sorted = result;
    return result;
}
