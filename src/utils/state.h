#pragma once

// Process-wide values, notifiers, lists and controllers shared by screens that do not pass them
// around. Everything lives on the UI thread.

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "controllers.h"
#include "json.h"
#include "notifier.h"

struct Product;
class LeftOffReceipt;

namespace state {

// Notifiers
BoolNotifier &receiptChange();
BoolNotifier &countThisProduct();
BoolNotifier &setStateFunc();
BoolNotifier &nomenclatureChange();
BoolNotifier &appBarError();
BoolNotifier &storeWritesFailing();    // the store's file writes fail (full disk, read-only folder)
IntNotifier &offlineOperationsCount(); // 0 at start
IntNotifier &loggingCount();           // 3 at start
// True while a posting waits for the fiscal service's reply.
BoolNotifier &waitingForFiscalService();
// Postings given up without a reply (their result unknown) since start; grows by one each time.
IntNotifier &fiscalServiceNoReply();

// Lists, maps and controllers, each made on first use.
std::vector<std::shared_ptr<LeftOffReceipt>> &leftReceipts();
QMap<QString, QString> &cashier(); // "profileId", "logIn", "fullName"
QStringList &groupLabels();
std::vector<std::shared_ptr<Product>> &items();
QStringList &pathCategory();
// The stored "products" when first used; shares the store's snapshot rather than copying it.
const Json &dataProducts();
void setDataProducts(std::shared_ptr<const Json> products);
// The snapshot dataProducts holds, or null while nothing has used it yet.
std::shared_ptr<const Json> dataProductsIfMade();
TextController &ikpu();
TextController &ikpuTitle();
// The sign-in pager's controller; replaced (not moved) by the watchdog, sign-out and the drawer.
PageController &authPageController();
void replaceAuthPageController(int initialPage);
std::optional<QMap<QString, double>> &tradepointLocation(); // "latitude", "longitude"

// Flags and values with their start values.
// The local fiscal service, "http://host:port" without a closing "/"; two names of one setting.
QString baseUrl();
QString backendUrl();
extern std::optional<QString> appLanguage;
extern QString fmNumber;
extern bool isShiftOpen;
extern bool printerError;
extern bool isOffline;
extern bool isLoggedIn;
extern QString selectedCashierName;
extern QString currentPageTitle;
extern QString receiptKindTitle; // "Продажа"
extern int paymentTypeIndex;     // 0: card
extern QString paymentTypeTitle; // "Карта"
extern int indexGroup;
extern QString backBtnTitle;
extern std::optional<QString> currentGroupId;
extern QString scanTarget;
extern QString pinScreenTitle; // "Создайте\nпин-код"
extern QString expectedPin;
extern bool unsentPollStarted;
extern QPointer<QTimer> fmCheckTimer;
extern bool fmSetUpAllowed;

// Values one other screen uses alone.
extern std::optional<QString> printerName;
extern std::optional<QString> codePage;
extern std::optional<QString> paperSize;
extern std::optional<QString> settingsLanguage;
// The print options of the last station settings the service accepted in this run.
extern bool sentPrintQrWithPng;
extern bool sentShowClient;
extern bool receiptSelected;
extern QString selectedReceiptSeq;
extern QString selectedReceiptDate;

// The name written on operations and receipts: the second word of cashier()["fullName"], a blank,
// then the first word (words split at every single blank).
QString cashierName();
QString cashierNameOf(const QString &fullName);

} // namespace state
