/*
 * Runs the side-sheet forms that create and edit a product. Member values and the shared
 * state::ikpu() and state::ikpuTitle() hold the form's data, and refresh() copies them into the
 * widgets. Look-ups of packages, barcodes and groups are detached coroutines whose answers reach
 * the derived forms through afterPackages() and afterGroups(). save() marks missing fields,
 * gathers the values with fieldsToSend() and hands them to the derived send(), which talks to the
 * service and updates state::items() or the edited product. PictureBox reads and decodes a picture
 * file on a worker.
 */
#include "product_form.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "form_dialog.h"
#include "models/product_picture_cache.h"
#include "platform/file_reader.h"
#include "platform/logging.h"
#include "platform/method_channel.h"
#include "platform/scale.h"
#include "services/products_provider.h"
#include "ui/app/navigator.h"
#include "ui/app/overlay_host.h"
#include "ui/app/theme.h"
#include "ui/widgets/nomenclature/ikpu_page.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/stateful_show_bottom_modal.h"
#include "ui/widgets/other/svg_icon.h"
#include "ui/widgets/products/product_grid.h"
#include "utils/format.h"
#include "utils/numbers.h"
#include "utils/state.h"
#include "utils/tls.h"
#include "utils/worker.h"

namespace {

const QColor markRed(0xE5, 0x39, 0x35);
constexpr qint64 maxPictureBytes = 10 * 1024 * 1024;
const QString noParent = QStringLiteral("7897897897897"); // the service's id for "no group"

struct TypeRow
{
    const char *key;
};
// The position in this table is the type number: it becomes the item data of the type box, then
// m_type and the productType that is sent. Reordering the keys would change the meaning of stored
// types, and the loop that fills the box counts on eight entries.
const char *const typeKeys[] = {"product",     "service",        "alcoholProduct",    "tabacProduct",
                                "bearProduct", "medicalProduct", "appliancesProduct", "waterProduct"};

QToolButton *iconButton(const QString &asset, const QString &name, const QColor &colour, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setIcon(tintedIcon(asset, colour, QSize(22, 22)));
    b->setIconSize(QSize(22, 22));
    b->setAccessibleName(name);
    b->setToolTip(name);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return b;
}

// Empty or unreadable text comes back unchanged, so a half-typed price is not lost when refresh()
// runs this on the field.
QString formattedPrice(const QString &text)
{
    if (text.isEmpty())
        return text;
    try {
        return formatNumber(text, false);
    } catch (const std::exception &) {
        return text; // not a number yet: the save refuses it
    }
}

// Callers do not wait for this, so a failure has nobody to reach and ends in the log; the local
// list keeps the change already made.
QCoro::Task<> syncInBackground()
{
    try {
        co_await ProductsProvider().syncProducts();
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue).noquote() << "catalogue resynchronisation:" << e.what();
    }
}

// The side sheet the form lies in, if any.
QWidget *sheetOf(QWidget *form)
{
    for (QWidget *w = form->parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<StatefulShowBottomModal *>(w))
            return w;
    return nullptr;
}

} // namespace

// ---- picture box --------------------------------------------------------------------------------

std::function<QString(QWidget *)> &PictureBox::fileChooser()
{
    // One chooser shared by all picture boxes. It is returned by reference, so assigning to it
    // replaces the file dialog everywhere.
    static std::function<QString(QWidget *)> chooser = [](QWidget *parent) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Выбрать изображение"), QString(),
                                            QStringLiteral("Изображения (*.png *.jpg *.jpeg)"));
    };
    return chooser;
}

PictureBox::PictureBox(QWidget *parent) : QWidget(parent)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    auto *choose = new QPushButton(QStringLiteral("Выбрать изображение"), this);
    choose->setAccessibleName(choose->text());
    choose->setMinimumHeight(160);
    choose->setFont(theme::font(16, QFont::Medium));
    choose->setStyleSheet(QStringLiteral("QPushButton { background: rgba(96, 125, 139, 13); color: #F57F20;"
                                         " border: none; border-radius: 4px; }"));
    m_choose = choose;
    connect(choose, &QPushButton::clicked, this, [this] {
        // An empty path means the dialog was cancelled, and the present picture stays.
        const QString path = fileChooser()(this);
        if (!path.isEmpty())
            pickFile(path);
    });
    stack->addWidget(choose);

    m_tile = new QWidget(this);
    m_tile->setFixedSize(160, 160);
    m_shown = new QLabel(m_tile);
    m_shown->setGeometry(0, 0, 160, 160);
    m_shown->setScaledContents(true);
    m_shown->setAccessibleName(QStringLiteral("Изображение товара"));
    auto *remove = iconButton(QStringLiteral("assets/svg/close.svg"), QStringLiteral("Удалить изображение"),
                              Qt::white, m_tile);
    remove->setGeometry(126, 6, 28, 28);
    remove->setStyleSheet(
        QStringLiteral("QToolButton { background: rgba(0,0,0,140); border-radius: 14px; }"));
    m_remove = remove;
    connect(remove, &QToolButton::clicked, this, &PictureBox::removePicture);
    stack->addWidget(m_tile);
    refresh();
}

// Reads, checks and decodes on a worker, then shows the result on the UI thread. True means the
// picture was taken. A failed, superseded or orphaned pick returns false and leaves the earlier
// picture in place.
QCoro::Task<bool> PictureBox::pickFile(QString path)
{
    struct Read
    {
        QByteArray bytes;
        QImage image;
        QString error; // the file could not be read
    };
    QPointer<PictureBox> self(this);
    // Numbers the picks so that the newest wins: if pick 1 is still reading when pick 2 starts,
    // m_picks is 2 and the result of pick 1 is dropped without a message.
    const int pick = ++m_picks;
    // A slow disk, a large picture or a file that is no file must not hold the UI thread. The task
    // is made apart from the co_await: GCC 12 releases a lambda made inside a co_await twice.
    QCoro::Task<Read> reading = onWorker([file = path] {
        Read out;
        try {
            std::optional<QByteArray> bytes = readSmallFile(file, maxPictureBytes, &out.error);
            if (!bytes)
                return out;
            QBuffer buffer;
            buffer.setData(*bytes);
            // The buffer carries no file name, so the format is found from the content: a text
            // file renamed to .png is refused. A file of another kind leaves both error and image
            // empty, which is how the code after the wait tells a wrong format from a failed read.
            QImageReader reader(&buffer);
            const QByteArray kind = reader.format();
            if (kind == "png" || kind == "jpeg" || kind == "jpg") {
                out.image = reader.read();
                out.bytes = std::move(*bytes);
            }
        } catch (const std::exception &e) {
            out.error = QString::fromLocal8Bit(e.what());
        }
        return out;
    });
    const Read read = co_await std::move(reading);
    // self is tested first, because m_picks belongs to the box and cannot be read once the box is
    // gone.
    if (!self || pick != m_picks)
        co_return false;
    if (!read.error.isEmpty()) {
        snackBarError(QStringLiteral("Не удалось прочитать файл: ") + read.error, nullptr);
        co_return false;
    }
    if (read.image.isNull()) {
        snackBarError(QStringLiteral("Файл не является изображением PNG или JPEG"), nullptr);
        co_return false;
    }
    // The file's own bytes are kept, not a re-encoded image; the creation form sends these. The
    // pixmap is made here rather than on the worker because QPixmap belongs to the UI thread.
    m_bytes = read.bytes;
    m_shown->setPixmap(QPixmap::fromImage(read.image));
    refresh();
    emit changed();
    co_return true;
}

void PictureBox::removePicture()
{
    m_bytes.clear();
    m_shown->clear();
    refresh();
    emit changed();
}

void PictureBox::refresh()
{
    m_choose->setVisible(!hasPicture());
    m_tile->setVisible(hasPicture());
}

// ---- the shared form ----------------------------------------------------------------------------

ProductForm::ProductForm(bool editing, QWidget *parent) : QWidget(parent), m_editing(editing)
{
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("productForm"));
    setStyleSheet(QStringLiteral("#productForm { background: white; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 8, 16, 16);

    m_headerRow = new QWidget(this);
    auto *header = new QHBoxLayout(m_headerRow);
    header->setContentsMargins(0, 0, 0, 0);
    m_back = iconButton(QStringLiteral("assets/svg/back.svg"), QStringLiteral("Назад"), theme::primary,
                        m_headerRow);
    connect(m_back, &QAbstractButton::clicked, this, &ProductForm::closeForm);
    header->addWidget(m_back);
    m_title = new QLabel(m_headerRow);
    m_title->setFont(theme::font(24, QFont::DemiBold));
    header->addWidget(m_title, 1);
    outer->addWidget(m_headerRow);

    // Page 0 holds the form and page 1 the busy bar. barcodeLookUp() switches by these numbers, so
    // the order of the two addWidget() calls matters.
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages, 1);
    auto *scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("formRows"));
    rows->setStyleSheet(QStringLiteral("#formRows { background: white; }"));
    scroll->setWidget(rows);
    auto *col = new QVBoxLayout(rows);
    col->setSpacing(10);
    m_pages->addWidget(scroll);
    auto *busy = new QProgressBar(m_pages);
    // Equal limits turn the bar into an endless busy indicator, as the length of a look-up is not
    // known.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setAccessibleName(QStringLiteral("Загрузка"));
    busy->setMaximumHeight(8);
    auto *busyPage = new QWidget(m_pages);
    auto *busyCol = new QVBoxLayout(busyPage);
    busyCol->addStretch();
    busyCol->addWidget(busy);
    busyCol->addStretch();
    m_pages->addWidget(busyPage);

    // Adds an optional label and its control to the column. A mark of 0 or more files the label in
    // m_markLabels, where refresh() finds it to colour it red; -1 is for rows that are not
    // checked. Line edits wrapped in a box of their own are not seen by the cast and set their
    // height themselves.
    const auto addRow = [&](const QString &label, QWidget *control, int mark) {
        if (!label.isEmpty()) {
            auto *l = new QLabel(label, rows);
            l->setFont(theme::font(16, QFont::Medium));
            col->addWidget(l);
            if (mark >= 0)
                m_markLabels[mark] = l;
        }
        if (auto *field = qobject_cast<QLineEdit *>(control))
            field->setMinimumHeight(qMax(36, qRound(Scale::h(56))));
        if (control)
            col->addWidget(control);
    };
    const auto combo = [&](const QString &name) {
        auto *c = new QComboBox(rows);
        c->setAccessibleName(name);
        c->setMinimumHeight(qMax(36, qRound(Scale::h(56))));
        return c;
    };

    // 1. Picture.
    auto *pictureHost = new QWidget(rows);
    m_pictureRow = new QVBoxLayout(pictureHost);
    m_pictureRow->setContentsMargins(0, 0, 0, 0);
    m_picture = new PictureBox(pictureHost);
    m_pictureRow->addWidget(m_picture);
    addRow(QString(), pictureHost, -1);

    // 2. Classifier code with its pencil, and the classifier name under it.
    auto *ikpuBox = new QWidget(rows);
    auto *ikpuCol = new QVBoxLayout(ikpuBox);
    ikpuCol->setContentsMargins(0, 0, 0, 0);
    auto *ikpuRow = new QHBoxLayout;
    m_ikpu = new QLineEdit(ikpuBox);
    m_ikpu->setPlaceholderText(trls(QStringLiteral("selectIKPU")));
    m_ikpu->setAccessibleName(trls(QStringLiteral("ikpu")));
    m_ikpu->setInputMethodHints(Qt::ImhDigitsOnly);
    // Typing is limited to digits, or nothing at all. The length is not checked here: 17 digits
    // are asked for by the look-up and by save().
    m_ikpu->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), m_ikpu));
    m_ikpu->setMinimumHeight(qMax(36, qRound(Scale::h(56))));
    ikpuRow->addWidget(m_ikpu, 1);
    m_pencil = iconButton(QStringLiteral("assets/svg/edit.svg"), trls(QStringLiteral("selectIKPU")),
                          theme::primary, ikpuBox);
    ikpuRow->addWidget(m_pencil);
    ikpuCol->addLayout(ikpuRow);
    m_ikpuTitle = new QLabel(ikpuBox);
    // The classifier name comes from outside the form, so it is shown literally and not
    // interpreted as rich text.
    m_ikpuTitle->setTextFormat(Qt::PlainText);
    m_ikpuTitle->setWordWrap(true);
    m_ikpuTitle->setFont(theme::font(14));
    m_ikpuTitle->setStyleSheet(QStringLiteral("color: #8F98A5;"));
    ikpuCol->addWidget(m_ikpuTitle);
    addRow(trls(QStringLiteral("ikpu")), ikpuBox, CodeMark);

    // 3. Name.
    m_name = new QLineEdit(rows);
    m_name->setAccessibleName(trls(QStringLiteral("prodTitleInput")));
    addRow(trls(QStringLiteral("prodTitleInput")), m_name, NameMark);

    // 4. Package.
    m_packageBox = combo(trls(QStringLiteral("packageCode")));
    addRow(trls(QStringLiteral("packageCode")), m_packageBox, PackageMark);

    // 5. Type, without a drop-down arrow.
    m_typeBox = combo(trls(QStringLiteral("type")));
    for (int t = 0; t < 8; ++t)
        m_typeBox->addItem(trls(QString::fromLatin1(typeKeys[t])), t);
    m_typeBox->setStyleSheet(QStringLiteral("QComboBox::drop-down { width: 0; border: none; }"
                                            "QComboBox::down-arrow { image: none; }"));
    addRow(trls(QStringLiteral("type")), m_typeBox, -1);

    // 6. Price.
    const QString priceLabel = trls(QStringLiteral("prodPriceInput")) + QStringLiteral(" (UZS)");
    m_price = new QLineEdit(QStringLiteral("0.00"), rows);
    m_price->setAccessibleName(priceLabel);
    m_price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Accepts digits with ordinary or no-break spaces between them, then at most one point or
    // comma with up to two decimals: "12 500.50" passes, "1.234" does not. The spaces let a price
    // with grouped thousands be edited.
    m_price->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9 \\x{00A0}]*([.,][0-9]{0,2})?")), m_price));
    m_price->installEventFilter(this);
    addRow(priceLabel, m_price, PriceMark);

    // 7. VAT.
    m_vatBox = combo(trls(QStringLiteral("nds")));
    // The item data is the VAT choice: 1 without VAT, 2 for 0%, 3 for 12%. It is the row number
    // plus one, which refresh() relies on when it selects row m_vat - 1.
    m_vatBox->addItem(trls(QStringLiteral("withoutVat")), 1);
    m_vatBox->addItem(QStringLiteral("0%"), 2);
    m_vatBox->addItem(QStringLiteral("12%"), 3);
    addRow(trls(QStringLiteral("nds")), m_vatBox, -1);

    // 8. Free price.
    m_freeSellBox = new QCheckBox(trls(QStringLiteral("isFreeSell")), rows);
    m_freeSellBox->setAccessibleName(m_freeSellBox->text());
    addRow(QString(), m_freeSellBox, -1);

    // 9. Heading, 10. barcode with its scanner icon, 11. group.
    auto *other = new QLabel(QStringLiteral("Прочее"), rows);
    other->setFont(theme::font(20, QFont::DemiBold));
    addRow(QString(), other, -1);
    auto *barcodeBox = new QWidget(rows);
    auto *barcodeRow = new QHBoxLayout(barcodeBox);
    barcodeRow->setContentsMargins(0, 0, 0, 0);
    m_barcode = new QLineEdit(barcodeBox);
    m_barcode->setAccessibleName(trls(QStringLiteral("barcodeInput")));
    m_barcode->setInputMethodHints(Qt::ImhDigitsOnly);
    m_barcode->setMinimumHeight(qMax(36, qRound(Scale::h(56))));
    barcodeRow->addWidget(m_barcode, 1);
    m_scan = iconButton(QStringLiteral("assets/svg/barcode.svg"), QStringLiteral("Сканировать штрих-код"),
                        theme::primary, barcodeBox);
    barcodeRow->addWidget(m_scan);
    addRow(trls(QStringLiteral("barcodeInput")), barcodeBox, -1);
    m_groupBox = combo(trls(QStringLiteral("group")));
    addRow(trls(QStringLiteral("group")), m_groupBox, -1);
    col->addStretch();

    m_save = new QPushButton(QStringLiteral("Сохранить изменения"), this);
    m_save->setAccessibleName(m_save->text());
    m_save->setMinimumHeight(qMax(40, qRound(Scale::h(56))));
    m_save->setFont(theme::font(18, QFont::DemiBold));
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: #F57F20; color: white; border: none;"
                                         " border-radius: 8px; }"));
    outer->addWidget(m_save);

    connect(m_save, &QPushButton::clicked, this, &ProductForm::save);
    // textEdited reports the user's typing but not setText(), so the text that refresh() writes
    // into the field is not sent back to the shared state.
    connect(m_ikpu, &QLineEdit::textEdited, this, [](const QString &t) { state::ikpu().setText(t); });
    connect(m_pencil, &QAbstractButton::clicked, this, [this] {
        if (Navigator *nav = appNavigator()) {
            // The picker is a page and pages lie under the overlays: the sheet steps aside meanwhile.
            QWidget *sheet = sheetOf(this);
            QWidget *aside = sheet ? sheet : this;
            QWidget *page = ikpuPickerBuilder();
            nav->push(page);
            aside->hide();
            // The form comes back when the picker page is destroyed, however it was left. With the
            // hidden widget as the context, the connection ends if that widget is destroyed first.
            connect(page, &QObject::destroyed, aside, [aside] { aside->show(); });
        }
    });
    connect(&state::ikpuTitle(), &TextController::changed, this, &ProductForm::refresh);
    // The boxes use activated, which fires on a user's choice and not on setCurrentIndex().
    // refresh() can therefore rebuild them without its own changes coming back as choices.
    connect(m_packageBox, &QComboBox::activated, this,
            [this](int i) { choosePackage(m_packageBox->itemData(i).toLongLong()); });
    connect(m_typeBox, &QComboBox::activated, this,
            [this](int i) { m_type = m_typeBox->itemData(i).toInt(); });
    connect(m_vatBox, &QComboBox::activated, this, [this](int i) {
        m_vat = m_vatBox->itemData(i).toInt();
        if (!m_editing)
            refresh();
    });
    connect(m_groupBox, &QComboBox::activated, this, [this](int i) {
        m_selectedGroup = m_groupBox->itemData(i).toString();
        if (!m_editing)
            refresh();
    });
    connect(m_freeSellBox, &QCheckBox::toggled, this, &ProductForm::setFreeSell);
    connect(m_price, &QLineEdit::editingFinished, this,
            [this] { m_price->setText(formattedPrice(m_price->text())); });
    connect(m_barcode, &QLineEdit::returnPressed, this, [this] {
        // Enter looks up the code as it stands; leaving the field afterwards keeps further keys
        // from being added to it.
        lookUpBarcode();
        m_barcode->clearFocus();
    });
}

ProductForm::~ProductForm() = default;

bool ProductForm::eventFilter(QObject *watched, QEvent *event)
{
    // A tap into the price field starts a new price, unless the price is given at the till.
    if (watched == m_price && event->type() == QEvent::MouseButtonPress && !m_freeSell)
        m_price->clear();
    // The press is passed on after the clearing, so the field still handles it as usual.
    return QWidget::eventFilter(watched, event);
}

// found tells a missing code from a listed one with an empty text. The update form's placeholder
// entry is of the second kind: its label is empty, yet it counts as found.
QString ProductForm::packageLabel(qint64 code, bool *found) const
{
    for (const PackageEntry &e : m_packages) {
        if (e.code == code) {
            if (found)
                *found = true;
            return e.text;
        }
    }
    if (found)
        *found = false;
    return QString();
}

// Copies the members and the shared classifier state into the widgets. It is called after nearly
// any change, so it must not set off the handlers that call it: the combo boxes listen to
// activated, the code field to textEdited, and the check box is blocked below.
void ProductForm::refresh()
{
    m_price->setText(formattedPrice(m_price->text()));
    m_price->setReadOnly(m_freeSell);
    // Writing equal text would move the cursor to the end, which would disturb someone typing in
    // the middle of the code, since each key comes back here through state::ikpu().
    if (m_ikpu->text() != state::ikpu().text())
        m_ikpu->setText(state::ikpu().text());
    const QString title = state::ikpuTitle().text();
    m_ikpuTitle->setText(title);
    m_ikpuTitle->setAccessibleName(title);
    m_ikpuTitle->setVisible(!title.isEmpty());
    // A label turns red when its mark is false. The package label stays plain in the update form,
    // where save() counts the package as given.
    for (int i = 0; i < 4; ++i) {
        if (m_markLabels[i])
            m_markLabels[i]->setStyleSheet(m_marks[i] || (m_editing && i == PackageMark)
                                               ? QString()
                                               : QStringLiteral("color: #E53935;"));
    }

    // A refilled combo box may select its first item by itself. With packages 11 and 12 and a
    // chosen package of 0, it would show 11 though nothing was chosen; the comparison after the
    // loop resets it to an empty box.
    m_packageBox->clear();
    for (const PackageEntry &e : m_packages) {
        m_packageBox->addItem(e.text, QVariant::fromValue(e.code));
        if (e.code == m_chosenPackage)
            m_packageBox->setCurrentIndex(m_packageBox->count() - 1);
    }
    if (m_packageBox->itemData(m_packageBox->currentIndex()).toLongLong() != m_chosenPackage)
        m_packageBox->setCurrentIndex(-1);
    m_typeBox->setCurrentIndex(m_type);
    m_vatBox->setCurrentIndex(m_vat - 1);
    {
        // toggled also fires on setChecked(), and its handler setFreeSell() would set the price to
        // 0 and call refresh() again.
        const QSignalBlocker block(m_freeSellBox);
        m_freeSellBox->setChecked(m_freeSell);
    }
    m_groupBox->clear();
    // A group id missing from the list leaves the box empty, but m_selectedGroup keeps it and it
    // is still sent.
    int chosen = -1;
    for (const GroupSelect &g : m_groups) {
        if (m_selectedGroup && g.productId == *m_selectedGroup)
            chosen = m_groupBox->count();
        m_groupBox->addItem(g.productName, g.productId);
    }
    m_groupBox->setCurrentIndex(chosen);
    // Not while the scanner icon waits for a scan: the scanner's keys would type into the field.
    if (m_focusBarcode && !m_scanAsked)
        m_barcode->setFocus();
}

void ProductForm::chooseGroup(const std::optional<QString> &groupId)
{
    m_selectedGroup = groupId;
    refresh();
}

void ProductForm::choosePackage(qint64 code)
{
    m_chosenPackage = code;
    if (!m_editing)
        refresh();
}

// Both directions reset the price. Ticking the box with 12500 entered gives 0 and a read-only
// field; unticking leaves 0 in a field that can be edited again.
void ProductForm::setFreeSell(bool on)
{
    m_freeSell = on;
    m_price->setText(QStringLiteral("0"));
    refresh();
}

void ProductForm::startPackageLookUp(const QString &code)
{
    // The code changes with each key, so the service is asked only once all 17 characters are
    // there.
    if (code.size() == 17)
        packageLookUp(code); // detached; guarded inside
}

QCoro::Task<> ProductForm::packageLookUp(QString code)
{
    QPointer<ProductForm> self(this);
    // Example: a look-up for code A takes ticket 1 and one for code B ticket 2. If the answer for
    // A comes last, 1 no longer equals m_packageTicket, and the packages of B stay.
    const quint64 ticket = ++m_packageTicket;
    if (!m_editing)
        qCInfo(lcCatalogue) << "get data by ikpu...";
    try {
        const PackageReply reply = co_await getPackages(code);
        // Only the newest look-up's answer counts: an older one arriving late changes nothing.
        if (!self || self->m_closed || ticket != self->m_packageTicket ||
            reply.kind == PackageReply::NoAnswer)
            co_return;
        self->afterPackages(reply);
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue).noquote() << "package look-up:" << e.what();
    }
}

void ProductForm::lookUpBarcode()
{
    barcodeLookUp(m_barcode->text()); // detached; guarded inside
}

// Fills the code, name and packages from a barcode. Seven characters or fewer end it without a
// request, so "1234567" does nothing and "12345678" is looked up. The length is taken before
// trimming, which is why a field of eight spaces gets past it and is stopped by the check for
// empty text.
QCoro::Task<> ProductForm::barcodeLookUp(QString text)
{
    QPointer<ProductForm> self(this);
    qCInfo(lcCatalogue) << "get data by barcode...";
    if (text.size() <= 7)
        co_return;
    const QString barcode = text.trimmed();
    if (barcode.isEmpty()) {
        loadingOverlay::dismiss();
        snackBarError(QStringLiteral("Заполните Штрих-код"), nullptr);
        co_return;
    }
    auto *creating = qobject_cast<CreateProductScreen *>(this);
    // Shows the busy page in the creation form and does nothing in the update form. self is read
    // anew on each call, so calling it after a wait is harmless when the form is gone, as in the
    // catch below.
    const auto setBusy = [&](bool busy) {
        if (auto *c = qobject_cast<CreateProductScreen *>(self.data())) {
            c->m_lookupBusy = busy;
            c->m_pages->setCurrentIndex(busy ? 1 : 0);
        }
    };
    if (creating)
        setBusy(true);
    try {
        const catalogue::BarcodeReply reply = co_await catalogue::lookUpBarcode(barcode);
        if (!self)
            co_return;
        loadingOverlay::dismiss();
        if (reply.kind == catalogue::BarcodeReply::Found) {
            qCInfo(lcCatalogue).noquote() << "ikpu: " + reply.code;
            // The packages are awaited before the name is written, because afterPackages() may put
            // the previous classifier title into the name field; the name found by barcode then
            // replaces it. The wait is another point where the form can vanish, hence the second
            // test of self.
            if (reply.code.size() == 17)
                co_await self->packageLookUp(reply.code);
            if (!self)
                co_return;
            self->m_name->setText(reply.name);
            // The title is set before the code: a changed code can start one more package look-up,
            // and its answer copies the title into the name field. In the other order an old title
            // could end up there.
            state::ikpuTitle().setText(reply.name);
            state::ikpu().setText(reply.code);
            state::setStateFunc().flip();
            setBusy(false);
            self->refresh();
            snackBarSuccess(QStringLiteral("Номенклатура \"") + reply.name +
                                QStringLiteral("\" успешно найдена"),
                            nullptr);
        } else if (reply.kind == catalogue::BarcodeReply::NotFound) {
            // The code stays: an unknown code scanned to create its product is the one it needs.
            setBusy(false);
            snackBarWarning(QStringLiteral("По данному штрих-коду не получилось найти продукт"), nullptr);
        } else {
            // No answer: what was typed stays, so the operator can try again.
            setBusy(false);
            snackBarError(QStringLiteral("Нет ответа кассового сервиса, штрих-код не проверен"), nullptr);
        }
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue).noquote() << "barcode look-up:" << e.what();
        setBusy(false);
    }
}

void ProductForm::requestGroups()
{
    groupsAsync(); // detached; guarded inside
}

// Without an answer the present list stays. A refusal does go on to afterGroups(), which reports
// it. m_groups is replaced first, since both versions of afterGroups() go on to show it.
QCoro::Task<> ProductForm::groupsAsync()
{
    QPointer<ProductForm> self(this);
    try {
        const catalogue::GroupListReply reply = co_await catalogue::getGroupList();
        if (!self || reply.kind == catalogue::GroupListReply::NoAnswer)
            co_return;
        self->m_groups = reply.groups;
        self->m_groupsLoaded = true;
        self->afterGroups(reply);
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue).noquote() << "group list:" << e.what();
    }
}

// Readies the form to receive one or more scans from the platform. A scan fills the barcode field
// but starts no look-up, as setText() does not act like Enter. An empty result leaves the field
// alone, yet still ends the wait, so refresh() may focus the field again.
void ProductForm::installScanHandler()
{
    QPointer<ProductForm> self(this);
    platformChannel().setMethodCallHandler(this, [self](const QString &, const QVariant &args) {
        const QString text = args.toString().trimmed();
        if (!self)
            return;
        self->m_scanAsked = false;
        if (!text.isEmpty())
            self->m_barcode->setText(text);
    });
}

// Collects the values for the request, or returns nothing when they cannot be sent: a price that
// does not parse, or, in the update form, a package that is not in m_packages. The creation form
// may send a package without a label. The picture is not included here; the creation form adds it
// in send().
std::optional<catalogue::ProductFields> ProductForm::fieldsToSend()
{
    catalogue::ProductFields f;
    try {
        f.price = strimer(m_price->text());
    } catch (const std::exception &) {
        return std::nullopt; // a price that does not read: nothing is sent
    }
    bool found = false;
    f.packageName = packageLabel(m_chosenPackage, &found);
    if (!found && m_editing)
        return std::nullopt;
    f.name = m_name->text();
    f.barcode = m_barcode->text();
    f.parentId = m_selectedGroup;
    f.vatChoice = m_vat;
    f.productType = m_type;
    f.commitentTin = m_commitentTin;
    f.classifierCode = state::ikpu().text();
    f.package = m_chosenPackage;
    f.freeSell = m_freeSell;
    return f;
}

// Checks the four marked fields, shows the result and sends only a complete form. The marks ask
// whether something was entered; the 17 characters and the acceptance of the code are separate
// conditions, so a code of 16 digits passes its mark but still stops the save.
void ProductForm::save()
{
    for (bool &m : m_marks)
        m = true;
    m_marks[CodeMark] = !state::ikpu().text().isEmpty();
    m_marks[NameMark] = !m_name->text().isEmpty();
    m_marks[PackageMark] = m_editing || m_chosenPackage != 0;
    m_marks[PriceMark] = !m_price->text().isEmpty();
    // Drawn before the verdict, so the labels of missing fields are already red when the message
    // appears.
    refresh();
    const bool complete = state::ikpu().text().size() == 17 && m_ikpuAccepted && m_marks[NameMark] &&
                          m_marks[PackageMark] && m_marks[PriceMark];
    if (!complete) {
        snackBarError(QStringLiteral("Заполните обязательные поля отмеченные (*)!"), nullptr);
        if (m_editing)
            state::nomenclatureChange().flip();
        return;
    }
    std::optional<catalogue::ProductFields> fields = fieldsToSend();
    if (!fields)
        return;
    send(std::move(*fields)); // detached; guarded inside
}

// Runs once, whichever of the back button, a save or a deletion comes first. m_closed also makes
// packageLookUp() drop answers that arrive later. A form that lies in no sheet is merely hidden.
void ProductForm::closeForm()
{
    if (m_closed)
        return;
    m_closed = true;
    // The form follows the classifier code no more.
    disconnect(&state::ikpu(), nullptr, this, nullptr);
    if (QWidget *sheet = sheetOf(this))
        OverlayHost::instance()->close(sheet);
    hide();
    emit closedForm();
}

// ---- creation -----------------------------------------------------------------------------------

CreateProductScreen::CreateProductScreen(bool focusBarcode, const QString &initialBarcode, QWidget *parent)
    : ProductForm(false, parent), m_initialBarcode(initialBarcode)
{
    setAccessibleName(trls(QStringLiteral("prodAddTitle")));
    m_title->setText(trls(QStringLiteral("prodAddTitle")));
    m_focusBarcode = focusBarcode;
    // The shared code and title may still hold those of an earlier product. They are cleared
    // before the connection below is made, so the clearing starts no package look-up.
    state::ikpu().clear();
    state::ikpuTitle().clear();
    m_barcode->setText(initialBarcode);
    // Possible here because the object is already a CreateProductScreen: barcodeLookUp() finds the
    // type with qobject_cast to show the busy page, which would fail in the base constructor.
    if (!initialBarcode.isEmpty())
        lookUpBarcode();
    connect(&state::ikpu(), &TextController::changed, this, [this] {
        refresh();
        startPackageLookUp(state::ikpu().text());
    });
    connect(m_picture, &PictureBox::changed, this, [this] {
        // A removed picture is not sent.
        m_pictureBase64 = m_picture->hasPicture()
                              ? std::optional<QString>(QString::fromLatin1(m_picture->bytes().toBase64()))
                              : std::nullopt;
    });
    connect(m_scan, &QAbstractButton::clicked, this, [this] {
        // The scanner also types its code into the focused field, and its Enter would start a
        // look-up there: the code comes in through the call-back instead.
        m_scanAsked = true;
        m_scan->setFocus();
        platformChannel().invokeMethod(QStringLiteral("scanBarcode"));
        installScanHandler();
    });
    // Runs from the event loop, thus after open() has put the form into its sheet, and is dropped
    // if the form is destroyed within the 100 ms.
    QTimer::singleShot(100, this, [this] {
        refresh();
        requestGroups();
    });
    refresh();
}

CreateProductScreen *CreateProductScreen::open(bool focusBarcode, const QString &initialBarcode)
{
    auto *form = new CreateProductScreen(focusBarcode, initialBarcode);
    StatefulShowBottomModal::open(form);
    return form;
}

// A bad status or an incorrect code clears m_ikpuAccepted, which keeps save() from sending. With a
// bad status the present packages stay as they are.
void CreateProductScreen::afterPackages(const PackageReply &reply)
{
    if (reply.kind == PackageReply::BadStatus) {
        m_ikpuAccepted = false;
        snackBarError(QStringLiteral("Ошибка проверки икпу!"), nullptr);
        return;
    }
    if (reply.codeIncorrect) {
        snackBarError(QStringLiteral("Не корректный икпу"), nullptr);
        m_ikpuAccepted = false;
    }
    // A reply without entries leaves the packages untouched. Otherwise the first one is
    // preselected, so entries 11 and 12 choose 11, and a known classifier title replaces whatever
    // stands in the name field.
    if (reply.entries) {
        m_packages = *reply.entries;
        if (!m_packages.empty())
            m_chosenPackage = m_packages.front().code;
        if (!state::ikpuTitle().text().isEmpty())
            m_name->setText(state::ikpuTitle().text());
        refresh();
    }
}

void CreateProductScreen::afterGroups(const catalogue::GroupListReply &reply)
{
    if (reply.kind == catalogue::GroupListReply::Refused)
        snackBarError(QStringLiteral("Ошибка получения груп товаров"), nullptr);
    // The starting group can be set once the list is there for refresh() to find it in; a choice
    // made before the answer is replaced.
    m_selectedGroup = state::currentGroupId;
    refresh();
}

// Creates the product in the service, then lists it locally without waiting for a new read of the
// catalogue.
QCoro::Task<> CreateProductScreen::send(catalogue::ProductFields fields)
{
    QPointer<CreateProductScreen> self(this);
    fields.image = m_pictureBase64;
    // fields is moved into the request, so a copy is kept. The new product is built from it and
    // not from the widgets, which can be edited while the service answers.
    const catalogue::ProductFields sent = fields;
    const catalogue::SaveReply reply = co_await catalogue::createProduct(std::move(fields));
    if (!self)
        co_return;
    if (reply.status != 200) {
        // The form stays open with what was typed, and says why nothing was made.
        showSnackBar(rectangleSnackBar(QStringLiteral("Ошибка!"), catalogue::creationRefusal(reply),
                                       SnackKind::Error));
        co_return;
    }
    auto p = std::make_shared<Product>();
    p->product_name = sent.name;
    p->product_image = sent.image ? Json(toStdString(*sent.image)) : Json(nullptr);
    p->product_price = sent.price;
    p->product_barcode = sent.barcode;
    p->fiscal_parent_group_id = sent.parentId;
    // Choice 3 gives 12 percent, choices 2 and 1 both give 0; the flag in the next statement tells
    // 0% from no VAT. The update form reads the pair back the same way.
    p->product_vat_percent = sent.vatChoice == 3 ? 12 : 0;
    p->product_without_vat = sent.vatChoice == 1;
    p->is_group = false;
    p->product_type = sent.productType;
    p->commitent_tin = sent.commitentTin;
    p->classifier_class_code = sent.classifierCode;
    p->product_package = intText(sent.package);
    p->product_package_name = sent.packageName;
    p->product_mark = catalogue::isMarkedType(sent.productType);
    p->isFreeSell = sent.freeSell;
    state::items().push_back(p);
    syncInBackground(); // not waited for
    state::nomenclatureChange().flip();
    state::ikpu().clear();
    state::ikpuTitle().clear();
    // Asked before closeForm(), which takes the sheet away.
    const bool hadSheet = sheetOf(self) != nullptr;
    self->closeForm();
    // Opened from the add-product sheet without a barcode: that sheet goes too.
    if (self->m_initialBarcode.isEmpty() && hadSheet && OverlayHost::instance()->count() > 0)
        OverlayHost::instance()->closeTop();
    if (reply.message)
        snackBarSuccess(*reply.message, nullptr);
    emit self->saved();
}

// ---- update -------------------------------------------------------------------------------------

UpdateProductScreen::UpdateProductScreen(ProductPtr editedProduct, QWidget *parent)
    : ProductForm(true, parent), m_product(std::move(editedProduct))
{
    setAccessibleName(trls(QStringLiteral("updateProd")));
    m_title->setText(trls(QStringLiteral("updateProd")));
    // Until the service answers, the list holds this unlabelled placeholder, so a product without
    // a package has an entry that packageLabel() can find.
    m_packages = {PackageEntry{placeholderPackage, QString()}};
    m_selectedGroup = QString();
    auto *del = new QToolButton(m_headerRow);
    del->setIcon(tintedIcon(QStringLiteral("assets/svg/trash.svg"), Qt::white, QSize(22, 22)));
    del->setIconSize(QSize(22, 22));
    del->setFixedSize(40, 40);
    del->setAccessibleName(QStringLiteral("Удалить"));
    del->setToolTip(QStringLiteral("Удалить"));
    del->setStyleSheet(
        QStringLiteral("QToolButton { background: #EA736D; border: none; border-radius: 8px; }"));
    m_headerRow->layout()->addWidget(del);
    m_delete = del;
    connect(del, &QToolButton::clicked, this, &UpdateProductScreen::confirmDeletion);
    // Unlike in the creation form, the icon looks up the code already in the field, then readies
    // the call-back for a coming scan.
    connect(m_scan, &QAbstractButton::clicked, this, [this] {
        lookUpBarcode();
        installScanHandler();
    });
    connect(m_barcode, &QLineEdit::returnPressed, this, [this] { installScanHandler(); });
    // In this form package look-ups and barcode look-ups announce their results by flipping
    // setStateFunc(), and this connection turns the flip into a refresh.
    connect(&state::setStateFunc(), &BoolNotifier::changed, this, [this] { refresh(); });

    const Product &p = *m_product;
    requestGroups();
    m_name->setText(p.product_name);
    m_price->setText(doubleText(p.product_price));
    // The stored package is listed at once, because fieldsToSend() refuses a package that is not
    // in m_packages; the product can thus be saved before the look-up answers. A package text that
    // is not a whole number counts as 0.
    if (p.product_package && !p.product_package->isEmpty()) {
        m_chosenPackage = parseWhole(*p.product_package).value_or(0);
        m_packages.push_back(PackageEntry{m_chosenPackage, p.product_package_name.value_or(QString())});
    }
    // The flag is a JSON value and may be something other than a boolean, so its type is tested
    // before it is read; anything else counts as false. Then 0 percent gives choice 2 and any
    // other rate choice 3.
    if (p.product_without_vat.is_boolean() && p.product_without_vat.get<bool>())
        m_vat = 1;
    else
        m_vat = p.product_vat_percent == 0 ? 2 : 3;
    m_barcode->setText(p.product_barcode);
    if (p.commitent_tin)
        m_commitentTin = *p.commitent_tin;
    // Set before the handler below is connected, so the one package look-up at the start is the
    // explicit call that follows.
    state::ikpu().setText(p.classifier_class_code);
    // Types 1 to 7 are taken over; 0, a larger number or a value that is no integer leaves m_type
    // at its default. Testing for an integer first keeps get<int>() from throwing.
    if (p.product_type.is_number_integer() && p.product_type.get<int>() > 0 && p.product_type.get<int>() <= 7)
        m_type = p.product_type.get<int>();
    m_freeSell = p.isFreeSell;
    startPackageLookUp(state::ikpu().text());
    connect(&state::ikpu(), &TextController::changed, this, [this] {
        refresh();
        startPackageLookUp(state::ikpu().text());
    });
    // The update sends no picture: the form offers no new one and no removal, so it never reports
    // a picture change it did not make. The stored picture is shown as it is.
    m_picture->hide();
    showStoredPicture();
    refresh();
}

UpdateProductScreen *UpdateProductScreen::open(ProductPtr editedProduct)
{
    auto *form = new UpdateProductScreen(std::move(editedProduct));
    StatefulShowBottomModal::open(form);
    return form;
}

// May run twice: the first call finds no decoded picture and sets up a wait, the second comes from
// that wait and adds the label. m_storedPicture prevents a second label.
void UpdateProductScreen::showStoredPicture()
{
    // Decoded off the UI thread, as the tiles' pictures: the form shows it once it is ready.
    if (m_storedPicture || !m_product->product_image.is_string() || !::hasPicture(*m_product))
        return;
    const QImage *decoded = PictureCache::instance().picture(*m_product);
    if (!decoded) {
        // The helper object serves as the context of a one-time connection. The cache's signal may
        // concern another product, so the handler asks for this one again and deletes the helper
        // only when it is there. As a child of the form, the helper also goes with it.
        auto *wait = new QObject(this);
        connect(&PictureCache::instance(), &PictureCache::decoded, wait, [this, wait] {
            if (PictureCache::instance().picture(*m_product)) {
                wait->deleteLater();
                showStoredPicture();
            }
        });
        return;
    }
    // A null pointer meant not decoded yet; a null image means decoding failed. The copy shares
    // its pixels and stays valid whatever the cache does with its entry.
    const QImage image = *decoded;
    if (image.isNull())
        return; // one that does not decode: the row stays empty
    auto *box = new QLabel(m_picture->parentWidget());
    box->setFixedHeight(168);
    box->setAlignment(Qt::AlignCenter);
    box->setStyleSheet(QStringLiteral("background: #EEEEEE; border-radius: 10px;"));
    // Fits the picture into 540 by 168 with its proportions kept: 1080 by 1080 becomes 168 by 168,
    // and 1080 by 168 becomes 540 by 84.
    box->setPixmap(
        QPixmap::fromImage(image).scaled(QSize(540, 168), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    box->setAccessibleName(QStringLiteral("Изображение товара"));
    m_pictureRow->addWidget(box);
    m_storedPicture = box;
}

// A bad status shows a message and changes nothing else, whereas an incorrect code also keeps
// save() from sending.
void UpdateProductScreen::afterPackages(const PackageReply &reply)
{
    if (reply.kind == PackageReply::BadStatus) {
        loadingOverlay::showErrorToast(QStringLiteral("Ошибка проверки икпу!"));
    } else {
        if (reply.codeIncorrect) {
            loadingOverlay::showErrorToast(QStringLiteral("Не корректный икпу"));
            m_ikpuAccepted = false;
        }
        if (reply.entries) {
            m_packages = *reply.entries;
            // The product's own package stays chosen when the service still lists it.
            const qint64 own = m_product->product_package
                                   ? parseWhole(*m_product->product_package).value_or(placeholderPackage)
                                   : placeholderPackage;
            const auto owned = std::find_if(m_packages.begin(), m_packages.end(),
                                            [own](const PackageEntry &e) { return e.code == own; });
            if (own != placeholderPackage && owned != m_packages.end())
                m_chosenPackage = own;
            else if (!m_packages.empty())
                m_chosenPackage = m_packages.front().code;
            if (!state::ikpuTitle().text().isEmpty())
                m_name->setText(state::ikpuTitle().text());
        }
    }
    state::setStateFunc().flip();
}

void UpdateProductScreen::afterGroups(const catalogue::GroupListReply &reply)
{
    if (reply.kind == catalogue::GroupListReply::Refused)
        loadingOverlay::showErrorToast(QStringLiteral("Ошибка получения груп товаров"));
    // Selects the product's present parent if the service lists it; without a match the earlier
    // selection stays.
    for (const GroupSelect &g : m_groups)
        if (m_product->fiscal_parent_group_id == g.productId)
            m_selectedGroup = g.productId;
    refresh();
}

// Works on its own reference to the product, so a confirmed change reaches the catalogue entry
// even when the form was closed during the wait.
QCoro::Task<> UpdateProductScreen::send(catalogue::ProductFields fields)
{
    QPointer<UpdateProductScreen> self(this);
    ProductPtr product = m_product;
    // The service's id for no group is turned into an absent parent before the copy is made, so
    // the request and the local product agree.
    if (fields.parentId == noParent)
        fields.parentId.reset();
    const catalogue::ProductFields sent = fields;
    const int status = co_await catalogue::updateProduct(product->idOrEmpty(), std::move(fields));
    if (status == 200) {
        Product &p = *product;
        p.product_name = sent.name;
        p.product_price = sent.price;
        p.product_barcode = sent.barcode;
        p.fiscal_parent_group_id = sent.parentId;
        p.product_vat_percent = sent.vatChoice == 3 ? 12 : 0;
        p.product_without_vat = sent.vatChoice == 1;
        p.is_group = false;
        p.product_type = sent.productType;
        p.commitent_tin = sent.commitentTin;
        p.classifier_class_code = sent.classifierCode;
        p.product_package = intText(sent.package);
        p.product_package_name = sent.packageName;
        p.product_mark = catalogue::isMarkedType(sent.productType);
        p.isFreeSell = sent.freeSell;
        try {
            co_await ProductsProvider().syncProducts();
            if (self) {
                // The form closes before the shared code is cleared: closeForm() disconnects it
                // from the code, so the clearing does not refresh a form that is finished.
                self->closeForm();
                snackBarSuccess(QStringLiteral("Продукт успешно изменен!"), nullptr);
                emit self->saved();
            }
            state::ikpu().clear();
            state::ikpuTitle().clear();
        } catch (const std::exception &e) {
            // The product keeps its changes; the form stays open.
            qCWarning(lcCatalogue).noquote() << "catalogue resynchronisation:" << e.what();
        }
    }
    // Reached for any status, and after a failed resynchronisation too.
    state::nomenclatureChange().flip();
}

void UpdateProductScreen::confirmDeletion()
{
    auto *dialog = new FormDialog(500);
    auto *title = new QLabel(
        QStringLiteral("Удалить продукт: ") + m_product->product_name + QStringLiteral(" ?"), dialog->card());
    // Product names are free text; any markup in one is shown as typed.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(theme::font(33, QFont::DemiBold));
    dialog->cardLayout()->addWidget(title);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Отменить"), dialog->card());
    cancel->setAccessibleName(cancel->text());
    cancel->setStyleSheet(QStringLiteral("QPushButton { background: #EEEEEE; color: black; border: none;"
                                         " border-radius: 8px; padding: 12px; }"));
    auto *remove = new QPushButton(QStringLiteral("Удалить"), dialog->card());
    remove->setAccessibleName(remove->text());
    remove->setObjectName(QStringLiteral("confirmDelete"));
    remove->setStyleSheet(QStringLiteral("QPushButton { background: #EA736D; color: white; border: none;"
                                         " border-radius: 8px; padding: 12px; }"));
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    dialog->cardLayout()->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &FormDialog::closeDialog);
    // The dialog can be closed by its other routes, so the handler holds it weakly. The form is
    // the context of the connection: once it is destroyed, pressing the button deletes nothing.
    QPointer<FormDialog> guard(dialog);
    connect(remove, &QPushButton::clicked, this, [this, guard] {
        if (guard)
            guard->closeDialog();
        deleteNow(); // detached; guarded inside
    });
    // Opened last, when the title and buttons are in the card, because the card's height is
    // measured from its content on resizing.
    dialog->openOverlay();
}

// The product and its name are held here because the form may be gone when the service answers;
// the entry is then still taken off the list. A refusal leaves both the list and the form as they
// were.
QCoro::Task<> UpdateProductScreen::deleteNow()
{
    QPointer<UpdateProductScreen> self(this);
    ProductPtr product = m_product;
    const QString name = product->product_name;
    const bool deleted = co_await catalogue::deleteProduct(product->idOrEmpty());
    if (!deleted) {
        snackBarError(QStringLiteral("Произошла ошибка удаления товара: ") + name +
                          QStringLiteral("! Попробуйте снова."),
                      nullptr);
        co_return;
    }
    // The entry is looked for after the wait, by Product equality, as the list may have changed
    // meanwhile. If it is no longer there, nothing is erased and the rest goes on.
    auto &items = state::items();
    const auto at =
        std::find_if(items.begin(), items.end(), [&](const ProductPtr &p) { return p && *p == *product; });
    if (at != items.end())
        items.erase(at);
    syncInBackground(); // not waited for
    state::nomenclatureChange().flip();
    if (self)
        self->closeForm();
    snackBarSuccess(QStringLiteral("Товар: ") + name + QStringLiteral(" удален!"), nullptr);
}
