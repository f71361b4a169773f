// The sale desk's picker rules without a display: the name order, the merge sort, the catalogue
// index (levels, counts, search, barcodes), marking keys, the scan dispatch and the scanner's
// timing.

#include "models/catalogue_index.h"
#include "platform/timing.h"
#include "platform/wedge_listener.h"
#include "ui/widgets/products/picker_logic.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>
#include <random>

namespace {

// Without a parent the product lies at the root level. The barcode comes before the classifier
// code in the arguments, and both are empty unless given.
ProductPtr item(const QString &id, const QString &name, std::optional<QString> parent = std::nullopt,
                const QString &barcode = {}, const QString &code = {})
{
    auto p = std::make_shared<Product>();
    p->fiscal_product_id = id;
    p->fiscal_parent_group_id = std::move(parent);
    p->product_name = name;
    p->product_barcode = barcode;
    p->classifier_class_code = code;
    return p;
}

ProductPtr group(const QString &id, const QString &name, std::optional<QString> parent = std::nullopt)
{
    ProductPtr g = item(id, name, std::move(parent));
    g->is_group = true;
    return g;
}

// Turns positions into names and keeps their order, so a comparison checks order and content
// together. Every position must lie within items.
QStringList names(const Lines &items, const std::vector<uint32_t> &at)
{
    QStringList out;
    for (uint32_t i : at)
        out << items[i]->product_name;
    return out;
}
QStringList names(const CatalogueIndex &index, const std::vector<uint32_t> &at)
{
    return names(index.items(), at);
}

} // namespace

class tst_SalePicker : public QObject
{
    Q_OBJECT

private slots:
    void nameOrder_data();
    void nameOrder();
    void nameKeyLowersAsTheTables();
    void levelOrderOfMixedNames();
    void tileOrderAsEachNameKeyed();
    void mergeSortIsStableAndSafeWithAnyComparator();
    void groupCountsVisitEachGroupOnce();
    void largeListIndexedAsItsLevelsAlone_data();
    void largeListIndexedAsItsLevelsAlone();
    void offeredRunsOnlyForTheirOwnList();
    void searchListsEachProductOnceAndNoGroups();
    void searchAgreesWithAWalk();
    void barcodeMatchesByContainment();
    void barcodeMatchesAgreeWithAWalk();
    void searchStaysWithinOneField();
    void oneIndexPerList();
    void markingKey_data();
    void markingKey();
    void scanDispatch_data();
    void scanDispatch();
    void wedgeTiming_data();
    void wedgeTiming();
    void scannedCodeTakenBack_data();
    void scannedCodeTakenBack();
};

void tst_SalePicker::nameOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    // Both names read as whole numbers and compare by value. As text "10" would come first.
    QTest::newRow("2 before 10") << "2"
                                 << "10" << -1;
    QTest::newRow("10 after 2") << "10"
                                << "2" << 1;
    // "7up" is no number as a whole, so this is a text comparison, in which the digit sorts before
    // the letter.
    QTest::newRow("digit first") << "7up"
                                 << "apple" << -1;
    QTest::newRow("digit second") << "apple"
                                  << "7up" << 1;
    // The lower-case forms are equal, so the names as written decide, and "A" has the smaller
    // code.
    QTest::newRow("case only between equals") << "Apple"
                                              << "apple" << -1;
    // By plain character codes "Banana" would come first, since upper-case Latin letters precede
    // the lower-case ones.
    QTest::newRow("case ignored otherwise") << "apple"
                                            << "Banana" << -1;
    QTest::newRow("cyrillic lower") << "а"
                                    << "Б" << -1;
    // 0x10 is 16 and so comes after 15.
    QTest::newRow("hex reads as number") << "0x10"
                                         << "15" << 1;
    // The trailing blank is dropped in reading the number, and two equal numbers compare as equal
    // without a look at the written text.
    QTest::newRow("blanks after a number") << "12 "
                                           << "12" << 0;
    // The letter makes both names text, and "2" sorts after "1".
    QTest::newRow("digits then text compare as text") << "2a"
                                                      << "10a" << 1;
    // Both values exceed the largest 64-bit number, about 1.8 * 10^19, so the first character
    // decides: "9" after "1", although the first number is the smaller.
    QTest::newRow("beyond 64 bits compare as text") << "99999999999999999999"
                                                    << "100000000000000000000" << 1;
    QTest::newRow("equal") << "Хлеб"
                           << "Хлеб" << 0;
}

void tst_SalePicker::nameOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int r = compareStrings(a, b);
    // Only the sign of the result matters to callers, so any positive value counts as 1 and any
    // negative one as -1.
    QCOMPARE((r > 0) - (r < 0), sign);
}

void tst_SalePicker::nameKeyLowersAsTheTables()
{
    // Each character of the first blocks (the Latin and Cyrillic letters the name order lowers
    // without the tables among them), alone and all in one name, lowered as QString::toLower does.
    QString all;
    // Starts after U+0000 and ends with U+052F, the last character of the Cyrillic supplement.
    for (char16_t c = 1; c < 0x530; ++c) {
        const QString one(QChar{c});
        QCOMPARE(NameKey::of(one).lower, one.toLower());
        all += one;
    }
    // The joined name also shows errors of position: once a letter such as İ lowers to two
    // characters, everything behind it moves by one.
    QCOMPARE(NameKey::of(all).lower, all.toLower());
    const QString shown = QStringLiteral("Товар 12 «Самса» Extra");
    QCOMPARE(NameKey::of(shown).lower, QStringLiteral("товар 12 «самса» extra"));
    // The key keeps the name as written too, for deciding between names that differ in case alone.
    QCOMPARE(NameKey::of(shown).written, shown);
}

void tst_SalePicker::levelOrderOfMixedNames()
{
    // The two groups, the two numbers and the two spellings of apple are each entered the wrong
    // way round, so leaving the input as it is cannot pass.
    auto items = std::make_shared<Lines>(Lines{item("p1", "10"), group("g1", "Б"), item("p2", "apple"),
                                               item("p3", "2"), group("g2", "а"), item("p4", "Apple")});
    const CatalogueIndex index(items);
    // Groups come before products whatever their names; within each part the name order applies.
    QCOMPARE(names(index, index.roots()), (QStringList{"а", "Б", "2", "10", "Apple", "apple"}));
}

void tst_SalePicker::tileOrderAsEachNameKeyed()
{
    // Names whose lower-case form is longer than the name (İ), letters the tables lower, none at
    // all, numbers, and groups among them: the keys made together, in one store, order the names
    // as keys made one by one do.
    const QStringList texts{"İstanbul", "Ўрик", "ĞALLA",  "10",     "",  "2", "Ωmega", "İi", "apple",
                            "Apple",    "0x1F", "Яблоко", "яблоко", "İ", "Б", "ğalla", "7up"};
    // Owns the texts that names points into. It must be complete before the addresses are taken
    // and must not grow afterwards, or the pointers would dangle.
    std::vector<QString> held(texts.begin(), texts.end());
    std::vector<const QString *> names;
    std::vector<bool> groups;
    for (size_t i = 0; i < held.size(); ++i) {
        names.push_back(&held[i]);
        groups.push_back(i % 3 == 0);
    }
    // A null name has to sort as an empty one. It ties with the "" at position 4, which is also a
    // product, so the earlier position comes first.
    names.push_back(nullptr);
    groups.push_back(false);
    // A lower-case form cut at its name's length would put "İb" before "i̇a".
    const QString dottedB = QStringLiteral("İb"), dottedA = QStringLiteral("i\u0307a");
    for (const QString *name : {&dottedB, &dottedA}) {
        names.push_back(name);
        groups.push_back(false);
    }

    // The expected order, built the slow way: one key of its own per name, with the original
    // position carried through the sort.
    struct Keyed
    {
        bool group;
        NameKey key;
        uint32_t at;
    };
    std::vector<Keyed> expected;
    for (size_t i = 0; i < names.size(); ++i)
        expected.push_back({groups[i], NameKey::of(names[i] ? *names[i] : QString()), uint32_t(i)});
    // Groups first, then the name keys. mergeSort is stable, so equal entries stay in the order of
    // their positions, and tileOrder has to give the same.
    mergeSort(expected, [](const Keyed &a, const Keyed &b) {
        return a.group != b.group ? (a.group ? -1 : 1) : compareNameKeys(a.key, b.key);
    });
    const std::vector<uint32_t> order = tileOrder(names, groups);
    // Compared first, so that the loop below cannot read past the end of expected.
    QCOMPARE(order.size(), expected.size());
    for (size_t i = 0; i < order.size(); ++i)
        QCOMPARE(order[i], expected[i].at);
}

void tst_SalePicker::mergeSortIsStableAndSafeWithAnyComparator()
{
    // Stable: equal keys keep their order.
    std::vector<std::pair<int, int>> v;
    // The first number is the sort key, 0 to 6, so each key occurs many times; the second records
    // the original position.
    for (int i = 0; i < 200; ++i)
        v.push_back({i % 7, i});
    mergeSort(v, [](const auto &a, const auto &b) { return a.first - b.first; });
    for (size_t i = 1; i < v.size(); ++i) {
        QVERIFY(v[i - 1].first <= v[i].first);
        if (v[i - 1].first == v[i].first)
            QVERIFY(v[i - 1].second < v[i].second);
    }
    // A comparator that contradicts itself still gives back every element once.
    std::vector<int> w(1000);
    std::iota(w.begin(), w.end(), 0);
    // A fixed seed, so the same answers come in every run.
    QRandomGenerator rng(7);
    // Answers -1, 0 or 1 without looking at the elements. std::sort would have undefined behaviour
    // with such a comparator, while mergeSort must stay within its bounds and end.
    mergeSort(w, [&](int, int) { return int(rng.bounded(3)) - 1; });
    // Sorting the result properly must give 0 to 999 again; a lost or doubled element would break
    // the row.
    std::vector<int> sorted = w;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 1000; ++i)
        QCOMPARE(sorted[size_t(i)], i);
}

void tst_SalePicker::groupCountsVisitEachGroupOnce()
{
    // A and B are each other's parent; C is its own; D is reached twice (two entries of one id).
    auto items = std::make_shared<Lines>(
        Lines{group("A", "A", "B"), group("B", "B", "A"), item("a1", "a1", "A"), item("b1", "b1", "B"),
              item("b2", "b2", "B"), group("C", "C", "C"), item("c1", "c1", "C"), group("D", "D", "A"),
              group("D", "D again", "A"), item("d1", "d1", "D"), group("", "no id")});
    const CatalogueIndex index(items);
    // a1 lies in A itself, b1 and b2 in B, and d1 in D: 4. From B the walk leads back to A and
    // reaches the same four, and must stop at groups already visited.
    QCOMPARE(index.productsUnder("A"), 4);
    QCOMPARE(index.productsUnder("B"), 4);
    QCOMPARE(index.productsUnder("C"), 1);
    // D has two entries but one id, so d1 is counted once.
    QCOMPARE(index.productsUnder("D"), 1);
    QCOMPARE(index.productsUnder(""), 0);
    // The level itself lists both entries of D. Only the counting treats them as one group.
    QCOMPARE(names(index, index.children("A")), (QStringList{"B", "D", "D again", "a1"}));

    // X lies under both A and B: R holds its products once, not once through each.
    const CatalogueIndex twice(std::make_shared<Lines>(Lines{
        group("R", "R"), group("A", "A", "R"), group("B", "B", "R"), group("X", "X", "A"),
        group("X", "X too", "B"), item("x1", "x1", "X"), item("x2", "x2", "X"), item("a1", "a1", "A")}));
    // a1, x1 and x2. Adding the counts of the subgroups would give 3 + 2 = 5, since both include
    // X.
    QCOMPARE(twice.productsUnder("R"), 3);
    QCOMPARE(twice.productsUnder("A"), 3);
    QCOMPARE(twice.productsUnder("B"), 2);

    // A tree four levels deep, a level's products listed before and after its groups.
    const CatalogueIndex tree(std::make_shared<Lines>(
        Lines{item("r1", "r1", "R"), group("R", "R"), group("S", "S", "R"), item("t1", "t1", "T"),
              group("T", "T", "S"), group("U", "U", "T"), item("u1", "u1", "U"), item("u2", "u2", "U"),
              item("s1", "s1", "S"), group("V", "V", "R"), group("E", "empty", "V"), item("v1", "v1", "V")}));
    // Worked upwards: U holds 2, T adds t1 for 3, S adds s1 for 4, V holds 1, and R adds r1 for 1
    // + 4 + 1 = 6. An empty group, an unknown id and an empty id give 0.
    const QList<std::pair<QString, int>> expected{{"R", 6}, {"S", 4}, {"T", 3},       {"U", 2},
                                                  {"V", 1}, {"E", 0}, {"nowhere", 0}, {"", 0}};
    for (const auto &[id, count] : expected)
        QCOMPARE(tree.productsUnder(id), count);
}

void tst_SalePicker::largeListIndexedAsItsLevelsAlone_data()
{
    QTest::addColumn<bool>("shuffled");
    QTest::addColumn<bool>("inRuns");
    QTest::newRow("entries in any order") << true << false;
    // Still starts from the shuffled list, sorted by parent afterwards, so the order within a
    // group stays mixed.
    QTest::newRow("a group's entries one after another") << false << false;
    QTest::newRow("entries in any order, gathered in runs as read") << true << true;
    QTest::newRow("a group's entries one after another, gathered in runs") << false << true;
}

void tst_SalePicker::largeListIndexedAsItsLevelsAlone()
{
    // Large enough for the ids and the levels to be indexed side by side; names repeat within a
    // level (the order must stay stable) and some ids repeat (the last entry wins).
    QFETCH(bool, shuffled);
    QFETCH(bool, inRuns);
    Lines all;
    QRandomGenerator rng(11);
    // g0 to g7 are at the root and g8 to g39 lie under them by remainder: g8 and g16 under g0, g39
    // under g7. With 30 names for 40 groups some must repeat.
    for (int g = 0; g < 40; ++g)
        all.push_back(group(QString("g%1").arg(g), QString("Раздел %1").arg(rng.bounded(30)),
                            g < 8 ? std::nullopt : std::optional<QString>(QString("g%1").arg(g % 8))));
    // 24000 products draw from 23000 ids and 5000 names, so both are bound to repeat.
    for (int i = 0; i < 24000; ++i)
        all.push_back(item(QString("p%1").arg(rng.bounded(23000)), QString("Товар %1").arg(rng.bounded(5000)),
                           QString("g%1").arg(rng.bounded(40))));
    // Seeded with a constant, so a failure can be repeated.
    std::shuffle(all.begin(), all.end(), std::mt19937(3));
    // An absent parent is less than any id, so the root groups come first, followed by one stretch
    // of entries per parent.
    if (!shuffled)
        std::stable_sort(all.begin(), all.end(), [](const ProductPtr &a, const ProductPtr &b) {
            return a->fiscal_parent_group_id < b->fiscal_parent_group_id;
        });
    if (inRuns) {
        // Runs of uneven lengths, an empty one among them, as a reader's chunks come.
        std::vector<std::shared_ptr<CatalogueRunIndex>> runs;
        size_t at = 0;
        // The first four runs take 9778 of the 24040 entries. The last length is more than is left
        // and is cut by the min below, so the runs cover the list exactly once and in order.
        for (size_t length : {size_t(1), size_t(0), size_t(9000), size_t(777), all.size()}) {
            const size_t to = std::min(all.size(), at + length);
            runs.push_back(
                CatalogueIndex::gatherRun(Lines(all.begin() + qsizetype(at), all.begin() + qsizetype(to))));
            at = to;
        }
        // The runs are kept for the next index that is built, so this has to come before the
        // constructor below.
        CatalogueIndex::offerRuns(std::move(runs));
    }
    const CatalogueIndex index(all);

    // The reference for one level: an index of that level's entries alone, about 600 products for
    // a group. Its parent is not among them, yet children() still finds them by the parent's id.
    const auto alone = [&](const std::optional<QString> &parent) {
        Lines level;
        std::copy_if(all.begin(), all.end(), std::back_inserter(level),
                     [&](const ProductPtr &p) { return p->fiscal_parent_group_id == parent; });
        const CatalogueIndex small(level);
        return names(small, parent ? small.children(*parent) : small.roots());
    };
    QCOMPARE(names(index, index.roots()), alone(std::nullopt));
    for (int g = 0; g < 40; ++g)
        QCOMPARE(names(index, index.children(QString("g%1").arg(g))), alone(QString("g%1").arg(g)));
    // Counted through the subgroups: g8..g39 lie under g0..g7.
    std::vector<int> under(40, 0);
    // Counts entries and not distinct ids: a product id that occurs twice counts twice. Groups are
    // skipped, and every product here has a parent, so the dereference below is valid.
    for (const ProductPtr &p : all)
        if (!p->is_group) {
            // Drops the "g": for g12 this is 12, and the product counts for g12 and, as 12 % 8 =
            // 4, for g4.
            const int g = p->fiscal_parent_group_id->mid(1).toInt();
            ++under[size_t(g)];
            if (g >= 8)
                ++under[size_t(g % 8)];
        }
    for (int g = 0; g < 40; ++g)
        QCOMPARE(index.productsUnder(QString("g%1").arg(g)), under[size_t(g)]);
    // Checks every 97th id, 238 in all, as each one needs a walk through the whole list.
    for (int i = 0; i < 23000; i += 97) {
        const QString id = QString("p%1").arg(i);
        // Searches from the end, because the last entry with an id is the one to be found. An id
        // that was never drawn must give null.
        const auto last = std::find_if(all.rbegin(), all.rend(),
                                       [&](const ProductPtr &p) { return p->fiscal_product_id == id; });
        QCOMPARE(index.productById(id), last == all.rend() ? nullptr : *last);
    }
}

void tst_SalePicker::offeredRunsOnlyForTheirOwnList()
{
    // Makes new records at every call, so two lists are equal in content but share no record.
    const auto list = [] {
        return Lines{group("g", "Группа"), item("1", "Один", "g"), item("2", "Два"), item("3", "Три", "g")};
    };
    const Lines mine = list();
    // Splits the list after two entries, so that "Один" and "Три", both in group g, come from
    // different runs and have to be joined into one level.
    const auto offerMine = [&] {
        CatalogueIndex::offerRuns({CatalogueIndex::gatherRun(Lines(mine.begin(), mine.begin() + 2)),
                                   CatalogueIndex::gatherRun(Lines(mine.begin() + 2, mine.end()))});
    };
    // Another list of equal entries is gathered afresh: its records are not those of the runs.
    // That records never change between the offer and the index shows which one was used: "3"
    // moves to the roots after its run was gathered.
    offerMine();
    const Lines other = list();
    const CatalogueIndex ofOther(other);
    QCOMPARE(names(ofOther, ofOther.children("g")), (QStringList{"Один", "Три"}));
    QCOMPARE(ofOther.productById("3"), other[3]);
    // Refused once, the runs are gone: the list's own index is gathered afresh.
    mine[3]->fiscal_parent_group_id.reset();
    const CatalogueIndex afterRefusal(mine);
    QCOMPARE(names(afterRefusal, afterRefusal.roots()), (QStringList{"Группа", "Два", "Три"}));

    // Put back before gathering, so that the run records g as the parent. The reset after the
    // offer then makes the record differ from its run.
    mine[3]->fiscal_parent_group_id = QStringLiteral("g");
    offerMine();
    mine[3]->fiscal_parent_group_id.reset();
    const CatalogueIndex joined(mine);
    // "Три" stays in g although its record has no parent any more, which proves that the offered
    // runs were used.
    QCOMPARE(names(joined, joined.children("g")), (QStringList{"Один", "Три"}));
    // The record is the second of the second run, so its position has to be moved by the length of
    // the first.
    QCOMPARE(joined.productById("3"), mine[3]);
    QCOMPARE(joined.productById("2"), mine[2]);
    QCOMPARE(joined.productById("4"), nullptr);
    QCOMPARE(joined.productsUnder("g"), 2);
}

void tst_SalePicker::searchListsEachProductOnceAndNoGroups()
{
    // The group's name contains the searched word as well, and must still not be found.
    auto items = std::make_shared<Lines>(
        Lines{group("g", "Молоко группа"), item("1", "Молоко 123", "g", "4780123"),
              item("2", "Кефир", "g", "4780999", "10202123"), item("3", "Хлеб", std::nullopt, "111")});
    const SubstringIndex index(*items);
    QCOMPARE(names(*items, index.search("молоко")), QStringList{"Молоко 123"});
    // The first product has 123 in both its name and its barcode and is listed once; the second
    // has it in the classifier code.
    QCOMPARE(names(*items, index.search("123")), (QStringList{"Молоко 123", "Кефир"}));
    // Found through different fields, yet listed in the order of the list.
    QCOMPARE(names(*items, index.search("1")), (QStringList{"Молоко 123", "Кефир", "Хлеб"}));
    QCOMPARE(names(*items, index.search("нет такого")), QStringList{});
}

void tst_SalePicker::searchAgreesWithAWalk()
{
    // Random names, codes and barcodes from a small alphabet, so that substrings repeat often.
    const QString alphabet = QStringLiteral("абвAB01 ");
    QRandomGenerator rng(42);
    auto text = [&](int len) {
        QString s;
        for (int i = 0; i < len; ++i)
            s += alphabet.at(int(rng.bounded(alphabet.size())));
        return s;
    };
    auto items = std::make_shared<Lines>();
    for (int i = 0; i < 400; ++i)
        items->push_back(item(QString::number(i), text(8), std::nullopt, text(5), text(4)));
    // Its name is made of the same letters, so it would turn up in the results if groups were
    // searched.
    items->push_back(group("g", "аб"));
    const SubstringIndex index(*items);
    for (int q = 0; q < 300; ++q) {
        // One to five characters, lowered as the index expects of a query: it lowers the names but
        // not the text it is given.
        const QString query = text(1 + int(rng.bounded(5))).toLower();
        std::vector<uint32_t> walk;
        for (uint32_t i = 0; i < items->size(); ++i) {
            const Product &p = *(*items)[i];
            // Only the name is lowered. Codes and barcodes are compared as written, so an "A" in a
            // barcode is not found by "a", and the index has to agree.
            if (!p.is_group && (p.product_name.toLower().contains(query) ||
                                p.classifier_class_code.contains(query) || p.product_barcode.contains(query)))
                walk.push_back(i);
        }
        // Equal vectors: the same products, each once, by ascending position.
        QCOMPARE(index.search(query), walk);
    }
}

void tst_SalePicker::barcodeMatchesByContainment()
{
    auto items = std::make_shared<Lines>(
        Lines{item("1", "A", std::nullopt, "4780001112223"), item("2", "B", std::nullopt, "4780001112224"),
              item("3", "Name 4780001", std::nullopt, "999"), item("4", "C", std::nullopt, "12"),
              item("5", "D", std::nullopt, "ЖК6"), item("6", "E", std::nullopt, "6Ж")});
    const SubstringIndex index(*items);
    // The third product has this text in its name, which a barcode search does not look at.
    QCOMPARE(names(*items, index.barcodeMatches("4780001")), (QStringList{"A", "B"}));
    QCOMPARE(names(*items, index.barcodeMatches("4780001112223")), QStringList{"A"});
    // The code may stand anywhere: inside the first two barcodes (…1112223 and …1112224) and as
    // the whole of the fourth.
    QCOMPARE(names(*items, index.barcodeMatches("12")), (QStringList{"A", "B", "C"}));
    // 5 is the id of a product but is part of no barcode.
    QCOMPARE(names(*items, index.barcodeMatches("5")), QStringList{});
    QCOMPARE(names(*items, index.barcodeMatches("К6")), QStringList{"D"});
    QCOMPARE(names(*items, index.barcodeMatches("6")), (QStringList{"D", "E"}));
    // Never across two barcodes.
    QCOMPARE(names(*items, index.barcodeMatches("66")), QStringList{});

    // A barcode holding U+0000 is still one barcode: found once.
    const QString withNul = QStringLiteral("12") + QChar(0) + QStringLiteral("12");
    const Lines odd{item("7", "F", std::nullopt, withNul), item("8", "G", std::nullopt, "312")};
    const SubstringIndex oddIndex(odd);
    // The first barcode contains 12 on both sides of U+0000 and is still listed once.
    QCOMPARE(names(odd, oddIndex.barcodeMatches("12")), (QStringList{"F", "G"}));
}

void tst_SalePicker::barcodeMatchesAgreeWithAWalk()
{
    // Barcodes of many lengths from a small alphabet, with repeats, some of them longer than any
    // ordinary code; codes cut from them, whole barcodes and texts found nowhere.
    QRandomGenerator rng(7);
    const QString alphabet = QStringLiteral("01Ж");
    auto text = [&](int len) {
        QString s;
        for (int i = 0; i < len; ++i)
            s += alphabet.at(int(rng.bounded(alphabet.size())));
        return s;
    };
    QStringList barcodes;
    auto items = std::make_shared<Lines>();
    for (int i = 0; i < 600; ++i) {
        // Of ten kinds, 0 repeats an earlier barcode, 1 makes one of 120 to 159 characters, 2
        // leaves it empty, and the rest have 1 to 14 characters.
        const int kind = int(rng.bounded(10));
        QString barcode = kind == 0 && !barcodes.isEmpty() ? barcodes.at(int(rng.bounded(barcodes.size())))
                          : kind == 1                      ? text(120 + int(rng.bounded(40)))
                          : kind == 2                      ? QString()
                                                           : text(1 + int(rng.bounded(14)));
        barcodes << barcode;
        items->push_back(item(QString::number(i), QStringLiteral("P%1").arg(i), std::nullopt, barcode));
        // Adds a group that has the barcode's text as its name. It must not be found, and it moves
        // the later products: number 51 stands at position 53.
        if (i % 50 == 0)
            items->push_back(group(QStringLiteral("g%1").arg(i), barcode));
    }
    const SubstringIndex index(*items);
    for (int q = 0; q < 600; ++q) {
        const QString &from = barcodes.at(int(rng.bounded(barcodes.size())));
        QString code;
        // Codes take turns: a whole barcode, a piece of one, and a random text. An empty barcode
        // has no piece, so a random text is used then.
        if (q % 3 == 0)
            code = from; // the whole barcode
        else if (q % 3 == 1 && !from.isEmpty())
            code = from.mid(int(rng.bounded(from.size())), 1 + int(rng.bounded(150)));
        else
            code = text(1 + int(rng.bounded(q % 2 ? 6 : 140)));
        std::vector<uint32_t> walk;
        for (uint32_t i = 0; i < items->size(); ++i) {
            const Product &p = *(*items)[i];
            // An empty code matches nothing. The check is needed because contains() is true for an
            // empty text.
            if (!p.is_group && !code.isEmpty() && p.product_barcode.contains(code))
                walk.push_back(i);
        }
        // Compares positions in ascending order, so a doubled or misplaced match fails as well as
        // a missing one.
        QCOMPARE(index.barcodeMatches(code), walk);
    }
}

void tst_SalePicker::searchStaysWithinOneField()
{
    // The three texts lie side by side in one buffer: a text across two of them is no match.
    auto items = std::make_shared<Lines>(
        Lines{item("1", "Сок", std::nullopt, "4780", "0220"), item("2", "Сок0220", std::nullopt, "1", "2")});
    const SubstringIndex index(*items);
    // "сок0" would also fit the first product if its name ran on into its code 0220. Only the
    // second has it within the name.
    QCOMPARE(names(*items, index.search("сок0")), QStringList{"Сок0220"});
    // The end of this text is the first digit of the barcode 4780, placed after the code 0220.
    QCOMPARE(names(*items, index.search("02204")), QStringList{});
    // Found in the code of the first product and in the name of the second.
    QCOMPARE(names(*items, index.search("0220")), (QStringList{"Сок", "Сок0220"}));
    // A classifier code is not a barcode, so the barcode search finds nothing.
    QCOMPARE(names(*items, index.barcodeMatches("0220")), QStringList{});
    QCOMPARE(names(*items, index.barcodeMatches("478")), QStringList{"Сок"});
}

void tst_SalePicker::oneIndexPerList()
{
    auto items = std::make_shared<Lines>(Lines{group("g", "G"), item("1", "A", "g"), item("2", "B", "g")});
    // cached() only looks an index up; it does not make one.
    QVERIFY(!CatalogueIndex::cached(*items));
    const std::shared_ptr<const CatalogueIndex> index = CatalogueIndex::of(items);
    // The same object and not merely an equal one: the second call must not index again.
    QCOMPARE(CatalogueIndex::of(items), index);
    // The same records in another vector are the same list; other records are another.
    const Lines copy = *items;
    QCOMPARE(CatalogueIndex::cached(copy), index);
    QCOMPARE(CatalogueIndex::of(copy), index);
    Lines other = copy;
    // Equal in every field, but another record, and the index goes by the records.
    other[1] = item("1", "A", "g");
    // index is still held here, so the new one cannot have been placed at its address, and the
    // comparison is meaningful.
    QVERIFY(CatalogueIndex::of(other) != index);
    QCOMPARE(CatalogueIndex::of(other)->productsUnder("g"), 2);
    // The search text is made once, by whichever caller comes first.
    QVERIFY(!index->substringsReady());
    const SubstringIndex *text = &index->substrings();
    QVERIFY(index->substringsReady());
    QCOMPARE(&index->substrings(), text);
    QCOMPARE(names(*items, text->search("b")), QStringList{"B"});
}

void tst_SalePicker::markingKey_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("key");
    // 98 characters, enough for the longest code of 90. It starts with X, so that no code cut from
    // it begins with 01 and takes that rule by accident.
    const QString digits = QStringLiteral("X123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789abcdefghijklmnopqrstuvwxyz");
    auto code = [&](int n) { return digits.left(n); };
    // These lengths have a key length of their own: 21 for 29, 25 for 31 and 35, 31 for 37 and 83,
    // 38 for 90.
    QTest::newRow("29: first 21") << code(29) << code(21);
    QTest::newRow("31: first 25") << code(31) << code(25);
    QTest::newRow("35: first 25") << code(35) << code(25);
    QTest::newRow("37: first 31") << code(37) << code(31);
    QTest::newRow("83: first 31") << code(83) << code(31);
    QTest::newRow("90: first 38") << code(90) << code(38);
    // The leading 0 is left out, so the key is the 1 and the 14 characters after it, 15 in all.
    QTest::newRow("30 with 01: characters 2 to 16") << "01" + code(28) << ("1" + code(14));
    // 2 + 14 = 16 is the least that holds such a key; with one character fewer there is none, and
    // the key is empty.
    QTest::newRow("16 with 01: just long enough") << "01" + code(14) << ("1" + code(14));
    QTest::newRow("15 with 01: too short") << "01" + code(13) << QString();
    // The rule for 29 characters is applied before the one for 01, so the key is the first 21,
    // including the 0: 2 + 19.
    QTest::newRow("29 with 01: length wins") << "01" + code(27) << ("01" + code(19));
    // Any length without a rule of its own gives the first 14 characters, and anything shorter
    // than 14 gives no key.
    QTest::newRow("20: first 14") << code(20) << code(14);
    QTest::newRow("14: whole") << code(14) << code(14);
    QTest::newRow("13: too short") << code(13) << QString();
}

void tst_SalePicker::markingKey()
{
    QFETCH(QString, code);
    QFETCH(QString, key);
    // The scope operator is needed: inside the class the plain name means this test slot.
    QCOMPARE(::markingKey(code), key);
}

void tst_SalePicker::scanDispatch_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("matches");
    QTest::addColumn<bool>("marked");
    // Held as an int, which Qt's test tables can store without registering the enum as a meta
    // type.
    QTest::addColumn<int>("action");
    const int ignore = int(ScanAction::Ignore);
    QTest::newRow("14, one match: added") << 14 << "sell" << true << 1 << false << int(ScanAction::Add);
    // 14 characters is the longest code handled here, and one more is ignored even though a
    // product matches.
    QTest::newRow("15: ignored") << 15 << "sell" << true << 1 << false << ignore;
    QTest::newRow("empty: ignored") << 0 << "sell" << true << 1 << false << ignore;
    // The code is meant for another screen, so the picker leaves it alone, match or not.
    QTest::newRow("catalogue's turn") << 13 << "nomenclature" << true << 1 << false << ignore;
    QTest::newRow("hidden picker") << 13 << "sell" << false << 1 << false << ignore;
    QTest::newRow("no match") << 13 << "sell" << true << 0 << false << int(ScanAction::NotFound);
    // A single match is not added directly if it is marked: its marking code has to be taken
    // first.
    QTest::newRow("one marked") << 13 << "sell" << true << 1 << true << int(ScanAction::OpenMarking);
    QTest::newRow("several") << 7 << "sell" << true << 2 << false << int(ScanAction::ShowMatches);
}

void tst_SalePicker::scanDispatch()
{
    QFETCH(int, length);
    QFETCH(QString, target);
    QFETCH(bool, visible);
    QFETCH(int, matches);
    QFETCH(bool, marked);
    QFETCH(int, action);
    // Only the length of the code plays a part, so it is made of equal characters; length 0 gives
    // the empty code.
    QCOMPARE(int(scanAction(QString(length, u'4'), target, visible, size_t(matches), marked)), action);
}

void tst_SalePicker::wedgeTiming_data()
{
    // Keys as "character@ms"; "\n" is Enter.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("fast keys then Enter")
        << QStringList{"4@0", "7@10", "8@20", "\n@30"} << QStringList{"478"};
    // The limit itself still belongs to the code: 100 ms is kept, 101 ms is not.
    QTest::newRow("a pause of 100 ms keeps") << QStringList{"1@0", "2@100", "\n@200"} << QStringList{"12"};
    // The gap before the 2 is 101 ms, so the 1 is dropped and the 2 begins a new code.
    QTest::newRow("a pause over 100 ms drops")
        << QStringList{"1@0", "2@101", "3@110", "\n@120"} << QStringList{"23"};
    // The gap of 190 ms drops both characters, yet Enter still sends a code, an empty one.
    // Receivers have to expect that.
    QTest::newRow("a pause before Enter drops all")
        << QStringList{"1@0", "2@10", "\n@200"} << QStringList{""};
    // Enter empties the buffer, so the second code does not begin with the first.
    QTest::newRow("two codes") << QStringList{"1@0", "\n@5", "2@1000", "\n@1010"} << QStringList{"1", "2"};
}

void tst_SalePicker::wedgeTiming()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, codes);
    WedgeListener listener;
    qint64 now = 0;
    // The listener reads this clock, so the pauses are exact and the test does not have to wait.
    // The lambda refers to a local variable.
    timing::setSteadyClock([&] { return now; });
    QSignalSpy spy(&listener, &WedgeListener::codeScanned);
    for (const QString &k : keys) {
        const QStringList parts = k.split(u'@');
        now = parts.at(1).toLongLong();
        // Enter is recognised by its key. The others are all sent as Key_0, so the characters of
        // the code must come from the text.
        if (parts.at(0) == QStringLiteral("\n"))
            listener.keyReleased(Qt::Key_Return, QStringLiteral("\r"));
        else
            listener.keyReleased(Qt::Key_0, parts.at(0));
    }
    // Gives the real clock back before now goes out of scope, or later readings would use a dead
    // reference.
    timing::setSteadyClock({});
    QStringList got;
    for (const QList<QVariant> &args : spy)
        got << args.at(0).toString();
    QCOMPARE(got, codes);
}

void tst_SalePicker::scannedCodeTakenBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<int>("restCaret");
    QTest::newRow("typed into an empty field") << "4780000000035" << 13 << "4780000000035" << true << "" << 0;
    QTest::newRow("after a search") << "хлеб4780000000035" << 17 << "4780000000035" << true << "хлеб" << 4;
    // What is removed is the 13 characters right before the caret, 26 - 13 = 13, so the earlier
    // code stays whole.
    QTest::newRow("after an earlier scan's code")
        << "47800123401474780012340048" << 26 << "4780012340048" << true << "4780012340147" << 13;
    // The code takes up positions 2 to 5. The text behind the caret is kept, and the caret moves
    // to 5 - 3 = 2.
    QTest::newRow("at a caret inside the text") << "ab123cd" << 5 << "123" << true << "abcd" << 2;
    // The text contains the code, but the three characters before the caret are "3ab", so nothing
    // is taken.
    QTest::newRow("not before the caret") << "123ab" << 5 << "123" << false << "" << 0;
    QTest::newRow("not in the field") << "хлеб" << 4 << "478" << false << "" << 0;
    // The code would have to start at 2 - 3 = -1, before the text.
    QTest::newRow("longer than the text") << "78" << 2 << "478" << false << "" << 0;
    // An empty code would fit at any caret, so it has to be refused separately.
    QTest::newRow("no code") << "хлеб" << 4 << "" << false << "" << 0;
    // The caret may be out of date against the text; position 9 in a text of 3 gives no result.
    QTest::newRow("caret past the end") << "478" << 9 << "478" << false << "" << 0;
}

void tst_SalePicker::scannedCodeTakenBack()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(QString, code);
    QFETCH(bool, taken);
    QFETCH(QString, rest);
    QFETCH(int, restCaret);
    const std::optional<ScanTakenBack> back = withoutScannedCode(text, caret, code);
    QCOMPARE(back.has_value(), taken);
    // Nothing was taken, so the last two columns of such rows are fillers and are not compared.
    if (!back)
        return;
    QCOMPARE(back->text, rest);
    QCOMPARE(back->caret, restCaret);
}

// A core application is enough, since the rules are tested without any widget. The moc include
// below belongs to the Q_OBJECT class in this source.
QTEST_GUILESS_MAIN(tst_SalePicker)
#include "tst_sale_picker.moc"
