#pragma once

// What the sale desk's picker and the catalogue screen share around their grids: the header row's
// menu icon, title and search field, and the walk through the group tree, whose position both keep
// in the store value "navProducts".

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;
class PrimaryBtn;

// The menu icon (orange under the pointer, grey otherwise) that opens the drawer of `owner`'s
// scaffold, the title and the search field with the hint "Поиск" taking the width left, added to
// `header` in that order.
struct CatalogueHeader
{
    QToolButton *menu = nullptr;
    QLabel *title = nullptr;
    QLineEdit *search = nullptr;
    static CatalogueHeader add(QBoxLayout *header, QWidget *owner, const QString &title);
    // One of the header's light orange buttons with an orange icon, named `name`.
    static PrimaryBtn *addButton(QBoxLayout *header, QWidget *owner, const QString &icon, const QString &name,
                                 std::function<void()> onPressed);
    // The title in bold at `titleSize`, the search text at 16.
    void setFonts(int titleSize) const;
};

// Names the search field's icon ("Поиск") and clear ("Очистить") buttons for accessibility, after
// its look has put the icon in.
void nameSearchButtons(QLineEdit *field);

// The white panel the grid and its header stand on.
void paintWhite(QWidget *panel);

// A keyboard-wedge scanner types its code into the focused field before its Enter makes it a scan:
// takes those keys back out of `field` when it has the focus; true when it did.
bool takeScannedCodeBack(QLineEdit *field, const QString &code);

namespace catalogueNav {

// All four keys with the start values: depth 0, no labels, no path, an empty back title.
void reset();
// The depth, the labels and `path` (the opened group ids).
void write(const QStringList &path);
// The depth, the labels and `path` as stored; a missing or malformed record changes nothing.
void read(QStringList &path);
// Into `group`, opened from the current level: its label, the depth, `path`, the current group and
// the back tile's label.
void enter(const QString &groupId, const QString &groupName, QStringList &path);
// One level up: false at the top. `level` is the group to show then, none for the top level.
bool leave(QStringList &path, std::optional<QString> &level);
// Back at the top level, as the favourites filter leaves it.
void clear(QStringList &path);

} // namespace catalogueNav
