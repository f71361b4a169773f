/*
 * Builds the header row of a catalogue screen and keeps the place reached in the tree of groups.
 * The place consists of the depth and the labels in the shared state, plus a path of group ids
 * that the caller owns. enter, leave and clear change it in memory only; a caller that wants it to
 * last calls catalogueNav::write afterwards, and read brings it back.
 */
#include "catalogue_header.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "platform/scale.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/primary_btn.h"
#include "ui/widgets/other/scaffold.h"
#include "ui/widgets/other/svg_icon.h"
#include "ui/widgets/products/picker_logic.h"
#include "utils/env.h"
#include "utils/state.h"

namespace {

// Repaints the menu icon as the pointer comes and goes. The size is worked out at each painting,
// so a new scale shows from the next one on.
class MenuHover : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *button = qobject_cast<QToolButton *>(watched);
        if (button && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
            paint(button, event->type() == QEvent::Enter);
        return false;
    }
    static void paint(QToolButton *button, bool hover)
    {
        const int s = qRound(Scale::h(32));
        button->setIconSize(QSize(s, s));
        button->setIcon(tintedIcon(QStringLiteral("assets/svg/menu.svg"),
                                   hover ? theme::primary : theme::secondary, QSize(s, s)));
    }
};

// Every write makes the store save itself whole; the same text again would change nothing.
void writeNav(const Json &nav)
{
    // The JSON is stored as one string, not as an object; read expects that form and parses it
    // again.
    const Json text = nav.dump();
    if (storage().read("navProducts") != text)
        storage().write("navProducts", text);
}

} // namespace

// The search field alone has a stretch factor and takes the width that is left over. Fonts are not
// set here but by setFonts.
CatalogueHeader CatalogueHeader::add(QBoxLayout *header, QWidget *owner, const QString &title)
{
    CatalogueHeader h;
    QToolButton *menu = h.menu = new QToolButton(owner);
    menu->setAutoRaise(true);
    menu->setAccessibleName(QStringLiteral("Меню"));
    menu->setToolTip(QStringLiteral("Меню"));
    MenuHover::paint(menu, false);
    menu->installEventFilter(new MenuHover(menu));
    QObject::connect(menu, &QToolButton::clicked, owner, [owner, menu] {
        // The resting colour is put back before the drawer opens, so the button does not stay
        // highlighted beneath it.
        MenuHover::paint(menu, false);
        // The scaffold is looked up at the click, so the owner may be placed in one after this
        // call. Without one nothing opens.
        if (Scaffold *s = Scaffold::of(owner))
            s->openDrawer();
    });
    header->addWidget(menu);
    h.title = new QLabel(title, owner);
    h.title->setTextFormat(Qt::PlainText);
    header->addWidget(h.title);
    h.search = new QLineEdit(owner);
    h.search->setPlaceholderText(QStringLiteral("Поиск"));
    h.search->setAccessibleName(QStringLiteral("Поиск"));
    header->addWidget(h.search, 1);
    return h;
}

PrimaryBtn *CatalogueHeader::addButton(QBoxLayout *header, QWidget *owner, const QString &icon,
                                       const QString &name, std::function<void()> onPressed)
{
    auto *button = new PrimaryBtn(QColor(0xFE, 0xF2, 0xE8), icon, theme::primary, std::move(onPressed), false,
                                  false, owner);
    button->setAccessibleName(name);
    button->setToolTip(name);
    header->addWidget(button);
    return button;
}

void CatalogueHeader::setFonts(int titleSize) const
{
    title->setFont(theme::font(titleSize, QFont::Bold));
    search->setFont(theme::font(16));
}

// Call this once the field has its actions: it names only those that exist by then, and the clear
// action comes with the field's clear button.
void nameSearchButtons(QLineEdit *field)
{
    // The buttons take their names from their actions; Qt's own clear action has none.
    for (QAction *a : field->findChildren<QAction *>()) {
        if (a->objectName() == QStringLiteral("searchIcon"))
            a->setText(QStringLiteral("Поиск"));
        else if (a->objectName() == QStringLiteral("_q_qlineeditclearaction") && a->text().isEmpty())
            a->setText(QStringLiteral("Очистить"));
    }
}

void paintWhite(QWidget *panel)
{
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
}

bool takeScannedCodeBack(QLineEdit *field, const QString &code)
{
    // Keys typed by a scanner go to the focused widget, so a field without focus has nothing to
    // take back.
    if (!field->hasFocus())
        return false;
    const auto back = withoutScannedCode(field->text(), field->cursorPosition(), code);
    if (!back)
        return false;
    field->setText(back->text);
    // setText moves the cursor to the end, so the caret has to be set after it.
    field->setCursorPosition(back->caret);
    return true;
}

namespace catalogueNav {

// Overwrites only the stored place; the shared state and the caller's path stay as they are.
void reset()
{
    Json nav = navJson(0, {}, {});
    nav["backBtnTitleC"] = "";
    writeNav(nav);
}

void write(const QStringList &path)
{
    writeNav(navJson(state::indexGroup, state::groupLabels(), path));
}

// Text that is absent or does not parse to an object changes nothing. Each key is then taken on
// its own, and a missing one leaves its current value.
void read(QStringList &path)
{
    const StoredValue stored = storage().read("navProducts");
    if (!stored || !stored->is_string())
        return;
    const Json nav = parseJsonOrDiscarded(stored->get_ref<const std::string &>());
    if (!nav.is_object())
        return;
    if (const auto it = nav.find("indexGroupC"); it != nav.end() && it->is_number_integer())
        state::indexGroup = it->get<int>();
    if (const auto it = nav.find("groupLabelsC"); it != nav.end())
        state::groupLabels() = textList(*it);
    if (const auto it = nav.find("pathCategoryC"); it != nav.end())
        path = textList(*it);
}

// The labels start with the top level and so stay one longer than the path. Entering A from the
// top gives the labels "Главная", A, depth 1 and the back title "Главная"; entering B from there
// gives depth 2 and the back title A.
void enter(const QString &groupId, const QString &groupName, QStringList &path)
{
    QStringList &labels = state::groupLabels();
    if (labels.isEmpty())
        labels << QStringLiteral("Главная");
    labels << groupName;
    state::indexGroup += 1;
    path << groupId;
    state::currentGroupId = groupId;
    state::backBtnTitle = labels.value(state::indexGroup - 1);
}

// Goes up one level and returns false at the top, with nothing changed. From depth 2 with the path
// a, b, level becomes a and the back title labels[0]; from depth 1 level is left unset, which
// stands for the top.
bool leave(QStringList &path, std::optional<QString> &level)
{
    const int d = state::indexGroup;
    if (d <= 0)
        return false;
    state::indexGroup = d - 1;
    level.reset();
    // The parent's id has to be read before the path is shortened below. The size check covers a
    // restored path that is shorter than the depth.
    if (d >= 2 && d - 2 < path.size())
        level = path.at(d - 2);
    if (level)
        state::backBtnTitle = state::groupLabels().value(d - 2);
    QStringList &labels = state::groupLabels();
    if (!labels.isEmpty())
        labels.removeLast();
    if (!path.isEmpty())
        path.removeLast();
    return true;
}

// With the labels empty, the next enter puts the top level's label in again.
void clear(QStringList &path)
{
    state::groupLabels().clear();
    state::indexGroup = 0;
    path.clear();
}

} // namespace catalogueNav
