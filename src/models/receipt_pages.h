#pragma once

// The rows of a receipt list, page by page, and the search results beside them, without widgets.
//
// Requests carry a token; a reply is applied only while its token is current, so a refresh makes
// every page still under way stale, and only the latest search applies. Pages are kept by number
// and a row already listed is never listed twice, so overlapping loads neither duplicate nor lose
// rows. Work per reply is the page's 15 rows plus one pass over the rows already listed.

#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "receipt.h"
#include "utils/json.h"

namespace receiptPages {

constexpr int pageSize = 15;

// The kind label of a type code; the unsent list reads code 10 under another key.
QString label(int type, bool unsentList);

// One reply row made into a list row; throws ConversionError when the row cannot be read.
// On the search list the amount is the receipt's sum for every type.
Operation toOperation(const Json &row, bool unsentList, bool searchList = false);
// The "data" list of a reply body made into rows; throws on any row that cannot be read, on a
// body that is not JSON, and on "data" that is not a list.
std::vector<Operation> pageRows(const QByteArray &body, bool unsentList, bool searchList = false);

// The card's type: shift records of the page list are 0.
int cardType(const Operation &op, bool searchList);

} // namespace receiptPages

class ReceiptPages
{
public:
    struct Request
    {
        int page = 1;
        int start = 0;
        int limit = receiptPages::pageSize;
        quint64 token = 0;
    };

    // Opening and the refresh button: the list emptied, page 1 asked for, loads under way stale.
    Request reload();
    // The grid reached its end: starts a scroll-end load unless one runs and gives the list's
    // generation; after the pause, nextPage asks for the next page unless a reload came between.
    std::optional<quint64> beginScrollLoad();
    std::optional<Request> nextPage(quint64 generation);

    // A page arrived: rows, or nothing for a failure. False when the reply was stale.
    bool pageArrived(quint64 token, const std::optional<std::vector<Operation>> &rows);
    // The service answered with a status in 201-299: nothing of the list changes, the page asked
    // for stays asked (only a scroll-end load under way ends). False when the reply was stale.
    bool pageLeftAlone(quint64 token);

    // A search for the text: its token; an empty text leaves search mode and keeps the results.
    std::optional<quint64> searchTextChanged(const QString &text);
    quint64 searchSubmitted();
    // The clear button: results emptied, search mode off, searches under way stale.
    void clearSearch();
    bool searchArrived(quint64 token, const std::optional<std::vector<Operation>> &rows);

    // A row put first, after a further payment or the closing of a paid receipt.
    void putFirst(Operation op);

    int page() const { return m_page; }
    bool isLoading() const { return m_loading; }
    bool isSearching() const { return m_searching; }
    // The page applied last failed to load (not an empty page); a reload clears it.
    bool lastLoadFailed() const { return m_failed; }
    const std::vector<Operation> &operations() const { return m_rows; }
    const std::vector<Operation> &searchOperations() const { return m_search; }
    // What the grid shows.
    const std::vector<Operation> &shown() const { return m_searching ? m_search : m_rows; }

private:
    void rebuild();

    std::vector<Operation> m_front;
    std::map<int, std::vector<Operation>> m_pages;
    std::vector<Operation> m_rows;
    std::vector<Operation> m_search;
    QSet<QString> m_listed;                         // keys of every row listed
    std::map<int, std::vector<QString>> m_pageKeys; // the keys each page added
    int m_page = 1;
    bool m_loading = false;
    bool m_searching = false;
    bool m_failed = false;
    quint64 m_generation = 0; // of the page list: a reload starts a new one
    quint64 m_nextToken = 0;
    std::map<quint64, std::pair<quint64, int>> m_pending; // token -> generation, page
    quint64 m_scrollToken = 0;                            // the scroll-end load under way
    quint64 m_searchToken = 0;
};
