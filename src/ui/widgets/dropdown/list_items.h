#pragma once

// The list of a DropDownIcon's popover: one row per entry, a divider after the entry whose
// position counted from 1 equals the divider index.

#include <QList>
#include <QWidget>
#include <functional>

// One entry: "title", "func" (absent: the entry cannot be tapped), "trashBtn" and "trashBtnFunc";
// `icon`, when set, is the asset of an icon drawn before the title.
struct ListEntry
{
    QString title;
    std::function<void()> func;
    bool trashBtn = false;
    std::function<void()> trashBtnFunc;
    QString icon;
};

class ListItems : public QWidget
{
    Q_OBJECT
public:
    ListItems(const QList<ListEntry> &entries, int dividerIndex, QWidget *parent = nullptr);

    // Positions (from 1) of the entries a divider follows; empty or one element.
    QList<int> dividerPositions() const { return m_dividers; }

private:
    QList<int> m_dividers;
};
