// The on-screen receipt: its rows for each kind of operation, amounts, rules and the QR code.

#include "markup_check.h"
#include "models/receipt.h"
#include "platform/scale.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/order/receipt_container.h"
#include "ui/widgets/report/my_separator.h"
#include "utils/env.h"
#include "utils/format.h"
#include "utils/numbers.h"
#include "utils/state.h"

#include <QLabel>
#include <QtTest>

namespace {

using Rows = QList<QPair<QString, QString>>;

// The rows come in the order findChildren walks the widget tree, and rowsByOperationType compares
// that order label by label. A row added, dropped or moved in the container therefore shows up as
// a failed list.
Rows rowsOf(const ReceiptContainer &view)
{
    Rows rows;
    for (const ReceiptRow *row : view.findChildren<ReceiptRow *>())
        rows.append({row->label(), row->value()});
    return rows;
}

// Gives the value of the first row with this label, so a later row that repeats the label is not
// seen. A missing row yields a marker text instead of an empty string, which keeps "no such row"
// apart from "a row with no value".
QString valueOf(const Rows &rows, const QString &label)
{
    for (const auto &[l, v] : rows)
        if (l == label)
            return v;
    return QStringLiteral("<absent>");
}

ProductPtr line(const QString &name, double price, double count, int vat, int discount = 0)
{
    auto p = std::make_shared<Product>();
    p->product_name = name;
    p->product_price = price;
    p->count = count;
    p->product_vat_percent = vat;
    p->discount_percent = discount;
    p->product_package_name = QStringLiteral("штука");
    p->product_barcode = QStringLiteral("4780000000017");
    p->classifier_class_code = QStringLiteral("02201001001001001");
    return p;
}

} // namespace

// Each receipt test fills a Receipt, builds a ReceiptContainer from it and reads the finished
// widgets back through rowsOf and valueOf. The language, the signed-in cashier and the
// "companyData" record are shared by the tests and set once in initTestCase, so a test that
// changes one of them has to put it back.
class tst_ReceiptView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsByOperationType_data();
    void rowsByOperationType();
    void saleOfTwoUnits();
    void vatOfAnyPercent_data();
    void vatOfAnyPercent();
    void discountShowsOnlyInTotals();
    void unknownTypeKeepsHeading();
    void overflowingAmountsShowAsErrors();
    void serviceTextsShowAsTyped();
    void cashierAndTimeOfTheReceipt_data();
    void cashierAndTimeOfTheReceipt();
    void qrCodeOnlyForLink_data();
    void qrCodeOnlyForLink();
    void qrCodeAtLevelL_data();
    void qrCodeAtLevelL();
    void separatorDashes_data();
    void separatorDashes();
};

void tst_ReceiptView::initTestCase()
{
    initUiResources();
    // The labels and headings expected below are the Russian ones.
    state::appLanguage = QStringLiteral("ru");
    Scale::setWindowSize(QSizeF(1920, 1080));
    // Three words on purpose: the receipt is expected to show "Каримов Бобур", that is the second
    // word, then the first, with the third dropped.
    state::cashier()[QStringLiteral("fullName")] = QStringLiteral("Бобур Каримов Алишерович");
    // These values come back in the rows: company_tin under "ИНН", module_gnk_id under "ФН №" and
    // module_terminalid under "C/H кассы". The name is expected in capitals, "ООО ЗЕЛВАНО".
    storage().write("companyData", Json{{"name", "ООО Зелвано"},
                                        {"tradepoint_name", "Магазин №1"},
                                        {"tradepoint_address", "Ташкент, ул. Навои, 1"},
                                        {"company_tin", "305123456"},
                                        {"module_gnk_id", "UZ170703100336"},
                                        {"module_terminalid", "EP000000000123"}});
}

// Lists the operation types by number, with the heading and the one row that differs between them.
// Types 10 and 11 share a heading, and a shift opening or closing has no extra row. Number 5 is
// left out here and serves as the unknown type in unknownTypeKeepsHeading.
void tst_ReceiptView::rowsByOperationType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("extraRow"); // "Сдача", "Аванс", "Кредит" or none

    QTest::newRow("shift opening") << 1 << "ОТКРЫТИЕ СМЕНЫ"
                                   << "";
    QTest::newRow("shift closing") << 2 << "ЗАКРЫТЬ СМЕНУ"
                                   << "";
    QTest::newRow("sale") << 3 << "ПРОДАЖА"
                          << "Сдача";
    QTest::newRow("refund") << 4 << "ВОЗВРАТ"
                            << "Сдача";
    QTest::newRow("advance") << 8 << "АВАНСОВЫЙ ЧЕК"
                             << "Аванс";
    QTest::newRow("advance payment") << 9 << "ДОП. АВАНСОВЫЙ ЧЕК"
                                     << "Аванс";
    QTest::newRow("credit") << 10 << "КРЕДИТНЫЙ ЧЕК"
                            << "Кредит";
    QTest::newRow("credit payment") << 11 << "КРЕДИТНЫЙ ЧЕК"
                                    << "Кредит";
}

void tst_ReceiptView::rowsByOperationType()
{
    QFETCH(int, type);
    QFETCH(QString, heading);
    QFETCH(QString, extraRow);

    Receipt r;
    r.module_operation_type = type;
    r.items->push_back(line(QStringLiteral("Вода"), 1000, 1, 12));
    // Cash and card together make 1000, the exact price of the one line, so "ОПЛАЧЕНО" is 1 000,00
    // and the change of a sale or refund comes out as 0,00.
    r.receipt_gnk_receivedcash = 600;
    r.receipt_gnk_receivedcard = 400;
    // Set for every type, although just the advance and credit receipts show it, as "250,50". On a
    // sale the same field must leave the change row at 0,00.
    r.avansed = 250.5;
    r.receipt_gnk_fiscalsign = QStringLiteral("443322110099");
    r.receipt_gnk_receiptseq = QStringLiteral("17");
    ReceiptContainer view(r);

    QCOMPARE(view.heading(), heading);
    // The heading has to be on a label of the receipt as well as in heading(), so the texts of the
    // labels are gathered too.
    QStringList texts;
    for (const QLabel *l : view.findChildren<QLabel *>())
        texts << l->text();
    QVERIFY(texts.contains(heading));
    QVERIFY(texts.contains(QStringLiteral("ООО ЗЕЛВАНО")));

    QStringList labels;
    for (const auto &row : rowsOf(view))
        labels << row.first;
    // The full list of rows from top to bottom. "12" is the VAT row of the line, labelled with the
    // bare percent, and the rows of a line stand between the cashier and the totals.
    QStringList expected = {"Дата и время", "ИНН",       "Кассир",   "1.0 штука x 1\u00A0000,00",
                            "12",           "штрих код", "мхик код", "ИТОГО К ОПЛАТЕ",
                            "ОПЛАЧЕНО",     "Наличные",  "Терминал"};
    // The extra row belongs right after the two payment rows and before the totals of VAT and
    // discount.
    if (!extraRow.isEmpty())
        expected << extraRow;
    expected << "Итого сумма НДС"
             << "Итого сумма скидки"
             << "ФН №"
             << "ФП №"
             << "Чек №"
             << "C/H кассы";
    QCOMPARE(labels, expected);

    const Rows rows = rowsOf(view);
    QCOMPARE(valueOf(rows, "ИНН"), QStringLiteral("305123456"));
    QCOMPARE(valueOf(rows, "Кассир"), QStringLiteral("Каримов Бобур"));
    QCOMPARE(valueOf(rows, "ОПЛАЧЕНО"), QStringLiteral("1\u00A0000,00"));
    QCOMPARE(valueOf(rows, "ФП №"), QStringLiteral("443322110099"));
    QCOMPARE(valueOf(rows, "ФН №"), QStringLiteral("UZ170703100336"));
    QCOMPARE(valueOf(rows, "C/H кассы"), QStringLiteral("EP000000000123"));
    if (extraRow == QStringLiteral("Аванс") || extraRow == QStringLiteral("Кредит"))
        QCOMPARE(valueOf(rows, extraRow), QStringLiteral("250,50"));
    if (extraRow == QStringLiteral("Сдача"))
        QCOMPARE(valueOf(rows, extraRow), QStringLiteral("0,00"));
}

// Follows one sale through all its sums: 2 units at 1500 make 3000, and 5000 in cash leaves 2000
// of change.
void tst_ReceiptView::saleOfTwoUnits()
{
    Receipt r;
    r.module_operation_type = opType::Sale;
    r.items->push_back(line(QStringLiteral("Вода"), 1500, 2, 12));
    r.receipt_gnk_receivedcash = 5000;
    ReceiptContainer view(r);
    const Rows rows = rowsOf(view);

    QCOMPARE(valueOf(rows, "2.0 штука x 1\u00A0500,00"), QStringLiteral("3\u00A0000,00"));
    // The VAT share inside a price is price * percent / (100 + percent). For one unit that is 1500
    // * 12 / 112 = 160.714, shown as 160,71.
    QCOMPARE(valueOf(rows, "12"), QStringLiteral("160,71"));
    // The VAT total is 3000 * 12 / 112 = 321.4286 and is expected as 321,42: the digits after the
    // second decimal are cut off, not rounded up to 321,43.
    const Rows expected = {{"ИТОГО К ОПЛАТЕ", "3\u00A0000,00"}, {"ОПЛАЧЕНО", "5\u00A0000,00"},
                           {"Наличные", "5\u00A0000,00"},       {"Терминал", "0,00"},
                           {"Сдача", "2\u00A0000,00"},          {"Итого сумма НДС", "321,42"},
                           {"Итого сумма скидки", "0,00"}};
    for (const auto &[label, value] : expected)
        QCOMPARE(valueOf(rows, label), value);
}

void tst_ReceiptView::vatOfAnyPercent_data()
{
    // A stored line may carry any whole number the service sent as its percent.
    QTest::addColumn<int>("vat");
    QTest::addColumn<QString>("unitVat");  // of one unit at 1 500
    QTest::addColumn<QString>("totalVat"); // of 2 units
    // 1500 * 15 / 115 = 195.652 for one unit, and 391.304 for two.
    QTest::newRow("15 %") << 15 << "195,65"
                          << "391,30";
    // At -100 the divisor 100 + percent is zero, so the share is shown as 0,00 instead of the
    // result of a division by zero.
    QTest::newRow("-100 %, where no share exists") << -100 << "0,00"
                                                   << "0,00";
    // Adding 100 to this percent does not fit a 32-bit int, so the sum has to be made in a wider
    // type. The share is then a hair under the whole price, 1499.9999, and is cut to 1499,99. The
    // total is cut from 2999.9999 by itself, which is why it is not twice 1499,99.
    QTest::newRow("the largest whole number") << INT_MAX << "1\u00A0499,99"
                                              << "2\u00A0999,99";
}

void tst_ReceiptView::vatOfAnyPercent()
{
    QFETCH(int, vat);
    QFETCH(QString, unitVat);
    QFETCH(QString, totalVat);
    Receipt r;
    r.module_operation_type = opType::Sale;
    r.items->push_back(line(QStringLiteral("Вода"), 1500, 2, vat));
    ReceiptContainer view(r);
    const Rows rows = rowsOf(view);
    // The VAT row is labelled with the percent itself, so the label to look for is made from the
    // same number as the line.
    QCOMPARE(valueOf(rows, intText(vat)), unitVat);
    QCOMPARE(valueOf(rows, "Итого сумма НДС"), totalVat);
}

// Three units at 1000 with 10 % off: the row of the line keeps the full 3000, while 300 is taken
// off in the totals, leaving 2700 to pay.
void tst_ReceiptView::discountShowsOnlyInTotals()
{
    Receipt r;
    r.items->push_back(line(QStringLiteral("Сок"), 1000, 3, 0, 10));
    ReceiptContainer view(r);
    const Rows rows = rowsOf(view);
    QCOMPARE(valueOf(rows, "3.0 штука x 1\u00A0000,00"), QStringLiteral("3\u00A0000,00"));
    QCOMPARE(valueOf(rows, "ИТОГО К ОПЛАТЕ"), QStringLiteral("2\u00A0700,00"));
    QCOMPARE(valueOf(rows, "Итого сумма скидки"), QStringLiteral("300,00"));
}

// Builds the same view twice, first as a refund and then with a type that has no heading of its
// own. The heading of the first build stays, but the change row must be gone. No event loop runs
// between build() and the check, so the old rows have to leave the widget tree within build()
// itself.
void tst_ReceiptView::unknownTypeKeepsHeading()
{
    Receipt r;
    r.module_operation_type = opType::Refund;
    ReceiptContainer view(r);
    r.module_operation_type = 5;
    view.build(r);
    QCOMPARE(view.heading(), QStringLiteral("ВОЗВРАТ"));
    QCOMPARE(valueOf(rowsOf(view), "Сдача"), QStringLiteral("<absent>"));
}

void tst_ReceiptView::overflowingAmountsShowAsErrors()
{
    // A line from the service whose total overflows: the view is built, the amounts say so.
    Receipt r;
    r.module_operation_type = opType::Sale;
    // 1e300 * 1e300 is beyond the largest double, about 1.8e308, so the line's total becomes
    // infinite, and what is derived from it (the sum to pay, the change, the VAT) has no amount to
    // show.
    r.items->push_back(line(QStringLiteral("Вода"), 1e300, 1e300, 12));
    r.receipt_gnk_receivedcash = 5000;
    ReceiptContainer view(r);
    const Rows rows = rowsOf(view);
    for (const char *label : {"ИТОГО К ОПЛАТЕ", "Сдача", "Итого сумма НДС"})
        QCOMPARE(valueOf(rows, label), amountErrorText());
    // The paid sum comes from the received money alone and stays readable beside the errors.
    QCOMPARE(valueOf(rows, "ОПЛАЧЕНО"), QStringLiteral("5\u00A0000,00"));
}

// Puts markup into the company's texts and into a product name, then checks that none of it is
// rendered as rich text.
void tst_ReceiptView::serviceTextsShowAsTyped()
{
    // Keeps a copy of the shared record to write back later. The read is dereferenced directly
    // because initTestCase has already stored it.
    Json company = *storage().read("companyData");
    storage().write("companyData", Json{{"name", "<b>ООО</b> Зелвано"},
                                        {"tradepoint_name", "<font color=red>Магазин</font>"},
                                        {"tradepoint_address", "<img src=\"/etc/hostname\">"},
                                        {"company_tin", "<i>305</i>"}});
    Receipt r;
    r.module_operation_type = opType::Sale;
    r.items->push_back(line(QStringLiteral("<b>Вода</b><br>1.0 штука x 1,00"), 1500, 1, 12));
    ReceiptContainer view(r);
    view.resize(600, 2000);
    const uitest::MarkupShown shown = uitest::markupShown(view);
    // The record is restored before the checks, since a failing QVERIFY leaves the function at
    // once and the later tests would run with the marked-up company.
    storage().write("companyData", company);
    QVERIFY2(shown.rendered.isEmpty(), qPrintable(shown.rendered.join(u'|')));
    // An empty list of rendered texts would prove nothing if no marked text had been met, so a
    // minimum is asked for as well.
    QVERIFY(shown.found >= 4);
}

// The receipt names the cashier who made it; the one signed in stands in only when it names none.
// The time is shown with hours 00-23.
void tst_ReceiptView::cashierAndTimeOfTheReceipt_data()
{
    QTest::addColumn<QString>("carried");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("cashier");
    QTest::addColumn<QString>("shown");
    QTest::newRow("sold by another cashier after midnight")
        << "Азиза Юсупова" << QTime(0, 26, 21) << "Азиза Юсупова"
        << "2026-12-16 00:26:21";
    QTest::newRow("no cashier on the receipt") << "" << QTime(13, 5, 0) << "Каримов Бобур"
                                               << "2026-12-16 13:05:00";
    // Two spaces count as no name: the signed-in cashier is shown, as for an empty one.
    QTest::newRow("blank cashier") << "  " << QTime(23, 59, 59) << "Каримов Бобур"
                                   << "2026-12-16 23:59:59";
}

void tst_ReceiptView::cashierAndTimeOfTheReceipt()
{
    QFETCH(QString, carried);
    QFETCH(QTime, time);
    QFETCH(QString, cashier);
    QFETCH(QString, shown);
    Receipt r;
    r.module_operation_type = opType::Sale;
    r.receipt_cashier_name = carried;
    r.fiscal_time = QDateTime(QDate(2026, 12, 16), time);
    ReceiptContainer view(r);
    const Rows rows = rowsOf(view);
    QCOMPARE(valueOf(rows, "Кассир"), cashier);
    QCOMPARE(valueOf(rows, "Дата и время"), shown);
}

// A receipt with one line has three rules without a link. A link adds the code and one more rule,
// making four.
void tst_ReceiptView::qrCodeOnlyForLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("separators");
    QTest::addColumn<int>("codes");
    QTest::newRow("empty") << QString() << 3 << 0;
    QTest::newRow("link") << "https://ofd.soliq.uz/check?t=UZ170703100336&r=17&c=20261215" << 4 << 1;
}

void tst_ReceiptView::qrCodeOnlyForLink()
{
    QFETCH(QString, link);
    QFETCH(int, separators);
    QFETCH(int, codes);
    Receipt r;
    r.items->push_back(line(QStringLiteral("Вода"), 1000, 1, 12));
    r.receipt_gnk_qrcodeurl = link;
    ReceiptContainer view(r);
    // The header rule, one per line, the totals rule, and the QR code's rule when there is a link.
    QCOMPARE(view.findChildren<MySeparator *>().size(), separators);
    const auto qr = view.findChildren<ReceiptQrCode *>();
    QCOMPARE(qr.size(), codes);
    if (codes)
        QCOMPARE(qr.first()->text(), link);
}

void tst_ReceiptView::qrCodeAtLevelL_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("modules");
    // Bytes held at level L: version 1 (21 modules) 17, version 2 (25) 32, version 3 (29) 53. A raised
    // level would need a larger version for the longer texts and keep short ones at 21 modules.
    QTest::newRow("17 bytes") << 17 << 21;
    QTest::newRow("18 bytes") << 18 << 25;
    QTest::newRow("32 bytes") << 32 << 25;
    QTest::newRow("33 bytes") << 33 << 29;
}

void tst_ReceiptView::qrCodeAtLevelL()
{
    QFETCH(int, length);
    QFETCH(int, modules);
    // The prefix has 15 characters and is padded with "x" to the wanted length. All are ASCII, so
    // characters equal bytes, and the lower-case letters keep the text out of the denser
    // alphanumeric mode, which the capacities in the table rely on.
    const QString text = QStringLiteral("https://ofd.uz/").leftJustified(length, QLatin1Char('x'));
    ReceiptQrCode qr(text);
    QCOMPARE(qr.moduleCount(), modules);
    QVERIFY(qr.module(0, 0)); // the top-left finder's corner
    // The level's two bits lead the format information, at (0, 8) and (1, 8): L (01) under the
    // format mask (10...) is stored as 1 1, which no other level gives.
    QVERIFY(qr.module(0, 8));
    QVERIFY(qr.module(1, 8));
}

// One dash per full 10 pixels of width: 305 still gives 30, and 9 is too narrow for one.
void tst_ReceiptView::separatorDashes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("dashes");
    QTest::newRow("300") << 300 << 30;
    QTest::newRow("305") << 305 << 30;
    QTest::newRow("9") << 9 << 0;
}

// Compares the number of dashes the widget reports with the number it paints, and checks that the
// row of dashes reaches both edges even when the width is no multiple of 10.
void tst_ReceiptView::separatorDashes()
{
    QFETCH(int, width);
    QFETCH(int, dashes);
    MySeparator rule;
    rule.resize(width, rule.height());
    QCOMPARE(rule.dashCount(), dashes);
    // A transparent image lets the alpha of a pixel tell a painted dash from a gap.
    QImage img(width, rule.height(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out the window background, which would otherwise fill the
    // gaps and turn the whole width into one run.
    rule.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    const int y = rule.height() / 2; // the rule is drawn across the middle of its height
    int runs = 0;
    // A run starts at a pixel more than half opaque whose left neighbour is not, or at x = 0. The
    // threshold keeps soft, half-covered edges from counting as dashes of their own.
    for (int x = 0; x < width; ++x)
        if (qAlpha(img.pixel(x, y)) > 128 && (x == 0 || qAlpha(img.pixel(x - 1, y)) <= 128))
            ++runs;
    QCOMPARE(runs, dashes);
    if (dashes) {
        // The first and the last pixel both belong to dashes, so at 305 the 5 spare pixels go into
        // the spacing and not into a blank tail.
        QVERIFY(qAlpha(img.pixel(0, y)) > 128);
        QVERIFY(qAlpha(img.pixel(width - 1, y)) > 128);
    }
}

// Supplies main() with an application object for the widgets. The .moc include after it is needed
// because a Q_OBJECT class declared in a .cpp file has its meta-object code in that generated
// file.
QTEST_MAIN(tst_ReceiptView)
#include "tst_receipt_view.moc"
