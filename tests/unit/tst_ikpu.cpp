/*
 * Checks how Ikpu nodes are built from JSON: which icon and tint follow from the code, which
 * values are carried over, and what text is written back. Level entries go in through fromJson and
 * search hits through fromJsonForSearch; both take a known code's icon from the same set, but they
 * tint the fallback tree icon differently. The table-driven tests come in pairs, where the slot
 * ending in _data fills the rows and its partner runs once for each row. The helpers at the top
 * turn icons and optional tints into plain strings, so that a row can state them directly.
 */
#include <QtTest>

#include "models/ikpu.h"

// Json has to be known to Qt's metatype system to serve as a column type in addColumn<Json> and to
// be read back by QFETCH.
Q_DECLARE_METATYPE(Json)

namespace {
// HexArgb puts the alpha first, so white is "#ffffffff" here. The expected tints in the rows need
// all eight digits for the same reason.
const QString white = QColor(Qt::white).name(QColor::HexArgb);
// Stands for a node without a tint. It cannot be mistaken for a colour, because the names QColor
// gives start with "#".
const QString ownColours = QStringLiteral("own");
// Folds the optional tint into one string, so that a single column can expect either a colour or
// its absence. The optional is dereferenced only after it is found set.
QString tintName(const Ikpu &node)
{
    return node.iconTint ? node.iconTint->name(QColor::HexArgb) : ownColours;
}
// Builds the resource path that an icon is compared with: "meat.svg" gives
// ":/assets/svg/ikpu/meat.svg".
QString ikpuIcon(const char *file)
{
    return QStringLiteral(":/assets/svg/ikpu/") + QLatin1String(file);
}
} // namespace

class tst_Ikpu : public QObject
{
    Q_OBJECT

private slots:
    void iconOfCode_data();
    void iconOfCode();
    void everyTopLevelCodeButOneHasAnIcon();
    void levelNode_data();
    void levelNode();
    void searchHit_data();
    void searchHit();
    void storedFormKeepsKeyOrder_data();
    void storedFormKeepsKeyOrder();
    void storedFavouriteReadsBackAsLeaf();
    void entryThatIsNotAnObjectIsRefused();
};

void tst_Ikpu::iconOfCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("icon"); // empty: no icon

    // One icon may serve several codes: 002 and 005 share meat, 006 and 118 share tree.
    QTest::newRow("001 sheep") << "001" << ikpuIcon("sheep.svg");
    QTest::newRow("002 meat") << "002" << ikpuIcon("meat.svg");
    QTest::newRow("005 meat") << "005" << ikpuIcon("meat.svg");
    QTest::newRow("006 tree") << "006" << ikpuIcon("tree.svg");
    QTest::newRow("118 tree") << "118" << ikpuIcon("tree.svg");
    QTest::newRow("019 cornProducts") << "019" << ikpuIcon("cornProducts.svg");
    QTest::newRow("047 woodMas") << "047" << ikpuIcon("woodMas.svg");
    QTest::newRow("056 skins") << "056" << ikpuIcon("skins.svg");
    QTest::newRow("080 nikel") << "080" << ikpuIcon("nikel.svg");
    QTest::newRow("091 watches") << "091" << ikpuIcon("watches.svg");
    QTest::newRow("098 otherChepMetalProducts") << "098" << ikpuIcon("otherChepMetalProducts.svg");
    QTest::newRow("102 plasticElements") << "102" << ikpuIcon("plasticElements.svg");
    QTest::newRow("108 photo") << "108" << ikpuIcon("photo.svg");
    QTest::newRow("115 devices") << "115" << ikpuIcon("devices.svg");
    // 077 lies inside the range 001 to 118 and still has no icon, so being in range is not enough.
    QTest::newRow("077 is not a key") << "077" << QString();
    QTest::newRow("000") << "000" << QString();
    QTest::newRow("119") << "119" << QString();
    // The code is matched as whole text. "1" is not padded to "001", and "0010" below is not cut
    // to its first three digits.
    QTest::newRow("1 without zeros") << "1" << QString();
    QTest::newRow("longer code") << "00101001001001001" << QString();
    QTest::newRow("four digits") << "0010" << QString();
    QTest::newRow("empty") << "" << QString();
}

void tst_Ikpu::iconOfCode()
{
    QFETCH(QString, code);
    QFETCH(QString, icon);
    // A missing icon becomes an empty string, which equals the QString() of the rows that expect
    // none.
    QCOMPARE(Ikpu::getIcon(code).value_or(QString()), icon);
}

void tst_Ikpu::everyTopLevelCodeButOneHasAnIcon()
{
    // The codes without an icon are collected instead of failing at the first, so a failure can
    // show how the whole list differs.
    QStringList missing;
    for (int i = 1; i <= 118; ++i) {
        // Pads with zeros to three digits, the form the lookup needs: 7 becomes "007" and 118
        // stays as it is.
        const QString code = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        if (!Ikpu::getIcon(code))
            missing << code;
    }
    // Comparing the whole list guards both ways: a code that loses its icon adds an entry, and an
    // icon given to 077 empties the list.
    QCOMPARE(missing, QStringList{QStringLiteral("077")});
}

void tst_Ikpu::levelNode_data()
{
    QTest::addColumn<Json>("entry");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("tint");

    // The icon of a node whose code has none of its own. In a level list it comes with the blue
    // tint below, in search results with orange.
    const QString tree = Ikpu::treeIcon();
    const QString blue = QStringLiteral("#ff2196f3");
    QTest::newRow("top level") << Json::parse(
                                      R"({"code":"001","name":"Живые животные","count":3,"parent_id":null})")
                               << ikpuIcon("sheep.svg") << white;
    // A known code can have an icon and no tint at all; 091 is drawn as the file has it.
    QTest::newRow("own colours") << Json::parse(R"({"code":"091","name":"Часы","count":1,"parent_id":null})")
                                 << ikpuIcon("watches.svg") << ownColours;
    // A deeper code does not inherit from its parent: "00101" under "001" gets the tree, not the
    // sheep.
    QTest::newRow("deeper level") << Json::parse(
                                         R"({"code":"00101","name":"Лошади","count":2,"parent_id":"001"})")
                                  << tree << blue;
    // A code that is not a string is no error. The number 1 finds no icon and falls back to the
    // tree, just as an entry without a code does.
    QTest::newRow("code as a number") << Json::parse(R"({"code":1,"name":"x"})") << tree << blue;
    QTest::newRow("no code") << Json::parse(R"({"name":"x"})") << tree << blue;
}

void tst_Ikpu::levelNode()
{
    QFETCH(Json, entry);
    QFETCH(QString, icon);
    QFETCH(QString, tint);

    const Ikpu node = Ikpu::fromJson(entry);
    QCOMPARE(node.icon, icon);
    QCOMPARE(tintName(node), tint);
    // The values are kept as they came, of whatever kind.
    QCOMPARE(node.code, entry.value("code", Json()));
    // value() yields a null Json for a key the entry lacks, so an absent field is expected as null
    // in the node. The row without a code relies on this for code, count and parent_id.
    QCOMPARE(node.name, entry.value("name", Json()));
    QCOMPARE(node.count, entry.value("count", Json()));
    QCOMPARE(node.parentId, entry.value("parent_id", Json()));
}

void tst_Ikpu::searchHit_data()
{
    QTest::addColumn<Json>("hit");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("tint");

    // The fallback tint for search hits. A hit whose code has its own icon keeps that icon's tint,
    // as the rows for 091 and 022 show.
    const QString orange = QStringLiteral("#fff57f20");
    QTest::newRow("full code")
        << Json::parse(R"({"mxikCode":"02009001002001001","brandName":"Bliss","attributeName":"1 л"})")
        << "Bliss 1 л" << Ikpu::treeIcon() << orange;
    QTest::newRow("watch in its colours")
        << Json::parse(R"({"mxikCode":"091","brandName":"Casio","attributeName":"A"})") << "Casio A"
        << ikpuIcon("watches.svg") << ownColours;
    QTest::newRow("white category") << Json::parse(
                                           R"({"mxikCode":"022","brandName":"B","attributeName":"C"})")
                                    << "B C" << ikpuIcon("drinks.svg") << white;
    // The name is brandName, a space and attributeName. A missing part is written as the word
    // null, so the space and the other part stay in place.
    QTest::newRow("no attributeName")
        << Json::parse(R"({"mxikCode":"02009001002001001","brandName":"Bliss"})") << "Bliss null"
        << Ikpu::treeIcon() << orange;
    QTest::newRow("no brandName") << Json::parse(R"({"mxikCode":"02009001002001001","attributeName":"1 л"})")
                                  << "null 1 л" << Ikpu::treeIcon() << orange;
    // Parts that are numbers appear as their JSON text, 7 and 2.5, joined like strings.
    QTest::newRow("numbers") << Json::parse(R"({"mxikCode":"1","brandName":7,"attributeName":2.5})")
                             << "7 2.5" << Ikpu::treeIcon() << orange;
}

void tst_Ikpu::searchHit()
{
    QFETCH(Json, hit);
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QFETCH(QString, tint);

    const Ikpu node = Ikpu::fromJsonForSearch(hit);
    QCOMPARE(node.code, hit["mxikCode"]);
    QCOMPARE(node.name, Json(name.toStdString()));
    QCOMPARE(node.icon, icon);
    QCOMPARE(tintName(node), tint);
    // A search hit carries neither a count nor a parent, and both stay null instead of becoming 0
    // or an empty text.
    QVERIFY(node.count.is_null());
    QVERIFY(node.parentId.is_null());
}

void tst_Ikpu::storedFormKeepsKeyOrder_data()
{
    QTest::addColumn<Json>("node"); // the stored form of the node read from this entry
    QTest::addColumn<QByteArray>("json");

    // The entry lists its keys in another order on purpose. The stored form has to come out as
    // code, name, count, parent_id whatever the order read.
    QTest::newRow("level node")
        << Ikpu::fromJson(Json::parse(R"({"parent_id":"001","count":2,"name":"N","code":"00101"})")).toJson()
        << QByteArray(R"({"code":"00101","name":"N","count":2,"parent_id":"001"})");
    // The null count and parent_id of a search hit are written out, not left out, so both kinds of
    // node store the same four keys.
    QTest::newRow("search hit")
        << Ikpu::fromJsonForSearch(Json::parse(R"({"mxikCode":"02009001002001001","brandName":"Bliss"})"))
               .toJson()
        << QByteArray(R"({"code":"02009001002001001","name":"Bliss null","count":null,"parent_id":null})");
}

void tst_Ikpu::storedFormKeepsKeyOrder()
{
    QFETCH(Json, node);
    QFETCH(QByteArray, json);
    // dump() without arguments writes no blanks, and comparing bytes makes the key order count.
    QCOMPARE(QByteArray::fromStdString(node.dump()), json);
}

void tst_Ikpu::storedFavouriteReadsBackAsLeaf()
{
    // A favourite is stored as the picker writes it and read back as a level node.
    const Json stored =
        Json::parse(R"({"code":"001","name":"Живые животные","count":null,"parent_id":null})");
    const Ikpu node = Ikpu::fromJson(stored);
    // The null count must survive the round trip. The icon is not among the stored keys, so
    // fromJson works it out again from the code, here 001.
    QCOMPARE(node.toJson(), stored);
    QVERIFY(node.count.is_null());
    QCOMPARE(node.icon, ikpuIcon("sheep.svg"));
}

void tst_Ikpu::entryThatIsNotAnObjectIsRefused()
{
    QVERIFY_THROWS_EXCEPTION(ConversionError, Ikpu::fromJson(Json::array({1, 2})));
    // "091" would be a known code, but a bare string is refused like the array above, since the
    // fields can only be read from an object.
    QVERIFY_THROWS_EXCEPTION(ConversionError, Ikpu::fromJsonForSearch(Json("091")));
}

QTEST_GUILESS_MAIN(tst_Ikpu)
#include "tst_ikpu.moc"
