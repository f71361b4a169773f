#pragma once

// The current receipt and cart (a state holder whose state is its list of lines), the parked copy
// of a cart, and one row of the receipt lists.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "product.h"
#include "utils/json.h"

// Operation type codes.
namespace opType {
constexpr int OpenShift = 1;
constexpr int CloseShift = 2;
constexpr int Sale = 3;
constexpr int Refund = 4;
constexpr int Advance = 8;
constexpr int AdvancePayment = 9;
constexpr int Credit = 10;
constexpr int CreditPayment = 11;
} // namespace opType

// The fields that parking, restoring and clearing carry over.
struct ReceiptHeader
{
    int module_operation_type = opType::Sale;
    QString copy;
    QString receipt_tin;
    QString receipt_cashier_name;
    double receipt_gnk_receivedcash = 0;
    double receipt_gnk_receivedcard = 0;
    LinesPtr items = std::make_shared<Lines>();
    QString version = QStringLiteral("1.0.0");
    QString cashback_text;
    std::optional<QString> module_gnk_id;
    std::optional<QString> receipt_gnk_fiscalsign;
    std::optional<QString> receipt_gnk_receiptseq;
    std::optional<QString> receipt_file_hex;
    std::optional<QString> comment;
    QString returnCheckNum;
    std::optional<QDateTime> fiscal_time;
    bool offline = true;
    std::optional<Json> extra_info;
    bool success = false;

    // The values of a new receipt: the company copy as it stands, which is then reloaded.
    static ReceiptHeader newHeader();
};

extern const char *const cashbackSentence;

// The stored company data ("companyData") as receipts read it; reloaded after each construction.
const Json &companyData();
void reloadCompanyData();

// The running total plus one line's total; the receipt and the receipt lists add lines with it.
double addLineTotal(double runningTotal, const Product &line);

class LeftOffReceipt;

class Receipt : public QObject, public ReceiptHeader
{
    Q_OBJECT
public:
    explicit Receipt(QObject *parent = nullptr);

    // Not header fields: kept by clearing, left at a new receipt's values by cloning.
    QDateTime open_time = QDateTime::currentDateTime();
    double module_operation_sum_sales = 0;
    double total_sale_cash = 0;
    double total_sale_card = 0;
    double module_operation_sum_return = 0;
    double total_refund_cash = 0;
    double total_refund_card = 0;
    double avansed = 0;
    QString receipt_id;
    QString receipt_gnk_qrcodeurl;

    // The state: the current lines, as last emitted.
    const Lines &state() const { return m_state; }

    double receipt_sum() const;
    double receipt_vat() const;
    double receipt_discount() const;
    double receipt_odd() const;
    QString receipt_gnk_time() const;
    QString company() const;
    QString tradepoint_name() const;
    QString tradepoint_address() const;
    QString module_gnk_terminalid() const;

    // Cart operations.
    void addProduct(const ProductPtr &product, bool forceNewLine);
    void plusProduct(const ProductPtr &line);
    void minusProduct(const Product &product);
    int getProductCount(const Product &product) const;
    void replaceProduct(const ProductPtr &product);
    void clearReceipt();
    void leftOffReceipt();
    void restoreReceipt(const LeftOffReceipt &parked);

    std::unique_ptr<Receipt> clone() const;

    // Read form (a row of the service's receipt lists) and archive form.
    static std::unique_ptr<Receipt> fromJsonNode(const Json &row);
    Json toJson() const;

signals:
    void stateChanged(const Lines &lines);

private:
    void emitLines();
    Lines m_state;
};

// A parked cart: the header fields of a receipt, kept in state::leftReceipts for the run.
class LeftOffReceipt : public ReceiptHeader
{
public:
    LeftOffReceipt() : ReceiptHeader(newHeader()) {}
};

// One row of the receipt lists.
struct Operation
{
    QString time;
    QString label;
    double amount = 0;
    std::shared_ptr<Receipt> receipt;
};
