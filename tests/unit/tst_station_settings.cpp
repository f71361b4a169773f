// The exact bytes of the station-settings and terminal bodies.

#include "services/station_settings.h"

#include <QtTest>

// Compares the JSON produced by two body builders byte for byte with literal text, so a change in
// key order, spacing, quoting or escaping fails a row. Each data slot fills a table, and Qt Test
// runs the slot of the same name without the suffix once per row. The metatype declaration lets a
// whole settings struct travel through such a table as one column.
Q_DECLARE_METATYPE(StationSettings)

class tst_StationSettings : public QObject
{
    Q_OBJECT

private slots:
    void stationSettingsBody_data();
    void stationSettingsBody();
    void terminalConfigBody_data();
    void terminalConfigBody();
};

void tst_StationSettings::stationSettingsBody_data()
{
    QTest::addColumn<StationSettings>("settings");
    QTest::addColumn<QByteArray>("bytes");

    // The part shared by the three rows; switches are JSON strings, not booleans. The Cyrillic
    // value sits in an ordinary literal because a raw string would leave its \x escapes undecoded.
    const QByteArray head = R"({"demo":"false","enter":"fm","force_to_print":"true","keyboard":"false",)"
                            "\"lang\":\"\xD1\x80\xD1\x83\","
                            R"("last_offline_time":"none","module_gnk_id":"UZ170703100400",)"
                            R"("show_check":"true","with_login":"true",)";

    // An unset code page or paper size must come out as null, not as an empty string.
    QTest::newRow("nothing chosen sends nulls and the first printer entry")
        << StationSettings{.fmNumber = "UZ170703100400", .printerName = QString::fromUtf16(kNoPrinter)}
        << head + R"("codepage":null,"paper_size":null,"printQRWithPng":"false",)"
                  "\"printer_name\":\"\xD0\x92\xD1\x8B\xD0\xB1\xD0\xB5\xD1\x80\xD0\xB8\xD1\x82\xD0\xB5 "
                  "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBD\xD1\x82\xD0\xB5\xD1\x80\","
                  R"("showClient":"false"})";
    QTest::newRow("57mm keeps its digits, switches on")
        << StationSettings{.fmNumber = "UZ170703100400",
                           .codePage = "cp866",
                           .paperSize = "57mm",
                           .printQrWithPng = true,
                           .printerName = "XP-80C",
                           .showClient = true}
        << head + R"("codepage":"cp866","paper_size":"57","printQRWithPng":"true","printer_name":"XP-80C",)"
                  R"("showClient":"true"})";
    // The name is HP "Office" \1 in memory; JSON puts a backslash before each quote and before the
    // backslash itself.
    QTest::newRow("80mm, quotes in a printer name are escaped")
        << StationSettings{.fmNumber = "UZ170703100400",
                           .codePage = "cp3021",
                           .paperSize = "80mm",
                           .printerName = "HP \"Office\" \\1"}
        << head + R"("codepage":"cp3021","paper_size":"80","printQRWithPng":"false",)"
                  R"("printer_name":"HP \"Office\" \\1","showClient":"false"})";
}

void tst_StationSettings::stationSettingsBody()
{
    QFETCH(StationSettings, settings);
    QFETCH(QByteArray, bytes);
    // The leading :: is needed: inside the class the bare name finds this slot, which takes no
    // arguments.
    QCOMPARE(::stationSettingsBody(settings), bytes);
}

void tst_StationSettings::terminalConfigBody_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("address") << "192.168.1.50" << QByteArray(R"({"service_id":"192.168.1.50"})");
    // An empty address still sends its key, with "" rather than null.
    QTest::newRow("empty") << "" << QByteArray(R"({"service_id":""})");
    // Nothing is trimmed: both outer blanks survive and only the quote is escaped.
    QTest::newRow("blanks and quotes kept")
        << " 10.0.0.1\" " << QByteArray(R"({"service_id":" 10.0.0.1\" "})");
}

void tst_StationSettings::terminalConfigBody()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, bytes);
    QCOMPARE(::terminalConfigBody(address), bytes);
}

QTEST_GUILESS_MAIN(tst_StationSettings)
#include "tst_station_settings.moc"
