// The receipt lists, search, printing and the chain look-up.

#include "fiscal_service.h"
#include "operation_type.h"
#include "service_helpers.h"
#include "store.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrlQuery>
#include <QVariant>

#include <cmath>
#include <map>
#include <optional>
#include <string>

namespace emu {

namespace {

// Amounts in tiyin as the lists carry them: the decimal text, without a fraction when whole.
std::string tiyinText(double v)
{
    // A value within kEps of a whole number is written as an integer, so 150000.0 becomes
    // "150000"; anything else goes through num.
    return std::abs(v - std::round(v)) < kEps ? std::to_string(std::llround(v)) : num(v);
}

// A whole number of a query parameter, nothing when it is absent or not one.
std::optional<long long> wholeParam(const QUrlQuery &query, const char *name)
{
    if (!query.hasQueryItem(QLatin1String(name)))
        return std::nullopt;
    bool ok = false;
    // An empty value ("start=") or trailing letters ("12abc") fail the conversion, so a caller
    // sees the same result as for an absent parameter.
    const long long v = query.queryItemValue(QLatin1String(name)).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

} // namespace

// Returns null when the read fails or no receipt has this id. printReceipt relies on that to test
// for existence; the list methods add the result as it comes.
Json FiscalService::receiptRow(int id) const
{
    QSqlQuery q(m_store.db());
    q.prepare("SELECT type, seq, fiscal_sign, time, sum, cash, card, cashier, sent, body FROM receipts WHERE "
              "id = ?");
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return Json();
    // Parsed with exceptions off: a body that is not valid JSON gives a discarded value, which is
    // no object, so the row gets an empty item list instead of the whole reply failing.
    const Json body = Json::parse(q.value(9).toString().toStdString(), nullptr, false);
    Json row;
    row["receipt_id"] = std::to_string(id);
    row["module_operation_type"] = std::to_string(q.value(0).toInt());
    row["module_gnk_id"] = str(m_store.meta("fm_number"));
    row["receipt_gnk_time"] = str(q.value(3).toString());
    row["receipt_gnk_receiptseq"] = str(q.value(1).toString());
    row["receipt_gnk_fiscalsign"] = str(q.value(2).toString());
    row["receipt_cashier_name"] = str(q.value(7).toString());
    // The total goes out as a number, while the cash and card parts below go out as text.
    row["receipt_sum"] = roundTiyin(q.value(4).toDouble());
    row["receipt_gnk_receivedcash"] = tiyinText(q.value(5).toDouble());
    row["receipt_gnk_receivedcard"] = tiyinText(q.value(6).toDouble());
    row["items"] = body.is_object() && body.contains("items") ? body["items"] : Json::array();
    row["offline"] = q.value(8).toInt() == 0;
    return row;
}

// One shift can stand in the list twice, as its opening and as its closing; the flag picks which.
// Both carry an empty receipt_id, since a shift has no receipt behind it, and the shift number as
// the sequence number.
Json FiscalService::shiftRow(int number, bool closing) const
{
    QSqlQuery q(m_store.db());
    q.prepare("SELECT open_time, close_time, opened_by, closed_by FROM shifts WHERE number = ?");
    q.addBindValue(number);
    if (!q.exec() || !q.next())
        return Json();
    Json row;
    row["receipt_id"] = "";
    row["module_operation_type"] = std::to_string(closing ? op::CloseShift : op::OpenShift);
    row["module_gnk_id"] = str(m_store.meta("fm_number"));
    row["receipt_gnk_receiptseq"] = std::to_string(number);
    // An opening has no totals yet, so it ends here with its time under two keys.
    if (!closing) {
        row["receipt_gnk_datetime"] = str(q.value(0).toString());
        row["receipt_gnk_time"] = str(q.value(0).toString());
        row["receipt_cashier_name"] = str(q.value(2).toString());
        return row;
    }
    row["report_open_time"] = str(q.value(0).toString());
    row["receipt_gnk_time"] = str(q.value(1).toString());
    row["receipt_cashier_name"] = str(q.value(3).toString());
    // shiftTotals must supply all four keys as numbers: the object is const, so operator[] does
    // not create an absent key, and get throws on a value that is not a number.
    const Json totals = shiftTotals(number);
    const long long saleCash = totals["TotalSaleCash"].get<long long>();
    const long long saleCard = totals["TotalSaleCard"].get<long long>();
    const long long refundCash = totals["TotalRefundCash"].get<long long>();
    const long long refundCard = totals["TotalRefundCard"].get<long long>();
    row["module_operation_sum_sales"] = saleCash + saleCard;
    row["total_sale_card"] = saleCard;
    row["total_sale_cash"] = saleCash;
    // Card refunds get no key of their own; they enter only this sum.
    row["module_operation_sum_return"] = refundCash + refundCard;
    row["total_refund_cash"] = refundCash;
    return row;
}

// Newest first: receipts and, on the full list, the openings and closings of shifts.
HttpReply FiscalService::receiptList(const QUrlQuery &query, bool unsentOnly)
{
    const auto start = wholeParam(query, "start");
    const auto limit = wholeParam(query, "limit");
    // Both parameters are required. Negative values are refused because SQLite reads a negative
    // LIMIT as no limit at all; a limit of 0 is accepted and gives an empty list.
    if (!start || !limit || *start < 0 || *limit < 0)
        return refuse(400, "\"start\" and \"limit\" must be non-negative whole numbers");
    QSqlQuery q(m_store.db());
    if (unsentOnly) {
        // The constant 0 stands for the kind column, so the loops below read both queries the same
        // way.
        q.prepare("SELECT 0, id FROM receipts WHERE sent = 0 ORDER BY time DESC, id DESC LIMIT ? OFFSET ?");
    } else {
        // At one second a closing comes after the shift's receipts and an opening before them.
        q.prepare("SELECT kind, id FROM ("
                  " SELECT 0 AS kind, id, time, 1 AS rank FROM receipts"
                  " UNION ALL SELECT 1, number, open_time, 0 FROM shifts"
                  " UNION ALL SELECT 2, number, close_time, 2 FROM shifts WHERE close_time IS NOT NULL)"
                  " ORDER BY time DESC, rank DESC, id DESC LIMIT ? OFFSET ?");
    }
    // The limit is bound first because LIMIT stands before OFFSET in the SQL. With start 10 and
    // limit 5 the reply holds rows 11 to 15 of the order.
    q.addBindValue(*limit);
    q.addBindValue(*start);
    if (!q.exec())
        return refuse(500, "could not read the receipts: " + str(q.lastError().text()));
    // The page is read out in full before receiptRow and shiftRow run their own queries on the
    // same connection.
    std::vector<std::pair<int, int>> keys;
    while (q.next())
        keys.emplace_back(q.value(0).toInt(), q.value(1).toInt());
    Json rows = Json::array();
    for (const auto &[kind, id] : keys)
        rows.push_back(kind == 0 ? receiptRow(id) : shiftRow(id, kind == 2));
    return ok(rows);
}

// By fiscal sign or receipt number, exactly as typed.
HttpReply FiscalService::searchReceipts(const QUrlQuery &query)
{
    const QString fm = query.queryItemValue(QStringLiteral("module_gnk_id"), QUrl::FullyDecoded);
    const QString text = query.queryItemValue(QStringLiteral("receipt_gnk_fiscalsign"), QUrl::FullyDecoded);
    Json rows = Json::array();
    // Another module's number or an empty search text finds nothing: the reply is an empty list,
    // not an error.
    if (fm != m_store.meta("fm_number") || text.isEmpty())
        return ok(rows);
    QSqlQuery q(m_store.db());
    // The same text is compared with both columns. A receipt that matches on both still comes back
    // once, while two receipts that match on different columns both come back.
    q.prepare("SELECT id FROM receipts WHERE fiscal_sign = ? OR seq = ? ORDER BY time DESC, id DESC");
    q.addBindValue(text);
    q.addBindValue(text);
    q.exec();
    std::vector<int> ids;
    while (q.next())
        ids.push_back(q.value(0).toInt());
    for (int id : ids)
        rows.push_back(receiptRow(id));
    return ok(rows);
}

// Nothing is sent to a device: the printer is a flag in meta, and success only echoes the id. An
// id that is no number gets 400; a printer that is off or an unknown receipt gets a refusal with
// status 200.
HttpReply FiscalService::printReceipt(const QUrlQuery &query)
{
    const auto id = wholeParam(query, "receipt_id");
    if (!id)
        return refuse(400, "\"receipt_id\" must be a whole number");
    if (m_store.meta("printer") != QLatin1String("1"))
        return refuse(200, "the printer is not connected");
    if (receiptRow(int(*id)).is_null())
        return refuse(200, "no receipt with this id");
    return ok(Json{{"printed", std::to_string(*id)}});
}

// The receipts of an advance or credit chain: the first one and every further payment, oldest first.
HttpReply FiscalService::findOperations(const QUrlQuery &query)
{
    const QString fm = m_store.meta("fm_number");
    if (query.queryItemValue(QStringLiteral("module_gnk_id")) != fm ||
        query.queryItemValue(QStringLiteral("module_gnk_terminalid")) != fm)
        return refuse(200, "\"module_gnk_id\" and \"module_gnk_terminalid\" must name this fiscal module");
    const QString type = query.queryItemValue(QStringLiteral("module_operation_type"));
    // Compared as text, so "08" is refused although it has the same numeric value.
    if (type != QString::number(op::Advance) && type != QString::number(op::Credit))
        return refuse(400, "\"module_operation_type\" must be \"8\" or \"10\"");
    const QString sign = query.queryItemValue(QStringLiteral("receipt_gnk_fiscalsign"), QUrl::FullyDecoded);
    QSqlQuery q(m_store.db());
    // Looks at the opening type and the one after it, so the sign of any receipt in the chain will
    // do: "8" searches types 8 and 9, "10" searches 10 and 11.
    q.prepare("SELECT id, type, chain_root FROM receipts WHERE fiscal_sign = ? AND type IN (?, ?)");
    q.addBindValue(sign);
    q.addBindValue(type.toInt());
    q.addBindValue(type.toInt() + 1); // its further payments: AdvancePayment or CreditPayment
    q.exec();
    Json rows = Json::array();
    if (!q.next())
        return ok(Json{{"receipts", rows}});
    // An opening receipt is its own root; a further payment names its root in chain_root. A
    // payment with chain_root 40 thus leads to the same list as receipt 40 itself. This must be
    // worked out before q is prepared again, which drops the current row.
    const int root = q.value(1).toInt() == type.toInt() ? q.value(0).toInt() : q.value(2).toInt();
    // Reads cash_taken, where receiptRow reads cash: the two differ when change was given.
    q.prepare("SELECT id, cash_taken, card, seq, time, cashier FROM receipts WHERE id = ? OR chain_root = ?"
              " ORDER BY id");
    q.addBindValue(root);
    q.addBindValue(root);
    q.exec();
    while (q.next()) {
        rows.push_back(Json{{"receipt_id", std::to_string(q.value(0).toInt())},
                            {"receipt_gnk_receivedcash", tiyinText(q.value(1).toDouble())},
                            {"receipt_gnk_receivedcard", tiyinText(q.value(2).toDouble())},
                            {"receipt_gnk_receiptseq", str(q.value(3).toString())},
                            {"receipt_gnk_time", str(q.value(4).toString())},
                            {"receipt_cashier_name", str(q.value(5).toString())}});
    }
    return ok(Json{{"receipts", rows}});
}

} // namespace emu
