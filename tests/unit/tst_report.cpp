/*
 * Checks that Report reads a module's totals from JSON, refuses malformed ones and writes itself
 * back as texts. The cases patch one valid result, and the module number comes from storage, which
 * has to be filled before fromJson is called.
 */
#include <QtTest>

#include "models/report.h"
#include "utils/env.h"

class tst_Report : public QObject
{
    Q_OBJECT

    static Json result(const char *patch = "{}")
    {
        Json r = Json::parse(R"({"OpenTime":"2024-03-05 08:00:00","Count":12,"TotalSaleCash":950,
            "TotalSaleCard":"120000","TotalRefundCash":0,"TotalRefundCard":"0","TotalSaleVAT":1200,
            "TotalRefundVAT":0,"TotalSaleCount":3,"TotalRefundCount":1})");
        // Overwrites top-level keys. A null in the patch stays in the result as null and does not
        // remove the key.
        r.update(Json::parse(patch));
        return r;
    }

private slots:
    // Runs before every test function and data row, so the 17 stored by needsStoredModuleNumber
    // does not reach another test.
    void init() { storage().write("fm_number", "UZ191211502738"); }

    void readsTotalsInSums_data()
    {
        QTest::addColumn<QString>("patch");
        QTest::addColumn<double>("saleCash");
        QTest::addColumn<qint64>("refundCount");
        // Money comes in hundredths: 950 is read as 9.5.
        QTest::newRow("number") << "{}" << 9.5 << qint64(1);
        QTest::newRow("text") << R"({"TotalSaleCash":"950"})" << 9.5 << qint64(1);
        // A missing count is read as 0, whereas missing money is refused, as rejects shows.
        QTest::newRow("no refund count") << R"({"TotalRefundCount":null})" << 9.5 << qint64(0);
    }
    void readsTotalsInSums()
    {
        QFETCH(QString, patch);
        const Report r = Report::fromJson(result(patch.toUtf8().constData()));
        QTEST(r.totalSaleCash, "saleCash");
        QTEST(r.totalRefundCount, "refundCount");
        QCOMPARE(r.totalSaleCard, 1200.0);
        QCOMPARE(r.zCount, QString("12"));
        QCOMPARE(r.moduleNumber, QString("UZ191211502738"));
        // The result carries no closing time; the field stays empty until a caller sets it, as
        // writesTexts does.
        QCOMPARE(r.closeTime, QString());
    }

    void rejects_data()
    {
        QTest::addColumn<QString>("patch");
        QTest::newRow("money missing") << R"({"TotalSaleVAT":null})";
        QTest::newRow("money not numeric") << R"({"TotalSaleCard":"много"})";
        QTest::newRow("open time not text") << R"({"OpenTime":5})";
        QTest::newRow("count not whole") << R"({"TotalSaleCount":1.5})";
    }
    void rejects()
    {
        QFETCH(QString, patch);
        QVERIFY_THROWS_EXCEPTION(ConversionError, Report::fromJson(result(patch.toUtf8().constData())));
    }

    void needsStoredModuleNumber()
    {
        // The stored value must be text; a number is refused and not converted.
        storage().write("fm_number", 17);
        QVERIFY_THROWS_EXCEPTION(ConversionError, Report::fromJson(result()));
    }

    void writesTexts()
    {
        Report r = Report::fromJson(result(R"({"TotalRefundCash":1200})"));
        r.closeTime = "2024-03-05 20:00:00";
        // Compares the exact dump, so the order of the keys counts as well. Whole amounts keep one
        // decimal: 1200 becomes "12.0".
        QCOMPARE(r.toJson().dump(),
                 std::string(
                     R"({"openTime":"2024-03-05 08:00:00","zCount":"12","closeTime":"2024-03-05 20:00:00",)"
                     R"("totalSaleCash":"9.5","totalSaleCard":"1200.0","totalSaleCount":"3",)"
                     R"("totalRefundCash":"12.0","totalRefundCard":"0.0","totalRefundCount":"1",)"
                     R"("totalSaleVAT":"12.0","totalRefundVAT":"0.0"})"));
    }
};

QTEST_GUILESS_MAIN(tst_Report)
#include "tst_report.moc"
