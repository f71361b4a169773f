#pragma once

// The sale screen (route "/home"): the product picker beside the cart, following the catalogue's
// ProductsBloc. Opening it loads the shift state, the catalogue and the company data, and the first
// one of the run starts the unsent-receipt poll.

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>
#include <chrono>

#include "blocks/products/products_bloc.h"
#include "ui/widgets/products/product_list.h"

class QStackedWidget;

// The cart's lines as plain rows, until the cart panel takes this place.
class CartLinesModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit CartLinesModel(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
};

class HomePage : public QWidget
{
    Q_OBJECT
public:
    explicit HomePage(QWidget *parent = nullptr);
    ~HomePage() override;

    ProductList *productList() const { return m_picker; }
    QWidget *body() const { return m_body; }

private:
    void loadCatalogue();
    void showState(const ProductsState &state);
    void buildLoaded(const ProductsLoadedState &loaded);

    QStackedWidget *m_stack = nullptr;
    QWidget *m_spinner = nullptr;
    QWidget *m_error = nullptr;
    QPointer<QWidget> m_body; // the picker and the cart, while the catalogue is loaded
    QPointer<ProductList> m_picker;
};
