#pragma once

// The cart-line editor: a dialog over the sale screen that corrects one line of the receipt (name,
// classifier code, quantity, package, price, discount) with a preview of the line's totals. The
// line is written only by "Сохранить изменения".

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

#include "services/package_lookup.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QAbstractButton;
class Receipt;
struct Product;

class UpdateOrderProduct : public QWidget
{
    Q_OBJECT
public:
    enum Mark { CodeMark, NameMark, PriceMark, CountMark };
    enum Unit { Percent = 0, Sums = 1 };

    // `line` is the very record in the receipt's items. Open it with open().
    UpdateOrderProduct(Receipt &receipt, std::shared_ptr<Product> line, QWidget *parent = nullptr);
    ~UpdateOrderProduct() override;

    // Shows the editor as an overlay above the pages.
    static UpdateOrderProduct *open(Receipt &receipt, std::shared_ptr<Product> line);

    // The quantity, price and discount fields keep the leading part of the text that matches
    // "^(\d+)?\.?\d{0,2}".
    static QString decimalInput(const QString &text);

    // State, for the dialog's own drawing and for tests.
    bool codeConfirmed() const { return m_codeConfirmed; }
    bool mark(Mark m) const { return m_marks[m]; }
    qint64 packageCode() const { return m_packageCode; }
    const std::vector<PackageEntry> &packageEntries() const { return m_entries; }
    int vatCode() const { return m_vatCode; }
    int discountUnit() const { return m_unit; }
    double lineTotal() const { return m_lineTotal; }
    double discountSum() const { return m_discountSum; }
    QStringList previewValues() const;

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *ikpuField() const { return m_ikpu; }
    QLineEdit *countField() const { return m_count; }
    QLineEdit *priceField() const { return m_price; }
    QLineEdit *discountField() const { return m_discount; }
    QComboBox *packageBox() const { return m_packageBox; }
    QComboBox *unitBox() const { return m_unitBox; }
    QPushButton *saveButton() const { return m_save; }
    QAbstractButton *pencilButton() const { return m_pencil; }

    // Opening steps; run by the event loop after the editor is made.
    void initState();
    // Looks the packages of state::ikpu() up when it has 17 characters.
    void getProductData();
    void save();
    void closeEditor();

signals:
    void closedEditor();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> getProductDataAsync(QString code);
    QWidget *buildItemForCreate(const QString &label, QWidget *field, int mark, QWidget *parent);
    void onCountEdited(const QString &text);
    void onPriceEdited(const QString &text);
    void onDiscountEdited(const QString &text);
    void onUnitChosen(int unit);
    void onPackageChosen(int index);
    void setChangeSignal(const QString &text);
    void refreshPackages();
    void refreshMarks();
    void updatePreview();
    void syncIkpuField();

    QPointer<Receipt> m_receipt;
    std::shared_ptr<Product> m_input;
    std::shared_ptr<Product> m_line;
    bool m_started = false;
    QString m_changeSignal;
    int m_unit = Percent;
    int m_vatCode = 1;
    bool m_codeConfirmed = true;
    bool m_marks[4] = {true, true, true, true};
    qint64 m_packageCode = 0;
    std::vector<PackageEntry> m_entries{PackageEntry{}};
    double m_discountSum = 0;
    double m_lineTotal = 0;
    quint64 m_lookupTicket = 0;

    QWidget *m_card = nullptr;
    QWidget *m_scroll = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_ikpu = nullptr;
    QLabel *m_ikpuTitle = nullptr;
    QLineEdit *m_count = nullptr;
    QComboBox *m_packageBox = nullptr;
    QLineEdit *m_price = nullptr;
    QLineEdit *m_discount = nullptr;
    QComboBox *m_unitBox = nullptr;
    QLabel *m_markLabels[4] = {};
    QList<QLabel *> m_previewValues;
    QPushButton *m_save = nullptr;
    QAbstractButton *m_pencil = nullptr;
};
