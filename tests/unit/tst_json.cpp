#include <QTest>

#include "utils/json.h"

// Nesting beyond the limit is refused before the parser or any walk of the value sees it.
class tst_json : public QObject
{
    Q_OBJECT
private slots:
    void nestingLimit_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("within");
        const QByteArray deepArrays = QByteArray(kMaxJsonDepth + 1, '[') + QByteArray(kMaxJsonDepth + 1, ']');
        const QByteArray limitArrays = QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth, ']');
        QByteArray deepMaps;
        for (int i = 0; i <= kMaxJsonDepth; ++i)
            deepMaps += "{\"a\":";
        deepMaps += "1" + QByteArray(kMaxJsonDepth + 1, '}');
        QTest::newRow("flat object") << QByteArray(R"({"a":[1,2,{"b":3}]})") << true;
        QTest::newRow("at the limit") << limitArrays << true;
        QTest::newRow("one past the limit") << deepArrays << false;
        QTest::newRow("deep maps") << deepMaps << false;
        // Brackets inside texts, escaped quotes included, are not nesting.
        QTest::newRow("brackets in a text")
            << QByteArray("{\"a\":\"" + QByteArray(1000, '[') + "\\\"" + QByteArray(1000, '{') + "\"}")
            << true;
        QTest::newRow("deep after a text with a quote")
            << QByteArray("[\"x\\\"\"," + QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth + 1, ']'))
            << false;
    }
    void nestingLimit()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, within);
        QCOMPARE(jsonNestingWithin(text.constData(), text.constData() + text.size()), within);
        const Json parsed = parseJsonOrDiscarded(text);
        QCOMPARE(parsed.is_discarded(), !within);
    }

    // The shape that crashed: some 65 000 nested lists followed by a key.
    void hostileReplyIsDiscarded()
    {
        const QByteArray hostile =
            "{\"data\":" + QByteArray(65500, '[') + QByteArray(65500, ']') + ",\"x\":1}";
        QVERIFY(parseJsonOrDiscarded(hostile).is_discarded());
    }
};

QTEST_GUILESS_MAIN(tst_json)
#include "tst_json.moc"
