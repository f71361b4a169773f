#pragma once

// An icon button that opens a small list (ListItems) in a popover below it. The button looks
// active while its list is open; a tap outside the popover or Escape closes it.

#include <QList>
#include <QPointer>
#include <QWidget>

#include "list_items.h"

class PrimaryBtn;
class Popover;

class DropDownIcon : public QWidget
{
    Q_OBJECT
public:
    DropDownIcon(const QString &iconAsset, const QList<ListEntry> &entries, int dividerIndex,
                 bool disabled = false, bool active = false, QWidget *parent = nullptr);
    ~DropDownIcon() override;

    bool isActive() const { return m_active; }
    bool isDisabled() const { return m_disabled; }
    PrimaryBtn *button() const { return m_button; }
    // The open popover, or null.
    QWidget *popover() const;

signals:
    void popoverOpened();

private:
    void onTap();

    QList<ListEntry> m_entries;
    int m_dividerIndex;
    bool m_disabled;
    bool m_active;
    PrimaryBtn *m_button = nullptr;
    QPointer<Popover> m_popover;
};
