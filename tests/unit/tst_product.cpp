/*
 * Checks how a product is read from a service entry, written out in its stored and sale forms,
 * compared and copied, and how its picture is held, moved to a file and decoded. Most entries
 * start from a small valid map or from a generated PNG and pass through Product::fromJson before
 * being compared with fixed values. Rows of a _data method reach the test of the same name through
 * QFETCH. PictureCache::instance() is shared by the whole run, so a test that changes its budget
 * must put it back. The cache decodes in the background, so tests ask, wait and ask again.
 */
#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

#include "models/product.h"
#include "models/product_picture_cache.h"
#include "platform/file_writer.h"
#include "utils/env.h"

namespace {

// A PNG of w x h pixels as Base64 text, optionally as a data address.
std::string pictureBase64(int w, int h, QRgb colour, bool dataAddress = false)
{
    // The size and colour decide the PNG bytes, so calls with different sizes or colours give
    // different texts, and a test can tell one picture from another.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    // The buffer writes straight into png, so the array must outlive it and holds the whole
    // picture once save() returns.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return (dataAddress ? std::string("data:image/png;base64,") : std::string()) +
           png.toBase64().toStdString();
}

// The picture goes in through fromJsonPtr, the path a service entry takes, so the tests see the
// field as the reader fills it and not as an assignment would.
ProductPtr withPicture(const char *id, const std::string &picture)
{
    return Product::fromJsonPtr(
        Json{{"product_id", id}, {"product_name", "Фото"}, {"product_image", picture}});
}

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared, and takes a slot ending
// in _data as the source of rows for its namesake. A helper such as item() must stay outside the
// slots section.
class tst_Product : public QObject
{
    Q_OBJECT

private:
    // The smallest entry the tests build on: an id, a name and a price, with no count, VAT or
    // package. It is parsed anew at each call, so a patch laid over it for one row can't leak into
    // the next.
    static Json item()
    {
        return Json::parse(R"({"product_id":"p1","product_name":"Хлеб","product_price":12000})");
    }

private slots:
    void readsServiceItem_data();
    void readsServiceItem();
    void rejectsValuesOfTheWrongKind_data();
    void rejectsValuesOfTheWrongKind();
    void storedFormKeysAndTypes();
    void storedFormReadsBack();
    void commissionNumbers_data();
    void commissionNumbers();
    void vatSumOfAnyPercent_data();
    void vatSumOfAnyPercent();
    void saleItemDoesNotDeductDiscount();
    void equalityByIdAndName();
    void cloneIsIndependent();
    void pictureTextIsShared();
    void picturesAreReadBackFromTheStoreFile();
    void pictureCacheKeepsWithinBudget();
    void pictureCacheDecodes_data();
    void pictureCacheDecodes();
};

void tst_Product::readsServiceItem_data()
{
    QTest::addColumn<QString>("patch");
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("count");
    QTest::addColumn<int>("vat");
    QTest::addColumn<QString>("packageName");
    QTest::addColumn<bool>("isGroup");

    // A null in the patch replaces the price of 12000 instead of removing the key, so this row
    // covers a key that is present but empty. The absent count reads as 0 too.
    QTest::newRow("no price, no count") << R"({"product_price":null})" << 0.0 << 0.0 << 0 << "" << false;
    QTest::newRow("decimal texts") << R"({"product_price":"12000.00","count":"2.5"})" << 12000.0 << 2.5 << 0
                                   << "" << false;
    // The text "null" counts as no VAT and gives 0, while other texts that are not whole numbers,
    // such as "12.5", are refused in the rejecting test below.
    QTest::newRow("vat text null") << R"({"product_vat_percent":"null"})" << 12000.0 << 0.0 << 0 << ""
                                   << false;
    QTest::newRow("vat as text") << R"({"product_vat_percent":"12"})" << 12000.0 << 0.0 << 12 << "" << false;
    QTest::newRow("vat as number") << R"({"product_vat_percent":15})" << 12000.0 << 0.0 << 15 << "" << false;
    // The package name comes from product_package_name when that holds a text, and from useWeight
    // when it is absent or null. The three rows from here on cover absent, null and both given.
    QTest::newRow("useWeight fallback") << R"({"useWeight":"кг"})" << 12000.0 << 0.0 << 0 << "кг" << false;
    QTest::newRow("useWeight when name null")
        << R"({"useWeight":"кг","product_package_name":null})" << 12000.0 << 0.0 << 0 << "кг" << false;
    QTest::newRow("package name wins")
        << R"({"useWeight":"кг","product_package_name":"шт"})" << 12000.0 << 0.0 << 0 << "шт" << false;
    // Only a real boolean makes a group. The text "true" is read as false without an exception,
    // unlike is_favourite, where the same text is an error.
    QTest::newRow("is_group text true") << R"({"is_group":"true"})" << 12000.0 << 0.0 << 0 << "" << false;
    QTest::newRow("is_group true") << R"({"is_group":true})" << 12000.0 << 0.0 << 0 << "" << true;
}

void tst_Product::readsServiceItem()
{
    QFETCH(QString, patch);
    QFETCH(double, price);
    QFETCH(double, count);
    QFETCH(int, vat);
    QFETCH(QString, packageName);
    QFETCH(bool, isGroup);

    Json map = item();
    // update() overwrites the keys named in the patch and keeps the rest, so each row differs from
    // the valid entry only in what it names.
    map.update(Json::parse(patch.toStdString()));
    const Product p = Product::fromJson(map);
    QCOMPARE(p.product_price, price);
    QCOMPARE(p.count, count);
    QCOMPARE(p.product_vat_percent, vat);
    // value_or makes an unset name and an empty one look the same here, so rows expecting "" don't
    // tell the two apart.
    QCOMPARE(p.product_package_name.value_or(QString()), packageName);
    QCOMPARE(p.is_group, isGroup);
    // Fixed whatever the map holds.
    QCOMPARE(p.discount_percent, 0);
    QCOMPARE(p.product_label, QString("label"));
    QCOMPARE(p.classifier_group_code, std::optional<int>(1));
    // item() has no created_at, so a value here means that the reader fills one in when the entry
    // brings none.
    QVERIFY(!p.created_at.is_null());
}

void tst_Product::rejectsValuesOfTheWrongKind_data()
{
    // Each row spoils one value of an otherwise valid entry, so the exception can only come from
    // that value. A number is not turned into a text, nor a text into a boolean, and a VAT of 12.0
    // is refused although it is whole.
    QTest::addColumn<QString>("patch");
    QTest::newRow("vat 12.0") << R"({"product_vat_percent":12.0})";
    QTest::newRow("vat text 12.5") << R"({"product_vat_percent":"12.5"})";
    QTest::newRow("numeric product_id") << R"({"product_id":5})";
    QTest::newRow("numeric parent") << R"({"parent_product_id":5})";
    QTest::newRow("is_favourite text") << R"({"is_favourite":"true"})";
    QTest::newRow("free price number") << R"({"product_price_is_set_cashbox":1})";
    QTest::newRow("price not a number") << R"({"product_price":"12 000"})";
    QTest::newRow("price boolean") << R"({"product_price":true})";
    QTest::newRow("count text") << R"({"count":"abc"})";
    QTest::newRow("no name") << R"({"product_name":null})";
    QTest::newRow("numeric name") << R"({"product_name":7})";
    QTest::newRow("numeric barcode") << R"({"product_barcode":4780000000001})";
    QTest::newRow("numeric package name") << R"({"product_package_name":3})";
    QTest::newRow("numeric useWeight") << R"({"useWeight":3})";
    QTest::newRow("map tin") << R"({"commitent_tin":{}})";
}

void tst_Product::rejectsValuesOfTheWrongKind()
{
    QFETCH(QString, patch);
    // The patch is parsed and applied before the checked call, so a mistake in the row's JSON
    // fails the test instead of passing for the expected ConversionError.
    Json map = item();
    map.update(Json::parse(patch.toStdString()));
    QVERIFY_THROWS_EXCEPTION(ConversionError, Product::fromJson(map));
}

void tst_Product::storedFormKeysAndTypes()
{
    // Designated initialisers must follow the order in which the fields are declared in Product,
    // so a field added here has to go in its place.
    Product p{.fiscal_product_id = "p1",
              .product_name = "Сок",
              .product_price = 12000,
              .discount_percent = 10,
              .product_vat_percent = 12,
              .count = 3};
    const Json j = p.toJson();
    // The order counts as well as the names. Adding, removing or moving a key in toJson() fails
    // the comparison below, which reads the keys in the order the map gives them.
    const std::vector<std::string> keys{"product_external_id",
                                        "product_id",
                                        "parent_product_id",
                                        "is_group",
                                        "product_name",
                                        "product_type",
                                        "product_image",
                                        "product_unit",
                                        "product_price",
                                        "total_product_price",
                                        "sale",
                                        "sale_price",
                                        "discount_percent",
                                        "product_discount",
                                        "product_vat_sum",
                                        "product_without_vat",
                                        "product_vat_percent",
                                        "product_article",
                                        "product_label",
                                        "product_barcode",
                                        "product_mark",
                                        "product_package",
                                        "product_package_name",
                                        "product_in_gs1",
                                        "classifier_class_code",
                                        "classifier_group_code",
                                        "commitent_tin",
                                        "count",
                                        "countReturned",
                                        "CommissionTIN",
                                        "CommissionPIN",
                                        "is_favourite",
                                        "product_price_is_set_cashbox"};
    std::vector<std::string> got;
    for (auto it = j.begin(); it != j.end(); ++it)
        got.push_back(it.key());
    QCOMPARE(got, keys);
    // Numbers written as texts keep one decimal zero; integers are plain.
    QCOMPARE(j["product_price"], Json("12000.0"));
    QCOMPARE(j["count"], Json("3.0"));
    QCOMPARE(j["discount_percent"], Json("10"));
    QCOMPARE(j["product_vat_percent"], Json("12"));
    QCOMPARE(j["countReturned"], Json("0"));
    // The total has the discount taken off: 3 x 12000 = 36000, less 10 % gives 32400. The discount
    // on the next line is for one piece: 10 % of 12000 is 1200.
    QCOMPARE(j["total_product_price"], Json(32400.0));
    QCOMPARE(j["product_discount"], Json(1200.0));
    QVERIFY(j["sale"].is_null());
    // Json compares 32400 and 32400.0 as equal, so only the dumped text shows that the total is
    // written as a decimal.
    QCOMPARE(QString::fromStdString(j.dump()).contains("\"total_product_price\":32400.0"), true);
}

void tst_Product::storedFormReadsBack()
{
    // The price and count have fractions and the optional fields are set, so a value that is
    // rounded or dropped on the way through the stored form shows up in the checks below.
    Product p{.fiscal_product_id = "p9",
              .fiscal_parent_group_id = "g1",
              .is_favourite = true,
              .product_name = "Сыр",
              .product_price = 45000.5,
              .product_package = "1500",
              .product_package_name = "кг",
              .discount_percent = 5,
              .product_vat_percent = 12,
              .product_barcode = "4780001",
              .product_mark = true,
              .isFreeSell = true,
              .count = 1.25,
              .countReturned = 4};
    const Product back = Product::fromJson(p.toJson());
    // Equality looks at the id and name only, so this line alone would pass with every other field
    // lost. That is why the fields are compared one by one after it.
    QCOMPARE(back, p);
    QCOMPARE(back.product_price, 45000.5);
    QCOMPARE(back.product_vat_percent, 12);
    QCOMPARE(back.count, 1.25);
    QCOMPARE(back.product_package, p.product_package);
    QCOMPARE(back.product_package_name, p.product_package_name);
    QCOMPARE(back.fiscal_parent_group_id, p.fiscal_parent_group_id);
    QCOMPARE(back.is_favourite, true);
    QCOMPARE(back.isFreeSell, true);
    QCOMPARE(back.product_mark, std::optional<bool>(true));
    // Not carried by the stored form.
    QCOMPARE(back.discount_percent, 0);
    QCOMPARE(back.countReturned, 0);
}

void tst_Product::commissionNumbers_data()
{
    // The length alone decides where the number goes: 9 characters fill CommissionTIN, the rows of
    // 10 and 14 fill CommissionPIN, and 8 fill neither. The field that is not filled is written as
    // an empty text, not null.
    QTest::addColumn<QString>("tin");
    QTest::addColumn<QString>("commissionTin");
    QTest::addColumn<QString>("commissionPin");
    QTest::newRow("9 characters") << "123456789"
                                  << "123456789"
                                  << "";
    QTest::newRow("10 characters") << "1234567890"
                                   << ""
                                   << "1234567890";
    QTest::newRow("14 characters") << "12345678901234"
                                   << ""
                                   << "12345678901234";
    QTest::newRow("8 characters") << "12345678"
                                  << ""
                                  << "";
}

void tst_Product::commissionNumbers()
{
    QFETCH(QString, tin);
    QFETCH(QString, commissionTin);
    QFETCH(QString, commissionPin);
    Product p{.product_name = "x", .commitent_tin = tin};
    const Json j = p.toJson();
    QCOMPARE(toQString(j["CommissionTIN"].get<std::string>()), commissionTin);
    QCOMPARE(toQString(j["CommissionPIN"].get<std::string>()), commissionPin);
    // With no number set at all the key is still written, again as an empty text.
    QCOMPARE(Product{.product_name = "x"}.toJson()["CommissionPIN"], Json(""));
}

void tst_Product::vatSumOfAnyPercent_data()
{
    QTest::addColumn<int>("vat");
    QTest::addColumn<double>("sum"); // of a line of 2 x 560
    // The tax is contained in the price, so it is a share of the total and not added to it: 2 x
    // 560 = 1120, and 1120 / 112 x 12 = 120.
    QTest::newRow("12 %") << 12 << 120.0;
    QTest::newRow("none") << 0 << 0.0;
    // INT_MAX + 100 does not fit an int, so the expected value is worked out in double. It comes
    // out just under 1120, and for INT_MIN just over it.
    QTest::newRow("the largest whole number") << INT_MAX << 1120.0 / (double(INT_MAX) + 100) * INT_MAX;
    QTest::newRow("the smallest whole number") << INT_MIN << 1120.0 / (double(INT_MIN) + 100) * INT_MIN;
    // Here the divisor, 100 plus the percentage, is zero. The sum must then be 0 and not an
    // infinity.
    QTest::newRow("-100 %, where no share exists") << -100 << 0.0;
}

void tst_Product::vatSumOfAnyPercent()
{
    QFETCH(int, vat);
    QFETCH(double, sum);
    const Product p{.product_price = 560, .product_vat_percent = vat, .count = 2};
    // Checked before the value, so a division by zero is reported as such.
    QVERIFY(std::isfinite(p.product_vat_sum()));
    QCOMPARE(p.product_vat_sum(), sum);
}

void tst_Product::saleItemDoesNotDeductDiscount()
{
    // Three pieces at 10000 with 10 % off tell the two totals apart: the sale form gives 30000,
    // the product itself and its stored form 27000.
    Product p{.product_name = "Чай",
              .product_price = 10000,
              .product_package_name = "шт",
              .discount_percent = 10,
              .product_vat_percent = 12,
              .count = 3};
    const Json j = p.toSellJson();
    std::vector<std::string> got;
    for (auto it = j.begin(); it != j.end(); ++it)
        got.push_back(it.key());
    // The sale form has keys and an order of its own, and the package name goes out under
    // useWeight. Unlike in the stored form, the count and the VAT percentage are numbers here and
    // not texts.
    const std::vector<std::string> keys{"classifier_class_code",
                                        "product_mark",
                                        "product_name",
                                        "product_label",
                                        "product_barcode",
                                        "product_price",
                                        "total_product_price",
                                        "product_without_vat",
                                        "product_discount",
                                        "count",
                                        "useWeight",
                                        "product_vat_percent",
                                        "other"};
    QCOMPARE(got, keys);
    QCOMPARE(j["total_product_price"], Json(30000.0));
    // The discount is for one piece, 10 % of 10000, although the total beside it covers all three.
    QCOMPARE(j["product_discount"], Json(1000.0));
    QCOMPARE(j["count"], Json(3.0));
    QCOMPARE(j["product_vat_percent"], Json(12));
    QCOMPARE(j["useWeight"], Json("шт"));
    QCOMPARE(j["other"], Json(0));
    QCOMPARE(p.total_product_price(), 27000.0);
    QCOMPARE(p.toJson()["total_product_price"], Json(27000.0));
}

void tst_Product::equalityByIdAndName()
{
    const Product a{.fiscal_product_id = "1", .product_name = "A", .product_price = 10};
    const Product b{.fiscal_product_id = "1", .product_name = "A", .product_price = 20};
    const Product noId{.product_name = "A"};
    const Product emptyId{.fiscal_product_id = "", .product_name = "A"};
    QCOMPARE(a, b);
    // Equal products must hash alike, or a QHash or QSet would keep both. The price differs here,
    // so it may not enter the hash either.
    QCOMPARE(qHash(a), qHash(b));
    // A missing id and an empty one count as the same. The next check shows that the id still
    // matters when the names agree.
    QCOMPARE(noId, emptyId);
    QVERIFY(!(a == noId));
    QCOMPARE(a.toString(), QString("Product(1, A)"));
}

void tst_Product::cloneIsIndependent()
{
    auto line = std::make_shared<Product>(Product{.fiscal_product_id = "1", .product_name = "A", .count = 2});
    auto copy = line->clone();
    QCOMPARE(copy->count, 2.0);
    copy->count = 7;
    QCOMPARE(line->count, 2.0);
}

void tst_Product::pictureTextIsShared()
{
    // 150 KB of text, so that a copy for each cart line would be costly. Its content need not be a
    // picture, as nothing decodes it here.
    const std::string picture(150 * 1024, 'A');
    const ProductPtr p = withPicture("p1", picture);
    // Comparing the addresses of the characters proves that the clone and the plain copy share one
    // text. Comparing the contents would pass for separate copies too.
    const char *text = p->product_image.text()->data();
    const ProductPtr line = p->clone();
    const Product copy = *p;
    QCOMPARE(line->product_image.text()->data(), text);
    QCOMPARE(copy.product_image.text()->data(), text);
    QCOMPARE(p->toJson()["product_image"], Json(picture));
    QCOMPARE(Product::fromJson(p->toJson()).product_image, Json(picture));

    // A copy given a picture of its own leaves the original's alone.
    line->product_image = Json("other");
    QCOMPARE(*p->product_image.text(), picture);
    // The hash follows the text, so a replaced picture can be told from the old one without
    // comparing the whole texts.
    QVERIFY(line->product_image.textHash() != p->product_image.textHash());
    QVERIFY(Product::fromJson(item()).product_image.is_null());
}

void tst_Product::picturesAreReadBackFromTheStoreFile()
{
    // Declared before the store, so it is destroyed after it: the folder is removed only once the
    // store is gone.
    QTemporaryDir dir;
    const QString path = dir.filePath("cache");
    // Pictures of every kind the list can hold, among entries whose texts look like the list's own.
    Json list = Json::array();
    // Width and colour change with i, so a picture read from the wrong entry would not match. Odd
    // entries carry the data address prefix, even ones plain Base64.
    const auto picture = [](int i) { return pictureBase64(40 + i, 30, qRgb(i * 20, 0, 0), i % 2); };
    for (int i = 0; i < 8; ++i)
        list.push_back({{"product_id", std::to_string(i)},
                        {"product_name", "Хлеб \"" + std::to_string(i) + "\" ,[{\\"},
                        {"product_image", picture(i) + std::string(20000, 'A')}});
    // Entries 2, 3 and 4 get values that must stay in memory: a null, a text with escapes and a
    // map. Entry 5 keeps its picture but has the key's own name as its product name. That leaves
    // 0, 1, 5, 6 and 7, the five pictures counted below.
    list[2]["product_image"] = nullptr;
    list[3]["product_image"] = "not/a \"picture\""; // escaped in the list: its bytes are not its text
    list[4]["product_image"] = Json{{"product_image", "nested"}};
    list[5]["product_name"] = "product_image";
    Storage store(path);
    store.writeText("products", list.dump());
    store.flush();
    const std::shared_ptr<const storeFile::DiskText> inFile = store.inFile("products");
    // Ends the test here if the store has no file text to offer, since inFile is dereferenced
    // below.
    QVERIFY(inFile);

    Lines records;
    for (const Json &entry : list)
        records.push_back(Product::fromJsonPtr(entry));
    const ProductPtr line = records[1]->clone(); // a cart line shares its record's picture
    // Taken while the text is still in memory, to show later that moving it to the file leaves the
    // hash as it was.
    const size_t hash = records[7]->product_image.textHash();
    // Records that do not match the list entry by entry move nothing.
    Lines shuffled(records.rbegin(), records.rend());
    QCOMPARE(readPicturesFromFile(shuffled, *inFile), size_t(0));

    QCOMPARE(readPicturesFromFile(records, *inFile), size_t(5));
    for (size_t i = 0; i < records.size(); ++i) {
        // Checks which pictures moved and, on the next line, that each one still gives the value
        // of its entry, wherever it is now read from.
        QCOMPARE(records[i]->product_image.readFromFile(), i != 2 && i != 3 && i != 4);
        QCOMPARE(records[i]->product_image.json(), list[i]["product_image"]);
    }
    // The clone was made before the walk and was not among the records, yet it reads from the file
    // too. The move changes what the copies share, not just the record's own field.
    QVERIFY(line->product_image.readFromFile());
    QCOMPARE(*line->product_image.text(), list[1]["product_image"].get<std::string>());
    QCOMPARE(records[7]->product_image.textHash(), hash);
    QCOMPARE(records[1]->toJson()["product_image"], list[1]["product_image"]);
    QCOMPARE(readPicturesFromFile(records, *inFile), size_t(0)); // nothing left to move

    // A star goes to the journal and a new catalogue replaces the file: the pictures still read
    // the bytes they were given, and the next walk points them at the new file.
    list[0]["is_favourite"] = true;
    store.writeText("products", list.dump());
    store.flush();
    QCOMPARE(records[6]->product_image.json(), list[6]["product_image"]);
    // The list now has nine entries for eight records. The extra one at the end does not stop the
    // walk, which moves the same five pictures to the new file.
    list.push_back({{"product_id", "new"}, {"product_image", std::string(300000, 'B')}});
    store.writeText("products", list.dump());
    store.flush();
    QCOMPARE(records[6]->product_image.json(), list[6]["product_image"]);
    QCOMPARE(readPicturesFromFile(records, *store.inFile("products")), size_t(5));
    QCOMPARE(records[6]->product_image.json(), list[6]["product_image"]);

    // A file cut short under the till shows no picture rather than a wrong one.
    QVERIFY(QFile::resize(path, 100));
    // The bytes of entry 6 lie past the first 100, so the text can't be read: text() gives nothing
    // and json() gives null.
    QVERIFY(!records[6]->product_image.text());
    QVERIFY(records[6]->product_image.json().is_null());
    // Two pictures that can't be read are not equal, so a failed read is never taken for a match.
    QVERIFY(!(records[6]->product_image == records[7]->product_image));
    // This picture never left memory, so the shortened file does not touch it.
    QCOMPARE(*records[3]->product_image.text(), list[3]["product_image"].get<std::string>());
}

void tst_Product::pictureCacheKeepsWithinBudget()
{
    PictureCache &cache = PictureCache::instance();
    // The cache may hold pictures from an earlier test, which would spoil the counts below.
    cache.clear();
    // A failed check returns from the test at once. The guard puts the budget back on that way out
    // too, so the later tests don't run with a tiny cache.
    const auto restore = qScopeGuard([&] { cache.setBudget(PictureCache::kDefaultBudget); });
    // Each picture costs 100 x 100 x 4 bytes: two fit, three do not.
    cache.setBudget(100 * 100 * 4 * 2 + 100);
    const ProductPtr a = withPicture("a", pictureBase64(100, 100, qRgb(255, 0, 0)));
    const ProductPtr b = withPicture("b", pictureBase64(100, 100, qRgb(0, 255, 0)));
    const ProductPtr c = withPicture("c", pictureBase64(100, 100, qRgb(0, 0, 255)));
    // The first call asks for the picture and may return null, so the helper waits for the workers
    // and asks again. Every call also counts as a showing, which decides what is evicted next.
    const auto shown = [&](const ProductPtr &p) {
        if (!cache.picture(*p))
            cache.waitForPending();
        return cache.picture(*p);
    };

    QSignalSpy decoded(&cache, &PictureCache::decoded);
    QVERIFY(!cache.picture(*a)); // decoded on a worker, not here
    QVERIFY(shown(a));
    QCOMPARE(shown(a)->pixel(0, 0), qRgb(255, 0, 0));
    QVERIFY(shown(b));
    // One decoding for a and one for b: the repeated calls for a picture already held don't decode
    // it again.
    QCOMPARE(decoded.size(), 2);
    QVERIFY(shown(a)); // a was shown last, so b goes first
    QVERIFY(shown(c));
    QCOMPARE(cache.count(), 2);
    QVERIFY(cache.usedBytes() <= cache.budget());
    QVERIFY(cache.picture(*a));
    QVERIFY(cache.picture(*c));
    QVERIFY(!cache.picture(*b)); // evicted: asked again, decoded again
    QVERIFY(shown(b));
    // a, b, c and b once more make four. The two calls for the evicted b lead to a single
    // decoding.
    QCOMPARE(decoded.size(), 4);

    // A new picture under the same id is decoded anew.
    const ProductPtr changed = withPicture("a", pictureBase64(100, 100, qRgb(9, 9, 9)));
    QCOMPARE(shown(changed)->pixel(0, 0), qRgb(9, 9, 9));

    // One larger than the whole budget is kept as no picture, not decoded at every repaint.
    const ProductPtr huge = withPicture("h", pictureBase64(300, 300, qRgb(1, 2, 3)));
    QVERIFY(shown(huge));
    QVERIFY(shown(huge)->isNull());
    QVERIFY(cache.usedBytes() <= cache.budget());
}

void tst_Product::pictureCacheDecodes_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<bool>("shows");

    // The sides differ, so a picture with width and height swapped would fail the size check.
    QTest::newRow("Base64") << QString::fromStdString(pictureBase64(4, 3, qRgb(1, 1, 1))) << true;
    QTest::newRow("data address") << QString::fromStdString(pictureBase64(4, 3, qRgb(1, 1, 1), true)) << true;
    QTest::newRow("not Base64 of a picture") << "@@@not a picture" << false;
}

void tst_Product::pictureCacheDecodes()
{
    QFETCH(QString, picture);
    QFETCH(bool, shows);

    PictureCache &cache = PictureCache::instance();
    // The row's name serves as the product id, so each row asks for a product of its own.
    const ProductPtr p = withPicture(QTest::currentDataTag(), picture.toStdString());
    if (!cache.picture(*p))
        cache.waitForPending();
    const QImage *image = cache.picture(*p);
    // Must hold for the unreadable text as well: a failed decoding is remembered as a null image,
    // not left as a null pointer that would be asked for again and again.
    QVERIFY(image);
    QCOMPARE(image->isNull(), !shows);
    if (shows)
        QCOMPARE(image->size(), QSize(4, 3));
}

// Runs with a QCoreApplication and no window system. QImage works that way, while a test using
// QPixmap or widgets would need another main.
QTEST_GUILESS_MAIN(tst_Product)
#include "tst_product.moc"
