// Receipts: sales, refunds, advances, credits and their further payments.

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

// A receipt about to be stored; its number, time and fiscal sign are the service's.
struct NewReceipt
{
    int type = 0;
    // In tiyin, like the other amounts. For a further payment this is the amount paid now, not the
    // total of the chain.
    double sum = 0; // what the fiscal sign is made over
    double cash = 0;
    double card = 0;
    // Cash less the change given back, so it can be lower than `cash`. For a refund it is the cash
    // paid out.
    double cashTaken = 0;
    double vat = 0;
    // The row id of the advance or credit receipt that a further payment belongs to.
    QVariant chainRoot{QMetaType::fromType<int>()}; // null: none
    // The row id of the refunded sale, by which later refunds find what was already given back.
    QVariant refundOf{QMetaType::fromType<int>()};  // null: none
    QString cashier;
    // The request as JSON text. Later refunds read the item lines back from it, so it has to keep
    // "items".
    QString body;
};

// Numbers, signs and stores the receipt. The reply names it, then holds `extra`'s members and
// whether the receipt still waits to go to the tax server.
HttpReply storeReceipt(Store &store, const NewReceipt &r, const FiscalService::Json &extra)
{
    const QString fm = store.meta("fm_number");
    // The counter holds the last number given out: a stored 41 makes this receipt number 42. It is
    // saved before the insert below.
    const int seqNumber = store.metaInt("receipt_seq") + 1;
    store.setMeta("receipt_seq", QString::number(seqNumber));
    const QString seq = QString::number(seqNumber);
    const QString time = now();
    const QString sign = fiscalSign(fm, seq, time, r.sum);
    // Read once, so that the "sent" column and the "offline" member of the reply agree. A receipt
    // made while the link is down is stored as unsent and waits for sendOfflineReceipts().
    const bool linkUp = store.meta("tax_link") == QLatin1String("1");
    QSqlQuery q(store.db());
    q.prepare(
        "INSERT INTO receipts (type, seq, fiscal_sign, time, shift, sum, cash, card, cash_taken, vat, sent,"
        " chain_root, refund_of, cashier, body) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The values are bound by position, so this list must keep the order of the column list above.
    // A new column needs a name, a question mark and a value at the same place in all three.
    for (const QVariant &v :
         {QVariant(r.type), QVariant(seq), QVariant(sign), QVariant(time),
          QVariant(store.meta("shift").toInt()), QVariant(r.sum), QVariant(r.cash), QVariant(r.card),
          QVariant(r.cashTaken), QVariant(r.vat), QVariant(linkUp ? 1 : 0), r.chainRoot, r.refundOf,
          QVariant(r.cashier), QVariant(r.body)})
        q.addBindValue(v);
    if (!q.exec())
        return refuse(500, "could not store the receipt: " + str(q.lastError().text()));
    FiscalService::Json data{{"receipt_gnk_time", str(time)},
                             {"receipt_gnk_receiptseq", str(seq)},
                             {"receipt_gnk_fiscalsign", str(sign)},
                             {"receipt_gnk_qrcodeurl", str(qrLink(fm, seq, time, sign))},
                             {"receipt_gnk_terminalid", str(fm)}};
    // Members of `extra` are written after the common ones, so one with the same name would
    // replace it; "offline" is set last and cannot be replaced.
    for (const auto &[key, value] : extra.items())
        data[key] = value;
    data["offline"] = !linkUp;
    return ok(data);
}

} // namespace

// Entry point for shift and receipt operations. A body of the wrong form is refused with 400,
// while a well-formed request that the state does not allow is refused with 200 and a reason. The
// state of the fiscal module is tested before the dispatch, so a missing or failing module stops
// every operation type alike.
HttpReply FiscalService::operations(const Json &body)
{
    if (!body.contains("module_operation_type"))
        return refuse(400, "missing key \"module_operation_type\"");
    const Json &t = body["module_operation_type"];
    if (!t.is_string())
        return refuse(400, "\"module_operation_type\" must be text, got " + typeName(t));
    // The keys are compared as text, so "03" or " 3" is unknown even though "3" is a sale.
    static const std::map<std::string, op::Type> kTypes = {
        {"1", op::OpenShift}, {"2", op::CloseShift},     {"3", op::Sale},    {"4", op::Refund},
        {"8", op::Advance},   {"9", op::AdvancePayment}, {"10", op::Credit}, {"11", op::CreditPayment}};
    const auto type = kTypes.find(t.get<std::string>());
    if (type == kTypes.end())
        return refuse(400, "unknown \"module_operation_type\" \"" + t.get<std::string>() + "\"");
    if (m_store.meta("fm_present") != QLatin1String("1"))
        return refuse(200, "fiscal module not found");
    if (const int code = m_store.metaInt("fm_code"); code != 0)
        return refuse(200, "fiscal module error " + std::to_string(code));
    switch (type->second) {
    case op::OpenShift:
        return openShift(body);
    case op::CloseShift:
        return closeShift(body);
    case op::AdvancePayment:
    case op::CreditPayment:
        return furtherPayment(body, type->second);
    // Sale, refund, advance and credit remain here, and share one path.
    default:
        return receipt(body, type->second);
    }
}

// Stores a sale, refund, advance or credit. The form of the body is checked first, then the
// amounts, the module and the shift, and for a refund also the sale it refers to. Nothing is
// written until every check has passed.
HttpReply FiscalService::receipt(const Json &body, int type)
{
    std::string e;
    if (type == op::Refund) {
        // A refund names its fiscal module inside "RefundInfo", so the top-level
        // "module_gnk_terminalid" asked of the other types is not in this list.
        e = checkShape(body,
                       {{"module_operation_type", Kind::Text},
                        {"receipt_sum", Kind::Float},
                        {"receipt_cashier_name", Kind::Text},
                        {"receipt_gnk_receivedcash", Kind::Float},
                        {"receipt_gnk_receivedcard", Kind::Float},
                        {"receipt_gnk_time", Kind::Text},
                        {"RefundInfo", Kind::Object},
                        {"items", Kind::Array},
                        {"location", Kind::Object}},
                       "");
        // The nested object is looked at only after the outer check has shown that it exists and
        // is an object.
        if (e.empty()) {
            // A null number or sign passes the form check and is refused further down with 200, as
            // a receipt that is unknown or does not match.
            e = checkShape(body["RefundInfo"],
                           {{"TerminalID", Kind::Text},
                            {"ReceiptSeq", Kind::TextOrNull},
                            {"DateTime", Kind::Text},
                            {"FiscalSign", Kind::TextOrNull}},
                           "RefundInfo");
        }
    } else {
        e = checkShape(body,
                       {{"module_operation_type", Kind::Text},
                        {"receipt_sum", Kind::Float},
                        {"module_gnk_terminalid", Kind::Text},
                        {"receipt_cashier_name", Kind::Text},
                        {"receipt_gnk_receivedcash", Kind::Float},
                        {"receipt_gnk_receivedcard", Kind::Float},
                        {"receipt_gnk_time", Kind::Text},
                        {"items", Kind::Array},
                        {"location", Kind::Object}},
                       "");
    }
    ItemsSummary items;
    // Also fills `items` with the sums, VAT, units and lines used below, so it must run before any
    // of them is read.
    if (e.empty())
        e = checkTimeLocationItems(body, &items);
    if (!e.empty())
        return refuse(400, e);

    const QString fm = m_store.meta("fm_number");
    const double sum = body["receipt_sum"].get<double>();
    const double cash = body["receipt_gnk_receivedcash"].get<double>();
    const double card = body["receipt_gnk_receivedcard"].get<double>();
    if (body["receipt_cashier_name"].get<std::string>().empty())
        return refuse(400, "\"receipt_cashier_name\" is empty");
    if (sum < 0 || cash < 0 || card < 0)
        return refuse(400, "amounts must not be negative");
    if (type != op::Refund && qstr(body["module_gnk_terminalid"]) != fm)
        return refuse(200, "\"module_gnk_terminalid\" is not this fiscal module (" + str(fm) + ")");
    if (!shiftOpen())
        return refuse(200, "the shift is closed");
    // Allows for rounding of the lines: items worth 10000.4 accept a receipt sum of 10001 but not
    // 10002.
    if (std::abs(sum - items.sumTiyin) > 1.0 + kEps) {
        return refuse(200, "\"receipt_sum\" " + num(sum) + " differs from the items' sum " +
                               num(items.sumTiyin) + " (tiyin) by more than one tiyin");
    }
    // Only a sale must be paid in full; an advance or credit may be paid in part and completed by
    // furtherPayment(). Fractions of a tiyin are not demanded, so 1000 covers a sum of 1000.7.
    if (type == op::Sale && cash + card + kEps < std::floor(sum + kEps))
        return refuse(200, "cash and card do not cover the receipt's total");

    QSqlQuery q(m_store.db());
    QVariant refundOf(QMetaType::fromType<int>());
    if (type == op::Refund) {
        const Json &ri = body["RefundInfo"];
        if (qstr(ri["TerminalID"]) != fm)
            return refuse(200, "\"RefundInfo.TerminalID\" is not this fiscal module");
        if (!ri["FiscalSign"].is_string())
            return refuse(200, "\"RefundInfo.FiscalSign\" is null: the refunded receipt is unknown");
        // Only first receipts can be refunded. The sign of a refund or of a further payment finds
        // nothing here.
        q.prepare(
            QStringLiteral(
                "SELECT id, seq, time, body FROM receipts WHERE fiscal_sign = ? AND type IN (%1, %2, %3)")
                .arg(op::Sale)
                .arg(op::Advance)
                .arg(op::Credit));
        q.addBindValue(qstr(ri["FiscalSign"]));
        q.exec();
        if (!q.next())
            return refuse(200, "no sale with the fiscal sign in \"RefundInfo\"");
        const int saleId = q.value(0).toInt();
        // The null test comes first because qstr() is meant for text, and a null number cannot
        // match a sale.
        if (!ri["ReceiptSeq"].is_string() || qstr(ri["ReceiptSeq"]) != q.value(1).toString())
            return refuse(200, "\"RefundInfo.ReceiptSeq\" does not match the sale's receipt number");
        // The stored time is brought into the digit form of the request before comparing, and the
        // expected value goes into the refusal.
        if (qstr(ri["DateTime"]) != kkDigits(q.value(2).toString())) {
            return refuse(200, "\"RefundInfo.DateTime\" does not match the sale's fiscal time (expected " +
                                   str(kkDigits(q.value(2).toString())) + ")");
        }
        // Without this a refund whose counts are all zero would pass the tests per line and be
        // stored.
        if (items.units <= kEps)
            return refuse(200, "the refund holds no units");
        // Units still refundable per line of the sale: sold minus every earlier refund.
        std::map<std::string, double> left;
        const Json sold = Json::parse(q.value(3).toString().toStdString(), nullptr, false);
        // Adds up, because a sale may hold the same key on several lines: counts of 2 and 3 leave
        // 5 units refundable under that key.
        for (const Json &it : sold["items"])
            left[lineKey(it)] += it["count"].get<double>();
        // Takes in every refund stored against this sale, so several partial refunds together
        // cannot exceed what was sold.
        q.prepare("SELECT body FROM receipts WHERE refund_of = ?");
        q.addBindValue(saleId);
        q.exec();
        while (q.next()) {
            const Json earlier = Json::parse(q.value(0).toString().toStdString(), nullptr, false);
            for (const Json &it : earlier["items"])
                left[lineKey(it)] -= it["count"].get<double>();
        }
        for (const Line &l : items.lines) {
            auto found = left.find(l.key);
            if (found == left.end())
                return refuse(200, "the refunded line \"" + l.name + "\" is not on the sale");
            // Subtracted line by line, so repeated lines within one refund count together. With 2
            // units left, two lines of 1.5 leave 0.5 and then -1, and the second is refused.
            found->second -= l.count;
            // The small tolerance keeps rounding of fractional counts from refusing a refund of
            // exactly what is left.
            if (found->second < -kEps)
                return refuse(200, "refund of more units of \"" + l.name +
                                       "\" than were sold and not yet refunded");
        }
        // Stored with the refund, so the query for earlier refunds finds this one next time.
        refundOf = saleId;
    }

    // Zero when the receipt is paid exactly or only in part. For a sum of 1000 paid with 500 in
    // cash and 600 by card it is 100.
    const double change = std::max(0.0, cash + card - sum);
    NewReceipt r;
    r.type = type;
    r.sum = sum;
    r.cash = cash;
    r.card = card;
    // Change is taken to come out of the cash: in that example 400 stays. If the card alone
    // overpays, the difference would be negative and is held at 0. A refund keeps its cash amount
    // whole.
    r.cashTaken = type == op::Refund ? cash : std::max(0.0, cash - change);
    r.vat = items.vatTiyin;
    r.refundOf = refundOf;
    r.cashier = qstr(body["receipt_cashier_name"]);
    r.body = QString::fromStdString(body.dump());
    return storeReceipt(m_store, r, Json::object());
}

// Stores one more payment on an advance (type 9) or a credit (type 11). It finds the first receipt
// of the chain, adds up what was paid so far and accepts the payment only if it is the next in
// order and no more than what remains.
HttpReply FiscalService::furtherPayment(const Json &body, int type)
{
    // Selects the wording of "payment.type", the form of "credited" and the type the chain's first
    // receipt must have.
    const bool credit = type == op::CreditPayment;
    std::string e = checkShape(body,
                               {{"avansed", Kind::Int},
                                {"module_operation_type", Kind::Text},
                                {"receipt_sum", Kind::Int},
                                {"module_gnk_terminalid", Kind::Text},
                                {"receipt_cashier_name", Kind::Text},
                                {"receipt_gnk_receivedcash", Kind::Int},
                                {"receipt_gnk_receivedcard", Kind::Int},
                                {"receipt_gnk_fiscalsign", Kind::Text},
                                {"receipt_gnk_receiptseq", Kind::Int},
                                {"receipt_gnk_time", Kind::Text},
                                {"items", Kind::Array},
                                {"payment", Kind::Object},
                                {"location", Kind::Object}},
                               "");
    if (e.empty()) {
        // "credited" may have a fraction on a credit but must be an integer on an advance, where
        // it is later read as one and has to be 0.
        e = checkShape(body["payment"],
                       {{"avansed", Kind::Int},
                        {"paid", Kind::Float},
                        {"receipt_gnk_fiscalsign", Kind::Text},
                        {"total_sum", Kind::Int},
                        {"credited", credit ? Kind::Float : Kind::Int},
                        {"receipt_gnk_receiptseq", Kind::Int},
                        {"type", Kind::Text}},
                       "payment");
    }
    ItemsSummary items;
    if (e.empty())
        e = checkTimeLocationItems(body, &items);
    if (!e.empty())
        return refuse(400, e);
    const Json &payment = body["payment"];
    if (payment["type"].get<std::string>() != (credit ? "credit" : "avance"))
        return refuse(400,
                      std::string("\"payment.type\" must be \"") + (credit ? "credit" : "avance") + "\"");
    // The body names the receipt twice, at the top level and in "payment". Both must agree,
    // because only the top-level values are used from here on.
    if (payment["receipt_gnk_fiscalsign"] != body["receipt_gnk_fiscalsign"])
        return refuse(400, "\"payment.receipt_gnk_fiscalsign\" differs from \"receipt_gnk_fiscalsign\"");
    if (payment["receipt_gnk_receiptseq"] != body["receipt_gnk_receiptseq"])
        return refuse(400, "\"payment.receipt_gnk_receiptseq\" differs from \"receipt_gnk_receiptseq\"");
    if (!credit && payment["credited"].get<long long>() != 0)
        return refuse(400, "\"payment.credited\" must be 0 on an advance receipt");
    if (body["receipt_cashier_name"].get<std::string>().empty())
        return refuse(400, "\"receipt_cashier_name\" is empty");

    const QString fm = m_store.meta("fm_number");
    if (qstr(body["module_gnk_terminalid"]) != fm)
        return refuse(200, "\"module_gnk_terminalid\" is not this fiscal module (" + str(fm) + ")");
    if (!shiftOpen())
        return refuse(200, "the shift is closed");
    const long long cash = body["receipt_gnk_receivedcash"].get<long long>();
    const long long card = body["receipt_gnk_receivedcard"].get<long long>();
    if (cash < 0 || card < 0)
        return refuse(400, "amounts must not be negative");
    // Both amounts are known not to be negative here, so this refuses the case where both are
    // zero.
    if (cash + card <= 0)
        return refuse(200, "the further payment pays nothing");

    // The chain: the advance or credit receipt and every further payment on it.
    QSqlQuery q(m_store.db());
    // The sign may belong to any receipt of the chain, not just the first, so a client can refer
    // to the latest payment it holds.
    q.prepare(
        QStringLiteral(
            "SELECT id, type, chain_root FROM receipts WHERE fiscal_sign = ? AND type IN (%1, %2, %3, %4)")
            .arg(op::Advance)
            .arg(op::AdvancePayment)
            .arg(op::Credit)
            .arg(op::CreditPayment));
    q.addBindValue(qstr(body["receipt_gnk_fiscalsign"]));
    q.exec();
    if (!q.next())
        return refuse(200, "no advance or credit receipt with this fiscal sign");
    // A first receipt is its own root, and a further payment carries the root's id. If advance 7
    // has a payment 9 with chain_root 7, the sign of either leads to 7.
    const int root = q.value(1).toInt() == op::Advance || q.value(1).toInt() == op::Credit
                         ? q.value(0).toInt()
                         : q.value(2).toInt();
    q.prepare("SELECT type, sum, cash_taken, card FROM receipts WHERE id = ?");
    q.addBindValue(root);
    q.exec();
    if (!q.next())
        return refuse(200, "the chain's first receipt is missing");
    // The type of the first receipt decides, not that of the receipt named by the sign, so a type
    // 9 payment cannot enter a credit chain.
    const int rootType = q.value(0).toInt();
    if (rootType != (credit ? op::Credit : op::Advance))
        return refuse(200, credit ? "type 11 pays into a credit receipt, and this is an advance receipt"
                                  : "type 9 pays into an advance receipt, and this is a credit receipt");
    const double total = q.value(1).toDouble();
    // Uses cash_taken, not cash, so that change handed back on the first receipt does not count as
    // paid.
    double paid = q.value(2).toDouble() + q.value(3).toDouble();
    // The sum over no rows is null in SQL, so COALESCE turns it into 0 for a chain without further
    // payments. An aggregate like this yields one row even then.
    q.prepare("SELECT COUNT(*), COALESCE(SUM(cash + card), 0) FROM receipts WHERE chain_root = ?");
    q.addBindValue(root);
    q.exec();
    q.next();
    const long long chainLength = 1 + q.value(0).toLongLong();
    paid += q.value(1).toDouble();
    // The first receipt counts as 1, so the first further payment must say 2 and the next 3. A
    // repeated request carries a number the chain has already passed and is refused, so it is not
    // booked twice.
    if (body["receipt_gnk_receiptseq"].get<long long>() != chainLength + 1) {
        return refuse(200, "\"receipt_gnk_receiptseq\" must be " + std::to_string(chainLength + 1) +
                               ": the chain holds " + std::to_string(chainLength) + " receipts");
    }
    // Payments are whole tiyin, so a fraction that could not be paid is cut off. With a total of
    // 10000.6 and 4000 paid, 6000 remain: a payment of 6000 is taken and 6001 is refused.
    const double remaining = std::floor(total - paid + kEps);
    if (double(cash + card) > remaining + kEps) {
        return refuse(200, "the payment of " + std::to_string(cash + card) + " tiyin is more than the " +
                               num(std::max(0.0, remaining)) + " tiyin that remain");
    }

    NewReceipt r;
    r.type = type;
    // What is paid now is stored and signed as the sum, whatever "receipt_sum" in the request
    // says. No change is worked out for these payments, so all the cash counts as taken.
    r.sum = double(cash + card);
    r.cash = double(cash);
    r.card = double(card);
    r.cashTaken = double(cash);
    // VAT of a further payment: its share of the receipt's VAT.
    r.vat = items.sumTiyin > 0 ? items.vatTiyin * double(cash + card) / items.sumTiyin : 0.0;
    // The id of the first receipt, even when the request named a later payment. The count and sum
    // above rely on every payment pointing straight at it.
    r.chainRoot = root;
    r.cashier = qstr(body["receipt_cashier_name"]);
    r.body = QString::fromStdString(body.dump());
    // Returns the total paid on the chain including this payment: 4000 before and 2000 now give
    // 6000.
    return storeReceipt(m_store, r, Json{{"avansed", roundTiyin(paid + double(cash + card))}});
}

// Counts the receipts stored while the tax link was down and not sent since. A query without a
// result counts as 0.
int FiscalService::unsent() const
{
    QSqlQuery q(m_store.db());
    q.exec("SELECT COUNT(*) FROM receipts WHERE sent = 0");
    return q.next() ? q.value(0).toInt() : 0;
}

HttpReply FiscalService::unsentCount()
{
    return ok(Json{{"result", {{"Count", unsent()}}}});
}

HttpReply FiscalService::sendOfflineReceipts()
{
    // Counted before the update, since afterwards no row would match and "Sent" would be 0.
    const int waiting = unsent();
    if (m_store.meta("tax_link") != QLatin1String("1")) {
        // The reply is built by hand because it has to carry the number still waiting beside the
        // error text. The receipts stay unsent.
        return reply(
            200,
            Json{{"success", false},
                 {"data", {{"error", "no connection to the tax server"}, {"result", {{"Count", waiting}}}}}});
    }
    QSqlQuery q(m_store.db());
    // Sending consists of marking the rows. With nothing waiting no row changes and the reply says
    // 0 sent.
    q.exec("UPDATE receipts SET sent = 1 WHERE sent = 0");
    return ok(Json{{"result", {{"Sent", waiting}, {"Count", 0}}}});
}

} // namespace emu
