/*
 * Puts a label over a combo box and keeps each entry's value as the item's data, so the index
 * never leaves the widget. A choice by the user goes from the combo's activated signal to the
 * callback given at construction. The look depends on two things, the error flag and the combo's
 * focus; setError() and the event filter both end in restyle(), which rebuilds the style sheets
 * from them.
 */
#include "custom_select_box.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/logging.h"
#include "platform/scale.h"
#include "ui/app/theme.h"

CustomSelectBox::CustomSelectBox(const QVariant &value, const QString &label, const QList<Entry> &entries,
                                 std::function<void(const QVariant &)> onChanged, QWidget *parent)
    : QWidget(parent), m_onChanged(std::move(onChanged))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    m_label = new QLabel(label, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(theme::font(16));
    m_label->setVisible(!label.isEmpty());
    column->addWidget(m_label);

    m_combo = new QComboBox(this);
    m_combo->setAccessibleName(label);
    m_combo->setFont(theme::font(18));
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_combo->setMinimumHeight(qMax(36, qRound(Scale::h(56))));
    for (const Entry &entry : entries)
        m_combo->addItem(entry.text, entry.value);
    // QComboBox selects its first item by itself when it is filled, so "nothing chosen" has to be
    // set as -1. That happens for an invalid value and for one no entry has; among equal values
    // the first entry wins.
    int selected = -1;
    for (int i = 0; i < entries.size(); ++i) {
        if (value.isValid() && entries.at(i).value == value) {
            selected = i;
            break;
        }
    }
    m_combo->setCurrentIndex(selected);
    // The open list: at most 250 high.
    const int rowHeight =
        qMax(1, m_combo->view()->sizeHintForRow(0) > 0 ? m_combo->view()->sizeHintForRow(0) : 36);
    // With the fallback row height of 36 this gives 250 / 36 = 6 rows; a row higher than 250 still
    // leaves one visible.
    m_combo->setMaxVisibleItems(qMax(1, 250 / rowHeight));
    // The focus lands on the combo and not on this widget, so its focus events have to be watched
    // from here.
    m_combo->installEventFilter(this);
    // activated comes only from the user's choice, also when the same entry is picked again;
    // setCurrentIndex() above doesn't raise it.
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        if (!m_onChanged)
            return;
        // An exception must not travel through Qt's signal delivery, so it ends here and the field
        // keeps the new choice.
        try {
            m_onChanged(m_combo->itemData(index));
        } catch (...) {
            qCWarning(lcUi, "select box change action failed");
        }
    });
    column->addWidget(m_combo);
    restyle();
}

// An invalid QVariant while nothing is selected.
QVariant CustomSelectBox::value() const
{
    return m_combo->currentData();
}

void CustomSelectBox::setError(bool error)
{
    if (error == m_error)
        return;
    m_error = error;
    restyle();
}

bool CustomSelectBox::eventFilter(QObject *watched, QEvent *event)
{
    // Qt has already moved the focus when these events arrive, so hasFocus() in restyle() gives
    // the new state. The event itself still goes on to the combo.
    if (watched == m_combo && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        restyle();
    return QWidget::eventFilter(watched, event);
}

// Error beats focus for the outline; the label turns red on error but ignores the focus.
void CustomSelectBox::restyle()
{
    const QColor outline = m_error               ? QColor(0xE5, 0x39, 0x35)
                           : m_combo->hasFocus() ? theme::primary
                                                 : theme::secondary;
    m_label->setStyleSheet(
        QStringLiteral("color: %1;").arg(m_error ? outline.name() : theme::secondary.name()));
    m_combo->setStyleSheet(
        // combobox-popup 0: the list drops below the field and keeps to its visible rows; the
        // style's own popup form would grow to the screen's height.
        QStringLiteral("QComboBox { border: 1px solid %1; border-radius: 8px; padding: 4px 12px;"
                       " background: white; combobox-popup: 0; }"
                       "QComboBox::drop-down { border: none; width: 32px; }"
                       "QComboBox::down-arrow { image: url(:/assets/svg/arrow-down-grey.svg);"
                       " width: 18px; height: 18px; }"
                       "QComboBox QAbstractItemView { background: white; }")
            .arg(outline.name()));
}
