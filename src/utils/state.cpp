/*
 * Keeps the application's shared values in two forms: objects handed out by reference from
 * functions that build them on first call, and plain variables at the end for simple flags and
 * texts. Callers change the shared object in place, so a change is seen at once wherever the same
 * function is called. The product catalogue is the exception: it is a shared read-only snapshot,
 * loaded from the store on first use and swapped whole by setDataProducts(). The sign-in
 * controller is likewise swapped whole, so fetch it again after a replacement.
 */
#include "state.h"

#include "env.h"
#include "platform/service_address.h"
#include "worker.h"

namespace state {

BoolNotifier &receiptChange()
{
    static BoolNotifier n(false);
    return n;
}
BoolNotifier &countThisProduct()
{
    static BoolNotifier n(false);
    return n;
}
BoolNotifier &setStateFunc()
{
    static BoolNotifier n(false);
    return n;
}
BoolNotifier &nomenclatureChange()
{
    static BoolNotifier n(false);
    return n;
}
BoolNotifier &appBarError()
{
    static BoolNotifier n(false);
    return n;
}
BoolNotifier &storeWritesFailing()
{
    static BoolNotifier n(false);
    // The static initialiser runs once, so repeated calls do not connect again. The signal reports
    // later changes only, hence the present value is copied in right after connecting.
    static const bool wired = [] {
        QObject::connect(&storage(), &Storage::writesFailingChanged, &n, &BoolNotifier::set);
        n.set(storage().writesFailing());
        return true;
    }();
    (void)wired;
    return n;
}
IntNotifier &offlineOperationsCount()
{
    static IntNotifier n(0);
    return n;
}
IntNotifier &loggingCount()
{
    static IntNotifier n(3);
    return n;
}
BoolNotifier &waitingForFiscalService()
{
    static BoolNotifier n(false);
    return n;
}
IntNotifier &fiscalServiceNoReply()
{
    static IntNotifier n(0);
    return n;
}

std::vector<std::shared_ptr<LeftOffReceipt>> &leftReceipts()
{
    static std::vector<std::shared_ptr<LeftOffReceipt>> list;
    return list;
}

QMap<QString, QString> &cashier()
{
    static QMap<QString, QString> map{
        {"profileId", QString()}, {"logIn", QString()}, {"fullName", QString()}};
    return map;
}

QStringList &groupLabels()
{
    static QStringList l;
    return l;
}
std::vector<std::shared_ptr<Product>> &items()
{
    static std::vector<std::shared_ptr<Product>> l;
    return l;
}
QStringList &pathCategory()
{
    static QStringList l;
    return l;
}

namespace {

// A null pointer means not loaded yet, which differs from a loaded but empty catalogue.
struct Catalogue
{
    std::shared_ptr<const Json> data; // dataProducts, once made
};

Catalogue &catalogue()
{
    static Catalogue c;
    return c;
}

// After the first call the pointer is never null: a default Json stands in when the store has no
// products, so dataProducts() can dereference it unchecked.
std::shared_ptr<const Json> &dataProductsHeld()
{
    Catalogue &c = catalogue();
    if (!c.data) {
        std::shared_ptr<const Json> stored = storage().read("products").shared();
        c.data = stored ? stored : std::make_shared<const Json>();
    }
    return c.data;
}

} // namespace

const Json &dataProducts()
{
    return *dataProductsHeld();
}

// Bypasses dataProductsHeld() so that asking does not trigger the load.
std::shared_ptr<const Json> dataProductsIfMade()
{
    return catalogue().data;
}

// Null is stored as a default Json. The old snapshot is let go on a pool thread, so a reference
// taken from dataProducts() may dangle after this call.
void setDataProducts(std::shared_ptr<const Json> products)
{
    std::shared_ptr<const Json> &held = dataProductsHeld();
    releaseOffThread(std::exchange(held, products ? std::move(products) : std::make_shared<const Json>()));
}

TextController &ikpu()
{
    static TextController c;
    return c;
}
TextController &ikpuTitle()
{
    static TextController c;
    return c;
}

namespace {
std::unique_ptr<PageController> &authController()
{
    static std::unique_ptr<PageController> c = std::make_unique<PageController>(0);
    return c;
}
} // namespace

PageController &authPageController()
{
    return *authController();
}

// release() gives up ownership first; otherwise the assignment below would delete the old
// controller at once. A reference kept from authPageController() dies with it when the event loop
// handles the deferred delete.
void replaceAuthPageController(int initialPage)
{
    // The old controller may still be bound to a pager being torn down; let Qt delete it later.
    authController().release()->deleteLater();
    authController() = std::make_unique<PageController>(initialPage);
}

std::optional<QMap<QString, double>> &tradepointLocation()
{
    static std::optional<QMap<QString, double>> value;
    return value;
}

QString baseUrl()
{
    return serviceBaseUrl();
}
QString backendUrl()
{
    return serviceBaseUrl();
}

// Unlike the objects above, these are initialised at program start, so static initialisers in
// other source files must not depend on them.
std::optional<QString> appLanguage;
QString fmNumber;
bool isShiftOpen = false;
bool printerError = false;
bool isOffline = false;
bool isLoggedIn = false;
QString selectedCashierName;
QString currentPageTitle;
QString receiptKindTitle = QStringLiteral("Продажа");
int paymentTypeIndex = 0;
QString paymentTypeTitle = QStringLiteral("Карта");
int indexGroup = 0;
QString backBtnTitle;
std::optional<QString> currentGroupId;
QString scanTarget;
QString pinScreenTitle = QStringLiteral("Создайте\nпин-код");
QString expectedPin;
bool unsentPollStarted = false;
// Does not own the timer; it turns null by itself when the timer is deleted.
QPointer<QTimer> fmCheckTimer;
bool fmSetUpAllowed = true;

std::optional<QString> printerName;
std::optional<QString> codePage;
std::optional<QString> paperSize;
std::optional<QString> settingsLanguage;
bool sentPrintQrWithPng = false;
bool sentShowClient = false;
bool receiptSelected = false;
QString selectedReceiptSeq;
QString selectedReceiptDate;

QString cashierNameOf(const QString &fullName)
{
    // value() yields an empty text for a missing word: "A B C" gives "B A", "A" gives " A", and an
    // empty name gives a single blank.
    const QStringList words = fullName.split(QChar(u' '));
    const QString first = words.value(0);
    const QString second = words.value(1);
    return second + QChar(u' ') + first;
}

QString cashierName()
{
    return cashierNameOf(cashier().value("fullName"));
}

} // namespace state
