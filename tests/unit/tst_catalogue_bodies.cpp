// The bodies of the catalogue's edits, byte for byte, and the paths they go to.

#include "services/catalogue_requests.h"

#include <QtTest>

using catalogue::ProductFields;

// QVariant can hold ProductFields only once it is registered here, and the QtTest tables keep
// their cells as QVariant. The macro specialises a Qt template, so it has to stand at global scope
// and before the first addColumn or QFETCH that names the type.
Q_DECLARE_METATYPE(ProductFields)

namespace {

// The expected bodies below are written against these values. A field not set here keeps the
// default of ProductFields, which the "plain" row shows in the output: null picture and group,
// empty barcode, 12 percent VAT, type 0.
ProductFields water()
{
    ProductFields f;
    f.name = QStringLiteral("Вода 0,5 л");
    f.price = 15000;
    f.classifierCode = QStringLiteral("02201001001001001");
    f.package = 1545083;
    f.packageName = QStringLiteral("бутылка");
    return f;
}

// Each call starts from a fresh water(), so a change made for one row cannot leak into the next.
ProductFields with(std::function<void(ProductFields &)> change)
{
    ProductFields f = water();
    change(f);
    return f;
}

// The members after the first five, which only the VAT choice, the type and the free price change.
QByteArray tail(const char *vat, const char *withoutVat, int type, bool mark, bool freeSell,
                const char *tin = "")
{
    // vat and withoutVat are pasted in as bare JSON, which lets a row ask for 12, 0 or null
    // without quotes, while tin lands between quotes. The classifier code, package and package
    // name are fixed text and must be kept equal to those in water().
    return QByteArray(R"("product_vat_percent":)") + vat + R"(,"product_without_vat":)" + withoutVat +
           R"(,"is_group":false,"product_type":)" + QByteArray::number(type) + R"(,"commitent_tin":")" + tin +
           R"(","classifier_class_code":"02201001001001001","product_package":1545083,)"
           R"("product_package_name":"бутылка","product_mark":)" +
           (mark ? "true" : "false") + R"(,"product_price_is_set_cashbox":)" + (freeSell ? "true" : "false") +
           "}";
}

} // namespace

// QtTest pairs each slot with the slot of the same name ending in _data: the latter fills a table,
// and the test then runs once per row. A slot without such a partner runs once.
class tst_CatalogueBodies : public QObject
{
    Q_OBJECT

private slots:
    void productCreation_data();
    void productCreation();
    void productUpdate_data();
    void productUpdate();
    void groupCreation_data();
    void groupCreation();
    void groupUpdateEncodesEveryField();
    void pathsEncodeTheId_data();
    void pathsEncodeTheId();
};

void tst_CatalogueBodies::productCreation_data()
{
    // Column names and types must match the QFETCH calls in productCreation(), and the values of a
    // row are streamed in column order.
    QTest::addColumn<ProductFields>("fields");
    QTest::addColumn<QByteArray>("body");
    // Fits just those rows that leave the name, picture, price, barcode and group as water() has
    // them. The whole price 15000 is expected with one decimal, as 15000.0.
    const QByteArray head =
        R"({"product_name":"Вода 0,5 л","product_image":null,"product_price":15000.0,"product_barcode":"",)"
        R"("parent_product_id":null,)";
    QTest::newRow("plain") << water() << head + tail("12", "false", 0, false, false);
    // The six bytes encode to eight base64 characters, "iVBORw0K", without padding. The hex escape
    // ends at "P", which is not a hex digit.
    QTest::newRow("picture") << with([](ProductFields &f) { f.image = QByteArray("\x89PNG\r\n").toBase64(); })
                             << QByteArray(R"({"product_name":"Вода 0,5 л","product_image":"iVBORw0K",)"
                                           R"("product_price":15000.0,"product_barcode":"",)"
                                           R"("parent_product_id":null,)") +
                                    tail("12", "false", 0, false, false);
    // A set group id is sent as a quoted string, though it looks like a number; an unset one is a
    // bare null.
    QTest::newRow("group and barcode")
        << with([](ProductFields &f) {
               f.parentId = QStringLiteral("11");
               f.barcode = QStringLiteral("4780012340017");
           })
        << QByteArray(R"({"product_name":"Вода 0,5 л","product_image":null,"product_price":15000.0,)"
                      R"("product_barcode":"4780012340017","parent_product_id":"11",)") +
               tail("12", "false", 0, false, false);
    // Choice 1 sends a null rate together with product_without_vat true. A zero price is still
    // written, as 0.0, next to the flag for the free price.
    QTest::newRow("free price, without VAT")
        << with([](ProductFields &f) {
               f.price = 0;
               f.freeSell = true;
               f.vatChoice = 1;
           })
        << QByteArray(R"({"product_name":"Вода 0,5 л","product_image":null,"product_price":0.0,)"
                      R"("product_barcode":"","parent_product_id":null,)") +
               tail("null", "true", 0, false, true);
    // Choice 2 differs from choice 1: the rate is the number 0 and product_without_vat stays
    // false. The fractional price keeps its two decimals, 1234.56, with no padding or rounding.
    QTest::newRow("zero rate, fractional price")
        << with([](ProductFields &f) {
               f.vatChoice = 2;
               f.price = 1234.56;
           })
        << QByteArray(R"({"product_name":"Вода 0,5 л","product_image":null,"product_price":1234.56,)"
                      R"("product_barcode":"","parent_product_id":null,)") +
               tail("0", "false", 0, false, false);
    // The mark follows from the type: type 1 expects product_mark false, types 2 to 7 expect true.
    // Type 0 is covered by the rows above.
    for (int type = 1; type <= 7; ++type) {
        QTest::addRow("type %d", type) << with([type](ProductFields &f) { f.productType = type; })
                                       << head + tail("12", "false", type, type >= 2, false);
    }
}

void tst_CatalogueBodies::productCreation()
{
    QFETCH(ProductFields, fields);
    QFETCH(QByteArray, body);
    // The comparison is on raw bytes, not on parsed JSON, so a changed member order, an extra
    // blank or another number format fails too.
    QCOMPARE(catalogue::productCreationBody(fields), body);
}

void tst_CatalogueBodies::productUpdate_data()
{
    QTest::addColumn<ProductFields>("fields");
    QTest::addColumn<QByteArray>("body");
    // The picture is set on purpose and must be missing from the body, which has product_id in
    // front instead. The taxpayer number set here appears in the tail.
    QTest::newRow("picture is never sent")
        << with([](ProductFields &f) {
               f.image = QStringLiteral("iVBORw0K");
               f.parentId = QStringLiteral("11");
               f.commitentTin = QStringLiteral("301234567");
           })
        << QByteArray(R"({"product_id":"10 001/x","product_name":"Вода 0,5 л","product_price":15000.0,)"
                      R"("product_barcode":"","parent_product_id":"11",)") +
               tail("12", "false", 0, false, false, "301234567");
    // Resetting the group must still send the member, as null, rather than leave it out. Type 3 is
    // above 1, so the mark is true.
    QTest::newRow("top level, marked, free price")
        << with([](ProductFields &f) {
               f.parentId.reset();
               f.productType = 3;
               f.freeSell = true;
               f.price = 0;
           })
        << QByteArray(R"({"product_id":"10 001/x","product_name":"Вода 0,5 л","product_price":0.0,)"
                      R"("product_barcode":"","parent_product_id":null,)") +
               tail("12", "false", 3, true, true);
}

void tst_CatalogueBodies::productUpdate()
{
    QFETCH(ProductFields, fields);
    QFETCH(QByteArray, body);
    // The id holds a blank and a slash to show that the JSON body carries it unchanged; percent
    // encoding belongs to productPath() alone.
    QCOMPARE(catalogue::productUpdateBody(QStringLiteral("10 001/x"), fields), body);
}

void tst_CatalogueBodies::groupCreation_data()
{
    // An empty optional stands for the top level and becomes null in the body; a filled one
    // becomes a quoted id.
    QTest::addColumn<std::optional<QString>>("parent");
    QTest::addColumn<QByteArray>("body");
    // The literal is raw, so its backslashes are part of the expected bytes: quotes inside the
    // name must arrive escaped. For a group both package members carry the text "is_group", where
    // a product sends a number and a name.
    QTest::newRow("under a group")
        << std::optional<QString>(QStringLiteral("10"))
        << QByteArray(R"({"product_name":"Соки \"Добрый\"","parent_product_id":"10","is_group":true,)"
                      R"("product_package":"is_group","product_package_name":"is_group"})");
    QTest::newRow("top level") << std::optional<QString>()
                               << QByteArray(R"({"product_name":"Соки \"Добрый\"","parent_product_id":null,)"
                                             R"("is_group":true,"product_package":"is_group",)"
                                             R"("product_package_name":"is_group"})");
}

void tst_CatalogueBodies::groupCreation()
{
    QFETCH(std::optional<QString>, parent);
    QFETCH(QByteArray, body);
    QCOMPARE(catalogue::groupCreationBody(QStringLiteral("Соки \"Добрый\""), parent), body);
}

// Unlike the other bodies this one is form-encoded, not JSON. A blank becomes %20 rather than "+",
// and the parent id is encoded just as the name is.
void tst_CatalogueBodies::groupUpdateEncodesEveryField()
{
    // "&" and "=" in a name must not start a new field; Cyrillic goes as UTF-8.
    QCOMPARE(catalogue::groupUpdateBody(QStringLiteral("Чай & кофе=1"), QStringLiteral("a&b")),
             QByteArray("product_name=%D0%A7%D0%B0%D0%B9%20%26%20%D0%BA%D0%BE%D1%84%D0%B5%3D1"
                        "&parent_product_id=a%26b&is_group=true&product_package=is_group"
                        "&product_package_name=is_group"));
}

void tst_CatalogueBodies::pathsEncodeTheId_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "10001"
                           << "/api/v1/products/10001";
    // The id has to remain one path segment. Bare slashes would split it, "?" would begin a query
    // and "#" a fragment, so all of them are encoded; dots are legal in a segment and stay.
    QTest::newRow("slash and query") << "1/../2?x=1#"
                                     << "/api/v1/products/1%2F..%2F2%3Fx%3D1%23";
    QTest::newRow("blank") << "a b"
                           << "/api/v1/products/a%20b";
}

void tst_CatalogueBodies::pathsEncodeTheId()
{
    QFETCH(QString, id);
    QFETCH(QString, path);
    QCOMPARE(catalogue::productPath(id), path);
}

// Runs the slots under a QCoreApplication, without a GUI. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_CatalogueBodies)
#include "tst_catalogue_bodies.moc"
