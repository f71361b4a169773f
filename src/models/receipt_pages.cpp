/*
 * Turns replies of the receipt lists into rows and keeps the paged list and the search results
 * consistent when replies come late or out of order. reload and nextPage hand out a Request with a
 * token, which pageArrived or pageLeftAlone must settle; a token no longer pending is ignored.
 * Arrived rows are stripped of those already listed, sorted within their page and joined by
 * rebuild behind the rows put in front. Searches keep separate results and accept only the latest
 * token.
 */
#include "receipt_pages.h"

#include <QSet>
#include <algorithm>

#include "utils/json_read.h"
#include "utils/tls.h"

namespace receiptPages {

// `unsentList` matters only for a credit, which then takes the same label as a credit payment.
QString label(int type, bool unsentList)
{
    switch (type) {
    case opType::OpenShift:
        return trls(QStringLiteral("shiftOpen"));
    case opType::CloseShift:
        return trls(QStringLiteral("shiftClose"));
    case opType::Sale:
        return trls(QStringLiteral("sell"));
    case opType::Refund:
        return trls(QStringLiteral("returned"));
    case opType::Advance:
        return trls(QStringLiteral("avansCheck"));
    case opType::AdvancePayment:
        return trls(QStringLiteral("addAvansCheck"));
    case opType::Credit:
        return trls(unsentList ? QStringLiteral("creditCheck") : QStringLiteral("Credit"));
    case opType::CreditPayment:
        return trls(QStringLiteral("creditCheck"));
    default:
        return trls(QStringLiteral("operations"));
    }
}

namespace {

// The sort key and the text the card reads back: milliseconds always, "Z" for a time in UTC.
QString timeText(const QDateTime &t)
{
    QString s = t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (t.timeSpec() == Qt::UTC)
        s += QLatin1Char('Z');
    return s;
}

} // namespace

// The amount of a sale, a refund or any search result is the sum of its lines; elsewhere it is the
// cash and card received. A row that does not convert throws.
Operation toOperation(const Json &row, bool unsentList, bool searchList)
{
    std::shared_ptr<Receipt> receipt = Receipt::fromJsonNode(row);
    Operation op;
    op.time = receipt->fiscal_time ? timeText(*receipt->fiscal_time) : QString();
    op.label = label(receipt->module_operation_type, unsentList) + QStringLiteral(" № ") +
               receipt->receipt_gnk_receiptseq.value_or(QStringLiteral("null"));
    const int type = receipt->module_operation_type;
    if (searchList || type == opType::Sale || type == opType::Refund)
        op.amount = receipt->receipt_sum();
    else
        op.amount = receipt->receipt_gnk_receivedcash + receipt->receipt_gnk_receivedcard;
    op.receipt = std::move(receipt);
    return op;
}

// One bad row makes the whole page throw, so a caller never gets part of a page.
std::vector<Operation> pageRows(const QByteArray &body, bool unsentList, bool searchList)
{
    const Json reply = parseJsonOrDiscarded(body);
    if (reply.is_discarded())
        throw ConversionError("the reply is not JSON");
    const auto data = reply.is_object() ? reply.find("data") : reply.end();
    if (!reply.is_object() || data == reply.end() || !data->is_array())
        throw ConversionError("the reply's \"data\" is not a list");
    std::vector<Operation> rows;
    rows.reserve(data->size());
    for (const Json &row : *data)
        rows.push_back(toOperation(row, unsentList, searchList));
    return rows;
}

// Outside a search, opening and closing a shift give 0, as does an operation without a receipt.
int cardType(const Operation &op, bool searchList)
{
    const int type = op.receipt ? op.receipt->module_operation_type : 0;
    if (!searchList && (type == opType::OpenShift || type == opType::CloseShift))
        return 0;
    return type;
}

} // namespace receiptPages

namespace {

// Identifies a row across pages. The separator keeps neighbouring fields apart: "1" with "23" and
// "12" with "3" would otherwise give the same key.
QString rowKey(const Operation &op)
{
    if (!op.receipt)
        return op.time + op.label;
    const Receipt &r = *op.receipt;
    return QString::number(r.module_operation_type) + QLatin1Char('\x1f') + r.receipt_id +
           QLatin1Char('\x1f') + r.receipt_gnk_receiptseq.value_or(QString()) + QLatin1Char('\x1f') + op.time;
}

// Works on text because the times run from year to milliseconds with fixed widths. Rows of equal
// time keep their order, and empty times go last.
void sortNewestFirst(std::vector<Operation> &rows)
{
    // Time texts compare as text: a strict weak order, so the standard sort is safe here.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Operation &a, const Operation &b) { return a.time > b.time; });
}

} // namespace

ReceiptPages::Request ReceiptPages::reload()
{
    ++m_generation;
    // Forgetting the pending tokens makes replies to earlier requests come to nothing. Tokens keep
    // counting up, so an old one cannot match a new request.
    m_pending.clear();
    m_pages.clear();
    m_front.clear();
    m_rows.clear();
    m_listed.clear();
    m_pageKeys.clear();
    m_page = 1;
    m_loading = false;
    m_failed = false;
    Request r;
    r.page = 1;
    r.start = 0;
    r.token = ++m_nextToken;
    m_pending[r.token] = {m_generation, 1};
    return r;
}

// Claims the single scroll load and returns the generation to pass to nextPage; a second call gets
// nothing until the load is settled or the list reloaded.
std::optional<quint64> ReceiptPages::beginScrollLoad()
{
    if (m_loading)
        return std::nullopt;
    m_loading = true;
    return m_generation;
}

// Gives nothing if a reload came since beginScrollLoad, as the page number would belong to the old
// list.
std::optional<ReceiptPages::Request> ReceiptPages::nextPage(quint64 generation)
{
    if (generation != m_generation)
        return std::nullopt;
    ++m_page;
    Request r;
    r.page = m_page;
    // Pages count from 1 and rows from 0, so page 3 starts after two full pages.
    r.start = (m_page - 1) * receiptPages::pageSize;
    r.token = ++m_nextToken;
    m_pending[r.token] = {m_generation, m_page};
    m_scrollToken = r.token;
    return r;
}

// Returns false only for a token that is not pending. A null `rows` marks a failure, an empty one
// does not, but both step back: if page 4 brings nothing, m_page becomes 3 and nextPage asks for 4
// again.
bool ReceiptPages::pageArrived(quint64 token, const std::optional<std::vector<Operation>> &rows)
{
    const auto found = m_pending.find(token);
    if (found == m_pending.end())
        return false;
    const int page = found->second.second;
    m_pending.erase(found);
    if (token == m_scrollToken) {
        m_scrollToken = 0;
        m_loading = false;
    }
    m_failed = !rows;
    if (!rows || rows->empty()) {
        // Ask for this page again next time.
        m_page = std::min(m_page, page - 1);
        return true;
    }
    // Keys of the rows listed are kept, so a page costs its own rows, not the whole list.
    if (const auto old = m_pageKeys.find(page); old != m_pageKeys.end()) {
        // The page's former keys go first, or its own rows would count as duplicates when it
        // arrives again.
        for (const QString &key : old->second)
            m_listed.remove(key);
        m_pageKeys.erase(old);
    }
    std::vector<Operation> fresh;
    std::vector<QString> keys;
    fresh.reserve(rows->size());
    for (const Operation &op : *rows) {
        QString key = rowKey(op);
        if (!m_listed.contains(key)) {
            m_listed.insert(key);
            keys.push_back(std::move(key));
            fresh.push_back(op);
        }
    }
    m_pageKeys[page] = std::move(keys);
    sortNewestFirst(fresh);
    m_pages[page] = std::move(fresh);
    rebuild();
    return true;
}

// Settles a request without a result: the scroll load is released, but m_page, the rows and the
// failure flag stay as they are.
bool ReceiptPages::pageLeftAlone(quint64 token)
{
    const auto found = m_pending.find(token);
    if (found == m_pending.end())
        return false;
    m_pending.erase(found);
    if (token == m_scrollToken) {
        m_scrollToken = 0;
        m_loading = false;
    }
    return true;
}

std::optional<quint64> ReceiptPages::searchTextChanged(const QString &text)
{
    // A new token is taken even for empty text, so a search still under way can no longer deliver.
    // Earlier results stay until clearSearch or a new arrival.
    m_searchToken = ++m_nextToken;
    if (text.isEmpty()) {
        m_searching = false;
        return std::nullopt;
    }
    m_searching = true;
    return m_searchToken;
}

quint64 ReceiptPages::searchSubmitted()
{
    m_searchToken = ++m_nextToken;
    return m_searchToken;
}

void ReceiptPages::clearSearch()
{
    m_searchToken = ++m_nextToken;
    m_search.clear();
    m_searching = false;
}

// A failed search leaves the previous results in place, as does a late one.
bool ReceiptPages::searchArrived(quint64 token, const std::optional<std::vector<Operation>> &rows)
{
    if (token != m_searchToken || !rows)
        return false;
    m_search = *rows;
    sortNewestFirst(m_search);
    return true;
}

void ReceiptPages::putFirst(Operation op)
{
    // Listing the key keeps a page that arrives later from showing this row again.
    m_listed.insert(rowKey(op));
    m_front.insert(m_front.begin(), std::move(op));
    rebuild();
}

// Refills m_rows from the front rows and then the pages, without sorting across them. References
// into m_rows do not survive this.
void ReceiptPages::rebuild()
{
    m_rows.clear();
    size_t n = m_front.size();
    for (const auto &[page, rows] : m_pages)
        n += rows.size();
    m_rows.reserve(n);
    m_rows.insert(m_rows.end(), m_front.begin(), m_front.end());
    for (const auto &[page, rows] : m_pages)
        m_rows.insert(m_rows.end(), rows.begin(), rows.end());
}
