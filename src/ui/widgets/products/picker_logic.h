#pragma once

// The display-free rules of the sale desk's picker: the name order of the tiles and a stable sort
// that tolerates it (shared with the catalogue grid, in models/name_order.h), the duplicate key of
// a marking code, what a scanned code does, and when a grid gets its search text.

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "models/catalogue_index.h"
#include "models/name_order.h"
#include "utils/json.h"

// The key by which a marking code counts as a duplicate, taken by the code's length; empty when
// the code is too short for its key (the code is then not taken).
QString markingKey(const QString &code);

// What a code from the scanner does, given the products whose barcode contains it.
enum class ScanAction {
    Ignore,      // empty, not the picker's turn, picker hidden, or 15 characters or more
    NotFound,    // the error toast
    Add,         // one unmarked product: one unit into the cart
    OpenMarking, // one marked product: the marking dialog
    ShowMatches, // several: the search shows them
};
ScanAction scanAction(const QString &code, const QString &scanTarget, bool visible, size_t matches,
                      bool onlyMatchMarked);

// A keyboard-wedge scanner types its code into the focused field before the listener sees the Enter
// that makes it a scan. The field's text with those keys taken back out and the caret where they
// began, when the code stands just before the caret; nothing otherwise.
struct ScanTakenBack
{
    QString text;
    int caret = 0;
};
std::optional<ScanTakenBack> withoutScannedCode(const QString &text, int caret, const QString &code);

// The "navProducts" record of a navigation: its depth, the group names and the group ids.
Json navJson(int depth, const QStringList &labels, const QStringList &ids);
// The texts of a JSON list; anything else in it, or a value that is no list, gives nothing.
QStringList textList(const Json &j);

// Whether a search text, already in lower case, finds a product before its search text is made:
// its name in lower case, its classifier code or its barcode contains it.
bool searchFinds(const Product &p, const QString &lowerText);

// Hands `index`'s search text to `done` on the UI thread: at once when it is made already or
// `now` (a small list), else once a pool thread has made it, unless `receiver` is gone by then.
using SubstringsReady =
    std::function<void(const std::shared_ptr<const CatalogueIndex> &, const SubstringIndex *)>;
void whenSubstringsReady(QObject *receiver, std::shared_ptr<const CatalogueIndex> index, bool now,
                         SubstringsReady done);
