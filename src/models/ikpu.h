#pragma once

// One node of the product classifier (IKPU), with the icon its code chooses.

#include <QColor>
#include <QString>
#include <optional>

#include "utils/json.h"

struct Ikpu
{
    // The category icon as a resource path and the colour it is drawn in; no tint means the
    // picture keeps its own colours.
    QString icon;
    std::optional<QColor> iconTint;
    Json code;     // the node's classifier code, text in practice
    Json name;     // text in practice
    Json count;    // number of child nodes; null on a leaf, that is a code that can be chosen
    Json parentId; // the parent node, as the service gives it

    // A node of a classifier level: "code", "name", "count", "parent_id" as they come.
    // Throws ConversionError when the entry is not an object.
    static Ikpu fromJson(const Json &map);
    // A search hit: "mxikCode", and "brandName" + " " + "attributeName" as its name.
    static Ikpu fromJsonForSearch(const Json &map);
    // {"code", "name", "count", "parent_id"} in this order.
    Json toJson() const;

    // The icon of a top-level code ("001" to "118", no "077"); nothing for any other text.
    static std::optional<QString> getIcon(const QString &code);
    // The two category pictures drawn in colour rather than in white.
    static bool iconKeepsOwnColours(const QString &code);

    static QString treeIcon();      // the fallback for codes without a category icon
    static QColor levelTreeTint();  // fallback tint of a classifier level's node
    static QColor searchTreeTint(); // fallback tint of a search hit
};
