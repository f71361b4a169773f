#pragma once

// The settings screen's drop-down: shows the current value (the first entry while unset, an empty
// text without entries), offers no menu without entries, and hands a choice to its callback.

#include <QComboBox>
#include <QStringList>
#include <functional>
#include <optional>

class CustomDropdown : public QComboBox
{
    Q_OBJECT
public:
    CustomDropdown(const QStringList &entries, const std::optional<QString> &value,
                   std::function<void(const QString &)> onChosen, QWidget *parent = nullptr);

private:
    std::function<void(const QString &)> m_onChosen;
};
