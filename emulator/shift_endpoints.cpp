// Shift state, opening and closing, the Z report.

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

// The "shift" meta value holds the number of the open shift and is empty between shifts; openShift
// sets it and closeShift clears it.
bool FiscalService::shiftOpen() const
{
    return !m_store.meta("shift").isEmpty();
}

// Sums the receipts stored under one shift number, whether that shift is open or closed. A number
// without receipts gives zeros for each total.
Json FiscalService::shiftTotals(int shift) const
{
    double saleCash = 0, saleCard = 0, saleVat = 0, refundCash = 0, refundCard = 0, refundVat = 0;
    long long saleCount = 0, refundCount = 0;
    QSqlQuery q(m_store.db());
    q.prepare("SELECT type, cash, card, cash_taken, vat FROM receipts WHERE shift = ?");
    q.addBindValue(shift);
    q.exec();
    while (q.next()) {
        const int type = q.value(0).toInt();
        // Refunds count their cash column, while receipts of other types count as sales and use
        // cash_taken. The value indexes follow the column order of the SELECT.
        if (type == op::Refund) {
            refundCash += q.value(1).toDouble();
            refundCard += q.value(2).toDouble();
            refundVat += q.value(4).toDouble();
            ++refundCount;
        } else {
            saleCash += q.value(3).toDouble();
            saleCard += q.value(2).toDouble();
            saleVat += q.value(4).toDouble();
            ++saleCount;
        }
    }
    // Rounded once, after summing: two amounts of 0.4 give 1, where rounding each first would give
    // 0.
    return Json{{"TotalSaleCash", roundTiyin(saleCash)},
                {"TotalSaleCard", roundTiyin(saleCard)},
                {"TotalSaleCount", saleCount},
                {"TotalRefundCash", roundTiyin(refundCash)},
                {"TotalRefundCard", roundTiyin(refundCard)},
                {"TotalRefundCount", refundCount},
                {"TotalSaleVAT", roundTiyin(saleVat)},
                {"TotalRefundVAT", roundTiyin(refundVat)}};
}

// Reads only: it neither closes the shift nor raises z_count, so it can be asked for repeatedly
// during a shift.
HttpReply FiscalService::zReport()
{
    if (m_store.metaInt("fm_code") != 0 || m_store.meta("fm_present") != QLatin1String("1"))
        return refuse(200, "fiscal module error", true);
    Json result;
    const QString shift = m_store.meta("shift");
    if (shift.isEmpty()) {
        // With no shift open the reply keeps the same keys, with a null OpenTime and zero totals.
        // Shift numbers start at 1, so -1 matches no receipts.
        result = Json{{"OpenTime", nullptr}, {"Count", m_store.metaInt("z_count")}};
        // Held in a named variable because items() only refers to the object; looping over a
        // temporary's items() would leave it dangling.
        const Json totals = shiftTotals(-1);
        for (const auto &[k, v] : totals.items())
            result[k] = v;
    } else {
        QSqlQuery q(m_store.db());
        q.prepare("SELECT open_time FROM shifts WHERE number = ?");
        q.addBindValue(shift.toInt());
        q.exec();
        // next() has to move onto the row before value() can be read. If the shift has no row, the
        // current time stands in.
        result = Json{{"OpenTime", q.next() ? str(q.value(0).toString()) : str(now())},
                      {"Count", m_store.metaInt("z_count")}};
        const Json totals = shiftTotals(shift.toInt());
        for (const auto &[k, v] : totals.items())
            result[k] = v;
    }
    result["TerminalID"] = str(m_store.meta("fm_number"));
    return ok(Json{{"result", result}});
}

HttpReply FiscalService::openShift(const Json &body)
{
    if (const std::string e = checkShiftBody(body); !e.empty())
        return refuse(400, e);
    // Refused as the service refuses an opening, with a result whose "success" is false, so that
    // the till reads a refusal and not a reply it cannot use.
    if (shiftOpen())
        return reply(
            200, Json{{"success", false},
                      {"data", {{"error", "the shift is already open"}, {"result", {{"success", false}}}}}});
    // COALESCE covers an empty table, where MAX is null, so the first shift gets number 1 and
    // later ones follow the highest so far.
    QSqlQuery q(m_store.db());
    q.exec("SELECT COALESCE(MAX(number), 0) + 1 FROM shifts");
    const int number = q.next() ? q.value(0).toInt() : 1;
    // Read once so that the stored row and the reply carry the same opening time.
    const QString time = now();
    q.prepare("INSERT INTO shifts (number, open_time, opened_by) VALUES (?, ?, ?)");
    q.addBindValue(number);
    q.addBindValue(time);
    q.addBindValue(qstr(body["receipt_cashier_name"]));
    q.exec();
    // From here on shiftOpen() is true and a second opening is refused.
    m_store.setMeta("shift", QString::number(number));
    return ok(Json{{"result",
                    {{"success", true},
                     {"OpenTime", str(time)},
                     {"ShiftNumber", number},
                     {"TerminalID", str(m_store.meta("fm_number"))}}}});
}

// Checks come first and change nothing, so a refused closing leaves the shift open. After them the
// row gets its closing data, z_count rises and the open shift number is cleared.
HttpReply FiscalService::closeShift(const Json &body)
{
    if (const std::string e = checkShiftBody(body); !e.empty())
        return refuse(400, e);
    if (!shiftOpen())
        return refuse(200, "no shift is open", true);
    // Kept in a local because the stored number is cleared below, while the totals still need it.
    const int shift = m_store.meta("shift").toInt();
    QSqlQuery q(m_store.db());
    q.prepare("SELECT COUNT(*) FROM receipts WHERE shift = ?");
    q.addBindValue(shift);
    q.exec();
    // A shift without receipts cannot be closed and stays open.
    if (!q.next() || q.value(0).toInt() == 0)
        return refuse(200, "the shift holds no receipt", true);
    const QString time = now();
    q.prepare("UPDATE shifts SET close_time = ?, closed_by = ? WHERE number = ?");
    q.addBindValue(time);
    q.addBindValue(qstr(body["receipt_cashier_name"]));
    q.addBindValue(shift);
    q.exec();
    q.prepare("SELECT open_time FROM shifts WHERE number = ?");
    q.addBindValue(shift);
    q.exec();
    const QString openTime = q.next() ? q.value(0).toString() : QString();
    // Counts closings: with 7 stored, this one replies 8, and zReport shows 8 until the next
    // closing.
    const int zCount = m_store.metaInt("z_count") + 1;
    m_store.setMeta("z_count", QString::number(zCount));
    m_store.setMeta("shift", QString());
    Json result{{"success", true}, {"OpenTime", str(openTime)}, {"CloseTime", str(time)}, {"Count", zCount}};
    // Still correct after the shift is cleared, since receipts are found by the saved number.
    const Json totals = shiftTotals(shift);
    for (const auto &[k, v] : totals.items())
        result[k] = v;
    return ok(Json{{"result", result}});
}

} // namespace emu
