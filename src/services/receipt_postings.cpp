// The sale, refund and further-payment postings of a receipt, and the local archive.

#include <QDebug>
#include <QPointer>
#include <cmath>

#include "platform/logging.h"
#include "posting.h"
#include "receipt_postings.h"
#include "utils/env.h"
#include "utils/json_read.h"
#include "utils/numbers.h"
#include "utils/state.h"
#include "utils/times.h"
#include "utils/util.h"

namespace {

Json sellItems(const Lines &lines)
{
    Json items = Json::array();
    for (const auto &line : lines)
        items.push_back(line->toSellJson());
    return items;
}

// The probe only chooses the archive; it never stops a posting.
QCoro::Task<void> probeInternet(QPointer<Receipt> receipt)
{
    bool online = false;
    try {
        online = co_await checkInternetConnectivity();
    } catch (const std::exception &e) {
        qCInfo(lcPosting) << "internet probe failed:" << e.what();
    }
    if (online && receipt)
        receipt->offline = false;
}

// What a posting writes to the console: the sale its reply and then its data, the refund its reply
// once the data is found, the further payment nothing.
enum class Log { None, ReplyThenData, ReplyAfterData };

// The reply's "data" when the service accepted the posting, nullopt when it refused it.
std::optional<Json> acceptedData(const HttpResponse &response, Log log)
{
    if (log == Log::ReplyThenData)
        qCInfo(lcPosting).noquote() << response.charsetText();
    if (response.status != 200)
        return std::nullopt;
    const Json reply = parseJsonOrDiscarded(response.charsetText().toUtf8());
    if (reply.is_discarded())
        throw ConversionError("the posting's reply is not JSON");
    const auto data = reply.is_object() ? reply.find("data") : reply.end();
    if (!reply.is_object() || data == reply.end() || !data->is_object())
        throw ConversionError("the posting's reply has no data object");
    if (log == Log::ReplyThenData)
        qCInfo(lcPosting).noquote() << toQString(data->dump(-1, ' ', false, Json::error_handler_t::replace));
    if (log == Log::ReplyAfterData)
        qCInfo(lcPosting).noquote() << response.charsetText();
    const auto error = data->find("error");
    if (error != data->end() && !error->is_null())
        return std::nullopt;
    const auto success = reply.find("success");
    if (success != reply.end() && success->is_boolean() && !success->get<bool>())
        return std::nullopt;
    return *data;
}

// The reply fields every receipt posting copies. Read once the service has fiscalised the receipt,
// so they only decorate it: a value of another kind is read as decorText reads it, never as a failure.
struct Copied
{
    std::optional<QString> seq;
    std::optional<QString> sign;
    QString qr;
};

Copied readCommon(const Json &data)
{
    Copied c;
    c.seq = jsonRead::optDecorText(data, "receipt_gnk_receiptseq");
    c.sign = jsonRead::optDecorText(data, "receipt_gnk_fiscalsign");
    c.qr = jsonRead::decorText(data, "receipt_gnk_qrcodeurl");
    return c;
}

// The fiscal time of the reply; an unreadable one keeps the receipt's own (it is fiscalised all the
// same, and is archived with the time the till knows).
void copyFiscalTime(Receipt &receipt, const Json &data)
{
    if (const auto time = parseIsoDateTime(jsonRead::decorText(data, "receipt_gnk_time")))
        receipt.fiscal_time = *time;
    else
        qCWarning(lcPosting) << "the fiscalised receipt's reply has no readable time; the till's is kept";
}

// Probes the internet, posts the body and reads the reply: the accepted "data", or nullopt when the
// service refused the posting. Throws when the reply cannot be read or the receipt went away.
QCoro::Task<std::optional<Json>> exchange(QPointer<Receipt> receipt, Json body, Log log)
{
    co_await probeInternet(receipt);
    const HttpResponse response = co_await posting::post(body);
    if (!receipt)
        throw std::runtime_error("the receipt went away while it was being posted");
    co_return acceptedData(response, log);
}

// Copies what the accepted reply carries and files the receipt; the cashier is the one who posted it.
void applyCommonAndArchive(Receipt &receipt, const Copied &copied, const QString &cashier)
{
    receipt.receipt_gnk_receiptseq = copied.seq;
    receipt.receipt_gnk_fiscalsign = copied.sign;
    receipt.receipt_gnk_qrcodeurl = copied.qr;
    receipt.receipt_cashier_name = cashier;
    saveReceiptInLocal(receipt);
}

} // namespace

QCoro::Task<bool> sendToBack(Receipt &receipt)
{
    if (state::printerError || !state::isShiftOpen)
        co_return false;
    posting::Guard guard(posting::Kind::Sale);
    QPointer<Receipt> self(&receipt);

    const QString cashier = posting::requireCashierName();
    Json body = Json::object();
    body["module_operation_type"] = toStdString(QString::number(receipt.module_operation_type));
    body["receipt_sum"] = tiyinExact(receipt.receipt_sum());
    body["module_gnk_terminalid"] = toStdString(state::fmNumber);
    body["receipt_cashier_name"] = toStdString(cashier);
    body["receipt_gnk_receivedcash"] = tiyinExact(receipt.receipt_gnk_receivedcash);
    body["receipt_gnk_receivedcard"] = tiyinExact(receipt.receipt_gnk_receivedcard);
    body["receipt_gnk_time"] = toStdString(requestTime());
    body["items"] = sellItems(*receipt.items);
    body["location"] = posting::location();

    const std::optional<Json> data = co_await exchange(self, std::move(body), Log::ReplyThenData);
    if (!data)
        co_return false;

    copyFiscalTime(receipt, *data);
    applyCommonAndArchive(receipt, readCommon(*data), cashier);
    co_return true;
}

QCoro::Task<bool> sendToBackRefund(Receipt &receipt)
{
    if (state::printerError || !state::isShiftOpen)
        co_return false;
    posting::Guard guard(posting::Kind::Refund);
    QPointer<Receipt> self(&receipt);

    const QString cashier = posting::requireCashierName();
    QString soldAt = receipt.receipt_gnk_time();
    soldAt.remove(QChar(u':')).remove(QChar(u' ')).remove(QChar(u'-'));
    Json refundInfo = Json::object();
    refundInfo["TerminalID"] = toStdString(state::fmNumber);
    refundInfo["ReceiptSeq"] = jsonRead::textOrNull(receipt.receipt_gnk_receiptseq);
    refundInfo["DateTime"] = toStdString(soldAt);
    refundInfo["FiscalSign"] = jsonRead::textOrNull(receipt.receipt_gnk_fiscalsign);

    Json body = Json::object();
    body["module_operation_type"] = toStdString(QString::number(receipt.module_operation_type));
    body["receipt_sum"] = tiyinExact(receipt.receipt_sum());
    body["receipt_cashier_name"] = toStdString(cashier);
    body["receipt_gnk_receivedcash"] = tiyinExact(receipt.receipt_gnk_receivedcash);
    body["receipt_gnk_receivedcard"] = tiyinExact(receipt.receipt_gnk_receivedcard);
    body["receipt_gnk_time"] = toStdString(requestTime());
    body["RefundInfo"] = std::move(refundInfo);
    body["items"] = sellItems(*receipt.items);
    body["location"] = posting::location();

    const std::optional<Json> data = co_await exchange(self, std::move(body), Log::ReplyAfterData);
    if (!data)
        co_return false;

    // The refund keeps the sold receipt's fiscal time.
    applyCommonAndArchive(receipt, readCommon(*data), cashier);
    co_return true;
}

QCoro::Task<bool> sendToAvanceOrCredit(Receipt &receipt, double remaining, int paymentCount, double paidSoFar,
                                       int kind)
{
    posting::Guard guard(posting::Kind::FurtherPayment);
    QPointer<Receipt> self(&receipt);

    const bool advance = kind == opType::Advance;
    const QString cashier = posting::requireCashierName();
    const QString sign = receipt.receipt_gnk_fiscalsign.value_or(QStringLiteral("null"));
    const int seq = paymentCount + 1;
    const double cash = receipt.receipt_gnk_receivedcash;
    const double card = receipt.receipt_gnk_receivedcard;

    Json payment = Json::object();
    payment["avansed"] = advance ? wholeSumsCut(paidSoFar) : 0;
    payment["paid"] = card != 0 ? tiyinExact(card) : tiyinExact(cash);
    payment["receipt_gnk_fiscalsign"] = toStdString(sign);
    payment["total_sum"] = wholeSumsCut(receipt.receipt_sum());
    payment["credited"] = advance ? Json(0) : Json(card != 0 ? card : cash);
    payment["receipt_gnk_receiptseq"] = seq;
    payment["type"] = advance ? "avance" : "credit";

    Json body = Json::object();
    body["avansed"] = wholeSumsAsTiyin(paidSoFar);
    body["module_operation_type"] = advance ? "9" : "11";
    body["receipt_sum"] = tiyinCut(remaining);
    body["module_gnk_terminalid"] = toStdString(state::fmNumber);
    body["receipt_cashier_name"] = toStdString(cashier);
    body["receipt_gnk_receivedcash"] = tiyinCut(cash);
    body["receipt_gnk_receivedcard"] = tiyinCut(card);
    body["receipt_gnk_fiscalsign"] = toStdString(sign);
    body["receipt_gnk_receiptseq"] = seq;
    body["receipt_gnk_time"] = toStdString(requestTime());
    body["items"] = sellItems(*receipt.items);
    body["payment"] = std::move(payment);
    body["location"] = posting::location();

    const std::optional<Json> data = co_await exchange(self, std::move(body), Log::None);
    if (!data)
        co_return false;

    // What has been paid so far, in tiyin as the service keeps it; an unreadable one is what the
    // till itself counts, so that the fiscalised payment is archived all the same.
    const auto avansedValue = data->find("avansed");
    if (avansedValue != data->end() && avansedValue->is_number() &&
        std::isfinite(avansedValue->get<double>())) {
        receipt.avansed = tiyinToSums(avansedValue->get<double>());
    } else {
        qCWarning(lcPosting)
            << "the further payment's reply has no number \"avansed\"; the till's sum is kept";
        receipt.avansed = paidSoFar + cash + card;
    }
    // Here the receipt number may come as a number, and an unreadable time leaves none.
    Copied copied = readCommon(*data);
    copied.seq = jsonRead::decorText(*data, "receipt_gnk_receiptseq", QStringLiteral("null"));
    receipt.fiscal_time = parseIsoDateTime(jsonRead::decorText(*data, "receipt_gnk_time"));
    applyCommonAndArchive(receipt, copied, cashier);
    co_return true;
}

void saveReceiptInLocal(const Receipt &receipt)
{
    const char *key = receipt.offline ? "offlineOperations" : "operations";
    // Newest first; the archive itself is neither copied nor encoded here.
    storage().prepend(key, receipt.clone()->toJson());
}
