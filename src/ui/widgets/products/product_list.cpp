#include "product_list.h"

#include <QAction>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <deque>

#include "blocks/products/products_bloc.h"
#include "mark_label_textarea.h"
#include "models/receipt.h"
#include "picker_logic.h"
#include "platform/logging.h"
#include "platform/scale.h"
#include "platform/wedge_listener.h"
#include "product_grid.h"
#include "ui/app/navigator.h"
#include "ui/app/pages.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/catalogue/catalogue_header.h"
#include "ui/widgets/nomenclature/favourite_mark.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/primary_btn.h"
#include "ui/widgets/other/scaffold.h"
#include "ui/widgets/other/search_field_look.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/worker.h"

namespace {

struct StarMark
{
    QString id;
    bool favourite;
};

std::deque<StarMark> &starMarks()
{
    static std::deque<StarMark> marks;
    return marks;
}

bool g_starsDraining = false;

// The marks go to the store one after another, in the order pressed: two rewrites at once could
// land in either order and leave the older mark.
QCoro::Task<void> drainStarMarks()
{
    if (g_starsDraining)
        co_return;
    g_starsDraining = true;
    try {
        while (!starMarks().empty()) {
            const StarMark mark = starMarks().front();
            starMarks().pop_front();
            co_await favouriteMark::store(mark.id, mark.favourite);
        }
    } catch (const std::exception &e) {
        qCWarning(lcSale) << "favourite star:" << e.what();
    } catch (...) {
        qCWarning(lcSale) << "favourite star failed";
    }
    g_starsDraining = false;
}

} // namespace

ProductList::ProductList(std::shared_ptr<const Lines> items, QWidget *parent)
    : QWidget(parent), m_items(items ? std::move(items) : std::make_shared<const Lines>())
{
    setObjectName(QStringLiteral("ProductList"));
    state::scanTarget = QStringLiteral("sell");
    resetNavProducts();

    paintWhite(this);

    auto *col = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    const CatalogueHeader parts = CatalogueHeader::add(header, this, QStringLiteral("Продажа"));
    m_menu = parts.menu;
    m_title = parts.title;
    m_search = parts.search;
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &ProductList::setSearchText);
    m_favBtn = CatalogueHeader::addButton(header, this, QStringLiteral("assets/svg/star.svg"),
                                          QStringLiteral("Избранное"), [this] { toggleFavourites(); });
    m_addBtn =
        CatalogueHeader::addButton(header, this, QStringLiteral("assets/svg/plus.svg"),
                                   QStringLiteral("Номенклатура"), [] { pushPage(Page::Nomenclature); });
    col->addLayout(header);

    m_model = new ProductGridModel(this);
    m_delegate = new ProductTileDelegate(this);
    m_grid = tileGridView(this, QStringLiteral("Товары"), m_model, m_delegate);
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tiles 225 design pixels wide or more, 1 to 4 a row.
    sizeGridCells(m_grid, m_delegate, [](const QListView &view) {
        return GridColumns::of(view, qRound(Scale::w(225)), 0, 1, 4,
                               qRound(Scale::h(215)) + qRound(Scale::w(16)))
            .cell;
    });
    col->addWidget(m_grid, 1);

    auto rowProduct = [this](int row) { return m_model->product(row); };
    connect(m_delegate, &ProductTileDelegate::tilePressed, this, [this, rowProduct](int row) {
        const GridEntry e = m_model->entry(row);
        if (e.kind == GridEntry::Back)
            goBack();
        else if (const ProductPtr p = rowProduct(row); p && e.kind == GridEntry::Group)
            openGroup(*p);
        else if (p)
            pressProduct(p);
    });
    connect(m_delegate, &ProductTileDelegate::plusPressed, this, [this, rowProduct](int row) {
        if (const ProductPtr p = rowProduct(row))
            pressProduct(p);
    });
    connect(m_delegate, &ProductTileDelegate::minusPressed, this, [this, rowProduct](int row) {
        if (const ProductPtr p = rowProduct(row))
            pressMinus(p);
    });
    connect(m_delegate, &ProductTileDelegate::starPressed, this, [this, rowProduct](int row) {
        if (const ProductPtr p = rowProduct(row))
            pressStar(p);
    });

    auto repaint = [this] { m_grid->viewport()->update(); };
    connect(&state::setStateFunc(), &BoolNotifier::changed, this, repaint);
    connect(&state::countThisProduct(), &BoolNotifier::changed, this, repaint);
    connect(&PictureCache::instance(), &PictureCache::decoded, this, repaint);
    connect(&wedgeListener(), &WedgeListener::codeScanned, this, &ProductList::handleScan);

    rescale();
    connect(&Scale::notifier(), &ScaleNotifier::changed, this, &ProductList::rescale);

    // One index per catalogue, shared with the catalogue state holder that built it on its worker;
    // a list it has not seen (or a small one) is indexed here, a large one on a worker: the
    // levels first, so the grid shows, then the search text for the search and the scanner.
    if (std::shared_ptr<const CatalogueIndex> index = CatalogueIndex::cached(*m_items)) {
        setIndex(std::move(index));
    } else if (m_items->size() <= syncIndexLimit) {
        setIndex(CatalogueIndex::of(m_items));
    } else {
        QPointer<ProductList> self(this);
        std::shared_ptr<const Lines> items = m_items;
        workerPool().start([self, items] {
            std::shared_ptr<const CatalogueIndex> index = CatalogueIndex::of(items);
            QMetaObject::invokeMethod(
                qApp,
                [self, index] {
                    if (self)
                        self->setIndex(index);
                },
                Qt::QueuedConnection);
        });
    }
}

ProductList::~ProductList()
{
    // Freed off the UI thread when this list held the last of its catalogue.
    releaseOffThread(std::move(m_index));
    releaseOffThread(std::move(m_items));
}

void ProductList::rescale()
{
    CatalogueHeader{m_menu, m_title, m_search}.setFonts(28);
    showSearchLook();
}

void ProductList::showSearchLook()
{
    const QColor c = m_searchMode ? theme::primary : theme::secondary;
    showSearchFieldLook(m_search, c, 6);
    nameSearchButtons(m_search);
}

void ProductList::setIndex(std::shared_ptr<const CatalogueIndex> index)
{
    m_index = std::move(index);
    m_shown = m_index->roots();
    rebuild();
    emit indexBuilt();
    whenSubstringsReady(this, m_index, m_items->size() <= syncIndexLimit,
                        [this](const std::shared_ptr<const CatalogueIndex> &index, const SubstringIndex *s) {
                            if (m_index == index)
                                setSubstrings(s);
                        });
}

void ProductList::setSubstrings(const SubstringIndex *substrings)
{
    m_substrings = substrings;
    emit searchIndexBuilt();
}

std::vector<uint32_t> ProductList::levelOf(const std::optional<QString> &groupId) const
{
    if (!m_index)
        return {};
    return groupId ? m_index->children(*groupId) : m_index->roots();
}

std::vector<uint32_t> ProductList::walkSearch(const Lines &items, const QString &text, bool barcodeOnly)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < items.size(); ++i) {
        const Product *p = items[i].get();
        if (!p || p->is_group)
            continue;
        if (barcodeOnly ? p->product_barcode.contains(text) : searchFinds(*p, text))
            out.push_back(i);
    }
    return out;
}

std::vector<uint32_t> ProductList::searchFor(const QString &lowerText) const
{
    // Until the search text arrives, one walk (small catalogues only reach this on the UI thread).
    return m_substrings ? m_substrings->search(lowerText) : walkSearch(*m_items, lowerText, false);
}

std::vector<uint32_t> ProductList::barcodeMatches(const QString &code) const
{
    return m_substrings ? m_substrings->barcodeMatches(code) : walkSearch(*m_items, code, true);
}

void ProductList::resetNavProducts()
{
    catalogueNav::reset();
}

void ProductList::rebuild()
{
    catalogueNav::read(m_openedGroupIds);
    if (m_searchMode) {
        m_model->setEntries(m_index, m_searchEntries, state::backBtnTitle);
        return;
    }
    std::vector<GridEntry> entries;
    entries.reserve(m_shown.size() + 1);
    // The back tile shows whenever a group is open, also while the search field has the focus:
    // a search typed and erased there brings the level back with its way up.
    if (state::indexGroup != 0 && !m_favouritesOnly)
        entries.push_back({GridEntry::Back, 0, 0});
    for (uint32_t at : m_shown) {
        const Product *p = (*m_items)[at].get();
        if (!p)
            continue;
        if (p->is_group)
            entries.push_back({GridEntry::Group, at, m_index ? m_index->productsUnder(p->idOrEmpty()) : 0});
        else
            entries.push_back({GridEntry::Item, at, 0});
    }
    m_model->setEntries(m_index, std::make_shared<const std::vector<GridEntry>>(std::move(entries)),
                        state::backBtnTitle);
}

QStringList ProductList::shownNames() const
{
    QStringList names;
    for (int row = 0; row < m_model->entryCount(); ++row) {
        const ProductPtr p = m_model->product(row);
        names << (p ? p->product_name : QStringLiteral("Назад"));
    }
    return names;
}

void ProductList::openGroup(const Product &group)
{
    catalogueNav::enter(group.idOrEmpty(), group.product_name, m_openedGroupIds);
    m_shown = levelOf(group.idOrEmpty());
    catalogueNav::write(m_openedGroupIds);
    rebuild();
}

void ProductList::goBack()
{
    std::optional<QString> level;
    if (!catalogueNav::leave(m_openedGroupIds, level))
        return;
    m_shown = levelOf(level);
    catalogueNav::write(m_openedGroupIds);
    rebuild();
}

void ProductList::toggleFavourites()
{
    m_favouritesOnly = !m_favouritesOnly;
    m_favBtn->setActive(m_favouritesOnly);
    if (m_favouritesOnly) {
        std::vector<uint32_t> favourites;
        for (uint32_t i = 0; i < m_items->size(); ++i)
            if ((*m_items)[i] && (*m_items)[i]->is_favourite)
                favourites.push_back(i);
        if (m_index)
            m_index->sortLevel(favourites);
        m_shown = std::move(favourites);
    } else {
        m_shown = levelOf(std::nullopt);
        catalogueNav::clear(m_openedGroupIds);
    }
    resetNavProducts();
    rebuild();
}

void ProductList::setSearchText(const QString &text)
{
    const bool wasSearching = m_searchMode;
    const quint64 query = ++*m_searchQuery;
    m_searchMode = !text.isEmpty();
    // Restyling the field costs a millisecond: only when the mode changes, not per keystroke.
    if (m_searchMode != wasSearching)
        showSearchLook();
    if (!m_searchMode) {
        showSearchResults(nullptr);
        return;
    }
    const QString lower = text.toLower();
    if (m_items->size() <= syncIndexLimit) {
        showSearchResults(resultEntries(searchFor(lower)));
        return;
    }
    // A large catalogue is searched on a worker: the grid keeps the last results until the newest
    // query's arrive, and a query overtaken by a later keystroke is dropped, not shown.
    QPointer<ProductList> self(this);
    std::shared_ptr<const CatalogueIndex> index = m_index;
    std::shared_ptr<const Lines> items = m_items;
    std::shared_ptr<std::atomic<quint64>> newest = m_searchQuery;
    workerPool().start([self, index, items, newest, query, lower] {
        if (newest->load() != query)
            return;
        // The entries too: at a million results, making them would cost the UI thread a frame.
        GridEntries found =
            resultEntries(index ? index->substrings().search(lower) : walkSearch(*items, lower, false));
        QMetaObject::invokeMethod(
            qApp,
            [self, newest, query, found = std::move(found)]() mutable {
                if (self && newest->load() == query)
                    self->showSearchResults(std::move(found));
            },
            Qt::QueuedConnection);
    });
}

int ProductList::resultCount() const
{
    return m_searchEntries ? int(m_searchEntries->size()) : 0;
}

GridEntries ProductList::resultEntries(const std::vector<uint32_t> &found)
{
    std::vector<GridEntry> entries;
    entries.reserve(found.size());
    for (uint32_t at : found)
        entries.push_back({GridEntry::Item, at, 0});
    return std::make_shared<const std::vector<GridEntry>>(std::move(entries));
}

void ProductList::showSearchResults(GridEntries entries)
{
    m_searchEntries = std::move(entries);
    rebuild();
    emit searchShown();
}

void ProductList::handleScan(const QString &code)
{
    try {
        // The scanner's keys reached the search field as well when it had the focus: out again, so
        // the field and its search are as before the scan.
        takeScannedCodeBack(m_search, code);
        const bool visible = isVisible();
        if (scanAction(code, state::scanTarget, visible, 1, false) == ScanAction::Ignore)
            return;
        m_lastScannedCode = code;
        std::vector<uint32_t> matches = barcodeMatches(code);
        const ProductPtr first = matches.empty() ? nullptr : (*m_items)[matches.front()];
        switch (scanAction(code, state::scanTarget, visible, matches.size(),
                           first && first->product_mark.value_or(false))) {
        case ScanAction::Ignore:
            break;
        case ScanAction::NotFound:
            snackBarError(QStringLiteral("Нет товара с таким баркодом"), this);
            break;
        case ScanAction::Add:
            rootReceipt().addProduct(first, false);
            break;
        case ScanAction::OpenMarking:
            MarkDialog::open(first);
            break;
        case ScanAction::ShowMatches: {
            const QSignalBlocker block(m_search);
            m_search->setText(m_lastScannedCode);
            ++*m_searchQuery; // a search still running must not replace the matches
            m_searchEntries = resultEntries(matches);
            m_searchMode = true;
            showSearchLook();
            rebuild();
            break;
        }
        }
    } catch (...) {
        loadingOverlay::showToast(QStringLiteral("Отсканируйте еще раз!"));
    }
}

void ProductList::pressProduct(const ProductPtr &product)
{
    if (product->product_mark.value_or(false))
        MarkDialog::open(product);
    else
        rootReceipt().addProduct(product, false);
}

void ProductList::pressMinus(const ProductPtr &product)
{
    // Units of a marked product leave through the marking dialog's chips or the cart panel.
    if (product->product_mark.value_or(false))
        return;
    if (rootReceipt().getProductCount(*product) > 0)
        rootReceipt().minusProduct(*product);
}

void ProductList::pressStar(const ProductPtr &product)
{
    if (!product || !product->fiscal_product_id)
        return;
    // Only a product of the catalogue state holder's loaded list is marked; for any other the
    // star changes nothing, on screen or in the store, so it never shows a mark that is not kept.
    const QString id = *product->fiscal_product_id;
    const auto *loaded = std::get_if<ProductsLoadedState>(&productsBloc().state());
    const ProductPtr live = loaded && loaded->index ? loaded->index->productById(id) : nullptr;
    if (!live)
        return;
    const bool favourite = !product->is_favourite;
    // The records on screen change at once, so the tile's star and the favourites filter follow the
    // press; the store's copy, where the mark lives, is rewritten off this thread.
    live->is_favourite = favourite;
    product->is_favourite = favourite;
    if (m_index)
        if (const ProductPtr mine = m_index->productById(id))
            mine->is_favourite = favourite;
    starMarks().push_back({id, favourite});
    drainStarMarks();
    state::setStateFunc().flip();
}

bool ProductList::starsPending()
{
    return g_starsDraining || !starMarks().empty();
}

void ProductList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Back from the catalogue screen: the scanner is the picker's again, and the navigation the
    // catalogue left is read back.
    state::scanTarget = QStringLiteral("sell");
    rebuild();
}
