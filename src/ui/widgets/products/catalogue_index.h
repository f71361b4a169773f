#pragma once

// The picker's look-ups over one catalogue, built once (off the UI thread for a large catalogue):
// the entries of each level in tile order and the products under each group (CatalogueIndex), and
// an index of the short substrings of each product's lower-case name, classifier code and barcode
// (SubstringIndex), so that a search keystroke or a scanned code reads a few lists instead of
// every product. The levels come first: the grid can show before the substrings are indexed.

#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "models/product.h"

class CatalogueIndex
{
public:
    // Indexes `items` (entries may be null; they are skipped). Safe to call on a worker thread:
    // it reads only names, codes, ids, parents and the group flag.
    explicit CatalogueIndex(std::shared_ptr<const Lines> items);

    const Lines &items() const { return *m_items; }

    // Entries without a parent, and the entries under a group id: groups first, then products,
    // each kind in the name order.
    const std::vector<uint32_t> &roots() const { return m_roots; }
    const std::vector<uint32_t> &children(const QString &groupId) const;

    // Products (not groups) under the group through its subgroups; each group is counted once,
    // so a loop of parent ids ends.
    int productsUnder(const QString &groupId) const;

    // Orders entries as the picker's levels are ordered.
    void sortLevel(std::vector<uint32_t> &level) const;

private:
    std::shared_ptr<const Lines> m_items;
    std::vector<uint32_t> m_roots;
    QHash<QString, std::vector<uint32_t>> m_children;
    QHash<QString, int> m_itemsUnder;                   // products directly under a group id
    QHash<QString, std::vector<QString>> m_groupsUnder; // distinct child group ids
    mutable QHash<QString, int> m_countCache;
    std::vector<uint32_t> m_noEntries;
};

class SubstringIndex
{
public:
    // Safe to call on a worker thread: it reads only names, codes, barcodes and the group flag.
    explicit SubstringIndex(std::shared_ptr<const Lines> items);

    // Products whose lower-case name, classifier code or barcode contains `lowerText`, in
    // catalogue order, each once.
    std::vector<uint32_t> search(const QString &lowerText) const;
    // Products whose barcode contains `code`, in catalogue order.
    std::vector<uint32_t> barcodeMatches(const QString &code) const;

private:
    using Gram = uint64_t;
    template <class Pred> std::vector<uint32_t> candidatesFor(const QString &text, Pred keep) const;

    std::shared_ptr<const Lines> m_items;
    std::vector<QString> m_lowerNames;
    std::unordered_map<Gram, std::vector<uint32_t>> m_grams; // 1-, 2- and 3-character substrings
};
