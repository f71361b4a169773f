#pragma once

// The product forms, each shown in a side sheet over the catalogue screen: CreateProductScreen
// adds a product, UpdateProductScreen changes or deletes one. They share their rows (picture,
// classifier code, name, package, type, price, VAT, free price, barcode, group) and look-ups.

#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "models/product.h"
#include "services/catalogue_requests.h"
#include "services/package_lookup.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QAbstractButton;
class QStackedWidget;
class QVBoxLayout;

// The picture row: an empty box that opens a file picker, or the picked picture with a close
// control. Only PNG and JPEG pictures are taken.
class PictureBox : public QWidget
{
    Q_OBJECT
public:
    explicit PictureBox(QWidget *parent = nullptr);
    // Reads and decodes the file off the UI thread; false, with a message shown, when it is not a
    // picture. Of several picks under way, only the last one's picture is taken.
    QCoro::Task<bool> pickFile(QString path);
    void removePicture();
    bool hasPicture() const { return !m_bytes.isEmpty(); }
    QByteArray bytes() const { return m_bytes; }
    QAbstractButton *chooseButton() const { return m_choose; }
    QAbstractButton *removeButton() const { return m_remove; }

    // Stands in for the system's file picker (tests).
    static std::function<QString(QWidget *)> &fileChooser();

signals:
    void changed();

private:
    void refresh();
    QByteArray m_bytes;
    int m_picks = 0; // picks started, so that an earlier one finishing late is dropped
    QAbstractButton *m_choose = nullptr;
    QLabel *m_shown = nullptr;
    QAbstractButton *m_remove = nullptr;
    QWidget *m_tile = nullptr;
};

class ProductForm : public QWidget
{
    Q_OBJECT
public:
    enum Mark { CodeMark, NameMark, PackageMark, PriceMark };

    bool mark(Mark m) const { return m_marks[m]; }
    bool ikpuAccepted() const { return m_ikpuAccepted; }
    qint64 chosenPackage() const { return m_chosenPackage; }
    const std::vector<PackageEntry> &packageEntries() const { return m_packages; }
    int productType() const { return m_type; }
    int vatChoice() const { return m_vat; }
    bool isFreeSell() const { return m_freeSell; }
    std::optional<QString> selectedGroupId() const { return m_selectedGroup; }
    const std::vector<GroupSelect> &groupEntries() const { return m_groups; }
    bool groupsLoaded() const { return m_groupsLoaded; }

    QLineEdit *ikpuField() const { return m_ikpu; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *priceField() const { return m_price; }
    QLineEdit *barcodeField() const { return m_barcode; }
    QComboBox *packageBox() const { return m_packageBox; }
    QComboBox *typeBox() const { return m_typeBox; }
    QComboBox *vatBox() const { return m_vatBox; }
    QComboBox *groupBox() const { return m_groupBox; }
    QCheckBox *freeSellBox() const { return m_freeSellBox; }
    QPushButton *saveButton() const { return m_save; }
    QAbstractButton *backButton() const { return m_back; }
    QAbstractButton *pencilButton() const { return m_pencil; }
    QAbstractButton *scanButton() const { return m_scan; }
    PictureBox *pictureBox() const { return m_picture; }

    void chooseGroup(const std::optional<QString> &groupId);
    void choosePackage(qint64 code);
    void setFreeSell(bool on);
    void save();
    void closeForm();
    // Runs the barcode look-up for the barcode field's text.
    void lookUpBarcode();

signals:
    void closedForm();
    void saved();

protected:
    ProductForm(bool editing, QWidget *parent);
    ~ProductForm() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Steps the two forms take differently.
    virtual void afterPackages(const PackageReply &reply) = 0;
    virtual void afterGroups(const catalogue::GroupListReply &reply) = 0;
    virtual QCoro::Task<> send(catalogue::ProductFields fields) = 0;

    // Redraws the rows from the state.
    void refresh();
    void startPackageLookUp(const QString &code);
    QCoro::Task<> packageLookUp(QString code);
    QCoro::Task<> barcodeLookUp(QString text);
    void requestGroups();
    QCoro::Task<> groupsAsync();
    std::optional<catalogue::ProductFields> fieldsToSend();
    void installScanHandler();
    QString packageLabel(qint64 code, bool *found = nullptr) const;

    bool m_editing;
    bool m_marks[4] = {true, true, true, true};
    bool m_ikpuAccepted = true;
    qint64 m_chosenPackage = 0;
    std::vector<PackageEntry> m_packages{PackageEntry{}};
    int m_type = 0;
    int m_vat = 3;
    bool m_freeSell = false;
    std::optional<QString> m_selectedGroup;
    std::vector<GroupSelect> m_groups;
    bool m_groupsLoaded = false;
    bool m_focusBarcode = false;
    bool m_scanAsked = false; // the scanner icon waits for the next scan
    bool m_closed = false;
    QString m_commitentTin;
    quint64 m_packageTicket = 0;

    QVBoxLayout *m_header = nullptr;
    QLabel *m_title = nullptr;
    QStackedWidget *m_pages = nullptr;
    QVBoxLayout *m_pictureRow = nullptr;
    PictureBox *m_picture = nullptr;
    QLineEdit *m_ikpu = nullptr;
    QLabel *m_ikpuTitle = nullptr;
    QLineEdit *m_name = nullptr;
    QComboBox *m_packageBox = nullptr;
    QComboBox *m_typeBox = nullptr;
    QLineEdit *m_price = nullptr;
    QComboBox *m_vatBox = nullptr;
    QCheckBox *m_freeSellBox = nullptr;
    QLineEdit *m_barcode = nullptr;
    QComboBox *m_groupBox = nullptr;
    QPushButton *m_save = nullptr;
    QAbstractButton *m_back = nullptr;
    QAbstractButton *m_pencil = nullptr;
    QAbstractButton *m_scan = nullptr;
    QLabel *m_markLabels[4] = {};
    QWidget *m_headerRow = nullptr;
};

class CreateProductScreen : public ProductForm
{
    Q_OBJECT
public:
    CreateProductScreen(bool focusBarcode, const QString &initialBarcode, QWidget *parent = nullptr);
    // Shows a new form in a side sheet over the pages.
    static CreateProductScreen *open(bool focusBarcode, const QString &initialBarcode);

    std::optional<QString> pictureBase64() const { return m_pictureBase64; }
    bool lookupBusy() const { return m_lookupBusy; }

private:
    void afterPackages(const PackageReply &reply) override;
    void afterGroups(const catalogue::GroupListReply &reply) override;
    QCoro::Task<> send(catalogue::ProductFields fields) override;

    QString m_initialBarcode;
    std::optional<QString> m_pictureBase64;
    bool m_lookupBusy = false;
    friend class ProductForm;
};

class UpdateProductScreen : public ProductForm
{
    Q_OBJECT
public:
    // `editedProduct` is the entry the catalogue grid shows; it is changed in place on success.
    explicit UpdateProductScreen(ProductPtr editedProduct, QWidget *parent = nullptr);
    static UpdateProductScreen *open(ProductPtr editedProduct);

    QAbstractButton *deleteButton() const { return m_delete; }
    // The product's own picture, shown as it is; null when it has none.
    QWidget *storedPicture() const { return m_storedPicture; }
    // Asks to confirm, then deletes the product.
    void confirmDeletion();
    QCoro::Task<> deleteNow();

    // The placeholder package entry offered until a look-up replaces the entries.
    static constexpr qint64 placeholderPackage = -1;

private:
    void afterPackages(const PackageReply &reply) override;
    void afterGroups(const catalogue::GroupListReply &reply) override;
    QCoro::Task<> send(catalogue::ProductFields fields) override;
    void showStoredPicture();

    ProductPtr m_product;
    QAbstractButton *m_delete = nullptr;
    QWidget *m_storedPicture = nullptr;
};
