/*
 * Prepares a shared product list so that levels, counts and text searches need no scan of it.
 * CatalogueIndex files positions by parent group and sorts each level once; SubstringIndex files
 * them under the short substrings of their texts. Both keep positions in the list, not copies of
 * the products, so the list must not be reordered or changed while an index uses it. The
 * constructors do this work up front, while productsUnder() fills its cache on demand.
 */
#include "catalogue_index.h"

#include <QSet>
#include <algorithm>

#include "picker_logic.h"

namespace {

// Packs up to three UTF-16 units into one key: the length in the top 16 bits, then the units from
// the left. "ab" becomes 0x0002006100620000. The length keeps a short text apart from a longer one
// ending in zero units. More than three units must not be passed, as the shift would turn
// negative.
uint64_t gramOf(QStringView s)
{
    uint64_t g = uint64_t(s.size()) << 48;
    for (qsizetype i = 0; i < s.size(); ++i)
        g |= uint64_t(s.at(i).unicode()) << (16 * (2 - i));
    return g;
}

// Adds each substring of one to three characters, repeats included: "abc" gives a, ab, abc, b, bc
// and c. An empty field adds none.
void addGrams(QStringView field, std::vector<uint64_t> &out)
{
    const qsizetype n = field.size();
    for (qsizetype i = 0; i < n; ++i)
        for (qsizetype len = 1; len <= 3 && i + len <= n; ++len)
            out.push_back(gramOf(field.mid(i, len)));
}

} // namespace

CatalogueIndex::CatalogueIndex(std::shared_ptr<const Lines> items) : m_items(std::move(items))
{
    // A null list is replaced by an empty one, so the other methods can dereference m_items
    // without a check.
    if (!m_items)
        m_items = std::make_shared<const Lines>();
    const Lines &list = *m_items;
    const uint32_t n = uint32_t(list.size());
    for (uint32_t i = 0; i < n; ++i) {
        const Product *p = list[i].get();
        if (!p)
            continue;
        if (p->fiscal_parent_group_id) {
            const QString &parent = *p->fiscal_parent_group_id;
            m_children[parent].push_back(i);
            if (!p->is_group) {
                ++m_itemsUnder[parent];
            } else if (p->fiscal_product_id) {
                std::vector<QString> &under = m_groupsUnder[parent];
                // A group listed twice under one parent is kept once here, though both of its
                // lines stay in m_children.
                if (std::find(under.begin(), under.end(), *p->fiscal_product_id) == under.end())
                    under.push_back(*p->fiscal_product_id);
            }
        } else {
            m_roots.push_back(i);
        }
    }
    sortLevel(m_roots);
    for (auto it = m_children.begin(); it != m_children.end(); ++it)
        sortLevel(it.value());
}

void CatalogueIndex::sortLevel(std::vector<uint32_t> &level) const
{
    // Keys made once per entry: the name order lower-cases and reads numbers on every comparison.
    struct Keyed
    {
        bool group;
        NameKey key;
        uint32_t at;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(level.size());
    for (uint32_t at : level) {
        const Product *p = (*m_items)[at].get();
        keyed.push_back({p && p->is_group, NameKey::of(p ? p->product_name : QString()), at});
    }
    mergeSort(keyed, [](const Keyed &a, const Keyed &b) {
        // Three-way result: groups come before products, and within the same kind the name keys
        // decide.
        if (a.group != b.group)
            return a.group ? -1 : 1;
        return compareNameKeys(a.key, b.key);
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        level[i] = keyed[i].at;
}

const std::vector<uint32_t> &CatalogueIndex::children(const QString &groupId) const
{
    const auto it = m_children.constFind(groupId);
    // An unknown group gives the shared empty member, so the returned reference is valid as long
    // as the index lives.
    return it == m_children.constEnd() ? m_noEntries : it.value();
}

// Adds up the products directly in the group and in the groups below it; groups themselves do not
// count. With 2 products in the group and 3 in a subgroup the result is 5. The result is cached
// although the method is const, and stays right because the counts are fixed at construction.
int CatalogueIndex::productsUnder(const QString &groupId) const
{
    if (const auto hit = m_countCache.constFind(groupId); hit != m_countCache.constEnd())
        return hit.value();
    int count = 0;
    // Guards against groups that contain each other: with A under B and B under A, each is counted
    // once and the loop ends.
    QSet<QString> visited{groupId};
    QStringList pending{groupId};
    while (!pending.isEmpty()) {
        const QString id = pending.takeLast();
        count += m_itemsUnder.value(id);
        const auto under = m_groupsUnder.constFind(id);
        if (under == m_groupsUnder.constEnd())
            continue;
        for (const QString &child : under.value()) {
            if (!visited.contains(child)) {
                visited.insert(child);
                pending.append(child);
            }
        }
    }
    m_countCache.insert(groupId, count);
    return count;
}

SubstringIndex::SubstringIndex(std::shared_ptr<const Lines> items) : m_items(std::move(items))
{
    if (!m_items)
        m_items = std::make_shared<const Lines>();
    const Lines &list = *m_items;
    const uint32_t n = uint32_t(list.size());
    // Sized to the whole list so that a list position is also the index here; groups and null
    // entries keep an empty name.
    m_lowerNames.resize(n);
    std::vector<uint64_t> grams;
    for (uint32_t i = 0; i < n; ++i) {
        const Product *p = list[i].get();
        if (!p || p->is_group)
            continue;
        m_lowerNames[i] = p->product_name.toLower();
        grams.clear();
        addGrams(m_lowerNames[i], grams);
        addGrams(p->classifier_class_code, grams);
        addGrams(p->product_barcode, grams);
        std::sort(grams.begin(), grams.end());
        // Without this a name like "abab" would file its line twice under "ab". As i only grows,
        // each list also ends up in ascending catalogue order, which the search results keep.
        grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
        for (uint64_t g : grams)
            m_grams[g].push_back(i);
    }
    for (auto &[gram, ids] : m_grams)
        ids.shrink_to_fit();
}

template <class Pred>
std::vector<uint32_t> SubstringIndex::candidatesFor(const QString &text, Pred keep) const
{
    std::vector<uint32_t> out;
    if (text.isEmpty())
        return out;
    // The rarest substring of up to three characters narrows the candidates; each is then checked.
    const std::vector<uint32_t> *best = nullptr;
    // "milk" is looked up as "mil" and "ilk"; if they list 40 and 5 lines, only those 5 are
    // checked.
    const qsizetype len = std::min<qsizetype>(3, text.size());
    for (qsizetype i = 0; i + len <= text.size(); ++i) {
        const auto it = m_grams.find(gramOf(QStringView(text).mid(i, len)));
        // Every substring of this length was filed for every product, so a missing one proves that
        // no line contains the text.
        if (it == m_grams.end())
            return out;
        if (!best || it->second.size() < best->size())
            best = &it->second;
    }
    if (!best)
        return out;
    out.reserve(best->size());
    for (uint32_t at : *best)
        if (keep(at))
            out.push_back(at);
    return out;
}

std::vector<uint32_t> SubstringIndex::search(const QString &lowerText) const
{
    return candidatesFor(lowerText, [&](uint32_t at) {
        // For longer texts a line may hold the rarest piece but not the whole text, so the fields
        // are searched below. Names are compared in lower case, hence the lower-case argument.
        if (lowerText.size() <= 3)
            return true; // the substring list is the answer itself
        const Product &p = *(*m_items)[at];
        return m_lowerNames[at].contains(lowerText) || p.classifier_class_code.contains(lowerText) ||
               p.product_barcode.contains(lowerText);
    });
}

std::vector<uint32_t> SubstringIndex::barcodeMatches(const QString &code) const
{
    // Checked even for short codes, because the substring lists mix names, class codes and
    // barcodes: "12" may have come from a name.
    return candidatesFor(code, [&](uint32_t at) { return (*m_items)[at]->product_barcode.contains(code); });
}
