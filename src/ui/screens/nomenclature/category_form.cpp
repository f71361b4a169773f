/*
 * Builds the dialog for making or editing a group: a parent box, a name field and an action
 * button, laid out once in the base class. Each derived constructor starts a detached read of the
 * stored group rows; offers() filters them, preselect() picks the starting parent and showRows()
 * fills the box. m_selected carries the parent to the action. The button and Enter both end in
 * runAction(), which checks the name and sends the request. Once the service confirms, the shared
 * state::items() changes, the catalogue is resynchronised, nomenclatureChange flips and the dialog
 * closes.
 */
#include "category_form.h"

#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/logging.h"
#include "platform/scale.h"
#include "services/catalogue_requests.h"
#include "services/products_provider.h"
#include "ui/app/theme.h"
#include "ui/widgets/dropdown/custom_select_box.h"
#include "ui/widgets/other/busy_overlay.h"
#include "ui/widgets/other/messages.h"
#include "utils/env.h"
#include "utils/state.h"
#include "utils/tls.h"

namespace {

// Turns an exception into text for a message; an empty what() gets a fixed phrase, so the operator
// does not see a blank message.
QString describe(const std::exception &e)
{
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? QStringLiteral("Неизвестная ошибка") : text;
}

} // namespace

CategoryForm::CategoryForm(const QString &title, const QString &action, QWidget *parent)
    : FormDialog(500, parent)
{
    auto *titleLabel = new QLabel(title, card());
    titleLabel->setFont(theme::font(24, QFont::Medium));
    titleLabel->setAccessibleName(title);
    cardLayout()->addWidget(titleLabel);

    m_parentBox = new CustomSelectBox(
        QVariant(), trls(QStringLiteral("group")), {},
        [this](const QVariant &v) {
            // An invalid value is ignored, so m_selected keeps the earlier parent when the box
            // reports no choice.
            if (v.isValid())
                m_selected = v.toString();
        },
        card());
    cardLayout()->addWidget(m_parentBox);

    // The field's label stays above it, so that a filled-in name still says what it is.
    auto *nameLabel = new QLabel(trls(QStringLiteral("prodTitleInput")), card());
    nameLabel->setFont(theme::font(14));
    nameLabel->setStyleSheet(QStringLiteral("color: #8F98A5;"));
    cardLayout()->addWidget(nameLabel);
    m_name = new QLineEdit(card());
    m_name->setPlaceholderText(trls(QStringLiteral("prodTitleInput")));
    m_name->setAccessibleName(trls(QStringLiteral("prodTitleInput")));
    // The field scales with the screen but keeps at least 40 pixels: if Scale::h(66) came to 33,
    // the height would be 40.
    m_name->setMinimumHeight(qMax(40, qRound(Scale::h(66))));
    m_name->setFont(theme::font(18));
    connect(m_name, &QLineEdit::returnPressed, this, [this] { runAction(); });
    cardLayout()->addWidget(m_name);

    m_action = new QPushButton(action, card());
    m_action->setAccessibleName(action);
    m_action->setMinimumHeight(qMax(40, qRound(Scale::h(56))));
    m_action->setFont(theme::font(18, QFont::DemiBold));
    m_action->setStyleSheet(QStringLiteral("QPushButton { background: #F57F20; color: white; border: none;"
                                           " border-radius: 8px; }"));
    connect(m_action, &QPushButton::clicked, this, [this] { runAction(); });
    cardLayout()->addWidget(m_action);
    // Focus is asked for from the event loop, after the constructors and openOverlay() have run.
    // With m_name as the context object, the call is dropped if the field is gone by then.
    QTimer::singleShot(0, m_name, qOverload<>(&QWidget::setFocus));
}

void CategoryForm::chooseParent(const QString &groupId)
{
    m_selected = groupId;
    showRows();
}

// Must start from a derived constructor, not the base one, because it calls the pure virtual
// preselect(). A failed read is logged and leaves no rows, but the form still becomes ready and
// can be used. Should the read finish without suspending, rowsLoaded fires inside the constructor,
// so a later listener has to ask rowsReady() first.
QCoro::Task<> CategoryForm::loadRows()
{
    QPointer<CategoryForm> self(this);
    try {
        std::vector<GroupSelect> rows = co_await catalogue::storedGroupRows();
        if (!self)
            co_return;
        for (GroupSelect &row : rows)
            if (self->offers(row))
                self->m_rows.push_back(std::move(row));
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue).noquote() << "group rows:" << e.what();
        if (!self)
            co_return;
    }
    // The order matters: the parent is chosen before showRows() looks for it, and m_rowsReady is
    // set before rowsLoaded tells listeners to read the rows.
    self->preselect();
    self->m_rowsReady = true;
    self->showRows();
    emit self->rowsLoaded();
}

// Rebuilds the box from m_rows and leaves m_selected as the source of the choice. The index is set
// last because a combo box may select its first item by itself while it is filled. An id that is
// not among the rows gives -1: the box shows nothing, yet the id stays selected.
void CategoryForm::showRows()
{
    QComboBox *combo = m_parentBox->comboBox();
    combo->clear();
    int chosen = -1;
    for (const GroupSelect &row : m_rows) {
        if (m_selected && row.productId == *m_selected)
            chosen = combo->count();
        combo->addItem(row.productName, row.productId);
    }
    combo->setCurrentIndex(chosen);
}

// ---- creation -----------------------------------------------------------------------------------

CreateCategoryScreen::CreateCategoryScreen(QWidget *parent)
    : CategoryForm(trls(QStringLiteral("addCategory")), QStringLiteral("Создать группу"), parent)
{
    loadRows(); // detached; guarded inside
}

CreateCategoryScreen *CreateCategoryScreen::open()
{
    auto *form = new CreateCategoryScreen;
    form->openOverlay();
    return form;
}

void CreateCategoryScreen::preselect()
{
    // Without rows and without a stored catalogue there is nothing to default to, so no parent is
    // set and the group is created without one.
    if (m_rows.empty() && !storage().contains("products"))
        return;
    m_selected = state::currentGroupId;
}

void CreateCategoryScreen::createCategory(std::optional<QString> parentId)
{
    if (m_name->text().isEmpty()) {
        loadingOverlay::showToast(trls(QStringLiteral("validateFormValues")));
        return;
    }
    createCategoryAsync(m_name->text(), std::move(parentId)); // detached; guarded inside
}

// Name and parent are taken by value because the coroutine outlives the call, and the form may be
// closed or destroyed while the service answers. Hence the list update needs no form, and self is
// tested before closing.
QCoro::Task<> CreateCategoryScreen::createCategoryAsync(QString name, std::optional<QString> parentId)
{
    QPointer<CreateCategoryScreen> self(this);
    try {
        const catalogue::GroupCreated created = co_await catalogue::createGroup(name, parentId);
        if (!created.success) {
            // The dialog stays open with what was typed, for another try.
            showSnackBar(rectangleSnackBar(
                QStringLiteral("Ошибка создания группы"),
                created.reason.value_or(QStringLiteral("Сервис не подтвердил создание группы")),
                SnackKind::Error));
            co_return;
        }
        // The new entry is built from what was sent plus the id the service returned, so it can be
        // listed without reading the catalogue again.
        auto group = std::make_shared<Product>();
        group->product_name = name;
        group->fiscal_product_id = created.productId;
        group->fiscal_parent_group_id = parentId;
        group->is_group = true;
        group->product_package = QStringLiteral("is_group");
        group->product_package_name = QStringLiteral("is_group");
        // The group goes in second place, behind the entry at the front. begin() + 1 is valid only
        // in a list with at least one entry, so an empty one is refused first.
        auto &items = state::items();
        if (items.empty())
            throw std::runtime_error("Список каталога пуст: группа создана, но не показана");
        items.insert(items.begin() + 1, group);
        // If this throws, the group already exists in the service and in the list; the catch shows
        // the error, and the dialog stays open.
        co_await ProductsProvider().syncProducts();
        state::nomenclatureChange().flip();
        if (self)
            self->closeDialog();
        snackBarSuccess(trls(QStringLiteral("categoryAdded")), nullptr);
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue).noquote() << "group creation:" << e.what();
        snackBarError(describe(e), nullptr);
    }
}

// ---- update -------------------------------------------------------------------------------------

UpdateCategoryScreen::UpdateCategoryScreen(ProductPtr group, BusyOverlay *screenBusy, QWidget *parent)
    : CategoryForm(QStringLiteral("Изменить группу"), trls(QStringLiteral("updateCategory")), parent),
      m_group(std::move(group)), m_screenBusy(screenBusy)
{
    // m_group is set in the initialiser list, so offers() and preselect() can use it as soon as
    // loadRows() runs. A null group gives an empty name, which updateCategory() refuses.
    m_name->setText(m_group ? m_group->product_name : QString());
    loadRows(); // detached; guarded inside
}

UpdateCategoryScreen *UpdateCategoryScreen::open(ProductPtr group, BusyOverlay *screenBusy)
{
    auto *form = new UpdateCategoryScreen(std::move(group), screenBusy);
    form->openOverlay();
    return form;
}

// For example, with B edited and the rows A, B under A, C under B, D under A: B is refused and
// remembered, C is refused because its parent B is in m_subtree, and A and D are kept. Rows in
// another order could let a descendant through, and a group could then be moved into itself.
bool UpdateCategoryScreen::offers(const GroupSelect &row)
{
    // The rows come depth first, so a row's parent is met before the row: the subtree of the
    // edited group grows as the walk goes, each row looked at once.
    const QString edited = m_group ? m_group->idOrEmpty() : QString();
    if (row.productId == edited || m_subtree.contains(row.parentProductId)) {
        m_subtree.insert(row.productId);
        return false;
    }
    return true;
}

void UpdateCategoryScreen::preselect()
{
    // The first row is the fallback and the group's present parent overrides it. With rows X, Y, Z
    // and parent Y the result is Y; a group whose parent is not offered starts on X.
    for (const GroupSelect &row : m_rows) {
        if (!m_selected)
            m_selected = row.productId;
        if (m_group && m_group->fiscal_parent_group_id == row.productId)
            m_selected = row.productId;
    }
}

void UpdateCategoryScreen::setBusy(bool busy)
{
    if (m_screenBusy)
        m_screenBusy->setBusy(busy);
}

void UpdateCategoryScreen::updateCategory()
{
    // The cover goes up before the checks, so each way out has to lower it: the refusal does so
    // here, the request at the end of updateCategoryAsync().
    setBusy(true);
    if (m_name->text().isEmpty() || !m_group) {
        loadingOverlay::showToast(trls(QStringLiteral("validateFormValues")));
        setBusy(false);
        return;
    }
    updateCategoryAsync(m_name->text(), m_selected); // detached; guarded inside
}

QCoro::Task<> UpdateCategoryScreen::updateCategoryAsync(QString name, std::optional<QString> parentId)
{
    // The group and the busy cover are held apart from the form: after the wait the form may be
    // gone, but the entry must still be changed and the cover lowered.
    QPointer<UpdateCategoryScreen> self(this);
    ProductPtr group = m_group;
    QPointer<BusyOverlay> busy = m_screenBusy;
    try {
        const catalogue::GroupUpdated updated =
            co_await catalogue::updateGroup(group->idOrEmpty(), name, parentId);
        if (updated) {
            // The old parent is compared before it is overwritten below. A moved group leaves the
            // current list, while a renamed one keeps its place. The entry is found by Product
            // equality, and null entries are skipped.
            if (group->fiscal_parent_group_id != parentId) {
                auto &items = state::items();
                const auto at = std::find_if(items.begin(), items.end(),
                                             [&](const ProductPtr &p) { return p && *p == *group; });
                if (at != items.end())
                    items.erase(at);
            }
            group->product_name = name;
            group->fiscal_parent_group_id = parentId;
            co_await ProductsProvider().syncProducts();
            state::nomenclatureChange().flip();
            if (self)
                self->closeDialog();
            snackBarSuccess(trls(QStringLiteral("categoryUpdatedMess")), nullptr);
        } else {
            // The dialog stays open with what was typed, for another try.
            showSnackBar(rectangleSnackBar(
                QStringLiteral("Ошибка обновления группы"),
                updated.reason.value_or(QStringLiteral("Сервис не подтвердил изменение группы")),
                SnackKind::Error));
        }
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue).noquote() << "group update:" << e.what();
        snackBarError(describe(e), nullptr);
    }
    // Reached after success, refusal and exception alike, since the catch above does not return;
    // otherwise the catalogue screen would stay covered.
    if (busy)
        busy->setBusy(false);
}
