#pragma once

// The catalogue screen's grid: browses the process-wide catalogue (state::itemsLoaded) group by
// group and shows state::items(), searches every level, filters favourites, reloads from the
// service, offers the add menu and takes the keyboard-wedge scanner while it is the scanner's
// target. Its navigation is shared with the sale desk's picker through the store value
// "navProducts". The forms it opens are asked for through signals: a slot opens the form on the
// overlay stack while the signal is emitted, and the grid follows that overlay until it closes.

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

#include "catalogue_sheets.h"
#include "models/product.h"
#include "nomenclature_grid.h"
#include "platform/timing.h"

class CatalogueIndex;
class DropDownIcon;
class NomenclatureGridModel;
class NomenclatureTileDelegate;
class PrimaryBtn;
class QLabel;
class QLineEdit;
class QListView;
class QToolButton;
class SubstringIndex;

namespace timing {
// The product forms open this long after a tap or a scan.
inline Duration catalogueTapForm{std::chrono::milliseconds(200)};
inline Duration catalogueScanForm{std::chrono::milliseconds(300)};
} // namespace timing

class NomenclatureProductList : public QWidget
{
    Q_OBJECT
public:
    // Sends the deletion of a product or group to the service; true when the service took it.
    using DeleteProduct = std::function<QCoro::Task<bool>(QString productId)>;

    explicit NomenclatureProductList(QWidget *parent = nullptr);
    ~NomenclatureProductList() override;

    void setDeleteProduct(DeleteProduct deleteProduct) { m_deleteProduct = std::move(deleteProduct); }

    // Catalogues up to this size are indexed at once; larger ones on a worker thread.
    static inline size_t syncIndexLimit = 2000;

    bool indexReady() const;
    bool searchIndexReady() const;
    bool searchActive() const { return m_searchActive; }
    bool favouritesOnly() const { return m_favouritesOnly; }
    bool visibleFlag() const { return m_visible.value_or(false); }
    bool barcodeSheetClosed() const { return m_barcodeSheetClosed; }
    bool scannerSheetOpen() const { return m_scannerSheetOpen; }
    QString lastScannedCode() const { return m_lastScannedCode; }
    QString barcodeMirror() const { return m_barcodeMirror; }

    QListView *grid() const { return m_grid; }
    NomenclatureGridModel *model() const { return m_model; }
    QLineEdit *searchField() const { return m_search; }
    PrimaryBtn *favouritesButton() const { return m_favBtn; }
    PrimaryBtn *refreshButton() const { return m_refreshBtn; }
    DropDownIcon *addMenu() const { return m_addMenu; }
    AddProductSheet *addProductSheet() const { return m_sheetContent; }
    DeleteQuestion *deleteQuestion() const { return m_question; }
    // What the grid shows, by name ("Назад" for the back tile).
    QStringList shownNames() const;
    // The shown entry of that product, or null.
    ProductPtr shownProduct(const QString &name) const;

    // The operator's actions, as the tiles, buttons and scanner start them.
    void openGroup(const ProductPtr &group);
    void goBack();
    void toggleFavourites();
    void searchFunc(const QString &text);
    void clearSearch();
    QCoro::Task<void> refresh();
    void handleScan(const QString &code);
    void pressProduct(const ProductPtr &product);
    void longPressGroup(const ProductPtr &group);
    void editGroup(const ProductPtr &group);
    void askDelete(const ProductPtr &entry);
    void pressStar(const ProductPtr &product);
    void openAddProductSheet();
    void openAddGroupDialog();

    // Sorts state::items() by name, groups first.
    void sortItemsByName();
    // Reads "navProducts" back and shows what holds now.
    void rebuild();
    static void resetNavProducts();

signals:
    void createProductRequested(const QString &initialBarcode, bool focusBarcode);
    void editProductRequested(const ProductPtr &editedProduct);
    void createGroupRequested();
    void editGroupRequested(const ProductPtr &group);
    void busyChanged(bool busy);
    void indexBuilt();
    void searchIndexBuilt();
    // The newest search's results are in the grid.
    void searchShown();
    void deletionFinished(bool deleted);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void ensureIndex();
    void setIndex(std::shared_ptr<const CatalogueIndex> index);
    void setSubstrings(const SubstringIndex *substrings);
    Lines levelOf(const std::optional<QString> &groupId) const;
    Lines barcodeMatches(const QString &code) const;
    QWidget *openForm(const std::function<void()> &emitRequest);
    void closeAddMenu();
    void addSheetClosed();
    void openCreateFromSheet(const QString &barcode);
    void scannerFormClosed();
    void onSearchEdited(const QString &text);
    static Lines searchLines(const CatalogueIndex &index, const SubstringIndex *substrings,
                             const QString &lowerText);
    // The grid's entries of search results, made where the search ran.
    static NomenclatureGridModel::Entries resultEntries(const Lines &found);
    void showSearchResults(NomenclatureGridModel::Entries entries);
    void showSearchLook();
    void rescale();
    QCoro::Task<void> deleteEntry(ProductPtr entry, QPointer<DeleteQuestion> question);

    std::shared_ptr<const CatalogueIndex> m_index; // the catalogue's one index
    const SubstringIndex *m_substrings = nullptr;  // m_index's search text, once made
    const void *m_indexedData = nullptr;           // what state::itemsLoaded() held when last indexed
    size_t m_indexedSize = 0;
    bool m_indexing = false;
    Lines m_sortedItems; // state::items() as last sorted

    bool m_searchActive = false;
    NomenclatureGridModel::Entries m_searchEntries;
    // The newest query; a worker's results of an older one are dropped.
    std::shared_ptr<std::atomic<quint64>> m_searchQuery = std::make_shared<std::atomic<quint64>>(0);
    bool m_favouritesOnly = false;
    QString m_barcodeMirror;
    std::optional<bool> m_visible;
    QString m_lastScannedCode;
    bool m_scannerSheetOpen = false;
    int m_scanGeneration = 0;
    bool m_barcodeSheetClosed = true;
    DeleteProduct m_deleteProduct;

    QPointer<QWidget> m_scannerForm;
    QPointer<QWidget> m_addSheet;
    QPointer<AddProductSheet> m_sheetContent;
    QPointer<DeleteQuestion> m_question;

    QToolButton *m_menu = nullptr;
    QLabel *m_title = nullptr;
    QLineEdit *m_search = nullptr;
    QAction *m_clearAction = nullptr;
    PrimaryBtn *m_favBtn = nullptr;
    PrimaryBtn *m_refreshBtn = nullptr;
    DropDownIcon *m_addMenu = nullptr;
    QListView *m_grid = nullptr;
    NomenclatureGridModel *m_model = nullptr;
    NomenclatureTileDelegate *m_delegate = nullptr;
};
