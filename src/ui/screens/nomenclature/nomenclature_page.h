#pragma once

// The catalogue screen (route "/nomenclature"): the status strip, the drawer and a body that
// follows the catalogue's state holder: a spinner while it loads, the grid once it is loaded,
// "Ошибка загрузки!" with a retry button otherwise. The forms it opens are asked for through its
// signals (a slot opens the form on the overlay stack); deletions go through the function set
// with setDeleteProduct.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "blocks/products/products_bloc.h"
#include "ui/widgets/nomenclature/nomenclature_product_list.h"
#include "ui/widgets/other/busy_overlay.h"

class CataloguePageFrame;
class QStackedWidget;

class NomenclaturePage : public QWidget
{
    Q_OBJECT
public:
    explicit NomenclaturePage(QWidget *parent = nullptr);
    ~NomenclaturePage() override;

    void setDeleteProduct(NomenclatureProductList::DeleteProduct deleteProduct);
    // The grid while the catalogue is loaded, else null.
    NomenclatureProductList *productList() const { return m_list; }
    BusyOverlay *busyOverlay() const { return m_busy; }
    // "loading", "grid" or "error".
    QString shownView() const;

signals:
    void createProductRequested(const QString &initialBarcode, bool focusBarcode);
    void editProductRequested(const ProductPtr &editedProduct);
    void createGroupRequested();
    void editGroupRequested(const ProductPtr &group);

private:
    void loadCatalogue();
    void showState(const ProductsState &state);
    void buildGrid();

    NomenclatureProductList::DeleteProduct m_deleteProduct;
    std::unique_ptr<CataloguePageFrame> m_frame;
    QStackedWidget *m_stack = nullptr;
    QPointer<BusyOverlay> m_busy;
    QPointer<NomenclatureProductList> m_list;
};
