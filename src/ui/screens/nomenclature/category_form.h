#pragma once

// The group forms, each the content of a dialog 500 wide over the catalogue screen:
// CreateCategoryScreen makes a group under a chosen parent, UpdateCategoryScreen renames a group
// and can move it under another one. Both resynchronise the catalogue after the change.

#include <QPointer>
#include <QSet>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "form_dialog.h"
#include "models/group_select.h"
#include "models/product.h"
#include "utils/format.h"

class BusyOverlay;
class CustomSelectBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CategoryForm : public FormDialog
{
    Q_OBJECT
public:
    const std::vector<GroupSelect> &rows() const { return m_rows; }
    bool rowsReady() const { return m_rowsReady; }
    std::optional<QString> selectedParent() const { return m_selected; }
    void chooseParent(const QString &groupId);
    QLineEdit *nameField() const { return m_name; }
    QPushButton *actionButton() const { return m_action; }
    CustomSelectBox *parentBox() const { return m_parentBox; }

signals:
    void rowsLoaded();

protected:
    CategoryForm(const QString &title, const QString &action, QWidget *parent);
    // Reads the parent rows from the stored catalogue, keeping those offers() takes.
    QCoro::Task<> loadRows();
    virtual bool offers(const GroupSelect &) { return true; }
    virtual void preselect() = 0;
    virtual void runAction() = 0;
    void showRows();

    std::vector<GroupSelect> m_rows;
    std::optional<QString> m_selected;
    bool m_rowsReady = false;
    CustomSelectBox *m_parentBox = nullptr;
    QLineEdit *m_name = nullptr;
    QPushButton *m_action = nullptr;
};

class CreateCategoryScreen : public CategoryForm
{
    Q_OBJECT
public:
    explicit CreateCategoryScreen(QWidget *parent = nullptr);
    // Shows a new form in a dialog over the pages.
    static CreateCategoryScreen *open();
    void createCategory(std::optional<QString> parentId);

private:
    void preselect() override;
    void runAction() override { createCategory(m_selected); }
    QCoro::Task<> createCategoryAsync(QString name, std::optional<QString> parentId);
};

class UpdateCategoryScreen : public CategoryForm
{
    Q_OBJECT
public:
    // `group` is the entry the catalogue grid shows; `screenBusy` the catalogue screen's busy cover.
    explicit UpdateCategoryScreen(ProductPtr group, BusyOverlay *screenBusy = nullptr,
                                  QWidget *parent = nullptr);
    static UpdateCategoryScreen *open(ProductPtr group, BusyOverlay *screenBusy = nullptr);
    void updateCategory();

private:
    // A group moves only under a group outside its own subtree.
    bool offers(const GroupSelect &row) override;
    void preselect() override;
    void runAction() override { updateCategory(); }
    QCoro::Task<> updateCategoryAsync(QString name, std::optional<QString> parentId);
    void setBusy(bool busy);

    ProductPtr m_group;
    QPointer<BusyOverlay> m_screenBusy;
    QSet<QString> m_subtree;
};
