/*
 * Tests the receipt list's paging, its search and the reading of its rows without a server, on
 * made-up archive rows. Paging cases are short event scripts: reloads and scroll-end loads put
 * requests in a queue, and reply events take them off either end, so replies can arrive in another
 * order than asked. The token of a request goes back with its reply, and ReceiptPages decides by
 * it whether the reply still counts. The remaining tests feed JSON to pageRows and toOperation and
 * compare failures, labels, amounts and card codes.
 */
#include <QtTest>
#include <deque>

#include "models/receipt_pages.h"
#include "utils/state.h"

namespace {

// Row i of the archive, newest first: one minute older per row.
Operation archiveRow(int i)
{
    Operation op;
    op.receipt = std::make_shared<Receipt>();
    // Ids fall as i grows, so every row has its own. A shifted first page starts at i = -1, which
    // gives 10001, a receipt newer than row 0.
    op.receipt->receipt_id = QString::number(10000 - i);
    op.receipt->receipt_gnk_receiptseq = op.receipt->receipt_id;
    // Row 15 gets 11:45:00.000. The text has a fixed width with the largest unit first, so
    // comparing two such texts as strings compares the times.
    op.time = QDateTime(QDate(2024, 3, 5), QTime(12, 0)).addSecs(-60 * i).toString("yyyy-MM-dd HH:mm:ss.zzz");
    op.label = "row " + QString::number(i);
    return op;
}

// Rows are numbered across the whole archive: page 2 with 15 rows holds rows 15 to 29. With shift
// 1 it holds 14 to 28, so its first row repeats the last one of page 1.
std::vector<Operation> pageOf(int page, int count, int shift = 0)
{
    std::vector<Operation> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(archiveRow((page - 1) * receiptPages::pageSize + i - shift));
    return rows;
}

} // namespace

class tst_ReceiptPages : public QObject
{
    Q_OBJECT

private slots:
    void replySequences_data();
    void replySequences();
    void lastLoadFailed_data();
    void lastLoadFailed();
    void searchAppliesOnlyTheLatestReply();
    void malformedPagesFail_data();
    void malformedPagesFail();
    void rowsTakeLabelAndAmountByType_data();
    void rowsTakeLabelAndAmountByType();
};

// Events: R reload, S scroll-end load; replies to the oldest request under way: fN (N rows of the
// page asked for), dN (the same shifted by one row, as after a new receipt), e (empty), x (failure),
// n (another status in 201-299, which changes nothing); lN answers the latest request instead.
void tst_ReceiptPages::replySequences_data()
{
    QTest::addColumn<QString>("events");
    // Each request as page@start, in the order made. An S that starts no load adds nothing here.
    QTest::addColumn<QString>("asked");
    // What page() returns after the last event. It counts a page still being loaded, so it can be
    // ahead of the rows held.
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("loading");

    QTest::newRow("first page") << "R f15"
                                << "1@0" << 1 << 15 << false;
    // An empty reply steps back to the page before the one asked for, which for page 1 is 0. The
    // next reload sets it to 1 again.
    QTest::newRow("empty first page") << "R e"
                                      << "1@0" << 0 << 0 << false;
    QTest::newRow("empty first page, refresh asks 1") << "R e R"
                                                      << "1@0 1@0" << 1 << 0 << false;
    QTest::newRow("three pages") << "R f15 S f15 S f15"
                                 << "1@0 2@15 3@30" << 3 << 45 << false;
    // Page 2 starts at row 15 although only 7 rows are held: the start follows from the page
    // number, not from the length of the list.
    QTest::newRow("short page") << "R f7 S e"
                                << "1@0 2@15" << 1 << 7 << false;
    QTest::newRow("failed further page asked again") << "R f15 S x S f15"
                                                     << "1@0 2@15 2@15" << 2 << 30 << false;
    QTest::newRow("empty further page asked again") << "R f15 S e S"
                                                    << "1@0 2@15 2@15" << 2 << 15 << true;
    // The refreshed first page replaces all 45 rows, and paging goes on from page 2.
    QTest::newRow("refresh after three pages") << "R f15 S f15 S f15 R f15 S"
                                               << "1@0 2@15 3@30 1@0 2@15" << 2 << 15 << true;
    // The second S comes while page 2 is under way and must not ask for page 3.
    QTest::newRow("scroll while loading starts none") << "R f15 S S"
                                                      << "1@0 2@15" << 2 << 15 << true;
    // Page 2 arrives as rows 14 to 28. Row 14 is already listed, so 15 + 15 - 1 = 29 rows remain.
    QTest::newRow("shifted page lists no row twice") << "R f15 S d15"
                                                     << "1@0 2@15" << 2 << 29 << false;
    // The reload is answered first; the reply to page 2, asked for before that reload, then comes
    // too late and must not be appended.
    QTest::newRow("refresh overlapping a scroll-end load") << "R f15 S R l15 f15"
                                                           << "1@0 2@15 1@0" << 1 << 15 << false;
    QTest::newRow("stale scroll reply first") << "R f15 S R f15 f15"
                                              << "1@0 2@15 1@0" << 1 << 15 << false;
    // A reload under way does not block a scroll-end load, so page 2 can arrive before page 1.
    // When page 1 then fails, the step back goes to 0, the page before the failed one, and not
    // from 2 to 1. The next S therefore asks 1@0, and its 15 rows join the 15 of page 2.
    QTest::newRow("page 1 failing after page 2 arrived") << "R S l15 x S f15"
                                                         << "1@0 2@15 1@0" << 1 << 30 << false;
    QTest::newRow("page asked twice replaces itself") << "R S l15 x S f15 S f15"
                                                      << "1@0 2@15 1@0 2@15" << 2 << 30 << false;
    QTest::newRow("first page left alone") << "R n"
                                           << "1@0" << 1 << 0 << false;
    // Leaving a page alone ends the load but keeps the page number, so the next S asks for page 3.
    // A failure would have asked for page 2 again.
    QTest::newRow("further page left alone, the next one asked") << "R f15 S n S"
                                                                 << "1@0 2@15 3@30" << 3 << 15 << true;
    QTest::newRow("left alone keeps the rows") << "R f15 S f15 S n"
                                               << "1@0 2@15 3@30" << 3 << 30 << false;
    // The token of page 2 is stale after the reload, so leaving it alone must not disturb the
    // reload, whose reply still fills the list.
    QTest::newRow("stale reply left alone") << "R f15 S R n f15"
                                            << "1@0 2@15 1@0" << 1 << 15 << false;
}

void tst_ReceiptPages::replySequences()
{
    QFETCH(QString, events);
    QFETCH(QString, asked);
    QFETCH(int, page);
    QFETCH(int, rows);
    QFETCH(bool, loading);

    ReceiptPages pages;
    std::deque<ReceiptPages::Request> pending;
    QStringList askedFor;
    // QCOMPARE returns from the lambda alone on a mismatch; the test is marked failed, but the
    // script runs on.
    auto ask = [&](const ReceiptPages::Request &r) {
        pending.push_back(r);
        askedFor << QString("%1@%2").arg(r.page).arg(r.start);
        QCOMPARE(r.limit, 15);
    };
    for (const QString &e : events.split(' ')) {
        if (e == "R") {
            ask(pages.reload());
        } else if (e == "S") {
            // beginScrollLoad gives nothing while another scroll-end load is under way, and the
            // event then has no effect. Otherwise nextPage turns the generation into the request
            // to send.
            if (const auto generation = pages.beginScrollLoad()) {
                const auto r = pages.nextPage(*generation);
                QVERIFY(r);
                ask(*r);
            }
        } else {
            QVERIFY(!pending.empty());
            const bool latest = e.startsWith('l');
            // A copy and not a reference, because the pop below destroys the element in the queue.
            const ReceiptPages::Request r = latest ? pending.back() : pending.front();
            latest ? pending.pop_back() : pending.pop_front();
            // Stays without a value for x, which is how a failure is passed. An empty page is a
            // value holding no rows.
            std::optional<std::vector<Operation>> reply;
            if (e[0] == 'f' || e[0] == 'l')
                reply = pageOf(r.page, e.mid(1).toInt());
            else if (e[0] == 'd')
                reply = pageOf(r.page, e.mid(1).toInt(), 1);
            else if (e == "e")
                reply = std::vector<Operation>();
            if (e == "n")
                pages.pageLeftAlone(r.token);
            else
                pages.pageArrived(r.token, reply);
        }
    }
    QCOMPARE(askedFor.join(' '), asked);
    QCOMPARE(pages.page(), page);
    QCOMPARE(int(pages.operations().size()), rows);
    QCOMPARE(pages.isLoading(), loading);
    // Whatever the order of arrival, the list is newest first and holds every row once.
    QSet<QString> ids;
    // Strictly newer, so two rows of equal time, such as one row listed twice in a row, fail here
    // too.
    for (size_t i = 0; i < pages.operations().size(); ++i) {
        ids.insert(pages.operations()[i].receipt->receipt_id);
        if (i > 0)
            QVERIFY(pages.operations()[i - 1].time > pages.operations()[i].time);
    }
    // A repeated id would make the set smaller than the list.
    QCOMPARE(int(ids.size()), rows);
}

// A failed page is told apart from an empty one, so the list can say that it failed.
void tst_ReceiptPages::lastLoadFailed_data()
{
    QTest::addColumn<QString>("events"); // as in replySequences
    QTest::addColumn<bool>("failed");
    QTest::newRow("first page failed") << "R x" << true;
    QTest::newRow("empty first page") << "R e" << false;
    QTest::newRow("left alone") << "R n" << false;
    // Starting a reload clears the failure at once, before its reply is known.
    QTest::newRow("refresh after a failure") << "R x R" << false;
    QTest::newRow("refresh answered") << "R x R f15" << false;
    QTest::newRow("further page failed") << "R f15 S x" << true;
    // The failure answers the first reload, which the second has replaced, so it must not be
    // reported.
    QTest::newRow("stale failure") << "R R x" << false;
}

void tst_ReceiptPages::lastLoadFailed()
{
    QFETCH(QString, events);
    QFETCH(bool, failed);
    ReceiptPages pages;
    std::deque<ReceiptPages::Request> pending;
    for (const QString &e : events.split(' ')) {
        if (e == "R") {
            pending.push_back(pages.reload());
        } else if (e == "S") {
            const auto generation = pages.beginScrollLoad();
            // Scripts of this test may use S only where a load can start; one that is refused
            // fails the test here.
            QVERIFY(generation);
            pending.push_back(*pages.nextPage(*generation));
        } else {
            QVERIFY(!pending.empty());
            const ReceiptPages::Request r = pending.front();
            pending.pop_front();
            // Replies other than n, x and e give a full page of 15 whatever number the event
            // carries.
            if (e == "n")
                pages.pageLeftAlone(r.token);
            else if (e == "x")
                pages.pageArrived(r.token, std::nullopt);
            else
                pages.pageArrived(r.token, e == "e" ? std::vector<Operation>() : pageOf(r.page, 15));
        }
    }
    QCOMPARE(pages.lastLoadFailed(), failed);
}

void tst_ReceiptPages::searchAppliesOnlyTheLatestReply()
{
    ReceiptPages pages;
    // Each text change makes a new token and outdates the one before. The one row for "123" is
    // taken, the later three rows for "12" are refused, and one result remains.
    const auto first = pages.searchTextChanged("12");
    const auto second = pages.searchTextChanged("123");
    QVERIFY(first && second);
    QVERIFY(pages.isSearching());
    QVERIFY(pages.searchArrived(*second, pageOf(1, 1)));
    QVERIFY(!pages.searchArrived(*first, pageOf(1, 3)));
    QCOMPARE(int(pages.searchOperations().size()), 1);

    // A failure leaves the results; emptying the text leaves search mode and keeps them.
    const quint64 enter = pages.searchSubmitted();
    // searchArrived returns false for a failure as well as for an outdated reply, so true means
    // that the results were replaced.
    QVERIFY(!pages.searchArrived(enter, std::nullopt));
    QCOMPARE(int(pages.searchOperations().size()), 1);
    // An empty text starts no search, hence no token; it also outdates the token of the submitted
    // search, whose five rows are refused below.
    QVERIFY(!pages.searchTextChanged(""));
    QVERIFY(!pages.isSearching());
    QCOMPARE(int(pages.searchOperations().size()), 1);
    QVERIFY(!pages.searchArrived(enter, pageOf(1, 5)));

    // The clear button empties them, and a late reply does not bring them back.
    const auto late = pages.searchTextChanged("9");
    pages.clearSearch();
    QVERIFY(!pages.searchArrived(*late, pageOf(1, 2)));
    QVERIFY(pages.searchOperations().empty());
    QVERIFY(!pages.isSearching());
}

void tst_ReceiptPages::malformedPagesFail_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not JSON") << QByteArray("<html>");
    QTest::newRow("cut off") << QByteArray(R"({"data":[{"module_operation_type":"3")");
    QTest::newRow("data not a list") << QByteArray(R"({"data":{}})");
    QTest::newRow("no data") << QByteArray(R"({"success":true})");
    QTest::newRow("a list at the top") << QByteArray(R"([])");
    QTest::newRow("row without time") << QByteArray(R"({"data":[{"module_operation_type":"3"}]})");
    QTest::newRow("row without type")
        << QByteArray(R"({"data":[{"receipt_gnk_time":"2024-03-05 10:20:30"}]})");
    QTest::newRow("type not a number")
        << QByteArray(R"({"data":[{"module_operation_type":"x","receipt_gnk_time":"2024-03-05 10:20:30"}]})");
    // Type 8 takes its amount from the money received, so the cash text has to be converted to a
    // number.
    QTest::newRow("cash not a number") << QByteArray(
        R"({"data":[{"module_operation_type":"8","receipt_gnk_time":"2024-03-05 10:20:30","receipt_gnk_receivedcash":"abc"}]})");
    // One bad row fails the whole page; the good row is not returned without it.
    QTest::newRow("one bad row among good") << QByteArray(
        R"({"data":[{"module_operation_type":"3","receipt_gnk_time":"2024-03-05 10:20:30"},{"module_operation_type":"3"}]})");
    QTest::newRow("row not a map") << QByteArray(R"({"data":[7]})");
}

void tst_ReceiptPages::malformedPagesFail()
{
    QFETCH(QByteArray, body);
    // Any standard exception will do, so parse errors and wrong field types are accepted alike.
    QVERIFY_THROWS_EXCEPTION(std::exception, receiptPages::pageRows(body, false));
}

void tst_ReceiptPages::rowsTakeLabelAndAmountByType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("unsent");
    QTest::addColumn<bool>("search");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("amount");
    QTest::addColumn<int>("card");

    // Lines of 75 000 sums; 100 000 received in cash and 20 000 by card.
    QTest::newRow("sale: its sum") << "3" << false << false << "Продажа № 7" << 75000.0 << 3;
    QTest::newRow("refund: its sum") << "4" << false << false << "Возврат № 7" << 75000.0 << 4;
    QTest::newRow("advance: received") << "8" << false << false << "Авансовый чек № 7" << 120000.0 << 8;
    // Found by search, the same advance shows the 75 000 of its lines and not the 120 000
    // received.
    QTest::newRow("advance found: its sum") << "8" << false << true << "Авансовый чек № 7" << 75000.0 << 8;
    QTest::newRow("further advance") << "9" << false << false << "Доп. Авансовый чек № 7" << 120000.0 << 9;
    QTest::newRow("credit") << "10" << false << false << "Кредитный чек № 7" << 120000.0 << 10;
    QTest::newRow("credit, unsent list") << "10" << true << false << "Кредитный чек № 7" << 120000.0 << 10;
    QTest::newRow("further credit") << "11" << false << false << "Кредитный чек № 7" << 120000.0 << 11;
    // Opening and closing a shift share card 0 in the list. In search results a closing keeps its
    // own code 2 and takes the sum of its lines.
    QTest::newRow("opening: a shift card") << "1" << false << false << "Открытие смены № 7" << 120000.0 << 0;
    QTest::newRow("closing: a shift card") << "2" << false << false << "Закрыть смену № 7" << 120000.0 << 0;
    QTest::newRow("closing found: a receipt card")
        << "2" << false << true << "Закрыть смену № 7" << 75000.0 << 2;
    // A code without a label of its own gets the general one, the amount received, and itself as
    // the card.
    QTest::newRow("other code") << "5" << false << false << "Операции № 7" << 120000.0 << 5;
}

void tst_ReceiptPages::rowsTakeLabelAndAmountByType()
{
    QFETCH(QString, type);
    QFETCH(bool, unsent);
    QFETCH(bool, search);
    QFETCH(QString, label);
    QFETCH(double, amount);
    QFETCH(int, card);

    // The label's language comes from this global, so it has to be set before the row is
    // converted.
    state::appLanguage = QStringLiteral("ru");
    // Received money is in hundredths: (10000000 + 2000000) / 100 = 120000. The price is in whole
    // sums: 25000 * 3 = 75000.
    Json row = Json::parse(R"({"receipt_gnk_time":"2024-03-05 10:20:30","receipt_gnk_receiptseq":7,
        "receipt_gnk_datetime":"2024-03-05 08:00:00","report_open_time":"2024-03-05 08:00:00",
        "receipt_gnk_receivedcash":"10000000","receipt_gnk_receivedcard":"2000000",
        "items":[{"product_name":"Чай","product_price":25000,"count":3}]})");
    row["module_operation_type"] = type.toStdString();
    const Operation op = receiptPages::toOperation(row, unsent, search);
    QCOMPARE(op.label, label);
    QCOMPARE(op.amount, amount);
    // Comes from receipt_gnk_time with milliseconds added. The other two times in the row are
    // 08:00:00, so taking the wrong field would show.
    QCOMPARE(op.time, QString("2024-03-05 10:20:30.000"));
    QCOMPARE(receiptPages::cardType(op, search), card);
}

// Runs the tests with a core application, which needs no display. The moc include below is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_ReceiptPages)
#include "tst_receipt_pages.moc"
