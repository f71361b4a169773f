#include "custom_dropdown.h"
#include "platform/logging.h"

#include <QDebug>
#include <QListView>

CustomDropdown::CustomDropdown(const QStringList &entries, const std::optional<QString> &value,
                               std::function<void(const QString &)> onChosen, QWidget *parent)
    : QComboBox(parent), m_onChosen(std::move(onChosen))
{
    // Entries are service texts (printer names): a QComboBox draws them as plain text.
    addItems(entries);
    auto *list = new QListView(this);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setStyleSheet(QStringLiteral("QListView { background: white; border-radius: 14px; }"
                                       "QListView::item { min-height: 30px; padding: 0 8px; }"
                                       "QListView::item:selected { background: #F57F20; color: white; }"
                                       "QScrollBar:vertical { width: 3px; }"));
    setView(list);
    setMaxVisibleItems(6); // 6 entries of 30 stay within 200
    setMinimumContentsLength(12);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    const int at = value ? int(entries.indexOf(*value)) : 0;
    setCurrentIndex(entries.isEmpty() ? -1 : (at < 0 ? 0 : at));
    if (value && at < 0) {
        // A choice no longer offered (a printer gone from the list) is still what is shown.
        insertItem(0, *value);
        setCurrentIndex(0);
    }
    setEnabled(!entries.isEmpty());
    setStyleSheet(QStringLiteral("QComboBox { color: #8F98A5; border: none; background: transparent;"
                                 " padding-right: 20px; min-height: 20px; }"
                                 "QComboBox:disabled { color: #8F98A5; }"));
    setAccessibleName(currentText());
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QString chosen = itemText(index);
        qCDebug(lcSettings).noquote()
            << "drop-down choice:" << chosen << fontMetrics().horizontalAdvance(chosen);
        setAccessibleName(chosen);
        if (m_onChosen)
            m_onChosen(chosen);
    });
}
