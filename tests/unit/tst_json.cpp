/*
 * Tests the JSON helpers on raw bytes. minifyJson is compared with plainlyCompact, a slow
 * reference that looks at one byte at a time, and its result must still parse. jsonNestingWithin
 * is tried on texts nested up to kMaxJsonDepth and beyond, and parseJsonOrDiscarded has to agree
 * with it on the same rows.
 */
#include <QTest>

#include "utils/json.h"

namespace {
// Blanks outside texts dropped, one byte at a time.
QByteArray plainlyCompact(const QByteArray &text)
{
    QByteArray out;
    bool inText = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash is copied together with the byte after it, so an escaped quote does not end
        // the text, and the second of two backslashes does not escape the quote that follows. A
        // backslash that is the very last byte falls through to the plain copy below, so nothing
        // is read past the end.
        if (inText && c == '\\' && i + 1 < text.size()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (c == '"')
            inText = !inText;
        // The closing quote has already switched inText off, but it is no blank and is kept.
        if (inText || !isJsonBlank(c))
            out += c;
    }
    return out;
}
} // namespace

// Nesting beyond the limit is refused before the parser or any walk of the value sees it; a text
// made compact keeps every byte of its texts.
class tst_json : public QObject
{
    Q_OBJECT
private slots:
    void minify_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("compact already") << QByteArray(R"({"a":[1,2.50,{"b":"c d"}],"e":null})");
        QTest::newRow("blanks between tokens") << QByteArray("{ \"a\" :\t[ 1 ,\r\n 2 ] }");
        // The second text ends in an escaped backslash, so its next quote really closes it and the
        // blanks after that must go.
        QTest::newRow("blanks and escapes in texts")
            << QByteArray("[ \"a \\\" b\" , \"c\\\\\" , \"\\u0020 x \" ]");
        // Longer than the blocks the minifier works in, texts crossing their bounds.
        QByteArray spread = "[";
        // The number grows from one digit to three, so the entries shift against any fixed block
        // size.
        for (int i = 0; i < 200; ++i)
            spread += QByteArray(" { \"name\" : \"Вода  ") + QByteArray::number(i) +
                      " л\\\" \" , \"n\" : " + QByteArray::number(i) + " } ,";
        // Each entry ends in a comma, and the closing 0 gives the last one something to separate.
        // Without it the parse check in minify() would fail.
        spread += " 0 ]";
        QTest::newRow("many entries") << spread;
    }
    void minify()
    {
        QFETCH(QByteArray, text);
        // Minifying only drops bytes, so a buffer of the input's size is enough.
        QByteArray out(text.size(), '\0');
        size_t length = 0;
        QVERIFY(minifyJson(text.constData(), size_t(text.size()), out.data(), length));
        // Only the first length bytes were written; the rest is still zero filling and would spoil
        // the comparison.
        out.truncate(qsizetype(length));
        QCOMPARE(out, plainlyCompact(text));
        QVERIFY(!parseJsonOrDiscarded(out).is_discarded());
    }
    void minifyRefusesAnOpenText()
    {
        const QByteArray open = "{\"a\": \"b ";
        QByteArray out(open.size(), '\0');
        size_t length = 0;
        // A text still open at the end is reported through the return value.
        QVERIFY(!minifyJson(open.constData(), size_t(open.size()), out.data(), length));
    }

    void nestingLimit_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("within");
        const QByteArray deepArrays = QByteArray(kMaxJsonDepth + 1, '[') + QByteArray(kMaxJsonDepth + 1, ']');
        const QByteArray limitArrays = QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth, ']');
        QByteArray deepMaps;
        // The loop runs to kMaxJsonDepth inclusive and so opens one map more than the limit. The
        // number inside adds no level.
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
        // The outer bracket and kMaxJsonDepth more make one level too many. Taking the escaped
        // quote for the end of the text would put those brackets inside a text and leave them
        // uncounted.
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
        // Every row is well-formed JSON, so a discarded result can only come from the depth.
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
