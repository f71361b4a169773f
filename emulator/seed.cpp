// The shop that a fresh emulator holds: company, fiscal module, cashiers, catalogue, classifier,
// package codes and barcodes.

#include "operation_type.h"
#include "store.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace emu {

using json = nlohmann::ordered_json;

namespace {

// Top level of the classifier: every code from 001 to 118 except 077.
const std::vector<std::pair<const char *, const char *>> kTopLevel = {
    {"001", "Живые животные"},
    {"002", "Мясо и пищевые мясные субпродукты"},
    {"003", "Рыба и ракообразные, моллюски"},
    {"004", "Молочная продукция, яйца птиц, мёд натуральный"},
    {"005", "Продукты животного происхождения прочие"},
    {"006", "Живые деревья и другие растения, цветы"},
    {"007", "Овощи и некоторые съедобные корнеплоды"},
    {"008", "Съедобные фрукты и орехи"},
    {"009", "Кофе, чай, мате и пряности"},
    {"010", "Злаки"},
    {"011", "Продукция мукомольно-крупяной промышленности"},
    {"012", "Масличные семена, лекарственные растения"},
    {"013", "Шеллак, камеди, смолы"},
    {"014", "Растительные материалы для изготовления плетёных изделий"},
    {"015", "Жиры и масла животного или растительного происхождения"},
    {"016", "Готовые продукты из мяса и рыбы"},
    {"017", "Сахар и кондитерские изделия из сахара"},
    {"018", "Какао и продукты из него"},
    {"019", "Готовые продукты из зерна, хлебобулочные изделия"},
    {"020", "Продукты переработки овощей и фруктов"},
    {"021", "Разные пищевые продукты"},
    {"022", "Алкогольные и безалкогольные напитки"},
    {"023", "Остатки и отходы пищевой промышленности, корма"},
    {"024", "Табак и его заменители"},
    {"025", "Соль, сера, земли и камень"},
    {"026", "Руды, шлак и зола"},
    {"027", "Топливо минеральное, нефть и продукты её перегонки"},
    {"028", "Продукты неорганической химии"},
    {"029", "Органические химические соединения"},
    {"030", "Фармацевтическая продукция"},
    {"031", "Удобрения"},
    {"032", "Экстракты дубильные и красильные, краски"},
    {"033", "Эфирные масла, парфюмерные и косметические средства"},
    {"034", "Мыло, моющие средства, свечи"},
    {"035", "Белковые вещества, клеи, ферменты"},
    {"036", "Взрывчатые вещества, пиротехнические изделия"},
    {"037", "Фотографические и кинематографические товары"},
    {"038", "Прочие химические продукты"},
    {"039", "Пластмассы и изделия из них"},
    {"040", "Каучук, резина и изделия из них"},
    {"041", "Необработанные шкуры и выделанная кожа"},
    {"042", "Изделия из кожи, дорожные принадлежности, сумки"},
    {"043", "Натуральный и искусственный мех"},
    {"044", "Древесина и изделия из неё"},
    {"045", "Пробка и изделия из неё"},
    {"046", "Изделия из соломы, корзиночные изделия"},
    {"047", "Масса из древесины, макулатура"},
    {"048", "Бумага и картон, изделия из них"},
    {"049", "Печатные книги, газеты, репродукции"},
    {"050", "Шёлк"},
    {"051", "Шерсть, тонкий или грубый волос животных"},
    {"052", "Хлопок"},
    {"053", "Прочие растительные текстильные волокна"},
    {"054", "Химические нити"},
    {"055", "Химические волокна"},
    {"056", "Вата, войлок, нетканые материалы"},
    {"057", "Ковры и прочие текстильные напольные покрытия"},
    {"058", "Специальные ткани, кружева, вышивка"},
    {"059", "Текстильные материалы с пропиткой"},
    {"060", "Трикотажные полотна"},
    {"061", "Одежда и принадлежности трикотажные"},
    {"062", "Одежда и принадлежности текстильные"},
    {"063", "Прочие готовые текстильные изделия"},
    {"064", "Обувь"},
    {"065", "Головные уборы"},
    {"066", "Зонты, трости, хлысты"},
    {"067", "Перья и пух, искусственные цветы"},
    {"068", "Изделия из камня, гипса, цемента"},
    {"069", "Керамические изделия"},
    {"070", "Стекло и изделия из него"},
    {"071", "Жемчуг, драгоценные камни и металлы, бижутерия"},
    {"072", "Чёрные металлы"},
    {"073", "Изделия из чёрных металлов"},
    {"074", "Медь и изделия из неё"},
    {"075", "Никель и изделия из него"},
    {"076", "Алюминий и изделия из него"},
    {"078", "Свинец и изделия из него"},
    {"079", "Цинк и изделия из него"},
    {"080", "Олово и изделия из него"},
    {"081", "Прочие недрагоценные металлы"},
    {"082", "Инструменты, ножевые изделия, ложки и вилки"},
    {"083", "Прочие изделия из недрагоценных металлов"},
    {"084", "Реакторы, котлы, оборудование и механические устройства"},
    {"085", "Электрические машины и оборудование, бытовая техника"},
    {"086", "Железнодорожные локомотивы и подвижной состав"},
    {"087", "Средства наземного транспорта, кроме железнодорожного"},
    {"088", "Летательные аппараты"},
    {"089", "Суда, лодки и плавучие конструкции"},
    {"090", "Инструменты и аппараты оптические, медицинские"},
    {"091", "Часы и их части"},
    {"092", "Музыкальные инструменты"},
    {"093", "Оружие и боеприпасы"},
    {"094", "Мебель, постельные принадлежности, светильники"},
    {"095", "Игрушки, игры и спортивный инвентарь"},
    {"096", "Разные готовые изделия"},
    {"097", "Произведения искусства, предметы коллекционирования"},
    {"098", "Услуги по ремонту и техническому обслуживанию"},
    {"099", "Услуги фото- и видеосъёмки"},
    {"100", "Строительные работы и услуги"},
    {"101", "Услуги транспорта и доставки"},
    {"102", "Услуги по переработке пластмасс"},
    {"103", "Издательские и полиграфические услуги"},
    {"104", "Услуги ювелирных мастерских"},
    {"105", "Услуги ломбардов"},
    {"106", "Услуги в области рекламы"},
    {"107", "Услуги в области кино и телевидения"},
    {"108", "Услуги в области связи и информатизации"},
    {"109", "Медицинские услуги"},
    {"110", "Услуги аптек"},
    {"111", "Услуги туризма и гостиниц"},
    {"112", "Услуги в области образования"},
    {"113", "Бытовые услуги"},
    {"114", "Услуги общественного питания"},
    {"115", "Финансовые и страховые услуги"},
    {"116", "Услуги в области сельского хозяйства"},
    {"117", "Услуги в области лесного хозяйства"},
    {"118", "Прочие услуги"},
};

// A fully coded classifier position: 3 + 2 + 3 + 3 + 3 + 3 digits, with the names of its levels.
struct Position
{
    // Seventeen digits, kept as text so that leading zeros survive. seedClassifier cuts the codes
    // of the upper levels from it at 3, 5, 8, 11 and 14 digits.
    const char *code;
    // Name of the 5-digit level.
    const char *className;
    const char *positionName; // also the name of the 8-digit level
    // Name of the 11-digit level, and the start of the names of the two levels below it.
    const char *subName;
    // Joins the name from the 14-digit level down and fills the brand column there.
    const char *brand;
    // Tells apart the full codes under one brand; only the 17-digit row carries it.
    const char *attribute;
    // Package code and name. There are exactly two for each position, and Item::package picks one
    // by index.
    std::array<std::pair<int, const char *>, 2> packages;
};

// Positions that share a prefix must give the shared levels the same names, because seedClassifier
// keeps the first row it inserts for a code and ignores later ones. 02009001002001001 and
// 02009001003001001, for instance, share their 5- and 8-digit levels. The order matters too: the
// generated catalogue picks positions by index. Each code that shopItems uses has to be listed
// here, since itemJson needs its packages.
const std::vector<Position> kPositions = {
    {"02201001001001001",
     "Воды минеральные и газированные",
     "Вода питьевая негазированная",
     "Вода питьевая в ПЭТ-бутылке",
     "Hydrolife",
     "0,5 л",
     {{{1545083, "бутылка"}, {1501223, "штука"}}}},
    {"02201001001002001",
     "Воды минеральные и газированные",
     "Вода питьевая негазированная",
     "Вода питьевая в ПЭТ-бутылке",
     "Nestle Pure Life",
     "1,5 л",
     {{{1545083, "бутылка"}, {1501223, "штука"}}}},
    {"02009001002001001",
     "Соки фруктовые",
     "Сок фруктовый",
     "Сок яблочный",
     "Bliss",
     "1 л",
     {{{1545091, "пакет"}, {1501223, "штука"}}}},
    {"02009001003001001",
     "Соки фруктовые",
     "Сок фруктовый",
     "Сок апельсиновый",
     "Rich",
     "1 л",
     {{{1545091, "пакет"}, {1501223, "штука"}}}},
    {"02203001001001001",
     "Пиво солодовое",
     "Пиво светлое",
     "Пиво светлое в бутылке",
     "Sarbast",
     "0,5 л",
     {{{1545083, "бутылка"}, {1545117, "банка"}}}},
    {"02204001001001001",
     "Вина виноградные",
     "Вино красное",
     "Вино красное сухое",
     "Узбекистон",
     "0,75 л",
     {{{1545083, "бутылка"}, {1501223, "штука"}}}},
    {"00401001001001001",
     "Молоко и сливки",
     "Молоко питьевое",
     "Молоко пастеризованное",
     "Musaffo",
     "3,2% 1 л",
     {{{1545091, "пакет"}, {1501223, "штука"}}}},
    {"00403001001001001",
     "Кисломолочные продукты",
     "Кефир",
     "Кефир в бутылке",
     "Lactel",
     "2,5% 0,9 л",
     {{{1545083, "бутылка"}, {1501223, "штука"}}}},
    {"01905001001001001",
     "Хлеб и хлебобулочные изделия",
     "Лепёшка",
     "Лепёшка тандырная",
     "Оби нон",
     "400 г",
     {{{1501223, "штука"}, {1545125, "упаковка"}}}},
    {"01905002001001001",
     "Хлеб и хлебобулочные изделия",
     "Самса",
     "Самса с мясом",
     "Самса",
     "тандырная",
     {{{1501223, "штука"}, {1545125, "упаковка"}}}},
    {"00808001001001001",
     "Фрукты свежие",
     "Яблоки",
     "Яблоки свежие",
     "Голден",
     "весовые",
     {{{1502001, "килограмм"}, {1545125, "упаковка"}}}},
    {"00702001001001001",
     "Овощи свежие",
     "Томаты",
     "Томаты свежие",
     "Помидоры",
     "весовые",
     {{{1502001, "килограмм"}, {1545125, "упаковка"}}}},
    {"02402001001001001",
     "Сигареты",
     "Сигареты с фильтром",
     "Сигареты с фильтром в пачке",
     "Kent",
     "Blue",
     {{{1545133, "пачка"}, {1545141, "блок"}}}},
    {"02402001001002001",
     "Сигареты",
     "Сигареты с фильтром",
     "Сигареты с фильтром в пачке",
     "Marlboro",
     "Gold",
     {{{1545133, "пачка"}, {1545141, "блок"}}}},
    {"08516001001001001",
     "Электронагревательные приборы",
     "Чайник электрический",
     "Чайник электрический 1,7 л",
     "Artel",
     "1,7 л",
     {{{1501223, "штука"}, {1545158, "коробка"}}}},
    {"08508001001001001",
     "Пылесосы",
     "Пылесос бытовой",
     "Пылесос с мешком",
     "Samsung",
     "1800 Вт",
     {{{1501223, "штука"}, {1545158, "коробка"}}}},
    {"10101001001001001",
     "Услуги доставки",
     "Доставка по городу",
     "Доставка товаров курьером",
     "Доставка",
     "по городу",
     {{{1501233, "услуга"}, {1501223, "штука"}}}},
    {"11301001001001001",
     "Бытовые услуги",
     "Упаковка подарков",
     "Упаковка подарочная",
     "Упаковка",
     "подарочная",
     {{{1501233, "услуга"}, {1501223, "штука"}}}},
    {"03923001001001001",
     "Изделия для упаковки из пластмасс",
     "Пакеты полиэтиленовые",
     "Пакет-майка",
     "Пакет",
     "35 x 60 см",
     {{{1501223, "штука"}, {1545125, "упаковка"}}}},
    {"11501001001001001",
     "Финансовые услуги",
     "Подарочные сертификаты",
     "Подарочный сертификат магазина",
     "Сертификат",
     "номинальный",
     {{{1501223, "штука"}, {1501233, "услуга"}}}},
    {"03004001001001001",
     "Лекарственные средства",
     "Анальгетики",
     "Парацетамол в таблетках",
     "Парацетамол",
     "500 мг №10",
     {{{1545166, "блистер"}, {1545125, "упаковка"}}}},
    {"00409001001001001",
     "Мёд натуральный",
     "Мёд цветочный",
     "Мёд горный",
     "Мёд горный",
     "500 г",
     {{{1545174, "банка"}, {1501223, "штука"}}}},
};

// Barcodes known to the classifier that no catalogue item carries yet.
const std::vector<std::pair<const char *, const char *>> kExtraBarcodes = {
    {"4780012340017", "02201001001002001"},
    {"4780012340024", "00403001001001001"},
};

// A tiny solid-colour PNG with a lighter diagonal, written by hand: QtGui is not linked.
quint32 crc32(const QByteArray &data)
{
    // Built once, on the first call. Entry n is what eight single-bit steps make of byte n with
    // the reflected CRC-32 polynomial, the variant that PNG chunks use.
    static std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // The register starts with all bits set and is inverted at the end, as the PNG format
    // requires; without either step readers would reject the chunk. Empty data gives 0.
    quint32 c = 0xFFFFFFFFu;
    // The low byte of the register, mixed with the data byte, picks the table entry; the other
    // three bytes move down.
    for (char ch : data)
        c = table[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void appendBe32(QByteArray &out, quint32 v)
{
    // Highest byte first, the byte order of PNG: 32 becomes 00 00 00 20. Shifting makes this
    // independent of the machine's own order.
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// Writes one PNG chunk: length, type, data, checksum. The type must be a zero-terminated string of
// four letters, as QByteArray takes its length from the terminator.
void appendChunk(QByteArray &out, const char *type, const QByteArray &data)
{
    // The length counts the data alone, while the checksum below covers the type as well. That is
    // why the two are joined first.
    appendBe32(out, quint32(data.size()));
    const QByteArray typed = QByteArray(type) + data;
    out += typed;
    appendBe32(out, crc32(typed));
}

QByteArray picturePng(quint8 r, quint8 g, quint8 b)
{
    // Every row is one filter byte and 32 pixels of three bytes, so raw ends up with 32 * 97 =
    // 3104 bytes. This must agree with the size and colour type in the header, or the picture
    // cannot be decoded.
    constexpr int size = 32;
    QByteArray raw;
    for (int y = 0; y < size; ++y) {
        raw.append(char(0)); // no filter
        for (int x = 0; x < size; ++x) {
            // The white diagonal is five pixels wide: in row 10 it covers x from 8 to 12. It is
            // cut off at the edges, so row 0 has only x from 0 to 2.
            const bool stripe = std::abs(x - y) < 3;
            raw.append(char(stripe ? 255 : r)).append(char(stripe ? 255 : g)).append(char(stripe ? 255 : b));
        }
    }
    // The fixed PNG signature; it must come before the first chunk.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    // Width, then height; the picture is square, so both are the same.
    appendBe32(ihdr, size);
    appendBe32(ihdr, size);
    // Eight bits per channel, colour type 2 (plain RGB without alpha or palette), then the
    // standard compression and filter methods and no interlacing. With the two sizes this makes
    // the 13 bytes that the header chunk must have.
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    appendChunk(png, "IHDR", ihdr);
    // What is left after the cut is a plain zlib stream, which is what IDAT holds.
    appendChunk(png, "IDAT", qCompress(raw).mid(4)); // qCompress prefixes the length
    // The closing chunk has no data, so its length is 0 and its checksum covers the four letters
    // only.
    appendChunk(png, "IEND", QByteArray());
    return png;
}

// Gives the picture as bare base64 or, with dataUrl, with the data URL prefix. shopItems uses both
// forms, so a client of the catalogue has to cope with either.
QString picture(quint8 r, quint8 g, quint8 b, bool dataUrl = false)
{
    const QString b64 = QString::fromLatin1(picturePng(r, g, b).toBase64());
    return dataUrl ? QStringLiteral("data:image/png;base64,") + b64 : b64;
}

// A catalogue item before it becomes JSON. It is used in two ways: shopItems fills it through the
// long constructor, and the generated catalogue starts from the defaults and sets single fields.
// itemJson and sellLine turn it into the catalogue entry and the receipt line.
struct Item
{
    // Has to be asked for, because the constructor below suppresses the implicit one.
    Item() = default;
    // The lists in shopItems rely on this order. The last three arguments may be left off, but a
    // commitent can be given only after both flags.
    Item(QString id_, QString parent_, QString name_, int type_, double price_, int vat_, QString mxik_,
         int package_, QString barcode_, QString image_, bool freePrice_ = false, bool weighed_ = false,
         QString commitent_ = {})
        : id(std::move(id_)), parent(std::move(parent_)), name(std::move(name_)), type(type_), price(price_),
          vat(vat_), mxik(std::move(mxik_)), package(package_), barcode(std::move(barcode_)),
          image(std::move(image_)), freePrice(freePrice_), weighed(weighed_), commitent(std::move(commitent_))
    {
    }

    QString id;
    // Product id of a group. The link is by text only; nothing here checks that the group exists.
    QString parent; // empty at the root
    QString name;
    // From 2 upwards the item is flagged with product_mark in the catalogue and on receipt lines.
    int type = 0;     // product type code 0..7
    // Receipts count in tiyin, so seedReceipts multiplies this by 100.
    double price = 0; // sums
    // 0 is not the same as -1: 0 gives a VAT rate of 0 percent, -1 sets product_without_vat and
    // leaves the rate null in the catalogue.
    int vat = 12;     // -1: sold without VAT
    QString mxik;     // classifier code
    // Must be 0 or 1, as a position has two packages and the index is not checked.
    int package = 0;  // index into the position's packages
    QString barcode;
    QString image; // empty: none
    // Passed on as product_price_is_set_cashbox. The price may then be 0, but need not be.
    bool freePrice = false;
    // Sets the unit to kilograms and keeps the item out of the seeded receipts, which sell whole
    // units.
    bool weighed = false;
    QString commitent; // empty: none
};

// A group carries the same keys in the same order as an item from itemJson, so a reader can treat
// both alike and needs only is_group to tell them apart. A key added to one of the two functions
// belongs in the other as well.
json groupJson(const QString &id, const QString &parent, const QString &name)
{
    json j;
    j["product_id"] = id.toStdString();
    // An empty parent becomes JSON null, which marks the root.
    j["parent_product_id"] = parent.isEmpty() ? json(nullptr) : json(parent.toStdString());
    j["is_group"] = true;
    j["product_name"] = name.toStdString();
    j["product_type"] = nullptr;
    j["product_image"] = nullptr;
    j["product_unit"] = nullptr;
    j["product_price"] = 0.0;
    // Groups have no package; both package fields hold this fixed word instead of null.
    j["product_package"] = "is_group";
    j["product_package_name"] = "is_group";
    j["product_without_vat"] = false;
    j["product_vat_percent"] = nullptr;
    j["product_article"] = nullptr;
    j["product_barcode"] = "";
    j["product_mark"] = false;
    j["product_price_is_set_cashbox"] = false;
    j["product_in_gs1"] = nullptr;
    j["product_external_id"] = nullptr;
    j["classifier_class_code"] = "";
    j["commitent_tin"] = nullptr;
    j["created_at"] = "2024-01-15 09:00:00";
    return j;
}

// Finds a position by its full 17-digit code; the code of an upper level finds nothing and gives
// null. The pointer leads into the constant table, so it stays valid and the caller must not free
// it.
const Position *positionOf(const QString &mxik)
{
    for (const Position &p : kPositions) {
        if (mxik == QLatin1String(p.code))
            return &p;
    }
    return nullptr;
}

json itemJson(const Item &it)
{
    // The result is used without a null test, so the item's code must be in kPositions. A new
    // entry in shopItems with a new code needs its position added there first.
    const Position *pos = positionOf(it.mxik);
    const auto &pkg = pos->packages[size_t(it.package)];
    json j;
    j["product_id"] = it.id.toStdString();
    j["parent_product_id"] = it.parent.isEmpty() ? json(nullptr) : json(it.parent.toStdString());
    j["is_group"] = false;
    j["product_name"] = it.name.toStdString();
    j["product_type"] = it.type;
    j["product_image"] = it.image.isEmpty() ? json(nullptr) : json(it.image.toStdString());
    j["product_unit"] = it.weighed ? "кг" : "шт";
    j["product_price"] = it.price;
    // The package code goes out as text, with its name beside it; a receipt line from sellLine
    // carries the name only.
    j["product_package"] = std::to_string(pkg.first);
    j["product_package_name"] = pkg.second;
    j["product_without_vat"] = it.vat < 0;
    // Without VAT the rate is null, not 0: -1 gives true and null, 0 gives false and 0, 12 gives
    // false and 12.
    j["product_vat_percent"] = it.vat < 0 ? json(nullptr) : json(it.vat);
    j["product_article"] = nullptr;
    j["product_barcode"] = it.barcode.toStdString();
    j["product_mark"] = it.type >= 2;
    j["product_price_is_set_cashbox"] = it.freePrice;
    j["product_in_gs1"] = nullptr;
    j["product_external_id"] = ("ext-" + it.id).toStdString();
    j["classifier_class_code"] = it.mxik.toStdString();
    j["commitent_tin"] = it.commitent.isEmpty() ? json(nullptr) : json(it.commitent.toStdString());
    j["created_at"] = "2024-01-15 09:00:00";
    return j;
}

// A failed insert is logged and the seeding goes on, so one bad row does not stop the rest. Qt
// starts counting positional values afresh after an execution, which lets callers bind the next
// row to the same prepared query. Each row must therefore bind all its values before it comes
// here.
void run(QSqlQuery &q)
{
    if (!q.exec())
        qWarning("seed failed: %s", qPrintable(q.lastError().text()));
}

void seedMeta(QSqlDatabase db)
{
    json company;
    company["name"] = "ООО «Зелёный базар»";
    company["company_tin"] = "305123456";
    company["tradepoint_name"] = "Магазин «Зелёный базар» №1";
    company["tradepoint_address"] = "г. Ташкент, Мирзо-Улугбекский р-н, ул. Буюк Ипак Йули, 15";
    company["tradepoint_coordinates"] = "(41.311081, 69.240562)";
    // Both ids repeat fm_number below. findOperations compares the ids in a request with
    // fm_number, so a client that sends back the ones from this record is refused if the values
    // drift apart.
    company["module_gnk_id"] = "UZ191211502738";
    company["module_terminalid"] = "UZ191211502738";
    company["phone"] = "+998 71 200-00-00";

    // Meta holds text only: flags are "1" or "0" and are compared as text, as printReceipt does
    // with "printer". The receipt_seq of "0" is the last number used, not the next one, so the
    // first seeded receipt gets 1. The company record is stored as serialized JSON.
    const std::vector<std::pair<QString, QString>> meta = {
        {"fm_number", "UZ191211502738"},
        {"fm_code", "0"},
        {"fm_present", "1"},
        {"printer", "1"},
        {"tax_link", "1"},
        {"receipt_seq", "0"},
        {"z_count", "0"},
        {"shift", ""},
        {"company", QString::fromStdString(company.dump())},
        {"cashbox", "{}"},
    };
    QSqlQuery q(db);
    // Replaces keys that are already there, so seeding again puts these settings back to their
    // starting values.
    q.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
    for (const auto &[k, v] : meta) {
        q.addBindValue(k);
        q.addBindValue(v);
        run(q);
    }
}

void seedCashiers(QSqlDatabase db)
{
    struct C
    {
        // The rows below are filled by position, so the order of these fields matters. An empty
        // pin is stored as an empty string, not as NULL.
        const char *id, *first, *last, *middle, *login, *password, *pin;
    };
    const C cashiers[] = {
        {"1001", "Азиза", "Юсупова", "Рустамовна", "aziza", "kassa123", ""},
        {"1002", "Бобур", "Каримов", "Алишерович", "bobur", "bobur2024", "123456"},
        {"1003", "Дилноза", "Ахмедова", "Шухратовна", "dilnoza", "dilnoza1", ""},
    };
    QSqlQuery q(db);
    q.prepare(
        "INSERT INTO cashiers (profile_id, first_name, last_name, middle_name, login, password, pincode)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const C &c : cashiers) {
        // Must follow the column order of the INSERT above.
        for (const char *v : {c.id, c.first, c.last, c.middle, c.login, c.password, c.pin})
            q.addBindValue(QString::fromUtf8(v));
        run(q);
    }
}

// Fills the classifier tree and then the packages of its final codes. The tree gets the top level,
// the real positions with the levels above them, one filler branch under each top-level code, and
// two special rows at the end.
void seedClassifier(QSqlDatabase db)
{
    QSqlQuery q(db);
    // Positions share upper levels, and each one adds its whole path. IGNORE drops the levels that
    // are already there, so the first name given to a code stays.
    q.prepare(
        "INSERT OR IGNORE INTO classifier (code, parent, name, brand, attribute) VALUES (?, ?, ?, ?, ?)");
    // Parent and name are variants so that they can be NULL: the parent at the top level, the name
    // for a code known only by number.
    auto add = [&](const QString &code, const QVariant &parent, const QVariant &name, const QString &brand,
                   const QString &attribute) {
        q.addBindValue(code);
        q.addBindValue(parent);
        q.addBindValue(name);
        q.addBindValue(brand);
        q.addBindValue(attribute);
        run(q);
    };
    // A typed but empty variant is bound as NULL, which marks these rows as having no parent.
    for (const auto &[code, name] : kTopLevel)
        add(QString::fromLatin1(code), QVariant(QMetaType::fromType<QString>()), QString::fromUtf8(name), {},
            {});
    for (const Position &p : kPositions) {
        const QString c = QString::fromLatin1(p.code);
        const QString position = QString::fromUtf8(p.positionName);
        // Each level is a prefix of the code and its parent is the next shorter prefix.
        // 02201001001002001 gives 02201, 02201001, 02201001001, 02201001001002 and then itself.
        // The 3-digit code was added by the loop above.
        add(c.left(5), c.left(3), QString::fromUtf8(p.className), {}, {});
        add(c.left(8), c.left(5), position, {}, {});
        add(c.left(11), c.left(8), QString::fromUtf8(p.subName), {}, {});
        // From here on the brand is part of the name and also fills its own column.
        add(c.left(14), c.left(11),
            QString::fromUtf8(p.subName) + QStringLiteral(" «") + QString::fromUtf8(p.brand) +
                QStringLiteral("»"),
            QString::fromUtf8(p.brand), {});
        add(c, c.left(14),
            QString::fromUtf8(p.subName) + QStringLiteral(" «") + QString::fromUtf8(p.brand) +
                QStringLiteral("» ") + QString::fromUtf8(p.attribute),
            QString::fromUtf8(p.brand), QString::fromUtf8(p.attribute));
    }
    // Every top-level code leads down to at least one position that can be chosen.
    for (const auto &[code, name] : kTopLevel) {
        const QString c = QString::fromLatin1(code);
        const QString n = QString::fromUtf8(name);
        // Lowers the first letter, since the name now follows a colon: "Злаки" becomes "Прочие:
        // злаки".
        const QString other = QStringLiteral("Прочие: ") + n.left(1).toLower() + n.mid(1);
        // Fills every remaining level with nines. For 022 the path is 02299, 02299999,
        // 02299999999, 02299999999999 and 02299999999999999, which keeps the lengths of 5, 8, 11,
        // 14 and 17 digits that real positions have.
        add(c + "99", c, other, {}, {});
        add(c + "99999", c + "99", other, {}, {});
        add(c + "99999999", c + "99999", other, {}, {});
        add(c + "99999999999", c + "99999999", other, QStringLiteral("Без бренда"), {});
        add(c + "99999999999999", c + "99999999999", other + QStringLiteral(", без бренда"),
            QStringLiteral("Без бренда"), QStringLiteral("прочие"));
    }

    // A class that holds nothing yet (its count is 0) and a final code the service knows by number
    // only (no name).
    add(QStringLiteral("11898"), QStringLiteral("118"),
        QStringLiteral("Услуги, ещё не распределённые по группам"), {}, {});
    // Its parent, the 14-digit filler level of 118, was added by the loop above, so this row must
    // come after it. It becomes the sibling of 11899999999999999.
    add(QStringLiteral("11899999999999998"), QStringLiteral("11899999999999"),
        QVariant(QMetaType::fromType<QString>()), QStringLiteral("Без бренда"), {});

    QSqlQuery pk(db);
    // There is no OR IGNORE here, because each final code is handled once, by one of the three
    // loops below.
    pk.prepare("INSERT INTO packages (mxik, code, name_ru, name_uz) VALUES (?, ?, ?, ?)");
    for (const Position &p : kPositions) {
        for (const auto &[code, name] : p.packages) {
            pk.addBindValue(QString::fromLatin1(p.code));
            pk.addBindValue(code);
            pk.addBindValue(QString::fromUtf8(name));
            // Real positions repeat the same name in both language columns; only the filler codes
            // get two different ones.
            pk.addBindValue(QString::fromUtf8(name));
            run(pk);
        }
    }
    // This code is neither in kPositions nor built by the filler rule, so it needs its own package
    // row.
    for (const char *mxik : {"11899999999999998"}) {
        pk.addBindValue(QString::fromLatin1(mxik));
        pk.addBindValue(1501223);
        pk.addBindValue(QStringLiteral("штука"));
        pk.addBindValue(QStringLiteral("dona"));
        run(pk);
    }
    for (const auto &[code, name] : kTopLevel) {
        // Fourteen nines give the 17-digit filler code built above. If the filler rule changes,
        // this has to change with it, or the packages would belong to codes that do not exist.
        pk.addBindValue(QString::fromLatin1(code) + "99999999999999");
        pk.addBindValue(1501223);
        pk.addBindValue(QStringLiteral("штука"));
        pk.addBindValue(QStringLiteral("dona"));
        run(pk);
    }
}

// Builds the goods anew on each call, pictures included. seedCatalogue stores them and
// seedReceipts sells them, so both see the same prices and codes.
std::vector<Item> shopItems()
{
    // Groups: 10 Напитки (11 Вода, 12 Соки, 13 Алкоголь > 131 Пиво), 20 Продукты питания (21, 22, 23),
    // 30 Табачные изделия, 40 Бытовая техника, 50 Услуги, 60 Аптека.
    const QString blue = picture(0x21, 0x96, 0xF3);
    // The one picture here in data URL form; the others are bare base64.
    const QString orange = picture(0xF5, 0x7F, 0x20, true);
    const QString green = picture(0x28, 0xA7, 0x45);
    const QString red = picture(0xDC, 0x35, 0x45);
    // Together the goods cover all product types from 0 to 7, the three VAT cases 12, 0 and -1,
    // items with and without a barcode or picture, weighed goods, free prices and one item with a
    // commitent. Keep a case alive when you remove its last example.
    return {
        {"10001", "11", "Вода «Hydrolife» 0,5 л", 7, 3000, 12, "02201001001001001", 0, "4780012340000", blue},
        {"10002",
         "11",
         "Вода «Nestle Pure Life» 1,5 л",
         7,
         6500,
         12,
         "02201001001002001",
         0,
         "4780012340031",
         {}},
        {"10003", "12", "Сок «Bliss» яблочный 1 л", 0, 14000, 12, "02009001002001001", 0, "4780012340048",
         orange},
        {"10004",
         "12",
         "Сок «Rich» апельсиновый 1 л",
         0,
         18500,
         12,
         "02009001003001001",
         0,
         "4780012340055",
         {}},
        {"10005",
         "131",
         "Пиво «Sarbast» светлое 0,5 л",
         4,
         12000,
         12,
         "02203001001001001",
         0,
         "4780012340062",
         {}},
        {"10006", "13", "Вино «Узбекистон» красное сухое 0,75 л", 2, 65000, 12, "02204001001001001", 0,
         "4780012340079", red},
        {"10007",
         "21",
         "Молоко «Musaffo» 3,2% 1 л",
         0,
         11000,
         0,
         "00401001001001001",
         0,
         "4780012340086",
         {}},
        {"10008",
         "21",
         "Кефир «Lactel» 2,5% 0,9 л",
         0,
         12500,
         12,
         "00403001001001001",
         0,
         "4780012340093",
         {}},
        {"10009", "22", "Лепёшка «Оби нон»", 0, 4000, -1, "01905001001001001", 0, "", green},
        {"10010", "22", "Самса с мясом", 0, 7000, -1, "01905002001001001", 0, "", {}, true},
        {"10011",
         "23",
         "Яблоки «Голден»",
         0,
         18000,
         0,
         "00808001001001001",
         0,
         "2000000000015",
         {},
         false,
         true},
        {"10012", "23", "Помидоры", 0, 22000, 0, "00702001001001001", 0, "2000000000022", {}, false, true},
        {"10013", "30", "Сигареты «Kent Blue»", 3, 28000, 12, "02402001001001001", 0, "4780012340109", {}},
        {"10014",
         "30",
         "Сигареты «Marlboro Gold»",
         3,
         30000,
         12,
         "02402001001002001",
         0,
         "4780012340116",
         {}},
        {"10015", "40", "Чайник электрический «Artel» 1,7 л", 6, 245000, 12, "08516001001001001", 0,
         "4780012340123", blue},
        {"10016",
         "40",
         "Пылесос «Samsung» 1800 Вт",
         6,
         1350000,
         12,
         "08508001001001001",
         0,
         "4780012340130",
         {}},
        {"10017", "50", "Доставка по городу", 1, 0, 12, "10101001001001001", 0, "", {}, true},
        {"10018", "50", "Подарочная упаковка", 1, 15000, 12, "11301001001001001", 0, "", {}},
        {"10019", "", "Пакет-майка", 0, 500, 12, "03923001001001001", 0, "4780012340147", {}},
        {"10020", "", "Подарочный сертификат", 0, 0, -1, "11501001001001001", 0, "", {}, true},
        {"10021", "60", "Парацетамол 500 мг №10", 5, 4500, 0, "03004001001001001", 0, "4780012340154", {}},
        {"10022",
         "20",
         "Мёд горный 500 г (комиссия)",
         0,
         85000,
         -1,
         "00409001001001001",
         0,
         "4780012340161",
         {},
         false,
         false,
         "301234567"},
    };
}

// catalogueSize is the wanted number of rows, groups included. The shop's own 13 groups and 22
// items are added in any case, so a value up to 35 adds nothing more.
void seedCatalogue(QSqlDatabase db, int catalogueSize)
{
    QSqlQuery q(db);
    q.prepare("INSERT INTO products (product_id, item) VALUES (?, ?)");
    auto add = [&](const QString &id, const json &j) {
        q.addBindValue(id);
        q.addBindValue(QString::fromStdString(j.dump()));
        run(q);
    };
    // Id, parent and name. The ids are the ones that shopItems names as parents, so a change here
    // has to be made there too.
    const std::vector<std::tuple<const char *, const char *, const char *>> groups = {
        {"10", "", "Напитки"},
        {"11", "10", "Вода"},
        {"12", "10", "Соки"},
        {"13", "10", "Алкоголь"},
        {"131", "13", "Пиво"},
        {"20", "", "Продукты питания"},
        {"21", "20", "Молочные продукты"},
        {"22", "20", "Хлеб и выпечка"},
        {"23", "20", "Фрукты и овощи"},
        {"30", "", "Табачные изделия"},
        {"40", "", "Бытовая техника"},
        {"50", "", "Услуги"},
        {"60", "", "Аптека"},
    };
    // Counts groups and items alike, as both are rows of products.
    int count = 0;
    for (const auto &[id, parent, name] : groups) {
        add(QString::fromLatin1(id),
            groupJson(QString::fromLatin1(id), QString::fromLatin1(parent), QString::fromUtf8(name)));
        ++count;
    }
    const std::vector<Item> items = shopItems();
    QSqlQuery bq(db);
    // A barcode leads to one classifier code; if it occurs twice, the first stays.
    bq.prepare("INSERT OR IGNORE INTO barcodes (gtin, mxik) VALUES (?, ?)");
    for (const Item &it : items) {
        add(it.id, itemJson(it));
        ++count;
        // Items without a barcode are left out, or the empty text would become a barcode that can
        // be looked up.
        if (!it.barcode.isEmpty()) {
            bq.addBindValue(it.barcode);
            bq.addBindValue(it.mxik);
            run(bq);
        }
    }
    // These go into the look-up table only. No product is made of them, so they do not count
    // towards the size.
    for (const auto &[gtin, mxik] : kExtraBarcodes) {
        bq.addBindValue(QString::fromLatin1(gtin));
        bq.addBindValue(QString::fromLatin1(mxik));
        run(bq);
    }

    // A large catalogue for benchmarks: groups of 100 items under ten top-level sections.
    const int wanted = catalogueSize - count;
    if (wanted <= 0)
        return;
    // A full group takes 101 rows, itself and its 100 items, and the division rounds up. For a
    // size of 1000, wanted is 965 and gives 10 groups: nine full ones make 909 rows, and the tenth
    // gets the other 56, itself and 55 items.
    const int groupsNeeded = (wanted + 100) / 101;
    int made = 0;
    for (int g = 0; g < groupsNeeded && made < wanted; ++g) {
        const QString gid = QStringLiteral("g%1").arg(g);
        // The first ten groups lie at the root and later ones hang under them by last digit, so
        // g23 goes under g3. That parent has always been written earlier.
        const QString parent = g < 10 ? QString() : QStringLiteral("g%1").arg(g % 10);
        add(gid, groupJson(gid, parent, QStringLiteral("Раздел %1").arg(g + 1)));
        ++made;
        // Stops at the wanted size even inside a group; with one row left, the last group stays
        // empty.
        for (int i = 0; i < 100 && made < wanted; ++i, ++made) {
            // Runs on across groups, so ids, names and barcodes do not repeat. All other values
            // are derived from it, which gives the same catalogue on each run.
            const int n = g * 100 + i;
            // Goes round the table of positions: with 22 of them, item 22 uses the first one
            // again.
            const Position &pos = kPositions[size_t(n) % kPositions.size()];
            Item it;
            it.id = QStringLiteral("p%1").arg(n);
            it.parent = gid;
            it.name = QStringLiteral("Товар %1 «%2»").arg(n + 1).arg(QString::fromUtf8(pos.brand));
            // Prices run from 1000 to 250999 sums in steps of 37 before they wrap: item 3 costs
            // 1111.
            it.price = 1000.0 + (n * 37) % 250000;
            // The three VAT cases take turns: item 0 is sold without VAT, item 1 at 0 percent,
            // item 2 at 12.
            it.vat = (n % 3 == 0) ? -1 : (n % 3 == 1 ? 0 : 12);
            it.mxik = QString::fromLatin1(pos.code);
            // "29" and the number padded to 11 digits give 13 characters: item 42 gets
            // 2900000000042.
            it.barcode = QStringLiteral("29%1").arg(n, 11, 10, QLatin1Char('0'));
            add(it.id, itemJson(it));
        }
    }
}

// ---- receipts of past shifts -----------------------------------------------------------------

json sellLine(const Item &it, double count)
{
    const Position *pos = positionOf(it.mxik);
    json j;
    j["classifier_class_code"] = it.mxik.toStdString();
    // Unmarked goods get null here, where the catalogue entry has false.
    j["product_mark"] = it.type >= 2 ? json(true) : json(nullptr);
    j["product_name"] = it.name.toStdString();
    j["product_label"] = "label";
    j["product_barcode"] = it.barcode.toStdString();
    j["product_price"] = it.price;
    j["total_product_price"] = it.price * count;
    j["product_without_vat"] = it.vat < 0;
    j["product_discount"] = 0.0;
    j["count"] = count;
    // The name of the package, not its code. An unknown classifier code gives null here, whereas
    // itemJson requires a known one.
    j["useWeight"] = pos ? json(pos->packages[size_t(it.package)].second) : json(nullptr);
    // The -1 of goods without VAT becomes 0; product_without_vat above keeps the two cases apart.
    j["product_vat_percent"] = std::max(0, it.vat);
    j["other"] = 0;
    return j;
}

// Derives a sign of twelve digits from module number, receipt number and time. The same three
// values give the same sign, and a change in one of them gives a different hash to draw from.
QString demoSign(const QString &fm, int seq, const QString &time)
{
    const QByteArray h =
        QCryptographicHash::hash((fm + QString::number(seq) + time).toUtf8(), QCryptographicHash::Sha1);
    QString digits;
    // Each digit comes from one byte of the hash plus its position: byte 200 at position 3 gives
    // 203 and so the digit 3. Twelve digits need only the first 12 of the 20 bytes.
    for (int i = 0; digits.size() < 12; ++i)
        digits += QChar(u'0' + (quint8(h[i % h.size()]) + i) % 10);
    return digits;
}

// What a later receipt needs to know of an earlier one in the same shift: a refund needs the sale,
// a further payment needs the start of its chain.
struct Seeded
{
    // The row id in receipts; 0 means that there is no such receipt to build on.
    int id = 0;
    QString sign;
    double sum = 0; // tiyin
    json items;
};

} // namespace

namespace seed {

// Writes a history of count receipts in closed shifts of up to 24. It reads the module number and
// the last receipt number from meta, so seedMeta has to run first. Receipt and shift numbers go on
// from what is stored, which allows a call on top of an existing history. Types, goods and amounts
// follow from the running index, not from chance.
void seedReceipts(QSqlDatabase db, int count)
{
    if (count <= 0)
        return;
    std::vector<Item> goods;
    for (const Item &it : shopItems()) {
        // Weighed goods and those with a price of 0 are left out, as the receipts sell whole units
        // at the catalogue price. This leaves 18 of the 22 goods.
        if (!it.weighed && it.price > 0 && positionOf(it.mxik))
            goods.push_back(it);
    }
    if (goods.empty())
        return;
    QSqlQuery q(db);
    q.exec("SELECT value FROM meta WHERE key = 'fm_number'");
    const QString fm = q.next() ? q.value(0).toString() : QString();
    q.exec("SELECT value FROM meta WHERE key = 'receipt_seq'");
    int seq = q.next() ? q.value(0).toInt() : 0;
    // MAX over an empty table is NULL; COALESCE turns it into 0, so the first shift gets number 1.
    q.exec("SELECT COALESCE(MAX(number), 0) FROM shifts");
    int shift = q.next() ? q.value(0).toInt() : 0;
    // First and last names as in seedCashiers. Receipts and shifts store the name itself, not a
    // profile id, so the two places must be kept in step by hand.
    const QStringList cashiers = {QStringLiteral("Азиза Юсупова"), QStringLiteral("Бобур Каримов"),
                                  QStringLiteral("Дилноза Ахмедова")};

    // One transaction for all receipts and shifts. Otherwise SQLite would commit after each
    // insert, which is far slower for a long history.
    db.transaction();
    constexpr int perShift = 24;
    // Rounded up: 50 receipts make three shifts with 24, 24 and 2.
    const int shifts = (count + perShift - 1) / perShift;
    // Five minutes between receipts, a night between shifts, the last shift closed an hour ago.
    QDateTime t = QDateTime::currentDateTime().addSecs(-3600 - qint64(count) * 300 - qint64(shifts) * 43200);
    // In this format the order of the texts is the order of the times, which the ORDER BY time of
    // the receipt lists depends on.
    const auto text = [](const QDateTime &d) { return d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
    int made = 0;
    QSqlQuery ins(db);
    ins.prepare(
        "INSERT INTO receipts (type, seq, fiscal_sign, time, shift, sum, cash, card, cash_taken, vat,"
        " sent, chain_root, refund_of, cashier, body) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int s = 0; s < shifts; ++s) {
        ++shift;
        // One cashier opens and closes the shift and signs all its receipts; the next shift gets
        // the next name.
        const QString cashier = cashiers[s % cashiers.size()];
        const QString openTime = text(t);
        // Declared inside the loop, so they start empty in each shift and no refund or payment
        // reaches back into an earlier one.
        Seeded lastSale, lastAdvance, lastCredit;
        int advancePaid = 0, creditPaid = 0;
        // Here k counts within the shift and made over the whole run. As a shift holds 24
        // receipts, two rounds of the pattern below, each shift starts at the beginning of the
        // pattern.
        for (int k = 0; k < perShift && made < count; ++k, ++made) {
            t = t.addSecs(300);
            const QString time = text(t);
            // The stored number is the last one used, so it is raised before the receipt takes it.
            ++seq;
            const QString sign = demoSign(fm, seq, time);
            op::Type type = op::Sale;
            json items = json::array();
            double sum = 0, cash = 0, card = 0;
            // Typed but empty, so they are stored as NULL unless a refund or a further payment
            // sets them.
            QVariant root(QMetaType::fromType<int>()), refundOf(QMetaType::fromType<int>());
            // The pattern repeats every 12 receipts: three sales, a refund of the third, an
            // advance, two sales, the payment of the advance, a credit, a sale, a payment on the
            // credit and a sale. A refund or payment that has nothing to refer to falls back to a
            // sale.
            switch (made % 12) {
            case 3:
                type = lastSale.id ? op::Refund : op::Sale;
                break;
            case 4:
                type = op::Advance;
                break;
            case 7:
                type = lastAdvance.id ? op::AdvancePayment : op::Sale;
                break;
            case 8:
                type = op::Credit;
                break;
            case 10:
                type = lastCredit.id ? op::CreditPayment : op::Sale;
                break;
            default:
                break;
            }
            if (type == op::Refund) {
                // One unit of the sale's first line back, in cash.
                json line = lastSale.items[0];
                // The copied line may have sold up to three units; both the count and the line
                // total are set back to one.
                line["count"] = 1.0;
                line["total_product_price"] = line["product_price"];
                items.push_back(line);
                // From sums to tiyin: a unit price of 3000 gives 300000.
                sum = line["product_price"].get<double>() * 100;
                cash = sum;
                refundOf = lastSale.id;
                // Forgotten at once, so that the same sale cannot be refunded twice.
                lastSale = Seeded();
            } else if (type == op::AdvancePayment || type == op::CreditPayment) {
                // References, so that the payment is added to the right chain and stays there for
                // the next one.
                Seeded &chain = type == op::AdvancePayment ? lastAdvance : lastCredit;
                int &paid = type == op::AdvancePayment ? advancePaid : creditPaid;
                items = chain.items;
                // The rest of the advance at once; the credit in two halves.
                const double left = chain.sum - paid;
                // An advance of 1000000 tiyin with 400000 paid gets one payment of 600000. A
                // credit of the same size with 200000 paid gets half of the open 800000, so
                // 400000. The pattern makes one payment for each credit before the next credit
                // replaces it, which leaves the other 400000 open.
                const double pay = type == op::AdvancePayment ? left : std::floor(left / 2);
                cash = std::floor(pay / 2);
                // Taken as the difference, so that cash and card add up to the payment even when
                // the half was rounded down.
                card = pay - cash;
                sum = pay;
                paid += int(pay);
                // The payment points to the first receipt of its chain; findOperations collects
                // the chain by this value.
                root = chain.id;
                // The advance is now paid in full, so no further payment may refer to it. A credit
                // stays, as part of it is still open.
                if (type == op::AdvancePayment)
                    lastAdvance = Seeded();
            } else {
                // One to three lines, by the running index.
                const int lines = 1 + (made % 3);
                for (int l = 0; l < lines; ++l) {
                    // The steps of 7 and 3 spread the receipts over the goods, and the lines of
                    // one receipt fall on different ones. For made = 4 there are two lines, goods
                    // 10 and 13, with 2 and 3 units.
                    const Item &it = goods[size_t(made * 7 + l * 3) % goods.size()];
                    const double units = double(1 + (made + l) % 3);
                    items.push_back(sellLine(it, units));
                    sum += it.price * units * 100;
                }
                if (type == op::Sale) {
                    // Cash rounded up to a thousand sums, card, or both.
                    if (made % 3 == 0) {
                        // A thousand sums are 100000 tiyin. A sale of 1250000 is paid with 1300000
                        // in cash; the part above the total is change.
                        cash = std::ceil(sum / 100000) * 100000;
                    } else if (made % 3 == 1) {
                        card = sum;
                    } else {
                        cash = std::floor(sum / 200);
                        card = sum - cash;
                    }
                } else {
                    // The down payment is in cash and rounded down to a whole tiyin: 40 percent
                    // for an advance, 20 for a credit. The sum stays the full price of the goods,
                    // so what is still owed can be worked out from it.
                    cash = std::floor(sum * (type == op::Advance ? 0.4 : 0.2));
                }
            }
            // The cash that stays in the drawer after change: for a sale of 1250000 paid with
            // 1300000 this is 1250000, and for a pure card sale 0. The other types give no change.
            const double taken = type == op::Sale ? std::min(cash, sum - card) : cash;
            // The lists read the goods back from "items" in this body; receiptRow takes the other
            // values from the columns.
            const json body{{"module_operation_type", std::to_string(type)},
                            {"receipt_cashier_name", cashier.toStdString()},
                            {"receipt_gnk_time", time.toStdString()},
                            {"items", items}};
            // Must match the 15 columns of the prepared INSERT one by one. The last five receipts
            // of the run are stored as unsent, so the unsent list has something to show: of 50
            // receipts these are the ones with index 45 to 49, and with five or fewer it is all of
            // them.
            for (const QVariant &v :
                 {QVariant(int(type)), QVariant(QString::number(seq)), QVariant(sign), QVariant(time),
                  QVariant(shift), QVariant(sum), QVariant(cash), QVariant(card), QVariant(taken),
                  QVariant(0.0), QVariant(made >= count - 5 ? 0 : 1), root, refundOf, QVariant(cashier),
                  QVariant(QString::fromStdString(body.dump()))})
                ins.addBindValue(v);
            run(ins);
            // The new row id can be read only after the insert, and before the query runs again.
            const Seeded kept{ins.lastInsertId().toInt(), sign, sum, items};
            // Remembers the receipt for those that refer back to it. For an advance or a credit
            // the amount paid so far starts with the cash of this receipt. Refunds and further
            // payments are not remembered, so nothing refers to them.
            if (type == op::Sale)
                lastSale = kept;
            else if (type == op::Advance)
                lastAdvance = kept, advancePaid = int(cash);
            else if (type == op::Credit)
                lastCredit = kept, creditPaid = int(cash);
        }
        t = t.addSecs(300);
        // The shift is written after its receipts because its closing time is known only now. With
        // close_time set it counts as closed, and receiptList shows both its opening and its
        // closing.
        q.prepare("INSERT INTO shifts (number, open_time, close_time, opened_by, closed_by) VALUES (?, ?, ?, "
                  "?, ?)");
        for (const QVariant &v :
             {QVariant(shift), QVariant(openTime), QVariant(text(t)), QVariant(cashier), QVariant(cashier)})
            q.addBindValue(v);
        run(q);
        // Twelve hours until the next opening.
        t = t.addSecs(43200);
    }
    // Stores the last number used, so the next receipt goes on without a gap or a repeat.
    q.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES ('receipt_seq', ?)");
    q.addBindValue(QString::number(seq));
    run(q);
    db.commit();
}

// Seeds all but the receipts, which need their own call to seedReceipts afterwards. It is meant
// for tables without these rows: only meta, classifier and barcodes cope with repeats, while
// cashiers, packages and products use a plain INSERT.
void seedShop(QSqlDatabase db, int catalogueSize)
{
    seedMeta(db);
    seedCashiers(db);
    seedClassifier(db);
    seedCatalogue(db, catalogueSize);
}

} // namespace seed

} // namespace emu
