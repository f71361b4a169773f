/*
 * Runs the catalogue screen: it indexes the loaded records, keeps the shown level in the shared
 * state::items(), and turns that level or the search results into grid entries in rebuild(). Tile
 * signals come back as row numbers and lead to navigation, forms, starring or deletion. Large
 * lists are indexed and searched on a worker, and the outcome returns to the UI thread through
 * queued calls that first check that the grid still exists. A running number tells the newest
 * search from overtaken ones. A navigation step has to call ensureIndex() first and store the new
 * path before rebuild(), because rebuild() reads the stored path back.
 */
#include "nomenclature_product_list.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "blocks/products/products_bloc.h"
#include "catalogue_sheets.h"
#include "favourite_mark.h"
#include "models/catalogue_index.h"
#include "models/products_state.h"
#include "nomenclature_grid.h"
#include "platform/logging.h"
#include "platform/scale.h"
#include "platform/wedge_listener.h"
#include "services/products_provider.h"
#include "ui/app/overlay_host.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/catalogue/catalogue_header.h"
#include "ui/widgets/dropdown/drop_down_icon.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/primary_btn.h"
#include "ui/widgets/other/scaffold.h"
#include "ui/widgets/other/search_field_look.h"
#include "ui/widgets/other/stateful_show_bottom_modal.h"
#include "ui/widgets/other/svg_icon.h"
#include "ui/widgets/products/picker_logic.h"
#include "ui/widgets/products/product_grid.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/tls.h"
#include "utils/worker.h"

namespace {

const QColor lightGrey(0xD9, 0xDC, 0xE1);

// The menu draws its own icon where a title begins with a pictograph.
QString withoutLeadingSymbol(const QString &title)
{
    // A pictograph stored as two UTF-16 units is skipped whole, as neither half is a letter or
    // digit. A title such as "+ Товар" becomes "Товар"; one without any letter or digit is
    // returned unchanged.
    qsizetype at = 0;
    while (at < title.size() && !title.at(at).isLetterOrNumber())
        ++at;
    return at < title.size() ? title.mid(at) : title;
}

// The index of the catalogue the last grid showed, kept for the next grid: a page opened again on
// the same catalogue finds it instead of indexing it anew.
std::shared_ptr<const CatalogueIndex> &heldIndex()
{
    // Returned by reference so that setIndex() can exchange the held index. Being static, it
    // outlives the grid that stored it.
    static std::shared_ptr<const CatalogueIndex> index;
    return index;
}

// The resynchronisation after a product deletion runs on without anyone waiting for it.
QCoro::Task<void> syncInBackground()
{
    // No caller awaits this task, so a failure can only be logged here. The provider lives in the
    // coroutine's frame until the synchronisation has ended.
    try {
        ProductsProvider provider;
        co_await provider.syncProducts();
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue) << "catalogue resynchronisation:" << e.what();
    } catch (...) {
        qCWarning(lcCatalogue) << "catalogue resynchronisation failed";
    }
}

} // namespace

NomenclatureProductList::NomenclatureProductList(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NomenclatureProductList"));
    // These shared values outlive a grid, so each new one claims the scanner and drops the level
    // and navigation an earlier one may have left.
    state::scanTarget = QStringLiteral("nomenclature");
    resetNavProducts();
    state::items().clear();

    paintWhite(this);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 16);
    header->setSpacing(12);
    const CatalogueHeader parts = CatalogueHeader::add(header, this, QStringLiteral("Номенклатура"));
    m_menu = parts.menu;
    m_title = parts.title;
    m_search = parts.search;
    m_clearAction =
        new QAction(tintedIcon(QStringLiteral("assets/svg/close.svg"), theme::secondary, QSize(18, 18)),
                    QStringLiteral("Очистить"), m_search);
    m_clearAction->setObjectName(QStringLiteral("clearSearch"));
    m_search->addAction(m_clearAction, QLineEdit::TrailingPosition);
    connect(m_clearAction, &QAction::triggered, this, &NomenclatureProductList::clearSearch);
    // textEdited reports typing only, not setText() or clear(). Code that changes the field itself
    // therefore has to update the search state on its own, as clearSearch() and handleScan() do.
    connect(m_search, &QLineEdit::textEdited, this, &NomenclatureProductList::onSearchEdited);
    // Return repeats the search for the text as it stands; with an empty field it brings the level
    // back.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        const QString text = m_search->text();
        m_searchActive = !text.isEmpty();
        if (!text.isEmpty())
            searchFunc(text);
        else
            rebuild();
        showSearchLook();
    });
    m_favBtn = CatalogueHeader::addButton(header, this, QStringLiteral("assets/svg/star.svg"),
                                          QStringLiteral("Избранное"), [this] { toggleFavourites(); });
    m_refreshBtn = CatalogueHeader::addButton(header, this, QStringLiteral("assets/svg/refresh.svg"),
                                              QStringLiteral("Обновить"), [this] { refresh(); });
    const QList<ListEntry> entries{
        {withoutLeadingSymbol(trls(QStringLiteral("addMenuProd"))),
         [this] { openAddProductSheet(); },
         false,
         {},
         QStringLiteral("assets/svg/menu-product.svg")},
        {withoutLeadingSymbol(trls(QStringLiteral("addMenuCat"))),
         [this] { openAddGroupDialog(); },
         false,
         {},
         QStringLiteral("assets/svg/menu-group.svg")},
        {QStringLiteral("Выгрузить данные"), [] {}, false, {}, QStringLiteral("assets/svg/menu-export.svg")},
        {QStringLiteral("Множественная загрузка"),
         [this] { closeAddMenu(); },
         false,
         {},
         QStringLiteral("assets/svg/menu-bulk.svg")},
    };
    m_addMenu = new DropDownIcon(QStringLiteral("assets/svg/plus.svg"), entries, 2, false, false, this);
    m_addMenu->setAccessibleName(QStringLiteral("Добавить"));
    m_addMenu->button()->setAccessibleName(QStringLiteral("Добавить"));
    m_addMenu->button()->setToolTip(QStringLiteral("Добавить"));
    header->addWidget(m_addMenu);
    col->addLayout(header);

    auto *gridBox = new QWidget(this);
    auto *gridLayout = new QVBoxLayout(gridBox);
    gridLayout->setContentsMargins(12, 0, 12, 0); // 20 with the tiles' own 8
    m_model = new NomenclatureGridModel(this);
    m_delegate = new NomenclatureTileDelegate(this);
    m_grid = tileGridView(gridBox, QStringLiteral("Номенклатура"), m_model, m_delegate);
    m_grid->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 10px; background: transparent; }"
        "QScrollBar::handle:vertical { background: #F57F20; border-radius: 5px; min-height: 40px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    // As many tiles at least 250 wide as fit, 2 to 6 a row, 16 apart.
    sizeGridCells(m_grid, m_delegate, [](const QListView &view) {
        // The gap is part of the cell: unscaled, the height is 215 + 16 = 231, the same as the
        // cell height the delegate's constructor passes to its base.
        const int gap = qRound(Scale::w(16));
        return GridColumns::of(view, qRound(Scale::w(250)), gap, 2, 6, qRound(Scale::h(215)) + gap).cell;
    });
    gridLayout->addWidget(m_grid);
    col->addWidget(gridBox, 1);

    // Returns the pointer by value, so the record stays alive when a handler rebuilds the model
    // and its entries go. A row out of range and the back tile both give null.
    auto entryAt = [this](int row) -> ProductPtr {
        return row >= 0 && row < m_model->entryCount() ? m_model->entry(row).product : nullptr;
    };
    connect(m_delegate, &NomenclatureTileDelegate::tilePressed, this, [this, entryAt](int row) {
        const ProductPtr p = entryAt(row);
        if (!p)
            goBack();
        else if (p->is_group && m_model->entry(row).kind == NomenclatureEntry::Group)
            openGroup(p);
        else
            pressProduct(p);
    });
    connect(m_delegate, &NomenclatureTileDelegate::tileLongPressed, this, [this, entryAt](int row) {
        if (const ProductPtr p = entryAt(row))
            longPressGroup(p);
    });
    connect(m_delegate, &NomenclatureTileDelegate::editPressed, this, [this, entryAt](int row) {
        if (const ProductPtr p = entryAt(row))
            editGroup(p);
    });
    connect(m_delegate, &NomenclatureTileDelegate::deletePressed, this, [this, entryAt](int row) {
        if (const ProductPtr p = entryAt(row))
            askDelete(p);
    });
    connect(m_delegate, &NomenclatureTileDelegate::starPressed, this, [this, entryAt](int row) {
        if (const ProductPtr p = entryAt(row))
            pressStar(p);
    });

    // A changed star or a picture that has finished decoding alters only what is drawn, so the
    // visible tiles are painted again and the model is left alone.
    auto repaint = [this] { m_grid->viewport()->update(); };
    connect(&state::setStateFunc(), &BoolNotifier::changed, this, repaint);
    connect(&PictureCache::instance(), &PictureCache::decoded, this, repaint);
    connect(&state::nomenclatureChange(), &BoolNotifier::changed, this, &NomenclatureProductList::rebuild);
    connect(&wedgeListener(), &WedgeListener::codeScanned, this, &NomenclatureProductList::handleScan);
    // The null test matters while no sheet is open: a null overlay would otherwise equal an unset
    // m_addSheet.
    connect(OverlayHost::instance(), &OverlayHost::closed, this, [this](QWidget *overlay) {
        if (overlay && overlay == m_addSheet)
            addSheetClosed();
    });

    rescale();
    connect(&Scale::notifier(), &ScaleNotifier::changed, this, &NomenclatureProductList::rescale);

    // Stays last, because a cached or small catalogue is set at once and rebuild() then needs the
    // model, the view and the search field. indexBuilt() is emitted inside the constructor in that
    // case, before a caller can connect; indexReady() tells such a caller.
    ensureIndex();
}

NomenclatureProductList::~NomenclatureProductList() = default;

void NomenclatureProductList::rescale()
{
    CatalogueHeader{m_menu, m_title, m_search}.setFonts(36);
    showSearchLook();
}

// Brings the border colour and the clear button in line with m_searchActive. It does not run by
// itself, so whoever changes that flag calls it afterwards.
void NomenclatureProductList::showSearchLook()
{
    const QColor c = m_searchActive ? theme::primary : lightGrey;
    showSearchFieldLook(m_search, c, 8);
    nameSearchButtons(m_search);
    m_clearAction->setVisible(m_searchActive);
}

// ---- indexes -----------------------------------------------------------------------------------

bool NomenclatureProductList::indexReady() const
{
    return bool(m_index);
}

bool NomenclatureProductList::searchIndexReady() const
{
    return m_substrings != nullptr;
}

void NomenclatureProductList::ensureIndex()
{
    const Lines &loaded = state::itemsLoaded();
    // The loaded list is recognised by the address and length of its buffer, not by its contents.
    // Records edited in place therefore cause no new index. While a worker is indexing, calls
    // return at once and the worker's queued call checks again at its end.
    if (m_indexing || (m_index && loaded.data() == m_indexedData && loaded.size() == m_indexedSize))
        return;
    // A resynchronisation replaced the catalogue, or the grid starts: the catalogue's one index,
    // as the catalogue state holder built it on its worker for these records.
    m_indexedData = loaded.data();
    // Address and length are both stored before setIndex() is reached. Its rebuild() calls
    // ensureIndex() again, and the stored pair lets that inner call return instead of starting
    // over.
    m_indexedSize = loaded.size();
    if (std::shared_ptr<const CatalogueIndex> index = CatalogueIndex::cached(loaded)) {
        setIndex(std::move(index));
        return;
    }
    // Records no one has indexed yet (a resynchronisation after an edit): a small list here, a
    // large one on a worker, where it is also registered for the other screens.
    auto items = std::make_shared<const Lines>(loaded);
    // A list of exactly syncIndexLimit records still counts as small.
    if (items->size() <= syncIndexLimit) {
        setIndex(CatalogueIndex::of(items));
        return;
    }
    m_indexing = true;
    // The worker only carries this guarded pointer along and never looks through it. It is tested
    // in the queued call on the UI thread, which is addressed to qApp because the grid may be gone
    // by then.
    QPointer<NomenclatureProductList> self(this);
    workerPool().start([self, items] {
        std::shared_ptr<const CatalogueIndex> index = CatalogueIndex::of(items);
        QMetaObject::invokeMethod(
            qApp,
            [self, index] {
                if (!self)
                    return;
                // Cleared before setIndex(), whose rebuild() asks ensureIndex() again: with the
                // flag still set, a catalogue replaced in the meantime would be passed over there.
                self->m_indexing = false;
                self->setIndex(index);
                self->ensureIndex(); // replaced again meanwhile
            },
            Qt::QueuedConnection);
    });
}

// Only the first index loads a level into state::items(). A later one leaves the shown level as it
// is, so tiles can go on holding records of the former list; pressStar() looks up the current
// record for that reason.
void NomenclatureProductList::setIndex(std::shared_ptr<const CatalogueIndex> index)
{
    // Has to be read before m_index is overwritten on the next line.
    const bool first = !m_index;
    m_index = std::move(index);
    // This plain pointer belongs to the former index and must not outlast it, so it is dropped
    // before that index is let go below.
    m_substrings = nullptr;
    // The one released here may be the last holder of a large index: freed off the UI thread.
    releaseOffThread(std::exchange(heldIndex(), m_index));
    if (first) {
        // The grid's start: the top level of the catalogue.
        state::items() = levelOf(std::nullopt);
        // Marks the level as already in tile order, so that sortItemsByName() has nothing to do
        // for it.
        m_sortedItems = state::items();
    }
    rebuild();
    emit indexBuilt();
    // The search text: made by now for the state holder's list, else made on a worker.
    whenSubstringsReady(this, m_index, m_index->items().size() <= syncIndexLimit,
                        [this](const std::shared_ptr<const CatalogueIndex> &index, const SubstringIndex *s) {
                            // The answer may arrive after another index has been set. Its pointer
                            // would then belong to the wrong index, so it is ignored.
                            if (m_index == index)
                                setSubstrings(s);
                        });
}

void NomenclatureProductList::setSubstrings(const SubstringIndex *substrings)
{
    m_substrings = substrings;
    emit searchIndexBuilt();
}

// Without a group id this is the top level, otherwise the direct children of that group. The index
// stores positions in its own item list, so they have to be resolved against that list and not
// against state::items(). Before the first index the result is empty.
Lines NomenclatureProductList::levelOf(const std::optional<QString> &groupId) const
{
    Lines out;
    if (!m_index)
        return out;
    const std::vector<uint32_t> &level = groupId ? m_index->children(*groupId) : m_index->roots();
    const Lines &items = m_index->items();
    out.reserve(level.size());
    for (uint32_t at : level)
        out.push_back(items[at]);
    return out;
}

Lines NomenclatureProductList::barcodeMatches(const QString &code) const
{
    Lines out;
    if (!m_index)
        return out;
    const Lines &items = m_index->items();
    // With the substring index ready, the matches come as positions in the item list. The walk
    // below is the slower way to find them and skips null records and groups.
    if (m_substrings) {
        for (uint32_t at : m_substrings->barcodeMatches(code))
            out.push_back(items[at]);
        return out;
    }
    // Until the substrings are indexed: one walk.
    for (const ProductPtr &p : items)
        if (p && !p->is_group && p->product_barcode.contains(code))
            out.push_back(p);
    return out;
}

// ---- navigation --------------------------------------------------------------------------------

void NomenclatureProductList::resetNavProducts()
{
    catalogueNav::reset();
}

void NomenclatureProductList::sortItemsByName()
{
    Lines &items = state::items();
    // Compares the record pointers in order, not the records. A name changed inside a record that
    // stays in place does not lead to a new sort.
    if (items == m_sortedItems)
        return; // nothing was added or removed since
    // By name, then groups before products, each kind keeping the name order.
    const std::vector<uint32_t> order = tileOrderOf(items.size(), [&](size_t i) { return items[i].get(); });
    // The order lists, for each new place, the old position to take from: items Б, В, А with the
    // order 2, 0, 1 become А, Б, В. The result is gathered in a second list because those
    // positions refer to the unsorted one.
    Lines sorted;
    sorted.reserve(items.size());
    for (uint32_t at : order)
        sorted.push_back(items[at]);
    std::move(sorted.begin(), sorted.end(), items.begin());
    m_sortedItems = items;
}

// Makes the grid's entries anew from shared state. ensureIndex() may set a new index, which runs
// rebuild() once inside this call; the outer run then goes on with the updated state. The level is
// sorted even during a search, so it is ready when the search ends.
void NomenclatureProductList::rebuild()
{
    ensureIndex();
    if (!state::items().empty())
        sortItemsByName();
    // Takes the navigation from the store, so a step that was not written beforehand would be lost
    // here.
    catalogueNav::read(state::pathCategory());
    // The results are passed on as a shared list and not copied, which matters for large
    // catalogues.
    if (m_searchActive) {
        m_model->setEntries(m_searchEntries, state::backBtnTitle);
        return;
    }
    std::vector<NomenclatureEntry> entries;
    const Lines &items = state::items();
    // One more than the items, for the back tile.
    entries.reserve(items.size() + 1);
    // The back tile shows whenever a group is open, also while the search field has the focus:
    // a search typed and erased there brings the level back with its way up.
    if (state::indexGroup != 0 && !m_favouritesOnly)
        entries.push_back({NomenclatureEntry::Back, nullptr, 0});
    for (const ProductPtr &p : items) {
        // A null record must not become an entry: the grid words an entry without a product as the
        // back tile, and pressing it would go up a level.
        if (!p)
            continue;
        if (p->is_group)
            entries.push_back(
                {NomenclatureEntry::Group, p, m_index ? m_index->productsUnder(p->idOrEmpty()) : 0});
        else
            entries.push_back({NomenclatureEntry::Item, p, 0});
    }
    m_model->setEntries(std::move(entries), state::backBtnTitle);
}

QStringList NomenclatureProductList::shownNames() const
{
    QStringList names;
    for (int row = 0; row < m_model->entryCount(); ++row) {
        const ProductPtr &p = m_model->entry(row).product;
        names << (p ? p->product_name : QStringLiteral("Назад"));
    }
    return names;
}

ProductPtr NomenclatureProductList::shownProduct(const QString &name) const
{
    // Where several tiles share a name, the first one in grid order is returned.
    for (int row = 0; row < m_model->entryCount(); ++row)
        if (const ProductPtr &p = m_model->entry(row).product; p && p->product_name == name)
            return p;
    return nullptr;
}

void NomenclatureProductList::openGroup(const ProductPtr &group)
{
    // A catalogue replaced since the last rebuild is indexed first: its rebuild reads the stored
    // navigation back, which must not overwrite the step being taken.
    ensureIndex();
    // The order counts: take the step, load the group's children, mark them as sorted, write the
    // navigation, and only then rebuild, which reads that navigation back.
    catalogueNav::enter(group->idOrEmpty(), group->product_name, state::pathCategory());
    state::items() = levelOf(group->idOrEmpty());
    m_sortedItems = state::items();
    catalogueNav::write(state::pathCategory());
    rebuild();
}

void NomenclatureProductList::goBack()
{
    ensureIndex(); // before the step, as in openGroup
    std::optional<QString> parent;
    // With no group to leave, the level and the stored path stay untouched. After a step up to the
    // top, parent is empty and levelOf() gives the roots.
    if (!catalogueNav::leave(state::pathCategory(), parent))
        return;
    state::items() = levelOf(parent);
    m_sortedItems = state::items();
    catalogueNav::write(state::pathCategory());
    rebuild();
}

// Switches between the favourites of the whole catalogue, shown as one flat list without a back
// tile, and the top level. The group that was open before is not restored when favourites are
// switched off.
void NomenclatureProductList::toggleFavourites()
{
    m_favouritesOnly = !m_favouritesOnly;
    m_favBtn->setActive(m_favouritesOnly);
    ensureIndex();
    if (m_favouritesOnly) {
        Lines favourites;
        if (m_index)
            for (const ProductPtr &p : m_index->items())
                if (p && p->is_favourite)
                    favourites.push_back(p);
        // Unlike the other branch this leaves m_sortedItems alone, so rebuild() still puts the
        // collected favourites in tile order.
        state::items() = std::move(favourites);
    } else {
        state::items() = levelOf(std::nullopt);
        m_sortedItems = state::items();
        catalogueNav::clear(state::pathCategory());
    }
    resetNavProducts();
    rebuild();
}

// ---- search ------------------------------------------------------------------------------------

void NomenclatureProductList::onSearchEdited(const QString &text)
{
    if (text.isEmpty()) {
        ++*m_searchQuery; // a search still running must not bring its results back
        m_searchActive = false;
        showSearchLook();
        rebuild();
        return;
    }
    searchFunc(text);
}

// Touches no member, because searchFunc() also calls it on a worker. The text has to be in lower
// case already; searchFunc() sees to that.
Lines NomenclatureProductList::searchLines(const CatalogueIndex &index, const SubstringIndex *substrings,
                                           const QString &lowerText)
{
    Lines out;
    const Lines &items = index.items();
    if (substrings) {
        for (uint32_t at : substrings->search(lowerText))
            out.push_back(items[at]);
        return out;
    }
    // Until the search text is made: one walk.
    for (const ProductPtr &p : items)
        if (p && !p->is_group && searchFinds(*p, lowerText))
            out.push_back(p);
    return out;
}

// Builds each result as a plain Item entry without a count. It uses no member either, so the
// worker can make the finished list.
NomenclatureGridModel::Entries NomenclatureProductList::resultEntries(const Lines &found)
{
    std::vector<NomenclatureEntry> entries;
    entries.reserve(found.size());
    for (const ProductPtr &p : found)
        entries.push_back({NomenclatureEntry::Item, p, 0});
    return std::make_shared<const std::vector<NomenclatureEntry>>(std::move(entries));
}

void NomenclatureProductList::searchFunc(const QString &text)
{
    // Each search takes the next number, small ones included, which makes any worker search still
    // running an overtaken one.
    const quint64 query = ++*m_searchQuery;
    m_searchActive = !text.isEmpty();
    ensureIndex();
    if (!m_searchActive || !m_index) {
        showSearchResults(nullptr);
        return;
    }
    const QString lower = text.toLower();
    if (m_index->items().size() <= syncIndexLimit) {
        showSearchResults(resultEntries(searchLines(*m_index, m_substrings, lower)));
        return;
    }
    // A large catalogue is searched on a worker, its grid's entries made there too: the grid keeps
    // the last results until the newest query's arrive, and an overtaken query is dropped.
    QPointer<NomenclatureProductList> self(this);
    // The worker holds its own share of the index, so a catalogue replaced meanwhile cannot free
    // the list it is walking.
    std::shared_ptr<const CatalogueIndex> index = m_index;
    // The counter is shared and atomic: the worker reads it while the UI thread counts on, and it
    // stays valid after the grid is gone.
    std::shared_ptr<std::atomic<quint64>> newest = m_searchQuery;
    workerPool().start([self, index, newest, query, lower] {
        // A search overtaken while it waited in the pool ends before doing any work. If "мо" is
        // query 1 and "мол" query 2, the worker for 1 reads 2 here and returns.
        if (newest->load() != query)
            return;
        // Asks the index itself for its substrings, since m_substrings is a member that the UI
        // thread changes.
        NomenclatureGridModel::Entries entries =
            resultEntries(searchLines(*index, &index->substrings(), lower));
        QMetaObject::invokeMethod(
            qApp,
            [self, newest, query, entries = std::move(entries)]() mutable {
                // Checked a second time, as a newer query may have started while this one ran.
                // Dropped results are released off the UI thread too, being possibly just as large
                // as shown ones.
                if (self && newest->load() == query)
                    self->showSearchResults(std::move(entries));
                else
                    releaseOffThread(std::move(entries));
            },
            Qt::QueuedConnection);
    });
}

void NomenclatureProductList::showSearchResults(NomenclatureGridModel::Entries entries)
{
    // The results replaced may hold a million records: let go of them off this thread.
    releaseOffThread(std::exchange(m_searchEntries, std::move(entries)));
    showSearchLook();
    // The constructor connects this notifier to rebuild(), which puts the new entries into the
    // model; there is no direct call here for that reason. The entries have to be stored before
    // the flip.
    state::nomenclatureChange().flip();
    emit searchShown();
}

void NomenclatureProductList::clearSearch()
{
    ++*m_searchQuery;
    releaseOffThread(std::exchange(m_searchEntries, nullptr));
    state::nomenclatureChange().flip();
    // clear() does not emit textEdited, so onSearchEdited() will not run; the flag, the look and
    // the grid are brought up to date by the lines below.
    m_search->clear();
    m_searchActive = false;
    showSearchLook();
    rebuild();
}

// ---- refresh -----------------------------------------------------------------------------------

QCoro::Task<void> NomenclatureProductList::refresh()
{
    // The grid may be destroyed while this coroutine waits. After a co_await, members may be used
    // only once self has been found to be set.
    QPointer<NomenclatureProductList> self(this);
    emit busyChanged(true);
    try {
        // Marks still on their way to the store would be lost to the new copy.
        co_await favouriteMark::settled();
        ProductsProvider provider;
        co_await provider.syncProducts();
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue) << "catalogue refresh:" << e.what();
        if (self) {
            emit self->busyChanged(false);
            snackBarError(QStringLiteral("Ошибка загрузки!"), self);
        }
        co_return;
    } catch (...) {
        // An exception of unknown type ends the busy state without a message; there is no text to
        // log.
        if (self)
            emit self->busyChanged(false);
        co_return;
    }
    // On success the busy state is ended only if the grid is still there, and the reload below is
    // then asked for by the grid itself.
    if (!self)
        co_return;
    emit busyChanged(false);
    // The page passes through its loading state and starts a new grid at the top level.
    productsBloc().add(ProductsLoadEvent{});
    catalogueNav::clear(state::pathCategory());
    resetNavProducts();
}

// ---- forms -------------------------------------------------------------------------------------

QWidget *NomenclatureProductList::openForm(const std::function<void()> &emitRequest)
{
    // Finds the form a signal has just opened by comparing the number of overlays: with one before
    // and two after, the top one is the form. This works only while the slot is called directly
    // and opens its form before returning. If nothing was opened the result is null, which callers
    // have to test.
    OverlayHost *host = OverlayHost::instance();
    const int before = host->count();
    emitRequest();
    // The slot opened the form on the overlay stack while the request was emitted.
    return host->count() > before ? host->top() : nullptr;
}

void NomenclatureProductList::pressProduct(const ProductPtr &product)
{
    // The timer is tied to this grid and does not fire once the grid is destroyed. The product is
    // captured by value, so a rebuild during the delay cannot take the record away.
    QTimer::singleShot(timing::catalogueTapForm.get(), this, [this, product] {
        QWidget *form = openForm([&] { emit editProductRequested(product); });
        if (!form)
            return;
        // The host reports the closing of any overlay, so others are filtered out, and the
        // connection ends with the form.
        connect(OverlayHost::instance(), &OverlayHost::closed, form, [form](QWidget *closed) {
            if (closed != form)
                return;
            // The picker leaves its chosen code and title in shared state. They are emptied so
            // that the next form does not start with this product's choice.
            state::ikpuTitle().clear();
            state::ikpu().clear();
        });
    });
}

void NomenclatureProductList::longPressGroup(const ProductPtr &group)
{
    // Same condition as for the painted pencil: a group without a parent cannot be edited, and a
    // long press on it does nothing.
    if (group->fiscal_parent_group_id)
        emit editGroupRequested(group);
}

void NomenclatureProductList::editGroup(const ProductPtr &group)
{
    if (group->fiscal_parent_group_id)
        emit editGroupRequested(group);
}

void NomenclatureProductList::closeAddMenu()
{
    // As Escape does, so that the button's look follows.
    if (QWidget *popover = m_addMenu->popover()) {
        // sendEvent() delivers at once and does not take the event over, so it may live on the
        // stack.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(popover, &escape);
    }
}

void NomenclatureProductList::openAddProductSheet()
{
    // These two flags make handleScan() ignore codes while the sheet is open; addSheetClosed()
    // sets both back.
    m_barcodeSheetClosed = false;
    m_visible = false;
    auto *content = new AddProductSheet;
    m_sheetContent = content;
    connect(content, &AddProductSheet::barcodeEdited, this, [this](const QString &text) {
        // The typed text is kept here and handed back to the sheet to show. The sheet may already
        // be gone, hence the test.
        m_barcodeMirror = text;
        if (m_sheetContent)
            m_sheetContent->setMirror(text);
    });
    connect(content, &AddProductSheet::barcodeSubmitted, this, [this](const QString &text) {
        if (!text.isEmpty())
            openCreateFromSheet(text);
    });
    connect(content, &AddProductSheet::enterPressed, this, [this] {
        // The mirror decides whether anything was entered, while the code passed on is read from
        // the field itself.
        if (m_barcodeMirror.isEmpty())
            snackBarWarning(QStringLiteral("Заполните штрих-код"), this);
        else if (m_sheetContent)
            openCreateFromSheet(m_sheetContent->barcodeField()->text());
    });
    connect(content, &AddProductSheet::withoutBarcodePressed, this,
            [this] { openForm([&] { emit createProductRequested(QString(), false); }); });
    // Remembered so that the constructor's listener recognises this sheet when it closes and calls
    // addSheetClosed().
    m_addSheet = StatefulShowBottomModal::open(content);
    content->barcodeField()->setFocus();
}

void NomenclatureProductList::openCreateFromSheet(const QString &barcode)
{
    QWidget *form = openForm([&] { emit createProductRequested(barcode, true); });
    if (!form)
        return;
    // The sheet stays open beneath the form and is closed once the form has closed. That second
    // closing reaches addSheetClosed() through the constructor's listener, which lets the scanner
    // work again.
    connect(OverlayHost::instance(), &OverlayHost::closed, form, [this, form](QWidget *closed) {
        if (closed == form && m_addSheet)
            OverlayHost::instance()->close(m_addSheet);
    });
}

// Puts the scanner flags, the mirrored barcode and the menu back to their resting state. The group
// dialog uses it as well, so there may be no sheet content to clear.
void NomenclatureProductList::addSheetClosed()
{
    if (m_sheetContent)
        m_sheetContent->barcodeField()->clear();
    m_barcodeMirror.clear();
    m_barcodeSheetClosed = true;
    m_visible = true;
    closeAddMenu();
}

void NomenclatureProductList::openAddGroupDialog()
{
    QWidget *dialog = openForm([&] { emit createGroupRequested(); });
    if (!dialog)
        return;
    connect(OverlayHost::instance(), &OverlayHost::closed, dialog, [this, dialog](QWidget *closed) {
        if (closed == dialog)
            addSheetClosed();
    });
}

// ---- scanner -----------------------------------------------------------------------------------

void NomenclatureProductList::handleScan(const QString &code)
{
    if (code.isEmpty()) {
        state::setStateFunc().set(false);
        return;
    }
    // The scanner's keys reached the search field as well when it had the focus: out again, and
    // the search of what is left runs as if it had been typed so.
    if (takeScannedCodeBack(m_search, code))
        onSearchEdited(m_search->text());
    // Checked only after the search field has been put right, so an ignored code does not stay
    // there. A code is taken when this screen is the scan target, has been shown and is visible,
    // and no add sheet is open. Length matters too: 14 characters pass, 15 do not.
    if (state::scanTarget != QStringLiteral("nomenclature") || !m_visible.value_or(false) || !isVisible() ||
        code.size() >= 15 || !m_barcodeSheetClosed)
        return;
    try {
        // A new code replaces the form of the one before. The flag is set before the delayed form
        // opens, so there may be no form to close yet; that is why it is also cleared by hand.
        if (m_scannerSheetOpen) {
            if (m_scannerForm)
                OverlayHost::instance()->close(m_scannerForm);
            m_scannerSheetOpen = false;
        }
        m_lastScannedCode = code;
        // Brings the index up to date first, so the matches come from the catalogue as it is now.
        ensureIndex();
        Lines matches = barcodeMatches(code);
        rebuild();
        // Several matches are listed like search results for the user to choose from. A single
        // match leads to its edit form below, and none to a create form with the code filled in.
        if (matches.size() >= 2) {
            // Keeps the field's signals quiet while the code is written into it, since the matches
            // are already known and are set here directly.
            const QSignalBlocker block(m_search);
            m_search->setText(code);
            ++*m_searchQuery; // a search still running must not replace the matches
            releaseOffThread(std::exchange(m_searchEntries, resultEntries(matches)));
            m_searchActive = true;
            m_scannerSheetOpen = false;
            showSearchLook();
            rebuild();
            return;
        }
        const ProductPtr found = matches.empty() ? nullptr : matches.front();
        m_scannerSheetOpen = true;
        // Two codes in quick succession get the numbers 1 and 2. When the timer of the first fires
        // it finds 2 and returns, so only the later code opens a form.
        const int generation = ++m_scanGeneration;
        QTimer::singleShot(timing::catalogueScanForm.get(), this, [this, found, code, generation] {
            if (generation != m_scanGeneration)
                return; // a later code came before this one's form opened
            QWidget *form = found ? openForm([&] { emit editProductRequested(found); })
                                  : openForm([&] { emit createProductRequested(code, false); });
            m_scannerForm = form;
            if (!form)
                return;
            connect(OverlayHost::instance(), &OverlayHost::closed, form, [this, form](QWidget *closed) {
                if (closed == form)
                    scannerFormClosed();
            });
        });
    } catch (...) {
        // Covers the steps up to starting the timer. The timer's function runs later from the
        // event loop, outside this try.
        loadingOverlay::showToast(QStringLiteral("Отсканируйте еще раз!"));
    }
}

// Empties the picker's shared code and title, as pressProduct() does when its form closes, and
// notes that no scanner form is open.
void NomenclatureProductList::scannerFormClosed()
{
    state::ikpuTitle().clear();
    state::ikpu().clear();
    m_scannerSheetOpen = false;
}

void NomenclatureProductList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming back into view must not switch the scanner on while the add sheet still has it
    // switched off.
    if (m_barcodeSheetClosed)
        m_visible = true;
}

void NomenclatureProductList::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Codes scanned while another page is in front are not handled by this grid.
    m_visible = false;
}

// ---- tile actions ------------------------------------------------------------------------------

void NomenclatureProductList::pressStar(const ProductPtr &product)
{
    // Worked out once and then assigned to each record. The lookups below may return the very
    // record the tile holds, and negating it each time would undo the change.
    const bool favourite = !product->is_favourite;
    // The state holder's list, which the sale desk's tiles show.
    if (const auto *loaded = std::get_if<ProductsLoadedState>(&productsBloc().state());
        loaded && loaded->index && product->fiscal_product_id)
        if (const ProductPtr p = loaded->index->productById(*product->fiscal_product_id))
            p->is_favourite = favourite;
    product->is_favourite = favourite;
    // The catalogue as resynchronised last, should the tile still show an earlier record.
    ensureIndex();
    if (m_index && product->fiscal_product_id)
        if (const ProductPtr current = m_index->productById(*product->fiscal_product_id))
            current->is_favourite = favourite;
    // Only a product with an id can be stored; without one the mark lasts as long as the record in
    // memory.
    if (product->fiscal_product_id)
        favouriteMark::store(*product->fiscal_product_id, favourite);
    // The constructor ties this notifier to a repaint, so the star changes without the model being
    // rebuilt.
    state::setStateFunc().flip();
}

void NomenclatureProductList::askDelete(const ProductPtr &entry)
{
    const QString title =
        (entry->is_group ? QStringLiteral("Удалить группу (") : QStringLiteral("Удалить товар (")) +
        entry->product_name + QLatin1Char(')');
    auto *question = new DeleteQuestion(title);
    m_question = question;
    // The question may be closed or destroyed before an answer or during the deletion, so the
    // slots hold a pointer that turns null with it.
    QPointer<DeleteQuestion> guarded(question);
    connect(question, &DeleteQuestion::cancelled, this, [guarded] {
        if (guarded)
            OverlayHost::instance()->close(guarded);
    });
    connect(question, &DeleteQuestion::confirmed, this,
            [this, entry, guarded] { deleteEntry(entry, guarded); });
    OverlayHost::instance()->open(question);
}

// Both parameters are taken by value because the coroutine outlives the call that starts it:
// references would dangle after the first co_await. The copied entry also keeps the record alive
// once it has left the list.
QCoro::Task<void> NomenclatureProductList::deleteEntry(ProductPtr entry, QPointer<DeleteQuestion> question)
{
    QPointer<NomenclatureProductList> self(this);
    auto closeQuestion = [&question] {
        if (question)
            OverlayHost::instance()->close(question);
    };
    try {
        if (question)
            question->setWaiting(true);
        // Kind and name are read before the first wait, so the messages at the end speak of the
        // record as it was when the deletion was confirmed.
        const bool group = entry->is_group;
        const QString name = entry->product_name;
        bool deleted = false;
        try {
            // With no delete function set, deleted stays false and the failure message follows. An
            // exception is logged and ends the same way.
            if (m_deleteProduct)
                deleted = co_await m_deleteProduct(entry->idOrEmpty());
        } catch (const std::exception &e) {
            qCWarning(lcCatalogue) << "deletion:" << e.what();
        }
        // The first use of the grid after the wait has to come after this test; the question is
        // closed even if the grid is gone.
        if (!self) {
            closeQuestion();
            co_return;
        }
        if (!deleted) {
            closeQuestion();
            snackBarError((group ? QStringLiteral("Произошла ошибка удаления группы: ")
                                 : QStringLiteral("Произошла ошибка удаления товара: ")) +
                              name + QStringLiteral("! Попробуйте снова."),
                          this);
            emit deletionFinished(false);
            co_return;
        }
        Lines &items = state::items();
        // The user may have moved to another level during the wait, and then there is nothing to
        // erase. The search is by pointer, so another record with the same name is left alone.
        if (const auto it = std::find(items.begin(), items.end(), entry); it != items.end())
            items.erase(it);
        // Taking an entry out keeps the order of the rest, so the shortened list is recorded as
        // sorted.
        m_sortedItems = items;
        // For a group the result is shown only after the catalogue has been synchronised again.
        // For a product that runs in the background and the message appears at once.
        if (group) {
            try {
                ProductsProvider provider;
                co_await provider.syncProducts();
            } catch (const std::exception &e) {
                // The group is gone at the service; the catalogue follows with the next refresh.
                qCWarning(lcCatalogue) << "catalogue resynchronisation:" << e.what();
            }
            // The synchronisation was another wait, so the grid is tested again.
            if (!self) {
                closeQuestion();
                co_return;
            }
        } else {
            syncInBackground();
        }
        // Reaches rebuild() through the constructor's connection, which drops the tile and indexes
        // the catalogue if it was replaced.
        state::nomenclatureChange().flip();
        closeQuestion();
        if (group)
            snackBarWarning(QStringLiteral("Группа: ") + name + QStringLiteral(" удалена!"), this);
        else
            snackBarSuccess(QStringLiteral("Товар: ") + name + QStringLiteral(" удален!"), this);
        emit deletionFinished(true);
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue) << "deletion:" << e.what();
        // Whatever failed, the question must not stay open in its waiting state.
        closeQuestion();
    } catch (...) {
        closeQuestion();
    }
}
