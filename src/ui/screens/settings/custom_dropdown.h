#pragma once

// The settings screen's drop-down: shows the current value (the first entry while unset, an empty
// text without entries) right-aligned in grey, cut with an ellipsis, before a down arrow; without
// entries it offers no menu and shows a close mark instead. Open, its menu is a white panel with a
// shadow, at most 200 wide and 200 high, just under the button, with a thin scrollbar that always
// shows; the current entry is white on orange. A choice goes to the callback.

#include <QComboBox>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class QListView;

class CustomDropdown : public QComboBox
{
    Q_OBJECT
public:
    CustomDropdown(const QStringList &entries, const std::optional<QString> &value,
                   std::function<void(const QString &)> onChosen, QWidget *parent = nullptr);
    ~CustomDropdown() override;

    void showPopup() override;
    void hidePopup() override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The open menu's panel and its list, or null while closed.
    QWidget *menuPanel() const;
    QListView *menuList() const;
    // True while there is nothing to choose: the close mark stands in for the arrow.
    bool showsCloseMark() const { return count() == 0; }
    // The value as the closed button draws it, cut to its room.
    QString shownText() const;
    // Where the closed button draws its value.
    QRect valueRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    // The wheel scrolls the page under the pointer; it never changes a choice.
    void wheelEvent(QWheelEvent *event) override;

private:
    void choose(int index);

    std::function<void(const QString &)> m_onChosen;
    QPointer<QWidget> m_menu;
};
