#include "drop_down_icon.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "popover.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/primary_btn.h"

namespace {
const QColor lightOrange{0xFE, 0xEF, 0xE4};

// The bubble that shows every entry of `list` whole: at least 200 wide, wider for a long title, and as
// high as the entries, though never past most of the window (the list scrolls then).
QSize bubbleFor(ListItems *list, const QWidget *window)
{
    constexpr int inset = 8; // the popover's margin around its content
    constexpr int textInsets = 8 + 4;
    constexpr int iconRoom = 20 + 10;
    int width = 0;
    for (const QAbstractButton *b : list->findChildren<QAbstractButton *>()) {
        if (qobject_cast<const QToolButton *>(b))
            continue; // a row's bin, counted with its row below
        // Rounded up, and a pixel more: the list cuts a text that only just fits.
        const int text = int(std::ceil(QFontMetricsF(b->font()).horizontalAdvance(b->text()))) + 1;
        int row = textInsets + text + (b->icon().isNull() ? 0 : iconRoom);
        if (const QWidget *r = b->parentWidget())
            if (const auto *bin = r->findChild<QToolButton *>())
                row += 4 + bin->sizeHint().width();
        width = std::max(width, row);
    }
    int height = 0;
    if (const auto *scroll = list->findChild<QScrollArea *>(); scroll && scroll->widget())
        height = scroll->widget()->sizeHint().height();
    const int most = window ? window->height() * 2 / 3 : 600;
    return QSize(std::max(200, width + 2 * inset),
                 std::clamp(height + 2 * inset, 2 * inset, std::max(162, most)));
}
} // namespace

DropDownIcon::DropDownIcon(const QString &iconAsset, const QList<ListEntry> &entries, int dividerIndex,
                           bool disabled, bool active, QWidget *parent)
    : QWidget(parent), m_entries(entries), m_dividerIndex(dividerIndex), m_disabled(disabled),
      m_active(active)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_button = new PrimaryBtn(
        lightOrange, iconAsset, theme::primary, [this] { onTap(); }, m_active, m_disabled, this);
    layout->addWidget(m_button);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

DropDownIcon::~DropDownIcon()
{
    if (m_popover)
        m_popover->closeQuietly();
}

QWidget *DropDownIcon::popover() const
{
    return m_popover && m_popover->isVisible() ? m_popover.data() : nullptr;
}

void DropDownIcon::onTap()
{
    if (m_disabled || popover())
        return;
    m_active = !m_active;
    m_button->setActive(m_active);

    const QPoint anchor = m_button->mapToGlobal(QPoint(m_button->width() / 2, m_button->height()));
    auto *list = new ListItems(m_entries, m_dividerIndex);
    m_popover = Popover::open(list, bubbleFor(list, window()), anchor);
    connect(m_popover, &Popover::dismissed, this, [this] {
        m_active = !m_active;
        m_button->setActive(m_active);
    });
    emit popoverOpened();
}
