#pragma once

// The name order of the catalogue's tiles, shared by the sale desk's picker and the catalogue
// grid, and a stable sort that tolerates it.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

// Negative, 0 or positive: names that begin with a digit first (whole numbers by value), then the
// others by their lower-case form; case decides only between names that are otherwise equal.
int compareStrings(const QString &a, const QString &b);

// What the name order compares of a name, as views of texts kept elsewhere: a sort moves it
// without touching any text's reference count.
struct NameKeyView
{
    QStringView lower;
    QStringView written;
    bool startsWithDigit = false;
    bool isNumber = false;
    qint64 number = 0;
};
int compareNameKeys(const NameKeyView &a, const NameKeyView &b);

// compareStrings with the lower-casing and number reading done once per name.
struct NameKey
{
    QString lower;
    QString written;
    bool startsWithDigit = false;
    bool isNumber = false;
    qint64 number = 0;

    static NameKey of(const QString &name);
    NameKeyView view() const { return {lower, written, startsWithDigit, isNumber, number}; }
};
int compareNameKeys(const NameKey &a, const NameKey &b);

// Positions in `names`, ordered as the tiles are: groups (`isGroup[i]` true) first, then the
// others, each kind in the name order; entries that compare equal keep their order. A null name
// counts as an empty one.
std::vector<uint32_t> tileOrder(const std::vector<const QString *> &names, const std::vector<bool> &isGroup);

// tileOrder of `count` records, the i-th being `recordAt(i)` (a pointer to a product record, or
// null), by their names and group marks.
template <class RecordAt> std::vector<uint32_t> tileOrderOf(size_t count, RecordAt recordAt)
{
    std::vector<const QString *> names;
    std::vector<bool> groups;
    names.reserve(count);
    groups.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const auto *p = recordAt(i);
        names.push_back(p ? &p->product_name : nullptr);
        groups.push_back(p && p->is_group);
    }
    return tileOrder(names, groups);
}

// A stable bottom-up merge sort. The name order is not a strict weak order, which std::sort and
// std::stable_sort require; this one stays in bounds with any comparator. `cmp(a, b)` < 0 puts a
// before b; equal elements keep their order.
template <class T, class Cmp> void mergeSort(std::vector<T> &v, Cmp cmp)
{
    const size_t n = v.size();
    if (n < 2)
        return;
    std::vector<T> buf(n);
    std::vector<T> *from = &v;
    std::vector<T> *to = &buf;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n);
            const size_t hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                if (cmp((*from)[j], (*from)[i]) < 0)
                    (*to)[k++] = std::move((*from)[j++]);
                else
                    (*to)[k++] = std::move((*from)[i++]);
            }
            while (i < mid)
                (*to)[k++] = std::move((*from)[i++]);
            while (j < hi)
                (*to)[k++] = std::move((*from)[j++]);
        }
        std::swap(from, to);
    }
    if (from != &v)
        v = std::move(*from);
}
