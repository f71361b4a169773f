/*
 * Builds receipts and keeps the cart's lines, converting between the service's rows, the live
 * receipt and the archive form. A receipt starts from newHeader, which reads the process-wide
 * company copy that companyData loads on first use. Cart operations change the shared list in
 * `items`, and the totals are recomputed from it on each call. Operations that alter the list
 * itself publish it through emitLines, while count changes are announced by flipping flags in
 * utils/state. Parking and cloning copy the lines, but restoring shares the parked list.
 */
#include "receipt.h"

#include <QTimeZone>
#include <climits>
#include <cmath>

#include "platform/timing.h"
#include "utils/env.h"
#include "utils/json_read.h"
#include "utils/numbers.h"
#include "utils/state.h"
#include "utils/times.h"

using namespace jsonRead;

const char *const cashbackSentence = "Siz xaridning 1% miqdorida \"Keshbek\" olish huquqiga ega bo'ldingiz";

namespace {
const QString noData = QStringLiteral("нет данных");

Json g_company = Json::object();
// Kept apart from g_company because an empty map is also a valid loaded result and must not cause
// another read at each call.
bool g_companyLoaded = false;

// The taxpayer number as receipts carry it (the service has sent it as a text and as a number).
QString companyTin(const QString &fallback)
{
    return decorText(companyData(), "company_tin", fallback);
}

// Throws ConversionError naming the key when the text does not parse, so the caller never gets an
// invalid time.
QDateTime requiredDateTime(const Json &row, const char *key)
{
    const auto parsed = parseIsoDateTime(requiredText(row, key));
    if (!parsed)
        throw ConversionError(std::string("\"") + key + "\": not a date and time");
    return *parsed;
}

// Clones every line into a new list. Copying only the LinesPtr would leave both receipts changing
// the same counts.
LinesPtr cloneLines(const Lines &lines)
{
    auto out = std::make_shared<Lines>();
    out->reserve(lines.size());
    for (const auto &line : lines)
        out->push_back(line->clone());
    return out;
}

// Accepts "items" as a list or as the JSON text of a list. A missing key or a value of another
// kind gives an empty list, but text that is not a list, or an element that is not a map, throws.
// The caller must have checked that `row` is a map.
LinesPtr readLines(const Json &row)
{
    auto out = std::make_shared<Lines>();
    const auto it = row.find("items");
    if (it == row.end())
        return out;
    Json list;
    if (it->is_array()) {
        list = *it;
    } else if (it->is_string()) {
        const std::string &text = it->get_ref<const std::string &>();
        list = parseJsonOrDiscarded(text);
        if (!list.is_array())
            throw ConversionError("\"items\": not the JSON text of a list");
    } else {
        return out;
    }
    for (const auto &entry : list) {
        if (!entry.is_object())
            throw ConversionError("\"items\": an element is not a map");
        out->push_back(Product::fromJsonPtr(entry));
    }
    return out;
}
} // namespace

void reloadCompanyData()
{
    const auto stored = storage().read("companyData");
    // Anything but a map counts as no company data, so that a stray value never breaks a sale.
    g_company = stored && stored->is_object() ? *stored : Json::object();
    g_companyLoaded = true;
}

// The reference is to the global copy itself: a later reloadCompanyData changes what it shows, so
// keep a copy of a value needed across a reload.
const Json &companyData()
{
    if (!g_companyLoaded)
        reloadCompanyData();
    return g_company;
}

namespace {
// A count that would make the line's total overflow is refused where it enters the cart.
bool totalStaysFinite(const Product &line, double count)
{
    return std::isfinite(line.product_price * count);
}
} // namespace

double addLineTotal(double runningTotal, const Product &line)
{
    return runningTotal + line.total_product_price();
}

ReceiptHeader ReceiptHeader::newHeader()
{
    ReceiptHeader h;
    const Json &company = companyData();
    h.receipt_tin = companyTin(noData);
    // The module id falls back to the terminal id, then to the "no data" text, so a new receipt
    // always has one set.
    h.module_gnk_id = optDecorText(company, "module_gnk_id");
    if (!h.module_gnk_id)
        h.module_gnk_id = decorText(company, "module_gnk_terminalid", noData);
    h.receipt_cashier_name = state::selectedCashierName;
    h.cashback_text = QString::fromUtf8(cashbackSentence);
    h.fiscal_time = timing::now();
    // Must stay after the reads above: `company` refers to the copy that this call overwrites, and
    // the fresh data serves the next receipt.
    reloadCompanyData();
    return h;
}

Receipt::Receipt(QObject *parent) : QObject(parent), ReceiptHeader(newHeader()) {}

double Receipt::receipt_sum() const
{
    double sum = 0;
    for (const auto &line : *items)
        sum = addLineTotal(sum, *line);
    return sum;
}

double Receipt::receipt_vat() const
{
    double vat = 0;
    for (const auto &line : *items)
        vat += line->product_vat_sum();
    return vat;
}

double Receipt::receipt_discount() const
{
    double discount = 0;
    // The discount is per unit, so 500 off on a count of 3 adds 1500.
    for (const auto &line : *items)
        discount += line->unitDiscount() * line->count;
    return discount;
}

// Change due: 50000 in cash and nothing by card against a sum of 42000 gives 8000. The result is
// negative while less than the sum has been received.
double Receipt::receipt_odd() const
{
    return receipt_gnk_receivedcash + receipt_gnk_receivedcard - receipt_sum();
}

// Without a fiscal time this is the present moment, so two calls may differ.
QString Receipt::receipt_gnk_time() const
{
    return kkDateTime(fiscal_time.value_or(timing::now()));
}

QString Receipt::company() const
{
    return decorText(companyData(), "name", noData);
}
QString Receipt::tradepoint_name() const
{
    return decorText(companyData(), "tradepoint_name", noData);
}
QString Receipt::tradepoint_address() const
{
    return decorText(companyData(), "tradepoint_address", noData);
}

QString Receipt::module_gnk_terminalid() const
{
    const Json &company = companyData();
    if (auto id = optDecorText(company, "module_gnk_terminalid"))
        return *id;
    return decorText(company, "module_name", noData);
}

// Copies the list of pointers, not the products: m_state keeps its set of lines until the next
// emit, yet a count changed in a shared line shows in it at once.
void Receipt::emitLines()
{
    m_state = *items;
    emit stateChanged(m_state);
}

// Raises the count of a line with the same id, or appends a clone with count 1 when none matches
// or a new line is forced. A price that is not finite leaves the cart untouched and flips nothing.
void Receipt::addProduct(const ProductPtr &product, bool forceNewLine)
{
    if (!std::isfinite(product->product_price))
        return;
    bool matched = false;
    if (!forceNewLine) {
        for (const auto &line : *items) {
            if (sameId(*line, *product)) {
                if (totalStaysFinite(*line, line->count + 1))
                    line->count += 1;
                // Set even when the increase was refused, or the product would be appended as a
                // second line instead.
                matched = true;
            }
        }
    }
    if (forceNewLine || !matched) {
        // This sets the count on the caller's own object; the cart then takes a clone of it.
        product->count = 1;
        items->push_back(product->clone());
    }
    state::receiptChange().flip();
    state::countThisProduct().flip();
    emitLines();
}

// Changes the given line directly without looking it up in the cart, and emits no stateChanged:
// only the two flags tell of the change.
void Receipt::plusProduct(const ProductPtr &line)
{
    if (totalStaysFinite(*line, line->count + 1))
        line->count += 1;
    state::receiptChange().flip();
    state::countThisProduct().flip();
}

// Lowers only the first line with this id. A line that reaches 0 stays in the list, and the flags
// flip even when nothing matched.
void Receipt::minusProduct(const Product &product)
{
    for (const auto &line : *items) {
        if (sameId(*line, product)) {
            // Never below zero: a weighed line of 0.5 goes to 0, not to -0.5.
            line->count = std::max(0.0, line->count - 1);
            break;
        }
    }
    state::receiptChange().flip();
    state::countThisProduct().flip();
}

// Takes the last line with this id and drops the fraction: 2.7 gives 2 and 0.5 gives 0, the same
// answer as for no line.
int Receipt::getProductCount(const Product &product) const
{
    for (auto it = items->rbegin(); it != items->rend(); ++it)
        if (sameId(**it, product))
            return int((*it)->count);
    return 0;
}

// Stores the given pointer itself, not a clone, so the caller's later changes to the product show
// in the cart.
void Receipt::replaceProduct(const ProductPtr &product)
{
    bool matched = false;
    for (auto &line : *items) {
        if (sameId(*line, *product)) {
            line = product;
            matched = true;
        }
    }
    if (!matched)
        items->push_back(product);
    emitLines();
}

void Receipt::clearReceipt()
{
    // The new header brings a new list instead of emptying the old one, so a parked entry sharing
    // the old list keeps its lines. Fields outside the header stay as they are.
    static_cast<ReceiptHeader &>(*this) = newHeader();
    emitLines();
}

void Receipt::leftOffReceipt()
{
    auto parked = std::make_shared<LeftOffReceipt>();
    static_cast<ReceiptHeader &>(*parked) = static_cast<const ReceiptHeader &>(*this);
    // The header assignment has just shared the cart's list; this replaces it with copies so that
    // later cart changes do not reach the parked entry. The cart itself is not cleared here.
    parked->items = cloneLines(*items);
    state::leftReceipts().push_back(std::move(parked));
}

void Receipt::restoreReceipt(const LeftOffReceipt &parked)
{
    // The cart takes the parked list itself, so later changes show in the parked entry too.
    static_cast<ReceiptHeader &>(*this) = static_cast<const ReceiptHeader &>(parked);
    emitLines();
}

std::unique_ptr<Receipt> Receipt::clone() const
{
    // The constructor also reloads the company data. Its comment and success flag are saved before
    // the header is copied over, so the clone does not inherit them.
    auto copy = std::make_unique<Receipt>();
    const std::optional<QString> keptComment = copy->comment;
    const bool keptSuccess = copy->success;
    static_cast<ReceiptHeader &>(*copy) = static_cast<const ReceiptHeader &>(*this);
    copy->comment = keptComment;
    copy->success = keptSuccess;
    copy->items = cloneLines(*items);
    copy->m_state = *copy->items;
    return copy;
}

// Reads one row or throws ConversionError; the half-built receipt is then freed by its unique_ptr.
std::unique_ptr<Receipt> Receipt::fromJsonNode(const Json &row)
{
    if (!row.is_object())
        throw ConversionError("a receipt row must be a map");
    auto r = std::make_unique<Receipt>();
    r->receipt_id = textOr(row, "receipt_id", QString());
    const QString type = requiredText(row, "module_operation_type");
    const auto code = parseWhole(type);
    if (!code || *code < INT_MIN || *code > INT_MAX)
        throw ConversionError("\"module_operation_type\": not a whole number");
    r->module_operation_type = int(*code);
    r->copy = textOr(row, "copy", QString());
    if (type == "1")
        r->open_time = requiredDateTime(row, "receipt_gnk_datetime");
    else if (type == "2")
        r->open_time = requiredDateTime(row, "report_open_time");

    if (!isAbsent(row, "avansed")) {
        const Json &avansed = row.at("avansed");
        if (!avansed.is_number())
            throw ConversionError("\"avansed\": not a number");
        r->avansed = tiyinToSums(avansed.get<double>());
    }

    // A missing or unreadable total counts as 0 and does not reject the row, unlike "avansed"
    // above.
    auto total = [&](const char *key) {
        if (isAbsent(row, key))
            return 0.0;
        return parseDecimal(textForm(row.at(key))).value_or(0.0);
    };
    r->module_operation_sum_sales = total("module_operation_sum_sales");
    r->total_sale_cash = total("total_sale_cash");
    r->total_sale_card = total("total_sale_card");
    r->module_operation_sum_return = total("module_operation_sum_return");
    r->total_refund_cash = total("total_refund_cash");
    // The card part is derived: 100000 returned with 30000 in cash leaves 70000. If either figure
    // is 0 it keeps its initial 0.
    if (r->module_operation_sum_return != 0 && r->total_refund_cash != 0)
        r->total_refund_card = r->module_operation_sum_return - r->total_refund_cash;

    r->items = readLines(row);
    // Taken from the stored company data, not from the row, and left empty when unknown.
    r->receipt_tin = companyTin(QString());
    r->receipt_cashier_name = textOr(row, "receipt_cashier_name", QString());
    r->receipt_gnk_receivedcash = tiyinToSums(decimalOr(row, "receipt_gnk_receivedcash", 0));
    r->receipt_gnk_receivedcard = tiyinToSums(decimalOr(row, "receipt_gnk_receivedcard", 0));
    r->version = textOr(row, "Version", QString());
    r->cashback_text = textOr(row, "CashbackText", QString());
    r->module_gnk_id = optText(row, "module_gnk_id");
    r->receipt_gnk_fiscalsign = optText(row, "receipt_gnk_fiscalsign");
    r->receipt_gnk_receiptseq = textForm(valueOrNull(row, "receipt_gnk_receiptseq"));
    r->receipt_file_hex = optText(row, "ReceiptFileHex");
    r->returnCheckNum = textOr(row, "returnCheckNum", QString());
    r->fiscal_time = requiredDateTime(row, "receipt_gnk_time");
    // A row without "offline" reads as false, although a new receipt starts as true.
    r->offline = !isAbsent(row, "offline") && textForm(row.at("offline")) == "true";
    if (!isAbsent(row, "ExtraInfo")) {
        if (!row.at("ExtraInfo").is_object())
            throw ConversionError("\"ExtraInfo\": not a map");
        r->extra_info = row.at("ExtraInfo");
    }
    r->success = boolOr(row, "success", false);
    r->m_state = *r->items;
    return r;
}

// Amounts are written as held, without conversion to tiyin, so this is not the form that
// fromJsonNode reads.
Json Receipt::toJson() const
{
    // Taken once so that both time fields below agree even when the receipt has no fiscal time.
    const QString time = receipt_gnk_time();
    const QString terminal = module_gnk_terminalid();
    Json j = Json::object();
    j["module_operation_type"] = module_operation_type;
    j["company"] = toStdString(company());
    j["tradepoint_name"] = toStdString(tradepoint_name());
    j["tradepoint_address"] = toStdString(tradepoint_address());
    j["receipt_gnk_time"] = toStdString(time);
    j["receipt_gnk_datetime"] = toStdString(time);
    j["receipt_tin"] = toStdString(receipt_tin);
    j["receipt_cashier_name"] = toStdString(receipt_cashier_name);
    j["receipt_sum"] = receipt_sum();
    j["receipt_discount"] = receipt_discount();
    j["receipt_payed"] = receipt_gnk_receivedcash + receipt_gnk_receivedcard;
    j["receipt_gnk_receivedcash"] = receipt_gnk_receivedcash;
    j["receipt_gnk_receivedcard"] = receipt_gnk_receivedcard;
    j["receipt_odd"] = receipt_odd();
    j["receipt_vat"] = receipt_vat();
    Json lines = Json::array();
    for (const auto &line : *items)
        lines.push_back(line->toJson());
    j["items"] = std::move(lines);
    j["Version"] = toStdString(version);
    j["module_gnk_id"] = jsonRead::textOrNull(module_gnk_id);
    j["ReceiptFileHex"] = jsonRead::textOrNull(receipt_file_hex);
    j["module_gnk_terminalid"] = toStdString(terminal);
    j["receipt_gnk_terminalid"] = toStdString(terminal);
    j["receipt_gnk_fiscalsign"] = jsonRead::textOrNull(receipt_gnk_fiscalsign);
    j["receipt_gnk_receiptseq"] = jsonRead::textOrNull(receipt_gnk_receiptseq);
    j["receipt_gnk_qrcodeurl"] = toStdString(receipt_gnk_qrcodeurl);
    j["CashbackText"] = toStdString(cashback_text);
    j["ExtraInfo"] = extra_info ? *extra_info : Json();
    return j;
}
