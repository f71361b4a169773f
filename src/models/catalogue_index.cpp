#include "catalogue_index.h"

#include <QSet>
#include <QThread>
#include <algorithm>
#include <functional>
#include <future>
#include <string_view>

#include "utils/worker.h"

// ---- search text -------------------------------------------------------------------------------

SubstringIndex::SubstringIndex(const Lines &items)
{
    qsizetype chars = 0;
    uint32_t products = 0;
    for (const ProductPtr &p : items) {
        if (p && !p->is_group) {
            chars += p->product_name.size() + p->classifier_class_code.size() + p->product_barcode.size() + 3;
            ++products;
        }
    }
    m_text.reserve(chars);
    m_at.reserve(products);
    m_barcodeAt.reserve(products);
    m_ends.reserve(size_t(products) * 3);
    for (uint32_t i = 0; i < uint32_t(items.size()); ++i) {
        const Product *p = items[i].get();
        if (!p || p->is_group)
            continue;
        m_at.push_back(i);
        for (const QString &field :
             {p->product_name.toLower(), p->classifier_class_code, p->product_barcode}) {
            m_text += field;
            m_ends.push_back(uint32_t(m_text.size()));
            m_text += QChar(0);
        }
        if (!p->product_barcode.isEmpty()) {
            m_barcodeAt.emplace_back(uint32_t(m_barcodes.size()), i);
            m_barcodes += p->product_barcode.toStdString();
            m_barcodes += '\0';
        }
    }
    m_text.squeeze();
    indexBarcodes();
}

size_t SubstringIndex::barcodeLength(size_t entry) const
{
    const size_t end = entry + 1 < m_barcodeAt.size() ? m_barcodeAt[entry + 1].first : m_barcodes.size();
    return end - m_barcodeAt[entry].first - 1;
}

namespace {
size_t barcodeHash(std::string_view bytes)
{
    return std::hash<std::string_view>{}(bytes);
}
} // namespace

void SubstringIndex::indexBarcodes()
{
    // Longest first, in catalogue order within a length: a counting sort, once.
    const size_t entries = m_barcodeAt.size();
    const auto key = [this](size_t entry) { return std::min(barcodeLength(entry), longBarcode); };
    std::vector<uint32_t> count(longBarcode + 1, 0);
    for (size_t e = 0; e < entries; ++e)
        ++count[key(e)];
    m_longerThan.assign(longBarcode, 0);
    uint32_t above = count[longBarcode];
    for (size_t n = longBarcode; n-- > 0;) {
        m_longerThan[n] = above;
        above += count[n];
    }
    std::vector<uint32_t> next(longBarcode + 1, 0); // where the next entry of each length goes
    for (size_t n = 0; n < longBarcode; ++n)
        next[n] = m_longerThan[n];
    std::vector<uint32_t> order(entries);
    for (size_t e = 0; e < entries; ++e)
        order[next[key(e)]++] = uint32_t(e);

    std::string ordered;
    ordered.reserve(m_barcodes.size());
    std::vector<std::pair<uint32_t, uint32_t>> orderedAt;
    orderedAt.reserve(entries);
    for (uint32_t e : order) {
        orderedAt.emplace_back(uint32_t(ordered.size()), m_barcodeAt[e].second);
        ordered.append(m_barcodes, m_barcodeAt[e].first, barcodeLength(e) + 1);
    }
    m_barcodes = std::move(ordered);
    m_barcodeAt = std::move(orderedAt);

    // The table of the barcodes shorter than `longBarcode`, at most half full.
    size_t tableSize = 16;
    while (tableSize < 2 * entries)
        tableSize *= 2;
    m_barcodeSlots.assign(tableSize, 0);
    m_sameBarcode.assign(entries, 0);
    std::vector<uint32_t> lastOfBarcode(entries); // by first entry: the chain's end
    for (size_t e = m_longerThan[longBarcode - 1]; e < entries; ++e) {
        const std::string_view bytes(m_barcodes.data() + m_barcodeAt[e].first, barcodeLength(e));
        for (size_t s = barcodeHash(bytes) & (tableSize - 1);; s = (s + 1) & (tableSize - 1)) {
            const uint32_t held = m_barcodeSlots[s];
            if (held == 0) {
                m_barcodeSlots[s] = uint32_t(e) + 1;
                lastOfBarcode[e] = uint32_t(e);
                break;
            }
            const size_t first = held - 1;
            if (barcodeLength(first) == bytes.size() &&
                std::string_view(m_barcodes.data() + m_barcodeAt[first].first, bytes.size()) == bytes) {
                m_sameBarcode[lastOfBarcode[first]] = uint32_t(e) + 1;
                lastOfBarcode[first] = uint32_t(e);
                break;
            }
        }
    }
    m_barcodes.shrink_to_fit();
}

template <class FieldOk> std::vector<uint32_t> SubstringIndex::find(QStringView needle, FieldOk fieldOk) const
{
    std::vector<uint32_t> out;
    if (needle.isEmpty())
        return out;
    const QStringView text(m_text);
    const qsizetype len = needle.size();
    size_t field = 0; // the field in which the last match began, or one before it
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype at = text.indexOf(needle, from);
        if (at < 0)
            break;
        while (m_ends[field] < uint32_t(at))
            ++field;
        const qsizetype start = field == 0 ? 0 : qsizetype(m_ends[field - 1]) + 1;
        if (at >= start && at + len <= qsizetype(m_ends[field]) && fieldOk(field % 3)) {
            // Each product once: go on with the next one.
            const size_t product = field / 3;
            out.push_back(m_at[product]);
            field = product * 3 + 2;
            from = qsizetype(m_ends[field]) + 1;
        } else {
            from = at + 1;
        }
    }
    return out;
}

std::vector<uint32_t> SubstringIndex::search(const QString &lowerText) const
{
    return find(lowerText, [](size_t) { return true; });
}

std::vector<uint32_t> SubstringIndex::barcodeMatches(const QString &code) const
{
    // Valid UTF-8 within valid UTF-8 only matches at character starts, so a byte search finds
    // what a search by characters finds. A code holding U+0000 can match no barcode.
    std::vector<uint32_t> out;
    const std::string needle = code.toStdString();
    if (needle.empty() || needle.find('\0') != std::string::npos || m_barcodeAt.empty())
        return out;

    // The barcodes of the code's own length hold it when they are it.
    const bool ofItsLength = needle.size() < longBarcode;
    if (ofItsLength) {
        const size_t mask = m_barcodeSlots.size() - 1;
        for (size_t s = barcodeHash(needle) & mask; m_barcodeSlots[s] != 0; s = (s + 1) & mask) {
            const size_t first = m_barcodeSlots[s] - 1;
            if (barcodeLength(first) == needle.size() &&
                std::string_view(m_barcodes.data() + m_barcodeAt[first].first, needle.size()) == needle) {
                for (uint32_t e = uint32_t(first) + 1; e != 0; e = m_sameBarcode[e - 1])
                    out.push_back(m_barcodeAt[e - 1].second);
                break;
            }
        }
    }

    // The longer ones may hold it anywhere; a long code is looked for among all the long ones.
    const size_t longer = m_longerThan[ofItsLength ? needle.size() : longBarcode - 1];
    const size_t end = longer < m_barcodeAt.size() ? m_barcodeAt[longer].first : m_barcodes.size();
    const std::string_view text(m_barcodes.data(), end);
    const auto last = m_barcodeAt.begin() + qsizetype(longer);
    size_t from = 0;
    auto barcode = m_barcodeAt.begin();
    while (true) {
        const size_t at = text.find(needle, from);
        if (at == std::string_view::npos)
            break;
        // The barcode holding the match: the last one starting at or before it.
        barcode = std::upper_bound(barcode, last, uint32_t(at),
                                   [](uint32_t pos, const auto &b) { return pos < b.first; }) -
                  1;
        out.push_back(barcode->second);
        // Each product once: go on with the next barcode (a barcode may hold U+0000 itself).
        ++barcode;
        from = barcode == last ? text.size() : barcode->first;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ---- levels ------------------------------------------------------------------------------------

CatalogueIndex::CatalogueIndex(std::shared_ptr<const Lines> items) : m_items(std::move(items))
{
    if (!m_items)
        m_items = std::make_shared<const Lines>();
    build();
}

CatalogueIndex::CatalogueIndex(const Lines &items) : m_items(std::make_shared<const Lines>(items))
{
    build();
}

namespace {
// From this size on the ids and the levels' sorting are spread over a few threads.
constexpr uint32_t kSideBySideFrom = 20000;
// Entries of levels left to sort for each thread that shares the sorting: about a millisecond's
// worth, more than a thread's start costs.
constexpr size_t kSortedPerThread = 2000;

// The levels of a part of the list: the roots, each group's entries in list order, its products
// counted, its child groups.
struct Levels
{
    std::vector<uint32_t> roots;
    QHash<QString, std::vector<uint32_t>> children;
    QHash<QString, int> itemsUnder;
    QHash<QString, std::vector<QString>> groupsUnder;
};

// Orders a level, by positions from `from` in the list, as the tiles are.
void sortPositions(const Lines &list, uint32_t from, std::vector<uint32_t> &level)
{
    const std::vector<uint32_t> order =
        tileOrderOf(level.size(), [&](size_t i) { return list[from + level[i]].get(); });
    std::vector<uint32_t> sorted(level.size());
    for (size_t i = 0; i < order.size(); ++i)
        sorted[i] = level[order[i]];
    level = std::move(sorted);
}

// The levels of [from, to) of the list, by positions from `from`, each in tile order: a level
// that lies within the run alone is then in its order in the whole list too.
void gatherLevels(const Lines &list, uint32_t from, uint32_t to, Levels &out)
{
    std::vector<uint32_t> &roots = out.roots;
    QHash<QString, std::vector<uint32_t>> &children = out.children;
    QHash<QString, int> &itemsUnder = out.itemsUnder;
    QHash<QString, std::vector<QString>> &groupsUnder = out.groupsUnder;
    // A group's entries mostly follow one another: while the parent id stays the same, its level
    // and its count are used again without looking them up. Neither table gains another key
    // meanwhile, so the places stay valid.
    QString last;
    std::vector<uint32_t> *level = nullptr;
    int *count = nullptr;
    for (uint32_t i = from; i < to; ++i) {
        const Product *p = list[i].get();
        if (!p)
            continue;
        if (!p->fiscal_parent_group_id) {
            roots.push_back(i - from);
            continue;
        }
        const QString &parent = *p->fiscal_parent_group_id;
        if (!level ||
            !(parent.constData() == last.constData() ? parent.size() == last.size() : parent == last)) {
            last = parent;
            level = &children[parent];
            count = nullptr;
        }
        level->push_back(i - from);
        if (!p->is_group)
            ++*(count ? count : (count = &itemsUnder[parent]));
        else if (p->fiscal_product_id) // a group without an id can hold nothing: no parent id refers to it
            groupsUnder[parent].push_back(*p->fiscal_product_id); // made distinct once all are in
    }
    sortPositions(list, from, roots);
    for (std::vector<uint32_t> &level : children)
        sortPositions(list, from, level);
}
} // namespace

struct CatalogueRunIndex
{
    uint32_t size = 0;
    Lines records; // those of an offered run, held so that the list they are found in is theirs
    Levels levels;
    CatalogueIndex::IdSlots ids;

    static std::shared_ptr<CatalogueRunIndex> of(const Lines &list, uint32_t from, uint32_t to)
    {
        auto run = std::make_shared<CatalogueRunIndex>();
        run->size = to - from;
        gatherLevels(list, from, to, run->levels);
        run->ids.build(list, from, to);
        return run;
    }
};

namespace {
std::mutex &offerMutex()
{
    static std::mutex m;
    return m;
}

std::vector<std::shared_ptr<CatalogueRunIndex>> &offered()
{
    static std::vector<std::shared_ptr<CatalogueRunIndex>> runs;
    return runs;
}

// The runs offered for `list`, taken. Runs of another list are dropped: they hold its records,
// which must not outlive their list for long.
std::vector<std::shared_ptr<CatalogueRunIndex>> takeOffered(const Lines &list)
{
    std::vector<std::shared_ptr<CatalogueRunIndex>> runs;
    {
        std::lock_guard lock(offerMutex());
        runs.swap(offered());
    }
    size_t at = 0;
    bool theirs = true;
    for (const auto &run : runs) {
        theirs = theirs && run->records.size() == run->size && at + run->size <= list.size() &&
                 std::equal(run->records.begin(), run->records.end(), list.begin() + qsizetype(at));
        at += run->size;
    }
    if (theirs && at == list.size())
        return runs;
    if (!runs.empty())
        releaseOffThread(std::move(runs));
    return {};
}
} // namespace

std::shared_ptr<CatalogueRunIndex> CatalogueIndex::gatherRun(const Lines &run)
{
    auto gathered = CatalogueRunIndex::of(run, 0, uint32_t(run.size()));
    gathered->records = run;
    return gathered;
}

void CatalogueIndex::offerRuns(std::vector<std::shared_ptr<CatalogueRunIndex>> runs)
{
    std::vector<std::shared_ptr<CatalogueRunIndex>> replaced;
    std::lock_guard lock(offerMutex());
    replaced.swap(offered());
    offered() = std::move(runs);
}

std::vector<std::vector<uint32_t> *>
CatalogueIndex::joinRuns(std::vector<std::shared_ptr<CatalogueRunIndex>> &runs)
{
    // In list order: each level keeps the list's order. A repeated id's last entry is found by
    // looking in the later runs first. Each run's levels come in tile order: a level made of more
    // than one run's entries is ordered again, as a whole.
    QSet<QString> joined;
    bool rootsJoined = false;
    uint32_t at = 0;
    m_byId.reserve(runs.size());
    for (std::shared_ptr<CatalogueRunIndex> &run : runs) {
        Levels &part = run->levels;
        if (runs.size() == 1) {
            m_roots = std::move(part.roots);
            m_children = std::move(part.children);
            m_itemsUnder = std::move(part.itemsUnder);
            m_groupsUnder = std::move(part.groupsUnder);
        } else {
            rootsJoined = rootsJoined || (!m_roots.empty() && !part.roots.empty());
            for (uint32_t r : part.roots)
                m_roots.push_back(r + at);
            for (auto it = part.children.cbegin(); it != part.children.cend(); ++it) {
                std::vector<uint32_t> &level = m_children[it.key()];
                if (!level.empty())
                    joined.insert(it.key());
                level.reserve(level.size() + it.value().size());
                for (uint32_t c : it.value())
                    level.push_back(c + at);
            }
            for (auto it = part.itemsUnder.cbegin(); it != part.itemsUnder.cend(); ++it)
                m_itemsUnder[it.key()] += it.value();
            for (auto it = part.groupsUnder.cbegin(); it != part.groupsUnder.cend(); ++it) {
                std::vector<QString> &under = m_groupsUnder[it.key()];
                under.insert(under.end(), it.value().begin(), it.value().end());
            }
        }
        m_byId.push_back(std::move(run->ids));
        m_byId.back().base = at;
        at += run->size;
    }
    std::vector<std::vector<uint32_t> *> unordered;
    if (rootsJoined)
        unordered.push_back(&m_roots);
    for (const QString &id : std::as_const(joined))
        unordered.push_back(&m_children[id]);
    return unordered;
}

void CatalogueIndex::build()
{
    const Lines &list = *m_items;
    const uint32_t n = uint32_t(list.size());
    const bool large = n >= kSideBySideFrom;
    std::vector<std::shared_ptr<CatalogueRunIndex>> runs = takeOffered(list);
    if (runs.empty()) {
        // In runs side by side, each gathered by its own thread.
        const uint32_t parts = large ? uint32_t(std::clamp(QThread::idealThreadCount() - 1, 1, 8)) : 1;
        runs.resize(parts);
        const auto gather = [&](uint32_t part) {
            runs[part] = CatalogueRunIndex::of(list, uint32_t(uint64_t(n) * part / parts),
                                               uint32_t(uint64_t(n) * (part + 1) / parts));
        };
        std::vector<std::future<void>> gathering;
        for (uint32_t t = 1; t < parts; ++t)
            gathering.push_back(std::async(std::launch::async, gather, t));
        gather(0);
        for (std::future<void> &g : gathering)
            g.get();
    }
    std::vector<std::vector<uint32_t> *> levels = joinRuns(runs);
    // An offered run's records are let go elsewhere: a reference count apiece, each on a line of
    // memory this thread has not read.
    if (!runs.empty() && !runs.front()->records.empty())
        releaseOffThread(std::move(runs));
    // A group listed twice under its parent is kept once. Found by sorting, not by a look through
    // the ids gathered so far for each new one, which costs the square of a parent's groups.
    for (std::vector<QString> &under : m_groupsUnder) {
        std::sort(under.begin(), under.end());
        under.erase(std::unique(under.begin(), under.end()), under.end());
    }
    // Each level left to order is sorted by one thread, the next free one taking the next level.
    std::atomic<size_t> next{0};
    const auto sortLevels = [this, &levels, &next] {
        for (size_t i; (i = next.fetch_add(1)) < levels.size();)
            sortLevel(*levels[i]);
    };
    size_t unordered = 0;
    for (const std::vector<uint32_t> *level : levels)
        unordered += level->size();
    std::vector<std::future<void>> others;
    if (large) {
        others.push_back(std::async(std::launch::async, [this] { countAllUnder(); }));
        // This thread sorts too, and one more counts.
        const size_t sorters = std::min({size_t(std::clamp(QThread::idealThreadCount() - 1, 2, 8) - 1),
                                         levels.size(), unordered / kSortedPerThread});
        for (size_t t = 1; t < sorters; ++t)
            others.push_back(std::async(std::launch::async, sortLevels));
    } else {
        countAllUnder();
    }
    sortLevels();
    for (std::future<void> &f : others)
        f.get();
}

void CatalogueIndex::countAllUnder()
{
    // Counted here, with the index, so that the first level shown costs a look-up per group
    // instead of a walk through the whole catalogue's groups. A group's count is its own products
    // and its subgroups' counts only while no group lies under two parents and no parent ids
    // loop; otherwise productsUnder walks each group once.
    QSet<QString> placed;
    for (const std::vector<QString> &under : std::as_const(m_groupsUnder))
        for (const QString &child : under) {
            if (placed.contains(child))
                return;
            placed.insert(child);
        }
    QHash<QString, int> counts; // -1 while a group's subgroups are being counted
    counts.reserve(qsizetype(m_groupsUnder.size() + m_itemsUnder.size()));
    std::vector<std::pair<const QString *, size_t>> path; // a group and its next subgroup
    const auto countFrom = [&](const QString &top) {
        if (counts.contains(top))
            return true;
        counts.insert(top, -1);
        path.push_back({&top, 0});
        while (!path.empty()) {
            const QString &id = *path.back().first;
            const auto under = m_groupsUnder.constFind(id);
            if (under != m_groupsUnder.constEnd() && path.back().second < under->size()) {
                const QString &child = (*under)[path.back().second++];
                const auto known = counts.constFind(child);
                if (known == counts.constEnd()) {
                    counts.insert(child, -1);
                    path.push_back({&child, 0});
                } else if (known.value() < 0) {
                    return false; // back to a group on the way down: a loop
                }
                continue;
            }
            int sum = m_itemsUnder.value(id);
            if (under != m_groupsUnder.constEnd())
                for (const QString &child : *under)
                    sum += counts.value(child);
            counts.insert(id, sum);
            path.pop_back();
        }
        return true;
    };
    for (auto it = m_groupsUnder.cbegin(); it != m_groupsUnder.cend(); ++it)
        if (!countFrom(it.key()))
            return;
    for (auto it = m_itemsUnder.cbegin(); it != m_itemsUnder.cend(); ++it)
        if (!countFrom(it.key()))
            return;
    m_allCounts = std::move(counts);
    m_allCounted = true;
}

void CatalogueIndex::sortLevel(std::vector<uint32_t> &level) const
{
    sortPositions(*m_items, 0, level);
}

const std::vector<uint32_t> &CatalogueIndex::children(const QString &groupId) const
{
    const auto it = m_children.constFind(groupId);
    return it == m_children.constEnd() ? m_noEntries : it.value();
}

std::vector<ProductPtr> CatalogueIndex::childrenOf(const QString &groupId) const
{
    std::vector<uint32_t> at = children(groupId);
    std::sort(at.begin(), at.end());
    std::vector<ProductPtr> out;
    out.reserve(at.size());
    for (uint32_t i : at)
        out.push_back((*m_items)[i]);
    return out;
}

int CatalogueIndex::productsUnder(const QString &groupId) const
{
    if (m_allCounted)
        return m_allCounts.value(groupId);
    {
        std::lock_guard lock(m_countMutex);
        if (const auto hit = m_counts.constFind(groupId); hit != m_counts.constEnd())
            return hit.value();
    }
    int count = 0;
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
    std::lock_guard lock(m_countMutex);
    m_counts.insert(groupId, count);
    return count;
}

ProductPtr CatalogueIndex::productById(const QString &id) const
{
    for (auto part = m_byId.crbegin(); part != m_byId.crend(); ++part)
        if (const int64_t at = part->find(*m_items, id); at >= 0)
            return (*m_items)[size_t(at)];
    return nullptr;
}

namespace {
const QString *idAt(const Lines &list, uint32_t at)
{
    const Product *p = list[at].get();
    return p && p->fiscal_product_id ? &*p->fiscal_product_id : nullptr;
}
} // namespace

void CatalogueIndex::IdSlots::build(const Lines &list, uint32_t from, uint32_t to)
{
    // Seeded as the library's own tables are, so that a catalogue's ids cannot be chosen to
    // collide.
    seed = QHashSeed::globalSeed();
    base = from;
    uint32_t ids = 0;
    for (uint32_t i = from; i < to; ++i)
        ids += idAt(list, i) != nullptr;
    if (ids == 0)
        return;
    size_t capacity = 16;
    while (capacity < size_t(ids) * 2)
        capacity *= 2;
    table.assign(capacity, 0);
    const size_t mask = capacity - 1;
    for (uint32_t i = from; i < to; ++i) {
        const QString *id = idAt(list, i);
        if (!id)
            continue;
        const uint32_t hash = uint32_t(qHash(QStringView(*id), seed));
        const uint64_t entry = (uint64_t(hash) << 32) | (uint64_t(i - from) + 1);
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            uint64_t &slot = table[at];
            if (slot == 0 ||
                (uint32_t(slot >> 32) == hash && *idAt(list, from + uint32_t(slot) - 1) == *id)) {
                slot = entry; // a repeated id: its later entry wins
                break;
            }
        }
    }
}

int64_t CatalogueIndex::IdSlots::find(const Lines &list, QStringView id) const
{
    if (table.empty())
        return -1;
    const uint32_t hash = uint32_t(qHash(id, seed));
    const size_t mask = table.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const uint64_t slot = table[at];
        if (slot == 0)
            return -1;
        if (uint32_t(slot >> 32) == hash && *idAt(list, base + uint32_t(slot) - 1) == id)
            return int64_t(base) + uint32_t(slot) - 1;
    }
}

const SubstringIndex &CatalogueIndex::substrings() const
{
    std::call_once(m_substringsOnce, [this] {
        m_substrings = std::make_unique<const SubstringIndex>(*m_items);
        m_substringsReady.store(true, std::memory_order_release);
    });
    return *m_substrings;
}

bool CatalogueIndex::substringsReady() const
{
    return m_substringsReady.load(std::memory_order_acquire);
}

// ---- one index per list ------------------------------------------------------------------------

namespace {

std::mutex &cacheMutex()
{
    static std::mutex m;
    return m;
}

// The lists' indexes, weakly: an index lives as long as a screen or the catalogue state holds it.
std::vector<std::weak_ptr<const CatalogueIndex>> &known()
{
    static std::vector<std::weak_ptr<const CatalogueIndex>> v;
    return v;
}

// The last index built for a plain list, held so that a caller without a shared list (a group
// count per tile) does not rebuild it per call.
std::shared_ptr<const CatalogueIndex> &lastPlain()
{
    static std::shared_ptr<const CatalogueIndex> p;
    return p;
}

} // namespace

bool CatalogueIndex::isOf(const Lines &products) const
{
    // Comparing the records' addresses costs well under a millisecond; rebuilding costs tens of
    // milliseconds at 100 000 products.
    const Lines &mine = *m_items;
    if (&mine == &products)
        return true;
    if (mine.size() != products.size())
        return false;
    for (size_t i = 0; i < mine.size(); ++i)
        if (mine[i].get() != products[i].get())
            return false;
    return true;
}

std::shared_ptr<const CatalogueIndex> CatalogueIndex::cached(const Lines &products)
{
    std::lock_guard lock(cacheMutex());
    auto &list = known();
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto &w) { return w.expired(); }),
               list.end());
    for (const auto &w : list)
        if (auto index = w.lock(); index && index->isOf(products))
            return index;
    return nullptr;
}

std::shared_ptr<const CatalogueIndex> CatalogueIndex::of(const std::shared_ptr<const Lines> &products)
{
    if (!products)
        return std::make_shared<const CatalogueIndex>(std::shared_ptr<const Lines>());
    if (auto index = cached(*products))
        return index;
    auto index = std::make_shared<const CatalogueIndex>(products);
    std::lock_guard lock(cacheMutex());
    known().push_back(index);
    return index;
}

std::shared_ptr<const CatalogueIndex> CatalogueIndex::of(const Lines &products)
{
    if (auto index = cached(products))
        return index;
    auto index = std::make_shared<const CatalogueIndex>(products);
    std::lock_guard lock(cacheMutex());
    known().push_back(index);
    lastPlain() = index;
    return index;
}
