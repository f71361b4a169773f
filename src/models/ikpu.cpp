/*
 * Builds classifier nodes from two kinds of service entry and gives each one an icon and tint.
 * Both factories read their fields through the same checked accessor, then pass the code's text
 * and their own fallback tint to one icon chooser. That chooser looks the code up in a table built
 * once and shared by all nodes. A code outside the table gets the tree picture in the fallback
 * tint, so every node built here has an icon.
 */
#include "ikpu.h"

#include <QHash>

#include "utils/json_read.h"

namespace {

// Built on the first call and only read afterwards. Callers get a reference to the same static
// table, so iterators from separate calls can be compared.
const QHash<QString, QString> &iconTable()
{
    // File name -> the top-level codes drawn with it.
    static const QHash<QString, QString> table = [] {
        // Written by picture because several codes may share one, then inverted for look-up by
        // code. The meat.svg row becomes two entries, "002" and "005", both holding
        // ":/assets/svg/ikpu/meat.svg". QHash::insert replaces an existing value, so a code listed
        // in two rows would keep the later row's picture.
        const struct
        {
            const char *file;
            std::initializer_list<const char *> codes;
        } rows[] = {
            {"sheep.svg", {"001"}},
            {"meat.svg", {"002", "005"}},
            {"fish.svg", {"003"}},
            {"products.svg", {"004"}},
            {"tree.svg", {"006", "116", "117", "118"}},
            {"vegetables.svg", {"007"}},
            {"fruits.svg", {"008"}},
            {"coffee.svg", {"009"}},
            {"corn.svg", {"010"}},
            {"cornProducts.svg", {"011", "019"}},
            {"medicinalPlants.svg", {"012", "109", "110"}},
            {"shellac.svg", {"013"}},
            {"woodMas.svg", {"014", "047"}},
            {"oil.svg", {"015"}},
            {"meatProducts.svg", {"016"}},
            {"shugar.svg", {"017"}},
            {"cacao.svg", {"018"}},
            {"vegAndFriutProducts.svg", {"020"}},
            {"anotherProducts.svg", {"021"}},
            {"drinks.svg", {"022"}},
            {"waste.svg", {"023"}},
            {"tabac.svg", {"024"}},
            {"salt.svg", {"025"}},
            {"organic.svg", {"026"}},
            {"mineralFuel.svg", {"027"}},
            {"noOrganic.svg", {"028", "029"}},
            {"pharmacyProducts.svg", {"030"}},
            {"fertilizer.svg", {"031"}},
            {"extacts.svg", {"032"}},
            {"efirOils.svg", {"033"}},
            {"soup.svg", {"034"}},
            {"enzymes.svg", {"035"}},
            {"peritechniks.svg", {"036", "093", "094"}},
            {"photo.svg", {"037", "038", "099", "106", "107", "108"}},
            {"otherChemistryProducts.svg", {"039"}},
            {"resen.svg", {"040"}},
            {"skins.svg", {"041", "042", "043", "056"}},
            {"wood.svg", {"044"}},
            {"cork.svg", {"045"}},
            {"baskets.svg", {"046"}},
            {"papers.svg", {"048"}},
            {"books.svg", {"049", "103"}},
            {"silk.svg", {"050"}},
            {"wool.svg", {"051"}},
            {"carton.svg", {"052"}},
            {"fibers.svg", {"053", "055", "067"}},
            {"nikel.svg", {"054", "075", "078", "079", "080"}},
            {"carpets.svg", {"057"}},
            {"fabrics.svg", {"058", "060"}},
            {"textilProducts.svg", {"059"}},
            {"tie.svg", {"061"}},
            {"cloth.svg", {"062", "063"}},
            {"shoes.svg", {"064"}},
            {"hats.svg", {"065"}},
            {"umbrella.svg", {"066"}},
            {"stoneProducts.svg", {"068", "100"}},
            {"ceramic.svg", {"069"}},
            {"glass.svg", {"070", "097"}},
            {"preceiousStones.svg", {"071", "104", "105"}},
            {"blackMetals.svg", {"072"}},
            {"blackMetalProducts.svg", {"073"}},
            {"copper.svg", {"074"}},
            {"alyumin.svg", {"076"}},
            {"otherPreciousMetals.svg", {"081"}},
            {"gadgets.svg", {"082"}},
            {"otherChepMetalProducts.svg", {"083", "098"}},
            {"reactors.svg", {"084"}},
            {"electricMachines.svg", {"085"}},
            {"railwayLocomotives.svg", {"086"}},
            {"transports.svg", {"087", "101"}},
            {"plans.svg", {"088", "095", "111"}},
            {"boats.svg", {"089"}},
            {"devices.svg", {"090", "096", "112", "113", "114", "115"}},
            {"watches.svg", {"091"}},
            {"musicalInstruments.svg", {"092"}},
            {"plasticElements.svg", {"102"}},
        };
        QHash<QString, QString> out;
        for (const auto &row : rows)
            for (const char *code : row.codes)
                out.insert(QLatin1String(code),
                           QStringLiteral(":/assets/svg/ikpu/") + QLatin1String(row.file));
        return out;
    }();
    return table;
}

// The object check comes before the look-up, so an entry of another type raises ConversionError
// naming the first key asked for: "code" for a level node, "mxikCode" for a search hit.
Json member(const Json &map, const char *key)
{
    if (!map.is_object())
        throw ConversionError(std::string("a classifier entry must be an object holding \"") + key + "\"");
    return jsonRead::valueOrNull(map, key);
}

// Sets icon and tint together so they always match. "002" gets its picture in white, "091" its
// picture with no tint, and "077", which is not in the table, the tree in fallbackTint.
void setIcon(Ikpu &node, const QString &code, const QColor &fallbackTint)
{
    if (const auto path = Ikpu::getIcon(code)) {
        node.icon = *path;
        node.iconTint =
            Ikpu::iconKeepsOwnColours(code) ? std::nullopt : std::optional<QColor>(QColor(Qt::white));
    } else {
        node.icon = Ikpu::treeIcon();
        node.iconTint = fallbackTint;
    }
}

} // namespace

// A different resource from the tree.svg under ikpu/, which belongs to codes "006", "116", "117"
// and "118".
QString Ikpu::treeIcon()
{
    return QStringLiteral(":/assets/svg/tree.svg");
}
QColor Ikpu::levelTreeTint()
{
    return QColor(0x21, 0x96, 0xF3);
}
QColor Ikpu::searchTreeTint()
{
    return QColor(0xF5, 0x7F, 0x20);
}

// The whole text must match a key, with no trimming or padding: "2" and "00200" both find nothing.
std::optional<QString> Ikpu::getIcon(const QString &code)
{
    const auto it = iconTable().constFind(code);
    if (it == iconTable().constEnd())
        return std::nullopt;
    return *it;
}

// Decided by code, not by picture: "037" shares photo.svg with "108" but is still tinted white.
bool Ikpu::iconKeepsOwnColours(const QString &code)
{
    return code == QLatin1String("091") || code == QLatin1String("108");
}

// The four values are kept as the JSON they came as. The code is turned into text just for the
// icon look-up, so a code that is not text does not fail here.
Ikpu Ikpu::fromJson(const Json &map)
{
    Ikpu node;
    node.code = member(map, "code");
    node.name = member(map, "name");
    node.count = member(map, "count");
    node.parentId = member(map, "parent_id");
    setIcon(node, jsonRead::textForm(node.code), levelTreeTint());
    return node;
}

// The count and parentId fields are not filled and stay null, so a hit reads as a leaf that can be
// chosen. With brandName "X" and no attributeName, the name becomes "X null".
Ikpu Ikpu::fromJsonForSearch(const Json &map)
{
    Ikpu node;
    node.code = member(map, "mxikCode");
    // A missing part stands in the name as the text "null".
    node.name = toStdString(jsonRead::textForm(member(map, "brandName")) + u' ' +
                            jsonRead::textForm(member(map, "attributeName")));
    setIcon(node, jsonRead::textForm(node.code), searchTreeTint());
    return node;
}

// The icon and tint are left out because they follow from the code. Reading the result back with
// fromJson chooses them again, with the level tint as fallback even if the node began as a search
// hit.
Json Ikpu::toJson() const
{
    Json j = Json::object();
    j["code"] = code;
    j["name"] = name;
    j["count"] = count;
    j["parent_id"] = parentId;
    return j;
}
