#include <QtTest>

#include "services/products_reader.h"

// The fast catalogue reader against its reference: decoding the reply, carrying the stored marks
// onto the decoded items, and reading each item with Product::fromJson.
class tst_ProductsReader : public QObject
{
    Q_OBJECT

private:
    static Json reference(const QByteArray &body, const QByteArray &stored)
    {
        Json items = Json::parse(body.toStdString())["data"];
        const Json marks = stored.isEmpty() ? Json::array() : Json::parse(stored.toStdString());
        for (Json &item : items)
            for (const Json &m : marks)
                if (item.contains("product_id") && item["product_id"].is_string() &&
                    m.contains("product_id") && m["product_id"] == item["product_id"] &&
                    m.contains("is_favourite") && m["is_favourite"].is_boolean())
                    item["is_favourite"] = m["is_favourite"];
        return items;
    }
    // The reply read as it arrives, given to the stream `piece` bytes at a time.
    static catalogue::Read streamed(const QByteArray &body, const catalogue::Marks &marks, qsizetype piece)
    {
        catalogue::ReplyStream stream([marks] { return marks; });
        if (!stream.begin(200, body.size()))
            throw std::logic_error("the stream refused the body");
        for (qsizetype at = 0; at < body.size(); at += piece)
            stream.take(body.mid(at, piece));
        stream.end(true);
        return stream.result();
    }
    // The reply read as it arrives, its last bytes held back until the entries before them have
    // been read ahead as far as they can be; `readAhead` tells how far that was.
    // With `expected`, memory of that size was set aside for the body before it began.
    static catalogue::Read streamedAfterReadAhead(const QByteArray &body, const catalogue::Marks &marks,
                                                  size_t *readAhead, size_t expected = 0,
                                                  const QString &spool = QString())
    {
        catalogue::ReplyStream stream([marks] { return marks; });
        if (!spool.isEmpty())
            stream.spoolIn(spool);
        if (expected)
            stream.expect(expected);
        if (!stream.begin(200, body.size()))
            throw std::logic_error("the stream refused the body");
        const qsizetype held = 100;
        stream.take(body.left(body.size() - held));
        *readAhead = stream.readAheadWhenSettled();
        stream.take(body.right(held));
        stream.end(true);
        return stream.result();
    }
    // Sizes of the pieces a body arrives in: small ones cut every entry and key somewhere.
    static QList<qsizetype> pieces(const QByteArray &body)
    {
        if (body.size() > 64 * 1024)
            return {1000, 65536, body.size()};
        return {1, 7, 4096};
    }
    static Json storedForms(const Lines &products)
    {
        Json out = Json::array();
        for (const ProductPtr &p : products)
            out.push_back(p->toJson());
        return out;
    }

private slots:
    void readsAsTheDecoderDoes_data();
    void readsAsTheDecoderDoes();
    void failsAsTheDecoderDoes_data();
    void failsAsTheDecoderDoes();
    void streamTakesOnlyAWholeReply();
    void chunksShrinkTowardTheEnd_data();
    void chunksShrinkTowardTheEnd();
    void storedFailsAsTheDecoderDoes_data();
    void storedFailsAsTheDecoderDoes();
    void markChangesOnlyTheMark_data();
    void markChangesOnlyTheMark();
    void markRefusesWhatIsNotAList_data();
    void markRefusesWhatIsNotAList();

private:
    // The text with the marks of "p1" set, read `window` bytes at a time, and the patches applied.
    static std::string marked(const std::string &text, bool favourite, size_t window)
    {
        const auto patches = catalogue::markPatches(
            text.size(), [&](size_t from, char *to, size_t n) { std::memcpy(to, text.data() + from, n); },
            "p1", favourite, window);
        std::string out = text;
        for (const storeFile::Patch &p : patches)
            out.replace(p.at, p.erase, p.insert);
        return out;
    }
    static constexpr size_t kWindows[] = {1, 7, 64, 4 << 20};
};

void tst_ProductsReader::readsAsTheDecoderDoes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("stored"); // the store's copy the marks come from

    const QByteArray item = R"({"product_id":"p1","parent_product_id":"g1","is_group":false,)"
                            R"("product_name":"Хлеб","product_type":1,"product_unit":"шт",)"
                            R"("product_price":12000.5,"product_package":"1500","product_package_name":"шт",)"
                            R"("product_without_vat":false,"product_vat_percent":12,"product_barcode":"478",)"
                            R"("product_mark":true,"product_external_id":"ext-1","created_at":"2024-01-15"})";
    QTest::newRow("service item") << "{\"success\":true,\"data\":[" + item + "]}" << QByteArray();
    QTest::newRow("texts for numbers, nested and odd values")
        << QByteArray(
               R"({"data":[{"product_id":"p2","product_name":"\u0421ок \"Ж\"\n","product_price":"7.25",)"
               R"("count":"2","product_vat_percent":"null","product_type":{"a":[1,-2,3.5e2]},)"
               R"("product_image":null,"useWeight":"кг","product_price_is_set_cashbox":true,)"
               R"("created_at":"x","classifier_class_code":"1020"}]})")
        << QByteArray();
    QTest::newRow("blanks between tokens")
        << QByteArray("{ \"data\" : [ {\"product_id\" : \"p3\" ,\n \"product_name\": \"a b\", "
                      "\"created_at\":\"x\"} ,{ \"product_name\":\"c\",\"created_at\":\"x\"} ] }")
        << QByteArray();
    QTest::newRow("a key given twice")
        << QByteArray(
               R"({"data":[{"product_name":"a","product_id":"1","product_name":"b","created_at":"x"}],)"
               R"("data2":1})")
        << QByteArray();
    QTest::newRow("a number too large for the fast reader")
        << QByteArray(R"({"data":[{"product_name":"a","product_type":123456789012345678901234567890,)"
                      R"("created_at":"x"}]})")
        << QByteArray();
    QTest::newRow("marks carried over")
        << QByteArray(R"({"data":[{"product_id":"p1","product_name":"a","created_at":"x"},)"
                      R"({"product_id":"p2","product_name":"b","is_favourite":true,"created_at":"x"},)"
                      R"({"product_id":"p3","product_name":"c","is_favourite":true,"created_at":"x"},)"
                      R"({"product_id":"p4","is_favourite":"yes","product_name":"d","created_at":"x"},{}]})")
               .replace(",{}", "")
        << QByteArray(R"([{"product_id":"p1","is_favourite":true},{"product_id":"p2","is_favourite":false},)"
                      R"({"product_id":"p3"},{"product_id":"p4","is_favourite":true},7])");
    QTest::newRow("marks carried over, blanks around")
        << QByteArray("{ \"data\" : [ { \"product_id\" : \"p1\" , \"product_name\" : \"a b\" , "
                      "\"created_at\" : \"x\" } ,\n"
                      "  { \"product_id\" : \"p2\" , \"is_favourite\" : false , \"product_name\" : \"c\" , "
                      "\"created_at\" : \"x\" } ] }")
        << QByteArray(R"([{"product_id":"p1","is_favourite":true},{"product_id":"p2","is_favourite":true}])");
    QTest::newRow("marks the entries hold already")
        << QByteArray(
               R"({"data":[{"product_id":"p1","product_name":"a","is_favourite":false,"created_at":"x"},)"
               R"({"product_id":"p2","product_name":"b","is_favourite":true,"created_at":"x"}]})")
        << QByteArray(
               R"([{"product_id":"p1","is_favourite":false},{"product_id":"p2","is_favourite":true}])");
    QTest::newRow("data before other members, blanks around")
        << QByteArray("{\"data\" : [{\"product_name\":\"a\",\"created_at\":\"x\"}] , \"success\":true}\n")
        << QByteArray();
    QTest::newRow("blanks after the last member")
        << QByteArray("{\"success\":true,\"data\":[{\"product_name\":\"a\",\"created_at\":\"x\"}]\n}\n")
        << QByteArray();
    QTest::newRow("numbers as numbers and as texts")
        << QByteArray(
               R"({"data": [{"product_name":"a","product_price":-0.0,"count":5e-324,"created_at":"x"},)"
               R"({"product_name":"b","product_price":18446744073709551615,"count":-9007199254740993,)"
               R"("created_at":"x"},{"product_name":"c","product_price":"+.5","count":"1e-400",)"
               R"("created_at":"x"},{"product_name":"d","product_price":"1.","count":"-2E+3",)"
               R"("product_vat_percent":"-12","created_at":"x"},)"
               R"({"product_name":"e","product_price":0.1,"count":1.7976931348623157e308,"created_at":"x"},)"
               R"({"product_name":"f","product_vat_percent":-2147483648,"created_at":"x"},)"
               R"({"product_name":"g","product_vat_percent":2147483647,"created_at":"x"}]})")
        << QByteArray();
    QTest::newRow("nested as deep as the decoder goes")
        << QByteArray(R"({"data":[{"product_name":"a","created_at":"x","product_type":)") +
               QByteArray(253, '[') + QByteArray(253, ']') + "}]}"
        << QByteArray();
    // Long enough to be read in several slices side by side, with marks in the later ones.
    QByteArray many = R"({"success":true,"data":[)";
    QByteArray manyMarks = "[";
    for (int i = 0; i < 30000; ++i) {
        const QByteArray id = QByteArray::number(i);
        many += QByteArray(i ? "," : "") + R"({"product_id":")" + id + R"(","product_name":"n)" + id +
                R"(","parent_product_id":"g)" + QByteArray::number(i % 7) + R"(","created_at":"x"})";
        if (i % 9000 == 8999)
            manyMarks += QByteArray(manyMarks.size() > 1 ? "," : "") + R"({"product_id":")" + id +
                         R"(","is_favourite":true})";
    }
    QTest::newRow("a long list") << many + "]}" << manyMarks + "]";
    // The same with blanks around every token and inside the texts: each chunk read ahead is made
    // compact by its own reader, and the joined text must be the one the whole reply makes.
    QByteArray spaced = "{ \"success\" : true ,\n \"data\" : [\n  ";
    for (int i = 0; i < 20000; ++i) {
        const QByteArray id = QByteArray::number(i);
        spaced += QByteArray(i ? " ,\n  " : "") + "{ \"product_id\" : \"" + id +
                  "\" , \"product_name\" : \"n " + id + " x\" ,\t\"parent_product_id\" : \"g" +
                  QByteArray::number(i % 7) + "\" }";
    }
    QTest::newRow("a long list with blanks") << spaced + "\n ] }\n" << QByteArray();
    // Texts that look like the place between two entries, where a slice may start reading.
    QByteArray lookalikes = R"({"data":[)";
    for (int i = 0; i < 30000; ++i)
        lookalikes += QByteArray(i ? "," : "") + R"({"product_name":"},{)" + QByteArray(40, '}') +
                      R"(},{","product_id":")" + QByteArray::number(i) + R"(","created_at":"x"})";
    QTest::newRow("texts like entry boundaries")
        << lookalikes + "]}" << QByteArray(R"([{"product_id":"7","is_favourite":true}])");

    // Entries longer than the shortest chunks near the list's end: some of those hold no entry's
    // start, or wait for bytes past the chunk after them.
    QByteArray pictures = R"({"data":[)";
    for (int i = 0; i < 24; ++i)
        pictures += QByteArray(i ? "," : "") + R"({"product_id":")" + QByteArray::number(i) +
                    R"(","product_name":"p","created_at":"x","product_image":")" +
                    QByteArray(150000 + i * 997, char('A' + i % 26)) + R"("})";
    QTest::newRow("a long list of long entries") << pictures + "]}" << QByteArray();

    QTest::newRow("empty list") << QByteArray(R"({"data":[]})") << QByteArray("[]");
}

void tst_ProductsReader::readsAsTheDecoderDoes()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, stored);
    const Json expected = reference(body, stored);
    Lines expectedProducts;
    for (const Json &item : expected)
        expectedProducts.push_back(Product::fromJsonPtr(item));

    const catalogue::Read read = catalogue::readReply(
        body, stored.isEmpty() ? catalogue::Marks() : catalogue::marksOf(stored.toStdString()));
    // The same value; a reply already in compact form is kept byte for byte.
    QCOMPARE(Json::parse(read.itemsText), expected);
    if (!body.contains(' ') && !body.contains('\\') &&
        QTest::currentDataTag() != QByteArray("a key given twice"))
        QCOMPARE(read.itemsText, expected.dump());
    // Made once: under the sanitizers the records of a long list take long to encode.
    const Json expectedForms = storedForms(expectedProducts);
    QCOMPARE(storedForms(read.products), expectedForms);
    QCOMPARE(storedForms(catalogue::readStored(read.itemsText)), expectedForms);

    // Read while it arrives, the same to the byte.
    for (const qsizetype piece : pieces(body)) {
        const catalogue::Read arriving = streamed(body, catalogue::marksOf(stored.toStdString()), piece);
        QCOMPARE(arriving.itemsText, read.itemsText);
        QCOMPARE(storedForms(arriving.products), expectedForms);
    }
    // A long list is read ahead in chunks before its end arrives: where those start at true
    // entries, most of it is read ahead; where they start inside a text that looks like an
    // entry's start, they are not taken. Either way the same to the byte.
    // The same into memory set aside for a body of about its size, and for one too short.
    if (body.size() > 1024 * 1024) {
        for (const size_t setAside : {size_t(body.size()) + 64, size_t(body.size()) / 2}) {
            size_t readAhead = 0;
            const catalogue::Read arriving =
                streamedAfterReadAhead(body, catalogue::marksOf(stored.toStdString()), &readAhead, setAside);
            if (QByteArray(QTest::currentDataTag()).startsWith("a long list"))
                QVERIFY2(readAhead > size_t(body.size()) / 2, QByteArray::number(qulonglong(readAhead)));
            QCOMPARE(arriving.itemsText, read.itemsText);
            QCOMPARE(storedForms(arriving.products), expectedForms);
        }
    }
    // With its bytes kept in a spool as they are read, the memory they took going back meanwhile:
    // the same to the byte. A list that came compact is left there, its changed marks as patches,
    // and the pictures read ahead are read back from there; the spool leaves no file behind.
    if (body.size() > 1024 * 1024) {
        QTemporaryDir folder;
        const bool compact = !body.contains(' ');
        size_t readAhead = 0;
        const catalogue::Read spooled =
            streamedAfterReadAhead(body, catalogue::marksOf(stored.toStdString()), &readAhead,
                                   size_t(body.size()) + 64, folder.path());
        QCOMPARE(bool(spooled.itemsOnDisk), compact);
        QCOMPARE(spooled.storedText(), read.itemsText);
        QCOMPARE(storedForms(spooled.products), expectedForms);
        const auto inSpool =
            std::count_if(spooled.products.begin(), spooled.products.end(),
                          [](const ProductPtr &p) { return p->product_image.readFromFile(); });
        if (body.contains("product_image"))
            QVERIFY2(inSpool > 0 && inSpool < qsizetype(spooled.products.size()),
                     QByteArray::number(inSpool));
        QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
}

void tst_ProductsReader::chunksShrinkTowardTheEnd_data()
{
    QTest::addColumn<qulonglong>("length");
    QTest::addColumn<qulonglong>("bulk");
    QTest::addColumn<qulonglong>("smallest");
    QTest::newRow("100 000 products") << qulonglong(59293724) << qulonglong(1235285) << qulonglong(128 << 10);
    QTest::newRow("large pictures") << qulonglong(771000000) << qulonglong(8 << 20) << qulonglong(128 << 10);
    QTest::newRow("a whole number of bulk chunks")
        << qulonglong(8 << 20) << qulonglong(1 << 20) << qulonglong(128 << 10);
    QTest::newRow("one bulk chunk and a little")
        << qulonglong(300 << 10) << qulonglong(256 << 10) << qulonglong(128 << 10);
    QTest::newRow("shorter than two of the smallest")
        << qulonglong(200 << 10) << qulonglong(256 << 10) << qulonglong(128 << 10);
    QTest::newRow("empty") << qulonglong(0) << qulonglong(256 << 10) << qulonglong(128 << 10);
    QTest::newRow("sizes of nothing") << qulonglong(1000) << qulonglong(0) << qulonglong(0);
}

void tst_ProductsReader::chunksShrinkTowardTheEnd()
{
    QFETCH(qulonglong, length);
    QFETCH(qulonglong, bulk);
    QFETCH(qulonglong, smallest);
    const std::vector<size_t> at = catalogue::chunkStarts(length, bulk, smallest);
    const size_t least = std::max<size_t>(smallest, 1);
    QVERIFY(at.size() >= 2);
    QCOMPARE(at.front(), size_t(0));
    QCOMPARE(at.back(), size_t(length));
    const size_t chunks = at.size() - 2;
    const size_t finalStart = at[chunks];
    // Chunks follow one another, none longer than the bulk nor shorter than the smallest, and
    // none longer than the one before it.
    for (size_t j = 0; j < chunks; ++j) {
        const size_t size = at[j + 1] - at[j];
        QVERIFY2(size >= least && size <= std::max<size_t>(bulk, 1), qPrintable(QString::number(j)));
        if (j > 0)
            QVERIFY(size <= at[j] - at[j - 1]);
    }
    QVERIFY(finalStart <= length);
    // What is read once the last byte has come: the last chunk, which waits for the end, and the
    // part after it. Small whatever the bulk, but for a list too short to cut at all.
    const size_t afterLastByte = length - (chunks ? at[chunks - 1] : 0);
    QVERIFY2(afterLastByte < 4 * least || chunks == 0, qPrintable(QString::number(afterLastByte)));
    QVERIFY(length - finalStart < 2 * least);
    if (length >= 4 * least)
        QVERIFY(chunks > 0);
}

void tst_ProductsReader::failsAsTheDecoderDoes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not JSON") << QByteArray("<html>");
    QTest::newRow("a list") << QByteArray(R"([{"product_name":"a"}])");
    QTest::newRow("no data") << QByteArray(R"({"success":true})");
    QTest::newRow("data not a list") << QByteArray(R"({"data":{"product_name":"a"}})");
    QTest::newRow("the last data not a list") << QByteArray(R"({"data":[],"data":5})");
    QTest::newRow("entry not an object") << QByteArray(R"({"data":[{"product_name":"a"},3]})");
    QTest::newRow("no name") << QByteArray(R"({"data":[{"product_id":"1"}]})");
    QTest::newRow("vat not whole") << QByteArray(
        R"({"data":[{"product_name":"a","product_vat_percent":"1.5"}]})");
    QTest::newRow("vat past a whole number's range")
        << QByteArray(R"({"data":[{"product_name":"a","product_vat_percent":2147483648}]})");
    QTest::newRow("vat below a whole number's range")
        << QByteArray(R"({"data":[{"product_name":"a","product_vat_percent":-2147483649}]})");
    QTest::newRow("vat a whole number written as a decimal")
        << QByteArray(R"({"data":[{"product_name":"a","product_vat_percent":12.0}]})");
    QTest::newRow("vat past 64 bits")
        << QByteArray(R"({"data":[{"product_name":"a","product_vat_percent":18446744073709551615}]})");
    QTest::newRow("price not a number")
        << QByteArray(R"({"data":[{"product_name":"a","product_price":"1,5"}]})");
    QTest::newRow("lone surrogate") << QByteArray(R"({"data":[{"product_name":"a","x":"\udc00"}]})");
    QByteArray lateFailure = R"({"data":[)";
    for (int i = 0; i < 30000; ++i)
        lateFailure += i == 25000 ? R"({"product_id":"x"},)" : R"({"product_name":"a","created_at":"x"},)";
    lateFailure.chop(1);
    QTest::newRow("a bad entry in a later slice") << lateFailure + "]}";
    QTest::newRow("too deep") << QByteArray(R"({"data":[{"product_name":"a","x":)") + QByteArray(300, '[') +
                                     QByteArray(300, ']') + "}]}";
    QTest::newRow("one level too deep") << QByteArray(R"({"data":[{"product_name":"a","x":)") +
                                               QByteArray(254, '[') + QByteArray(254, ']') + "}]}";
    QTest::newRow("price too large") << QByteArray(
        R"({"data":[{"product_name":"a","product_price":"1e400"}]})");
    QTest::newRow("price a boolean") << QByteArray(R"({"data":[{"product_name":"a","product_price":true}]})");
    QTest::newRow("text after the reply") << QByteArray(R"({"data":[{"product_name":"a"}]} x)");
}

void tst_ProductsReader::failsAsTheDecoderDoes()
{
    QFETCH(QByteArray, body);
    QVERIFY_THROWS_EXCEPTION(ConversionError, catalogue::readReply(body, {}));
    for (const qsizetype piece : pieces(body))
        QVERIFY_THROWS_EXCEPTION(ConversionError, streamed(body, {}, piece));
    // The bad entry in a chunk read ahead: the verdict is still the whole reply's.
    size_t readAhead = 0;
    if (body.size() > 1024 * 1024) {
        QVERIFY_THROWS_EXCEPTION(ConversionError, streamedAfterReadAhead(body, {}, &readAhead));
        QTemporaryDir folder;
        QVERIFY_THROWS_EXCEPTION(ConversionError,
                                 streamedAfterReadAhead(body, {}, &readAhead, 0, folder.path()));
    }
}

void tst_ProductsReader::streamTakesOnlyAWholeReply()
{
    const QByteArray body = R"({"data":[{"product_name":"a"},{"product_name":"b"},{"product_name":"c"}]})";
    {
        catalogue::ReplyStream stream([] { return catalogue::Marks(); });
        QVERIFY(!stream.begin(500, body.size())); // another status stays with the reply
        QVERIFY(!stream.began());
    }
    // Cut off part way: no catalogue, whatever had been read of it.
    catalogue::ReplyStream stream([] { return catalogue::Marks(); });
    QVERIFY(stream.begin(200, body.size()));
    stream.take(body.left(body.size() - 3));
    stream.end(false);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, stream.result());
    // Let go before its body ended: the reading thread ends by itself.
    auto abandoned = std::make_unique<catalogue::ReplyStream>([] { return catalogue::Marks(); });
    QVERIFY(abandoned->begin(200, body.size()));
    abandoned->take(body.left(10));
    abandoned.reset();
}

// The store's copy, read without the reply around it.
void tst_ProductsReader::storedFailsAsTheDecoderDoes_data()
{
    QTest::addColumn<QByteArray>("stored");
    const QByteArray entry = R"({"product_name":"a","created_at":"x"})";
    QTest::newRow("a map") << "{\"data\":[" + entry + "]}";
    QTest::newRow("text after the list") << "[" + entry + "],[]";
    QTest::newRow("a comma too many") << "[" + entry + ",]";
    QTest::newRow("one level too deep")
        << R"([{"product_name":"a","x":)" + QByteArray(255, '[') + QByteArray(255, ']') + "}]";
}

void tst_ProductsReader::storedFailsAsTheDecoderDoes()
{
    QFETCH(QByteArray, stored);
    QVERIFY_THROWS_EXCEPTION(ConversionError, catalogue::readStored(stored.toStdString()));
    // One level less is within the limit.
    if (QTest::currentDataTag() == QByteArray("one level too deep"))
        QCOMPARE(catalogue::readStored(stored.replace("[[", "[").replace("]]", "]").toStdString()).size(),
                 1u);
}

void tst_ProductsReader::markChangesOnlyTheMark_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("favourite");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("mark replaced") << QByteArray(R"([{"product_id":"p1","is_favourite":false,"n":"a"},)"
                                                 R"({"product_id":"p2","is_favourite":false}])")
                                   << true
                                   << QByteArray(R"([{"product_id":"p1","is_favourite":true,"n":"a"},)"
                                                 R"({"product_id":"p2","is_favourite":false}])");
    QTest::newRow("mark added after a text like an entry's end")
        << QByteArray(R"([{"product_id":"p2"},{"n":"}, ]{","product_id":"p1"}])") << true
        << QByteArray(R"([{"product_id":"p2"},{"n":"}, ]{","product_id":"p1","is_favourite":true}])");
    QTest::newRow("the last of a mark given twice")
        << QByteArray(R"([{"is_favourite":false,"product_id":"p1","is_favourite" : false }])") << true
        << QByteArray(R"([{"is_favourite":false,"product_id":"p1","is_favourite" : true }])");
    QTest::newRow("the last of an id given twice")
        << QByteArray(R"([{"product_id":"p1","product_id":"p9"},{"product_id":"p9","product_id":"p1"}])")
        << true
        << QByteArray(
               R"([{"product_id":"p1","product_id":"p9"},{"product_id":"p9","product_id":"p1","is_favourite":true}])");
    QTest::newRow("escaped key and id")
        << QByteArray(R"([{"product\u005fid":"p\u0031"}])") << false
        << QByteArray(R"([{"product\u005fid":"p\u0031","is_favourite":false}])");
    QTest::newRow("every entry of the id, and entries that are not maps")
        << QByteArray(
               R"([1,"p1",{"product_id":"p1"},[{"product_id":"p1"}],{"product_id":"p1","is_favourite":null}])")
        << true
        << QByteArray(R"([1,"p1",{"product_id":"p1","is_favourite":true},[{"product_id":"p1"}],)"
                      R"({"product_id":"p1","is_favourite":true}])");
    QTest::newRow("blanks between tokens")
        << QByteArray(" [ {\"product_id\" : \"p1\" } , {} ]\n") << true
        << QByteArray(" [ {\"product_id\" : \"p1\" ,\"is_favourite\":true} , {} ]\n");
    QTest::newRow("numbers across stretches")
        << QByteArray(R"([12345,{"product_id":"p1"},-1.5e3])") << true
        << QByteArray(R"([12345,{"product_id":"p1","is_favourite":true},-1.5e3])");
    QTest::newRow("no entry of the id") << QByteArray(R"([{"product_id":"p2"},{"product_id":1}])") << true
                                        << QByteArray(R"([{"product_id":"p2"},{"product_id":1}])");
    QTest::newRow("an empty list") << QByteArray(" [ ] ") << true << QByteArray(" [ ] ");
    // Entries longer than a stretch, the marked ones at both ends and in the middle.
    QByteArray many = "[";
    QByteArray manyMarked = "[";
    for (int i = 0; i < 50; ++i) {
        const QByteArray id = i % 24 == 0 ? "p1" : "q" + QByteArray::number(i);
        const QByteArray entry =
            R"({"product_id":")" + id + R"(","n":")" + QByteArray(300, char('a' + i % 26)) + '"';
        many += (i ? "," : "") + entry + (i == 24 ? ",\"is_favourite\":true}" : "}");
        manyMarked += (i ? "," : "") + entry + (id == "p1" ? ",\"is_favourite\":false}" : "}");
    }
    QTest::newRow("long entries over several stretches") << many + "]" << false << manyMarked + "]";
}

void tst_ProductsReader::markChangesOnlyTheMark()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, favourite);
    QFETCH(QByteArray, expected);
    for (const size_t window : kWindows)
        QCOMPARE(QByteArray::fromStdString(marked(stored.toStdString(), favourite, window)), expected);
}

void tst_ProductsReader::markRefusesWhatIsNotAList_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("a map") << QByteArray(R"({"product_id":"p1"})");
    QTest::newRow("text after the list") << QByteArray(R"([{"product_id":"p1"}],[])");
    QTest::newRow("a comma too many") << QByteArray(R"([{"product_id":"p1"},])");
    QTest::newRow("the list cut short") << QByteArray(R"([{"product_id":"p1"})");
    QTest::newRow("an entry cut short") << QByteArray(R"([{"product_id":"p1"},{"product_id":"p)");
    QTest::newRow("a number cut short") << QByteArray(R"([{"product_id":"p1"},12)");
}

void tst_ProductsReader::markRefusesWhatIsNotAList()
{
    QFETCH(QByteArray, stored);
    for (const size_t window : kWindows)
        QVERIFY_THROWS_EXCEPTION(ConversionError, marked(stored.toStdString(), true, window));
}

QTEST_GUILESS_MAIN(tst_ProductsReader)
#include "tst_products_reader.moc"
