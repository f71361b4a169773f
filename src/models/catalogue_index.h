#pragma once

// The catalogue's look-ups, built once per catalogue list and shared by every screen that shows
// that list: the entries of each level (in catalogue order and in tile order), the products under
// each group, the entry of an id, and a search text of every product's lower-case name, classifier
// code and barcode, so that a keystroke or a scanned code reads one contiguous buffer instead of
// the records. Built from a list whose entries are not added, removed or renamed afterwards (the
// favourite mark may change); safe to read from any thread.

#include <QHash>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "name_order.h"
#include "product.h"

// Every product's lower-case name, classifier code and barcode, one after the other in one
// buffer; groups are left out.
class SubstringIndex
{
public:
    // Reads only names, codes, barcodes and the group flag; nothing of `items` is kept.
    explicit SubstringIndex(const Lines &items);

    // Products whose lower-case name, classifier code or barcode contains `lowerText`, by
    // catalogue position, in catalogue order, each once.
    std::vector<uint32_t> search(const QString &lowerText) const;
    // Products whose barcode contains `code`, in catalogue order.
    std::vector<uint32_t> barcodeMatches(const QString &code) const;

private:
    template <class FieldOk> std::vector<uint32_t> find(QStringView needle, FieldOk fieldOk) const;

    QString m_text;               // name, U+0000, code, U+0000, barcode, U+0000 for each product
    std::vector<uint32_t> m_at;   // catalogue position of each product in m_text
    std::vector<uint32_t> m_ends; // where each field ends in m_text, three per product
    void indexBarcodes();
    size_t barcodeLength(size_t entry) const;

    // The barcodes alone, in UTF-8, each followed by a NUL, longest first (those of
    // `longBarcode` bytes or more count as one length), in catalogue order within a length. A code
    // can only lie inside a longer barcode, so a scan looks through those alone, byte by byte,
    // and finds the barcodes of its own length in the table.
    static constexpr size_t longBarcode = 128;
    std::string m_barcodes;
    std::vector<std::pair<uint32_t, uint32_t>> m_barcodeAt; // (start in m_barcodes, position)
    std::vector<uint32_t> m_longerThan; // [n]: the entries longer than n bytes, n < longBarcode
    // Open addressing by the barcode's bytes, one slot per distinct barcode shorter than
    // `longBarcode`: its first entry + 1, or 0 for an empty slot. Further entries of the same
    // barcode follow in m_sameBarcode (entry + 1, 0 at the end).
    std::vector<uint32_t> m_barcodeSlots;
    std::vector<uint32_t> m_sameBarcode;
};

struct CatalogueRunIndex;

class CatalogueIndex
{
public:
    // Indexes `items` (entries may be null; they are skipped): the levels and the ids now, the
    // search text on first use.
    explicit CatalogueIndex(std::shared_ptr<const Lines> items);
    explicit CatalogueIndex(const Lines &items);

    const Lines &items() const { return *m_items; }
    const std::shared_ptr<const Lines> &itemsPtr() const { return m_items; }

    // Entries without a parent, and the entries under a group id: groups first, then products,
    // each kind in the name order. By catalogue position.
    const std::vector<uint32_t> &roots() const { return m_roots; }
    const std::vector<uint32_t> &children(const QString &groupId) const;
    // The entries (groups and products) whose parent is `groupId`, in catalogue order.
    std::vector<ProductPtr> childrenOf(const QString &groupId) const;

    // Products (not groups) under the group, counted through its subgroups; each group is visited
    // once, so a loop of parent ids ends.
    int productsUnder(const QString &groupId) const;
    int productCount(const QString &groupId) const { return productsUnder(groupId); }

    // The entry with that id (the last one, should an id repeat), or null.
    ProductPtr productById(const QString &id) const;

    // Orders entries (catalogue positions) as the levels are ordered.
    void sortLevel(std::vector<uint32_t> &level) const;

    // The search text, made by the first caller (the others wait for it). A large catalogue's is
    // made on a worker: see substringsReady.
    const SubstringIndex &substrings() const;
    bool substringsReady() const;

    // The index of that list: the one already built for it, else one built now (on the calling
    // thread). `cached` builds nothing. A list is known by its records, so a copy of the pointers
    // finds the index of the original.
    static std::shared_ptr<const CatalogueIndex> of(const std::shared_ptr<const Lines> &products);
    static std::shared_ptr<const CatalogueIndex> of(const Lines &products);
    static std::shared_ptr<const CatalogueIndex> cached(const Lines &products);

    // What the index gathers of one run of a list (its levels and its ids, by positions within
    // the run), made by whoever holds the run: a reader gathers each run of a catalogue as it
    // arrives. Thread-safe.
    static std::shared_ptr<CatalogueRunIndex> gatherRun(const Lines &run);
    // Runs that make up a list, in order, offered to the next index built: one for that list (the
    // same records) joins them instead of gathering the list again; one for another list drops
    // them, as does a later offer. A run holds its records till then.
    static void offerRuns(std::vector<std::shared_ptr<CatalogueRunIndex>> runs);

private:
    friend struct CatalogueRunIndex;
    void build();
    // Joins the runs into the index; returns the levels that are not yet in tile order.
    std::vector<std::vector<uint32_t> *> joinRuns(std::vector<std::shared_ptr<CatalogueRunIndex>> &runs);
    void countAllUnder();
    bool isOf(const Lines &products) const;

    std::shared_ptr<const Lines> m_items;
    std::vector<uint32_t> m_roots;
    QHash<QString, std::vector<uint32_t>> m_children;   // in tile order
    QHash<QString, int> m_itemsUnder;                   // products directly under a group id
    QHash<QString, std::vector<QString>> m_groupsUnder; // distinct child group ids
    // The ids of one run of the list, by open addressing: each slot holds the id's hash in its
    // high half and its position in the run + 1 in its low half (0: empty), so that a probe
    // compares an id's text only when the hashes agree. The run starts at `base` in the list.
    struct IdSlots
    {
        std::vector<uint64_t> table;
        size_t seed = 0;
        uint32_t base = 0;
        void build(const Lines &list, uint32_t from, uint32_t to);
        int64_t find(const Lines &list, QStringView id) const; // the list position, or -1
    };
    std::vector<IdSlots> m_byId; // the ids, in parts by list position
    std::vector<uint32_t> m_noEntries;

    // Every group's count, made with the index while the groups form a tree; otherwise each count
    // is walked on first use and kept.
    bool m_allCounted = false;
    QHash<QString, int> m_allCounts;
    mutable std::mutex m_countMutex;
    mutable QHash<QString, int> m_counts;

    mutable std::once_flag m_substringsOnce;
    mutable std::unique_ptr<const SubstringIndex> m_substrings;
    mutable std::atomic<bool> m_substringsReady{false};
};
