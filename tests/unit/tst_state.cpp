/*
 * Pins down the program-wide state: its start values, the cashier name rule, when notifiers
 * signal, how loaded products are shared with the store, and on which thread released values die.
 * The state outlives each test, and later tests change it: they set the cashier's name, replace
 * the page controller and write products. Qt Test runs the slots in the order they are declared,
 * so the check of start values has to stay first.
 */
#include <QSignalSpy>
#include <QtTest>

#include "models/product.h"
#include "models/products_state.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/worker.h"

class tst_State : public QObject
{
    Q_OBJECT

private slots:
    void startValues();
    void cashierNameRule_data();
    void cashierNameRule();
    void notifiersTellOnFlipAndChange();
    void authControllerIsReplaced();
    void itemsLoadedSharesTheOfferedRecords();
    void releasedValuesAreFreedOffTheCallingThread();
};

void tst_State::startValues()
{
    QCOMPARE(state::receiptKindTitle, QString("Продажа"));
    QCOMPARE(state::paymentTypeIndex, 0);
    QCOMPARE(state::paymentTypeTitle, QString("Карта"));
    QCOMPARE(state::pinScreenTitle, QString("Создайте\nпин-код"));
    QVERIFY(!state::appLanguage);
    QVERIFY(!state::isShiftOpen && !state::printerError && !state::isOffline && !state::isLoggedIn);
    QVERIFY(state::fmSetUpAllowed);
    QCOMPARE(state::loggingCount().value(), 3);
    // The fallback would come back if the key were absent, so this proves that fullName exists
    // from the start and is empty.
    QCOMPARE(state::cashier().value("fullName", "missing"), QString());
    QCOMPARE(state::cashier().size(), 3);
    QCOMPARE(state::authPageController().initialPage(), 0);
    QVERIFY(state::baseUrl().startsWith("http://"));
    QCOMPARE(state::backendUrl(), state::baseUrl());
}

void tst_State::cashierNameRule_data()
{
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QString>("name");
    QTest::newRow("first last middle") << "Иван Петров Сергеевич"
                                       << "Петров Иван";
    // The name is the second word, a blank, then the first; words after the second are dropped.
    QTest::newRow("two-word first name") << "Анна Мария Ким Ли"
                                         << "Мария Анна";
    // Splitting at each blank gives "Иван", "" and "Петров". The second word is the empty one, so
    // the result starts with a blank, just as when there is no second word.
    QTest::newRow("double blank keeps an empty word") << "Иван  Петров"
                                                      << " Иван";
    QTest::newRow("one word") << "Иван"
                              << " Иван";
    QTest::newRow("empty") << ""
                           << " ";
}

void tst_State::cashierNameRule()
{
    QFETCH(QString, fullName);
    QTEST(state::cashierNameOf(fullName), "name");
    // Writes through the returned reference into the shared cashier, which cashierName then reads.
    // The last row's value stays there after the test.
    state::cashier()["fullName"] = fullName;
    QTEST(state::cashierName(), "name");
}

void tst_State::notifiersTellOnFlipAndChange()
{
    BoolNotifier b;
    QSignalSpy bs(&b, &BoolNotifier::changed);
    // Setting the value it already holds is silent, whereas two flips end at the same value and
    // still signal twice.
    b.set(false);
    QCOMPARE(bs.count(), 0);
    b.flip();
    b.flip();
    QCOMPARE(bs.count(), 2);
    IntNotifier i(3);
    QSignalSpy is(&i, &IntNotifier::changed);
    i.set(3);
    i.set(2);
    QCOMPARE(is.count(), 1);
    QCOMPARE(i.value(), 2);
}

void tst_State::authControllerIsReplaced()
{
    QPointer<PageController> before = &state::authPageController();
    // Moves the old controller off its first page, so the checks below show that the new one
    // starts at its own page, 1, and does not take over 3.
    before->jumpToPage(3);
    state::replaceAuthPageController(1);
    // Deferred deletions wait for an event loop, and none runs here, so they are delivered by
    // hand; the null receiver stands for every object of this thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(before.isNull()); // a pager still bound to the old one sees it go
    QCOMPARE(state::authPageController().initialPage(), 1);
    QCOMPARE(state::authPageController().page(), 1);
}

void tst_State::itemsLoadedSharesTheOfferedRecords()
{
    // Stores a single product, reads it back into records, and pairs them with the store's version
    // taken after that write, so the two belong together.
    auto stored = [](const QString &name) {
        storage().write("products",
                        Json::array({Product{.fiscal_product_id = name, .product_name = name}.toJson()}));
        auto records = std::make_shared<Lines>();
        records->push_back(Product::fromJsonPtr((*storage().read("products"))[0]));
        return std::make_pair(storage().version("products"), records);
    };
    // An offer of a copy the store no longer holds is not what itemsLoaded becomes.
    const auto [olderText, olderRecords] = stored("older");
    // This offer matches the store when made; the next write outdates it before itemsLoaded is
    // first read.
    state::offerItemsLoaded(olderText, olderRecords);
    const auto [presentText, presentRecords] = stored("present");
    state::offerItemsLoaded(presentText, presentRecords);
    QCOMPARE(state::itemsLoaded().size(), size_t(1));
    // Compares addresses, not contents: the offered record itself must be in use, not an equal one
    // parsed again.
    QCOMPARE(state::itemsLoaded()[0].get(), presentRecords->at(0).get());
    QCOMPARE(state::dataProducts(), *storage().read("products"));
    // Once made, itemsLoaded changes only when it is replaced.
    const auto [laterText, laterRecords] = stored("later");
    state::offerItemsLoaded(laterText, laterRecords);
    QCOMPARE(state::itemsLoaded()[0].get(), presentRecords->at(0).get());
}

void tst_State::releasedValuesAreFreedOffTheCallingThread()
{
    // Idle threads waiting take the task at once: it may be done before the caller returns, and
    // the caller must then hold no copy of its own that would be the last.
    startPoolThreads();
    // Counts only destructions on the calling thread, so the expected total is zero.
    struct Recorder
    {
        std::atomic<int> *freedOnCaller;
        QThread *caller;
        ~Recorder()
        {
            if (QThread::currentThread() == caller)
                ++*freedOnCaller;
        }
    };
    std::atomic<int> freedOnCaller{0};
    // Whether the pool or the caller drops the last reference depends on timing, so one pass could
    // succeed by luck; many repeats give a wrong order the chance to show.
    for (int i = 0; i < 20000; ++i)
        releaseOffThread(std::make_shared<const Recorder>(&freedOnCaller, QThread::currentThread()));
    // And what a work awaited on the caller's thread captured.
    QCOMPARE(QCoro::waitFor(onWorker([held = std::make_shared<const Recorder>(
                                          &freedOnCaller, QThread::currentThread())] { return 1; })),
             1);
    // Releases may still be queued. They must finish before the count is read, and before the
    // local counter they point to goes out of scope.
    workerPool().waitForDone();
    QCOMPARE(freedOnCaller.load(), 0);
}

QTEST_GUILESS_MAIN(tst_State)
#include "tst_state.moc"
