#pragma once

// The sale desk's product picker: the catalogue's groups with a back tile, the favourites filter,
// a search over every level and the keyboard-wedge scanner, all putting products into the root
// receipt. The position in the group tree is shared with the catalogue screen through the store
// value "navProducts".

#include <QStringList>
#include <QWidget>
#include <atomic>
#include <memory>
#include <vector>

#include "models/catalogue_index.h"

class QLineEdit;
class QListView;
class QLabel;
class QToolButton;
class PrimaryBtn;
struct GridEntry;
using GridEntries = std::shared_ptr<const std::vector<GridEntry>>;
class ProductGridModel;
class ProductTileDelegate;

class ProductList : public QWidget
{
    Q_OBJECT
public:
    // `items`: the catalogue the picker keeps for its life (the loaded list of the ProductsBloc).
    explicit ProductList(std::shared_ptr<const Lines> items, QWidget *parent = nullptr);
    ~ProductList() override;

    // Catalogues up to this size are indexed, and searched, at once when the catalogue state holder
    // has not indexed them already; larger ones on a worker thread.
    static inline size_t syncIndexLimit = 2000;

    bool indexReady() const { return bool(m_index); }
    bool searchIndexReady() const { return m_substrings != nullptr; }
    const Lines &itemsLoaded() const { return *m_items; }
    QListView *grid() const { return m_grid; }
    ProductGridModel *model() const { return m_model; }
    QLineEdit *searchField() const { return m_search; }
    PrimaryBtn *favouritesButton() const { return m_favBtn; }
    bool favouritesOnly() const { return m_favouritesOnly; }
    bool searchMode() const { return m_searchMode; }
    int resultCount() const;
    QStringList openedGroupIds() const { return m_openedGroupIds; }
    QString lastScannedCode() const { return m_lastScannedCode; }

    // What the grid shows, by product name ("Назад" for the back tile).
    QStringList shownNames() const;

    // The cashier's actions, as the tiles and buttons start them.
    void openGroup(const Product &group);
    void goBack();
    void toggleFavourites();
    void setSearchText(const QString &text);
    void handleScan(const QString &code);
    void pressProduct(const ProductPtr &product); // a tile or its plus
    void pressMinus(const ProductPtr &product);
    void pressStar(const ProductPtr &product);
    // Star marks pressed and not yet in the store's copy.
    static bool starsPending();

    // Reads "navProducts" back and shows the entries of the current state.
    void rebuild();
    static void resetNavProducts();

signals:
    void indexBuilt();
    void searchIndexBuilt();
    // The results of the newest search (or the level, once the field is cleared) are shown.
    void searchShown();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setIndex(std::shared_ptr<const CatalogueIndex> index);
    void setSubstrings(const SubstringIndex *substrings);
    void setShown(std::vector<uint32_t> entries);
    std::vector<uint32_t> levelOf(const std::optional<QString> &groupId) const;
    static std::vector<uint32_t> walkSearch(const Lines &items, const QString &text, bool barcodeOnly);
    std::vector<uint32_t> searchFor(const QString &lowerText) const;
    // The grid's entries of search results, made where the search ran.
    static GridEntries resultEntries(const std::vector<uint32_t> &found);
    void showSearchResults(GridEntries entries);
    std::vector<uint32_t> barcodeMatches(const QString &code) const;
    void layoutGrid();
    void rescale();
    void showSearchLook();

    std::shared_ptr<const Lines> m_items;
    std::shared_ptr<const CatalogueIndex> m_index;
    const SubstringIndex *m_substrings = nullptr; // m_index's
    std::vector<uint32_t> m_shown;                // shownItems without the back entry
    bool m_favouritesOnly = false;
    bool m_searchMode = false;
    GridEntries m_searchEntries;
    // The newest query; a worker's results of an older one are dropped.
    std::shared_ptr<std::atomic<quint64>> m_searchQuery = std::make_shared<std::atomic<quint64>>(0);
    QStringList m_openedGroupIds;
    QString m_lastScannedCode;

    QToolButton *m_menu = nullptr;
    QLabel *m_title = nullptr;
    QLineEdit *m_search = nullptr;
    PrimaryBtn *m_favBtn = nullptr;
    PrimaryBtn *m_addBtn = nullptr;
    QListView *m_grid = nullptr;
    ProductGridModel *m_model = nullptr;
    ProductTileDelegate *m_delegate = nullptr;
};
