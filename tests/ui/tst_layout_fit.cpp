// Every screen and sheet at a till's window sizes, with a shop behind it: every text fits its
// widget, nothing lies outside the window and no text is smaller than the screens may make it.
// Each rendered window is kept as a picture under the build tree (layout-shots/).

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QtTest>

#include "blocks/fm/fm_bloc.h"
#include "blocks/gnk_x_report/gnk_x_report_bloc.h"
#include "desk_fixture.h"
#include "emulator_fixture.h"
#include "layout_check.h"
#include "models/receipt.h"
#include "platform/internet_probe.h"
#include "platform/scale.h"
#include "receipt_choice.h"
#include "run_task.h"
#include "services/company_requests.h"
#include "services/posting.h"
#include "services/receipt_postings.h"
#include "sign_in_fixture.h"
#include "ui/app/navigator.h"
#include "ui/app/overlay_host.h"
#include "ui/app/pages.h"
#include "ui/app/providers.h"
#include "ui/screens/auth/auth_page.h"
#include "ui/screens/auth/user_select.h"
#include "ui/screens/home/home_page.h"
#include "ui/screens/nomenclature/category_form.h"
#include "ui/screens/nomenclature/nomenclature_page.h"
#include "ui/screens/nomenclature/product_form.h"
#include "ui/screens/operations/offline_operations.h"
#include "ui/screens/operations/operations.h"
#include "ui/screens/operations/receipt_list_screen.h"
#include "ui/screens/operations/refund_sheet.h"
#include "ui/screens/settings/settings_page.h"
#include "ui/screens/shift/z_report.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/catalogue/catalogue_grid.h"
#include "ui/widgets/nomenclature/ikpu_page.h"
#include "ui/widgets/nomenclature/nomenclature_product_list.h"
#include "ui/widgets/operations/operation_item.h"
#include "ui/widgets/order/order_side.h"
#include "ui/widgets/order/update_order_product.h"
#include "ui/widgets/other/elided_label.h"
#include "ui/widgets/other/scaffold.h"
#include "ui/widgets/payment/amount_sheet.h"
#include "ui/widgets/payment/kind_sheet.h"
#include "ui/widgets/payment/pay_flow.h"
#include "ui/widgets/payment/pay_sheet.h"
#include "ui/widgets/payment/payment_tiles.h"
#include "ui/widgets/payment/success_sheet.h"
#include "ui/widgets/products/product_list.h"
#include "utils/env.h"
#include "utils/state.h"
#include "visible_widgets.h"

namespace {

// How long a wait may last before the screen counts as broken: waits end with what they wait for,
// and a loaded machine can take more than Qt's 5 s to sign in, pay or load the catalogue.
constexpr int kPatience = 30000;

using uitest::panelOpen;
using uitest::visibleButton;

// Makes a cart line from a unit price, a count that may be fractional and a discount in percent.
// The remaining fields get fixed values, the same for all lines.
ProductPtr line(const QString &id, const QString &name, double price, double count, int discount = 0)
{
    auto p = std::make_shared<Product>();
    p->fiscal_product_id = id;
    p->product_name = name;
    p->product_price = price;
    p->product_package_name = QStringLiteral("бутылка");
    p->product_package = QStringLiteral("1");
    p->classifier_class_code = QStringLiteral("02201001001001001");
    p->product_vat_percent = 12;
    p->discount_percent = discount;
    p->count = count;
    return p;
}

// A cart as a cashier fills it: a long name, a weighed line and a line with a discount.
void fillCart(Receipt &receipt)
{
    // The cart passed in is the shared one, so without clearing it the lines would pile up from
    // one screen to the next.
    receipt.clearReceipt();
    receipt.addProduct(line("t1", "Чай зелёный листовой с жасмином, 250 г", 12000, 1), false);
    // 5500.5 times 1.25 is 6875.625, so amounts with a fraction have to fit as well.
    receipt.addProduct(line("t2", "Печенье", 5500.5, 1.25), false);
    receipt.addProduct(line("t3", "Вода минеральная 0,5 л", 3000, 3, 10), false);
}

// Posts a receipt of that type with one line of tea, `cash` received (the whole sum when negative).
bool postTea(int type, double price, double cash = -1)
{
    // A receipt of its own, so posting leaves the shared cart alone.
    Receipt receipt;
    receipt.addProduct(line("tea", "Чай", price, 1), true);
    receipt.module_operation_type = type;
    // Zero is a real amount, so a negative value stands for "paid in full". With a price of 100000
    // and 40000 received, 60000 stays open.
    receipt.receipt_gnk_receivedcash = cash < 0 ? receipt.receipt_sum() : cash;
    return runTask(sendToBack(receipt));
}

using uitest::chooseFirstOfType;

// The place and size of every visible widget of the window: equal twice running once the
// window has stopped moving (sheets rising, pages sliding, lists filling).
QString geometrySnapshot(const QWidget *root)
{
    // The widget's address is part of the text, so a widget replaced by another of the same place
    // and size counts as a change too. Positions are relative to the root, so a moving parent
    // shows up in its children. Hidden widgets are left out.
    QString out;
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        const QRect r(w->mapTo(root, QPoint(0, 0)), w->size());
        out += QString::asprintf("%p %d %d %d %d;", static_cast<const void *>(w), r.x(), r.y(), r.width(),
                                 r.height());
    }
    return out;
}

// The first group or product the catalogue grid shows, or null.
ProductPtr firstShown(NomenclaturePage *page, bool group)
{
    // Looks only at what the grid shows at that moment, so the catalogue must have loaded first.
    // Names that no longer lead to a product are skipped.
    for (const QString &name : page->productList()->shownNames()) {
        const ProductPtr p = page->productList()->shownProduct(name);
        if (p && p->is_group == group)
            return p;
    }
    return nullptr;
}

} // namespace

// Opens one screen per row in a single long-lived application window and measures it. The set-up
// starts the desk, opens a shift and posts two receipts that later rows look for. For each row the
// window gets its size, resetWindow() clears what the last row left, open() leads to the screen,
// and the row waits until nothing moves before it takes the picture and runs the checker.
// checkerFindsEachOffence() first proves that the checker reports the faults and accepts what
// fits.
class tst_LayoutFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void checkerFindsEachOffence();
    void everyScreenFits_data();
    void everyScreenFits();

private:
    void resetWindow();
    // Opens the screen of that name and waits until it shows its content.
    void open(const QString &screen);
    void openPage(QWidget *page);
    HomePage *openSaleDesk();
    PayFlow *openPayment();
    Operations *openReceipts(int type);
    NomenclaturePage *openCatalogue();

    EmulatorFixture m_emu;
    MyApp *m_app = nullptr;
};

void tst_LayoutFit::initTestCase()
{
    QVERIFY(desktest::startDesk(m_emu));
    // The times are set before the window exists. An hour puts the repeated checks outside the
    // run, so none of them changes a screen while it is measured.
    timing::statusCheck = std::chrono::hours(1);
    timing::fmWatchdog = std::chrono::hours(1);
    timing::toast = std::chrono::seconds(30);
    timing::receiptListScroll = std::chrono::milliseconds(0);
    timing::refundPost = std::chrono::milliseconds(0);
    timing::postingReply = std::chrono::seconds(60);
    // The fit of a screen is judged where its motion ends, so each shows its last frame at once.
    for (timing::Duration *motion :
         {&timing::paySheetRise, &timing::signInSlide, &timing::settingsTabChange, &timing::settingsScaleIn,
          &timing::tileGrowIn, &timing::ikpuSearchBorder, &timing::pageTransition})
        *motion = std::chrono::milliseconds(0);
    // The connection probe is pointed at this machine, so the result does not depend on a network.
    setProbeHost(QStringLiteral("localhost"));
    // A long full name, so the places that show the cashier are tested with more text than usual.
    state::cashier()[QStringLiteral("fullName")] = QStringLiteral("Алишер Каримов Бахтиярович");
    state::printerError = false;
    state::isOffline = false;
    runTask(getCompanyData());
    QVERIFY(runTask(setUpFm()).has_value());
    // The storage value is used without a check for absence, so this has to follow the set-up,
    // which is verified on the line before.
    state::fmNumber = toQString(storage().read("fm_number")->get<std::string>());
    runTask(GnkXReportBloc::openShift());
    // The sales below, and the rows that wait for the shift screen's open view, need an open
    // shift.
    QVERIFY(state::isShiftOpen);
    // The shop's day so far: a sale and an advance paid in part.
    QVERIFY(postTea(3, 15000));
    // Of 100000 only 40000 is received, so 60000 is still owed. The "further-" screens pick this
    // receipt by its type 8; the refund and detail screens pick the sale by its type 3.
    QVERIFY(postTea(8, 100000, 40000));

    // Created last, so the window starts with the state and times set above. cleanupTestCase()
    // deletes it.
    m_app = new MyApp;
    m_app->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_app));
    QDir(QCoreApplication::applicationDirPath()).mkpath(QStringLiteral("layout-shots"));
}

void tst_LayoutFit::cleanupTestCase()
{
    // Sheets are closed while the window still exists, and only then is it deleted.
    while (OverlayHost::instance()->count() > 0)
        OverlayHost::instance()->closeTop();
    delete m_app;
    m_app = nullptr;
}

void tst_LayoutFit::checkerFindsEachOffence()
{
    QWidget root;
    root.resize(400, 300);
    // Places a widget directly in the root, with its name for the report and a fixed text size of
    // 14, so that only the box decides whether the text fits.
    auto add = [&root](QWidget *w, const char *name, QRect at) {
        w->setParent(&root);
        w->setObjectName(QLatin1String(name));
        w->setGeometry(at);
        QFont f = w->font();
        f.setPixelSize(14);
        w->setFont(f);
        return w;
    };
    const QString longText = QStringLiteral("Номер чека, фискальный признак");
    add(new QLabel(longText), "cutLabel", QRect(0, 0, 60, 30));
    // The same text and box as the cut label, but this widget shortens its own text, so it must
    // not be reported.
    add(new ElidedLabel(longText, nullptr), "elided", QRect(0, 40, 60, 30));
    auto *wrapped = new QLabel(QStringLiteral("Номер чека, фискальный"));
    wrapped->setWordWrap(true);
    // Wide enough for single words and high enough for the lines they break into, so it counts as
    // fitting.
    add(wrapped, "wrapped", QRect(0, 80, 110, 60));
    auto *tooLow = new QLabel(QStringLiteral("Номер чека, фискальный признак, дата"));
    tooLow->setWordWrap(true);
    // Wraps at the same width, but 20 pixels of height have no room for a second line: wrapping
    // alone does not excuse a label.
    add(tooLow, "wrappedTooLow", QRect(200, 0, 110, 20));
    // Starts at 360 and is 120 wide, so it ends at 480 in a root 400 wide.
    add(new QPushButton(QStringLiteral("Оплатить")), "outside", QRect(360, 100, 120, 40));
    add(new QPushButton(QStringLiteral("Закрыть смену")), "cutButton", QRect(200, 100, 40, 40));
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(longText);
    // A placeholder counts as text even though the field itself is empty.
    add(edit, "placeholder", QRect(0, 150, 80, 30));
    auto *small = add(new QLabel(QStringLiteral("ИКПУ")), "small", QRect(0, 200, 100, 30));
    QFont f = small->font();
    // The size goes down after add(), which would have set it back to 14. The box is roomy, so the
    // small text is this label's only fault.
    f.setPixelSize(9);
    small->setFont(f);
    auto *area = new QScrollArea;
    auto *tall = new QWidget;
    // Content 1000 high in an area of 120 can be reached by scrolling, so it must not count as
    // lying outside.
    tall->resize(100, 1000);
    area->setWidget(tall);
    add(area, "scrolled", QRect(250, 150, 120, 120));
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));

    QStringList found;
    // The limit here is 11 pixels: 14 passes and 9 does not.
    for (const uitest::LayoutOffence &o : uitest::layoutOffences(&root, 11))
        found << o.kind + u' ' + o.path.section(u'#', -1);
    found.sort();
    // Compared as a whole after sorting: a missed fault fails, and so does a report on "elided",
    // "wrapped" or "scrolled".
    QCOMPARE(found, (QStringList{"cut cutButton", "cut cutLabel", "cut placeholder", "cut wrappedTooLow",
                                 "outside outside", "small small"}));
}

void tst_LayoutFit::everyScreenFits_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QSize>("size");
    // A name added here needs a branch in open(), or its rows fail there.
    const QStringList screens{
        "auth-fm",         "auth-cashiers", "auth-login",     "auth-pin",       "home-cart",
        "line-editor",     "pay-kind",      "pay-amount",     "pay-success",    "receipts-empty",
        "receipts-detail", "refund",        "further-linked", "further-kinds",  "further-amount",
        "unsent",          "z-report",      "catalogue",      "product-create", "product-edit",
        "group-create",    "group-edit",    "classifier",     "settings-0",     "settings-1",
        "settings-2",      "settings-3",    "settings-eps",   "settings-5",     "help",
        "drawer",          "drawer-auth",
    };
    // The size is the outer loop, so the window is resized once per size and not for each row.
    // Three sizes and 32 screens give 96 rows.
    for (const QSize size : {QSize(1366, 768), QSize(1280, 800), QSize(1920, 1080)}) {
        for (const QString &screen : screens) {
            const QString row =
                screen + u'-' + QString::number(size.width()) + u'x' + QString::number(size.height());
            QTest::newRow(qPrintable(row)) << screen << size;
        }
    }
}

void tst_LayoutFit::everyScreenFits()
{
    QFETCH(QString, screen);
    QFETCH(QSize, size);
    if (m_app->size() != size) {
        m_app->resize(size);
        // The resize reaches the scale a little later. A screen opened before that would be laid
        // out for the old window.
        QTRY_COMPARE_WITH_TIMEOUT(Scale::windowSize(), QSizeF(size), kPatience);
    }
    resetWindow();
    open(screen);
    // A failed check inside open() returns from that function only, so the row has to ask whether
    // it should go on.
    if (QTest::currentTestFailed())
        return;

    // Settled: the same geometry twice running.
    QString last;
    // The expression is evaluated again at each try, and each try stores its snapshot for the
    // next. The first is compared with nothing, so it takes at least two to pass.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QString now = geometrySnapshot(m_app);
            const bool same = now == last;
            last = now;
            return same;
        }(),
        10000);

    const QString sizeName = QString::number(size.width()) + u'x' + QString::number(size.height());
    const QString shot = QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral("layout-shots/") + screen + u'-' + sizeName + ".png");
    // Saved before the check, so a row that fails still leaves its picture.
    QVERIFY(m_app->grab().save(shot));

    QStringList offences;
    for (const uitest::LayoutOffence &o : uitest::layoutOffences(m_app, Scale::minTextSize))
        offences << o.line();
    // All offences are gathered first, so one run lists everything wrong with a screen.
    QVERIFY2(offences.isEmpty(), qPrintable(u'\n' + offences.join(u'\n')));
}

void tst_LayoutFit::resetWindow()
{
    // Sheets go first, then floating widgets, then pages down to the bottom one.
    while (OverlayHost::instance()->count() > 0)
        OverlayHost::instance()->closeTop();
    signintest::clearFloating();
    Navigator *nav = m_app->navigator();
    while (nav->depth() > 1)
        nav->pop();
    // Deletes the closed pages now, so that searches by button text or panel name in the next row
    // cannot meet a leftover.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_LayoutFit::openPage(QWidget *page)
{
    m_app->navigator()->push(page);
    // A failure here leaves only this function; the caller carries on, and everyScreenFits()
    // notices it after open().
    QTRY_COMPARE_WITH_TIMEOUT(m_app->navigator()->top(), page, kPatience);
}

// Fills the cart before the page is built, then waits for the catalogue and the pay button. Like
// the other helpers that return a page, it gives null on failure, because the QVERIFY macros
// return without a value and cannot be used here; the caller verifies the result.
HomePage *tst_LayoutFit::openSaleDesk()
{
    fillCart(rootReceipt());
    state::receiptKindTitle = QStringLiteral("Продажа");
    auto *page = new HomePage;
    openPage(page);
    if (!QTest::qWaitFor(
            [&] {
                // Each pointer is tested before it is used, because parts of the page may still be
                // absent while the wait runs.
                return page->productList() && page->productList()->indexReady() && page->orderSide() &&
                       page->orderSide()->payButton();
            },
            kPatience))
        return nullptr;
    return page;
}

PayFlow *tst_LayoutFit::openPayment()
{
    HomePage *page = openSaleDesk();
    if (!page)
        return nullptr;
    auto *flow = page->findChild<PayFlow *>();
    if (!flow)
        return nullptr;
    // Goes through the real pay button, so the sheet opens for the cart just filled. Success means
    // that the panel of payment kinds exists.
    QTest::mouseClick(page->orderSide()->payButton(), Qt::LeftButton);
    return QTest::qWaitFor([&] { return flow->kindPanel() != nullptr; }, kPatience) ? flow : nullptr;
}

Operations *tst_LayoutFit::openReceipts(int type)
{
    auto *page = qobject_cast<Operations *>(buildPage(Page::Operations));
    if (!page)
        return nullptr;
    openPage(page);
    ReceiptListScreen *list = page->screen();
    // The list fills after the page has opened, so a receipt can be chosen only once rows have
    // arrived.
    if (!QTest::qWaitFor([&] { return list->listModel()->rowCount() >= 3; }, kPatience))
        return nullptr;
    // Type 0 means that nothing is chosen, which gives the screen with an empty detail side.
    if (type && !chooseFirstOfType(list, type))
        return nullptr;
    return page;
}

NomenclaturePage *tst_LayoutFit::openCatalogue()
{
    auto *page = qobject_cast<NomenclaturePage *>(buildPage(Page::Nomenclature));
    if (!page)
        return nullptr;
    openPage(page);
    // firstShown() reads the grid, so the catalogue must be complete before the page is handed
    // back.
    if (!QTest::qWaitFor([&] { return page->productList() && page->productList()->indexReady(); }, kPatience))
        return nullptr;
    return page;
}

// Goes to a screen the way a user would, so screens of one flow share a branch: "pay-amount"
// passes through "pay-kind" and stops there by returning early. The waits between steps are needed
// because each panel or button appears only after the step before it has finished.
void tst_LayoutFit::open(const QString &screen)
{
    if (screen.startsWith(QLatin1String("auth-"))) {
        const int index = screen == "auth-fm"         ? 0
                          : screen == "auth-cashiers" ? 1
                          : screen == "auth-login"    ? 2
                                                      : 3;
        // The number is the page of the sign-in pager. The state a page shows is filled in before
        // freshAuth() builds it.
        if (index == 2) {
            state::cashier()[QStringLiteral("logIn")] = QStringLiteral("aziza");
            state::selectedCashierName = QStringLiteral("Азиза Юсупова Рустамовна");
        }
        if (index == 3) {
            state::expectedPin = QString();
            // The title contains a line break, so two lines of it have to fit.
            state::pinScreenTitle = QStringLiteral("Создайте\nпин-код");
        }
        AuthPage *auth = signintest::freshAuth(index);
        QVERIFY(auth);
        QTRY_COMPARE_WITH_TIMEOUT(auth->pager()->currentIndex(), index, kPatience);
        // The cast succeeds only on the cashier page. Its rows come from a request, and measuring
        // an empty list would prove nothing.
        if (auto *cashiers = qobject_cast<UserSelect *>(auth->pager()->currentWidget())) {
            QTRY_VERIFY_WITH_TIMEOUT(!cashiers->loading(), kPatience);
            QVERIFY(!cashiers->rows().isEmpty());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!auth->busy(), kPatience);
    } else if (screen == "home-cart") {
        QVERIFY(openSaleDesk());
    } else if (screen == "line-editor") {
        QVERIFY(openSaleDesk());
        QVERIFY(UpdateOrderProduct::open(rootReceipt(), rootReceipt().items->front()));
    } else if (screen.startsWith(QLatin1String("pay-"))) {
        PayFlow *flow = openPayment();
        QVERIFY(flow);
        if (screen == "pay-kind")
            return;
        // A kind must be picked before the button leads on to the amount.
        QTest::mouseClick(flow->kindPanel()->tiles()->tile(1), Qt::LeftButton);
        QTest::mouseClick(flow->kindPanel()->toPayButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(flow->amountPanel(), kPatience);
        if (screen == "pay-amount")
            return;
        // Confirming pays for the cart, so the success panel comes only after the payment has gone
        // through.
        QTest::mouseClick(flow->amountPanel()->button(QStringLiteral("Подтвердить")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(flow->successPanel(), kPatience);
    } else if (screen == "receipts-empty") {
        QVERIFY(openReceipts(0));
    } else if (screen == "receipts-detail" || screen == "refund") {
        QVERIFY(openReceipts(3));
        QTRY_VERIFY_WITH_TIMEOUT(visibleButton(QStringLiteral("Сделать возврат")), kPatience);
        if (screen == "refund") {
            visibleButton(QStringLiteral("Сделать возврат"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(panelOpen("RefundSheet"), kPatience);
        }
    } else if (screen.startsWith(QLatin1String("further-"))) {
        // Needs the partly paid advance from the set-up, which still has 60000 open.
        QVERIFY(openReceipts(8));
        QTRY_VERIFY_WITH_TIMEOUT(visibleButton(QStringLiteral("Дополнить")), kPatience);
        visibleButton(QStringLiteral("Дополнить"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(panelOpen("LinkedReceipts"), kPatience);
        // The panel can be open before its button is there, so both are awaited.
        QTRY_VERIFY_WITH_TIMEOUT(visibleButton(QStringLiteral("Выбрать метод оплаты")), kPatience);
        if (screen == "further-linked")
            return;
        visibleButton(QStringLiteral("Выбрать метод оплаты"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(panelOpen("PaymentKinds"), kPatience);
        if (screen == "further-kinds")
            return;
        QTRY_VERIFY_WITH_TIMEOUT(visibleButton(QStringLiteral("Наличные")), kPatience);
        visibleButton(QStringLiteral("Наличные"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(visibleButton(QStringLiteral("Перейти к оплате")), kPatience);
        visibleButton(QStringLiteral("Перейти к оплате"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(panelOpen("AmountEntry"), kPatience);
    } else if (screen == "unsent") {
        auto *page = qobject_cast<OfflineOperations *>(buildPage(Page::OfflineOperations));
        QVERIFY(page);
        openPage(page);
    } else if (screen == "drawer-auth") {
        AuthPage *auth = signintest::freshAuth(0);
        QVERIFY(auth);
        auto *scaffold = auth->findChild<Scaffold *>();
        QVERIFY(scaffold);
        scaffold->openDrawer();
        QTRY_VERIFY_WITH_TIMEOUT(scaffold->drawerOpen(), kPatience);
    } else if (screen == "drawer") {
        auto *page = new ZReport;
        openPage(page);
        // The open view depends on the shift opened in the set-up; the drawer is opened over it.
        QTRY_COMPARE_WITH_TIMEOUT(page->view(), ZReport::View::Open, kPatience);
        page->scaffold()->openDrawer();
        QTRY_VERIFY_WITH_TIMEOUT(page->scaffold()->drawerOpen(), kPatience);
    } else if (screen == "z-report") {
        auto *page = new ZReport;
        openPage(page);
        QTRY_COMPARE_WITH_TIMEOUT(page->view(), ZReport::View::Open, kPatience);
        // The view may already be right while the page is still working, and a busy cover would be
        // measured instead of the report.
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), kPatience);
    } else if (screen == "catalogue") {
        QVERIFY(openCatalogue());
    } else if (screen == "product-create") {
        QVERIFY(openCatalogue());
        QVERIFY(CreateProductScreen::open(false, QString()));
    } else if (screen == "product-edit") {
        NomenclaturePage *page = openCatalogue();
        QVERIFY(page);
        // false asks for a product; the group editor below passes true to get a group.
        const ProductPtr product = firstShown(page, false);
        QVERIFY(product);
        QVERIFY(UpdateProductScreen::open(product));
    } else if (screen == "group-create") {
        QVERIFY(openCatalogue());
        QVERIFY(CreateCategoryScreen::open());
    } else if (screen == "group-edit") {
        NomenclaturePage *page = openCatalogue();
        QVERIFY(page);
        const ProductPtr group = firstShown(page, true);
        QVERIFY(group);
        QVERIFY(UpdateCategoryScreen::open(group, page->busyOverlay()));
    } else if (screen == "classifier") {
        IkpuPage *page = ikpuPickerBuilder();
        openPage(page);
        QTRY_COMPARE_WITH_TIMEOUT(page->shownView(), QStringLiteral("grid"), kPatience);
        // The grid view alone is not enough: without cards there would be no text to measure.
        QTRY_VERIFY_WITH_TIMEOUT(!page->cards().isEmpty(), kPatience);
    } else if (screen.startsWith(QLatin1String("settings-"))) {
        auto *page = new SettingsPage;
        openPage(page);
        // "settings-" has nine characters, so "settings-3" gives tab 3. "eps" is not a number and
        // would turn into 0, so its tab, 4, is named outright.
        page->setTab(screen == "settings-eps" ? 4 : screen.mid(9).toInt());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), kPatience);
    } else if (screen == "help") {
        QWidget *page = buildPage(Page::Help);
        QVERIFY(page);
        openPage(page);
    } else {
        // Catches a name in the list that has no branch; without it the bare window would be
        // measured and might pass.
        QFAIL(qPrintable(QStringLiteral("no such screen: ") + screen));
    }
}

QTEST_MAIN(tst_LayoutFit)
#include "tst_layout_fit.moc"
