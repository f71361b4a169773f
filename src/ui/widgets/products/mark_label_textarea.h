#pragma once

// Marking-code entry: each accepted code adds one cart line of the product and shows its
// duplicate key as a chip; deleting a chip takes one line out again. The marking dialog around it
// opens over a light dim and closes with "Закрыть" or a press outside it.

#include <QStringList>
#include <QWidget>

#include "models/product.h"

class QLineEdit;
class QGridLayout;

class MarkLabelTextarea : public QWidget
{
    Q_OBJECT
public:
    MarkLabelTextarea(QString product_barcode, ProductPtr product, QWidget *parent = nullptr);

    // Enter in the field.
    void submit();
    void addLabel(const QString &key);
    void removeLabel(const QString &key);

    QStringList acceptedKeys() const { return m_keys; }
    QString ofdLabel() const { return m_ofdLabel; }
    QLineEdit *field() const { return m_field; }

private:
    void showChips();

    QString m_barcode;
    ProductPtr m_product;
    QStringList m_keys;
    QString m_ofdLabel;
    QLineEdit *m_field = nullptr;
    QWidget *m_chips = nullptr;
    QGridLayout *m_chipGrid = nullptr;
};

class MarkDialog : public QWidget
{
    Q_OBJECT
public:
    explicit MarkDialog(ProductPtr product, QWidget *parent = nullptr);
    // Opens the dialog for the product on the overlay stack.
    static MarkDialog *open(const ProductPtr &product);
    MarkLabelTextarea *body() const { return m_body; }
    void closeDialog();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QWidget *m_panel = nullptr;
    MarkLabelTextarea *m_body = nullptr;
};
