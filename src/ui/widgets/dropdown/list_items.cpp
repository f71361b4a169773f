/*
 * Builds a scrolling column of rows from the entries once, in the constructor; later changes to
 * the caller's list have no effect. Each row holds a text button and, if asked for, a bin button,
 * and both run their entry's function through runSafely(). The widget neither closes its popover
 * nor reports which row was pressed: what follows a tap is up to the entry's function.
 */
#include "list_items.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/logging.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/svg_icon.h"

namespace {

// A left-aligned one-line text button, cut with an ellipsis.
class EntryButton : public QAbstractButton
{
public:
    EntryButton(const QString &title, const QString &icon, bool tappable, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(title);
        // Without an asset the icon stays null, and paintEvent() then reserves no room for it.
        if (!icon.isEmpty())
            setIcon(tintedIcon(icon, QColor(0x21, 0x21, 0x21), QSize(iconSide, iconSide)));
        setAccessibleName(title);
        setFont(theme::font(18, QFont::Medium));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(32);
        // An entry without a function is disabled, so it gets neither clicks nor the tint under
        // the pointer.
        setEnabled(tappable);
        setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    // Used for both making and painting the icon, so the two sizes agree.
    static constexpr int iconSide = 20;

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (underMouse() && isEnabled()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xFE, 0xEF, 0xE4));
            p.drawRoundedRect(rect(), 6, 6);
        }
        p.setPen(QColor(0x21, 0x21, 0x21));
        // bubbleFor() in drop_down_icon.cpp counts the same 8 + 4 insets and 20 + 10 for the icon;
        // change them together, or titles get cut in a bubble meant to show them whole.
        QRect area = rect().adjusted(8, 0, -4, 0);
        if (!icon().isNull()) {
            const QRect at(area.left(), (height() - iconSide) / 2, iconSide, iconSide);
            icon().paint(&p, at);
            // The icon covers 8 to 27, as right() is the last pixel inside, so the text starts at
            // 27 + 1 + 10 = 38.
            area.setLeft(at.right() + 1 + 10);
        }
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// An unset function is skipped, which covers a bin without an action. Exceptions end here because
// they must not pass through Qt's signal delivery.
void runSafely(const std::function<void()> &action)
{
    if (!action)
        return;
    try {
        action();
    } catch (...) {
        qCWarning(lcUi, "list entry action failed");
    }
}

} // namespace

ListItems::ListItems(const QList<ListEntry> &entries, int dividerIndex, QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows take the width of the visible area; with the horizontal bar off, a long title is
    // cut with an ellipsis and can't be scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("listItems"));
    // The selector ties the white background to this one widget; a bare rule would pass on to the
    // rows and buttons in it.
    list->setStyleSheet(QStringLiteral("#listItems { background: white; }"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    int position = 0;
    for (const ListEntry &entry : entries) {
        // Counted from 1 to match `dividerIndex`: with 2 the line comes after the second entry,
        // while 0 or a number past the last entry gives no divider.
        ++position;
        auto *row = new QWidget(list);
        row->setObjectName(QStringLiteral("entryRow"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(4);
        auto *button = new EntryButton(entry.title, entry.icon, bool(entry.func), row);
        // The function is copied into the connection, so it outlives the entry it came from.
        if (entry.func)
            QObject::connect(button, &QAbstractButton::clicked, button,
                             [func = entry.func] { runSafely(func); });
        rowLayout->addWidget(button, 1);
        // Doesn't depend on the entry's own function: the bin also works in a row whose title
        // can't be tapped.
        if (entry.trashBtn) {
            auto *bin = new QToolButton(row);
            bin->setObjectName(QStringLiteral("trashButton"));
            bin->setAutoRaise(true);
            bin->setIcon(
                tintedIcon(QStringLiteral("assets/svg/trash.svg"), QColor(0x21, 0x21, 0x21), QSize(20, 20)));
            bin->setIconSize(QSize(20, 20));
            bin->setCursor(Qt::PointingHandCursor);
            bin->setAccessibleName(QStringLiteral("Удалить"));
            bin->setToolTip(QStringLiteral("Удалить"));
            QObject::connect(bin, &QToolButton::clicked, bin,
                             [func = entry.trashBtnFunc] { runSafely(func); });
            rowLayout->addWidget(bin);
        }
        rows->addWidget(row);
        if (position == dividerIndex) {
            auto *divider = new QFrame(list);
            divider->setObjectName(QStringLiteral("divider"));
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: #E6E8EB;"));
            rows->addWidget(divider);
            m_dividers << position;
        }
        rows->addSpacing(4);
    }
    rows->addStretch(1);
    // Comes after the layout is filled, as Qt wants a scrolled widget's layout in place first.
    // bubbleFor() finds this scroll area and takes the height from the size hint of the widget in
    // it.
    scroll->setWidget(list);
    outer->addWidget(scroll);
}
