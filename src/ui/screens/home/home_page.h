#pragma once

// The sale screen (route "/home"): the product picker beside the cart panel, following the catalogue's
// ProductsBloc. Opening it loads the shift state, the catalogue and the company data, and the first
// one of the run starts the unsent-receipt poll.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>

#include "blocks/products/products_bloc.h"
#include "ui/widgets/order/order_side.h"
#include "ui/widgets/products/product_list.h"

class CataloguePageFrame;
class QStackedWidget;

class HomePage : public QWidget
{
    Q_OBJECT
public:
    explicit HomePage(QWidget *parent = nullptr);
    ~HomePage() override;

    ProductList *productList() const { return m_picker; }
    // The cart panel while the catalogue is loaded, else null; a new one follows every load.
    OrderSide *orderSide() const { return m_order; }
    QWidget *body() const { return m_body; }

private:
    void loadCatalogue();
    void showState(const ProductsState &state);
    void buildLoaded(const ProductsLoadedState &loaded);

    std::unique_ptr<CataloguePageFrame> m_frame;
    QStackedWidget *m_stack = nullptr;
    QPointer<QWidget> m_body; // the picker and the cart, while the catalogue is loaded
    QPointer<ProductList> m_picker;
    QPointer<OrderSide> m_order;
};
