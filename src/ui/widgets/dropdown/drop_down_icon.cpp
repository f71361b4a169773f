#include "drop_down_icon.h"

#include <QVBoxLayout>

#include "popover.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/primary_btn.h"

namespace {
const QColor lightOrange{0xFE, 0xEF, 0xE4};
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
    m_popover = Popover::open(new ListItems(m_entries, m_dividerIndex), QSize(200, 162), anchor);
    connect(m_popover, &Popover::dismissed, this, [this] {
        m_active = !m_active;
        m_button->setActive(m_active);
    });
    emit popoverOpened();
}
