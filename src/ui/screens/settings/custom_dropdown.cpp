/*
 * Draws a combo box by hand and replaces its native popup with a menu laid over the whole window.
 * showPopup() builds a DropdownMenu and hands it to OverlayHost; a click or Enter there goes
 * through pick() to CustomDropdown::choose(), which sets the index and emits activated, and the
 * handler connected in the constructor passes the text to the callback. The menu's list works on
 * the box's own model, so both show the same entries. Box and menu refer to each other through
 * QPointer, since either can go first.
 */
#include "custom_dropdown.h"

#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "platform/logging.h"
#include "platform/scale.h"
#include "ui/app/overlay_host.h"
#include "ui/app/theme.h"

namespace {

const QColor valueGrey{0x8F, 0x98, 0xA5};
const QColor hoverGround{0xFE, 0xEF, 0xE4};

// Height of one menu row, shared by the delegate, the scroll step and the panel height so that
// they agree. The scaled 30 is a floor: at a scale of 1, a font 28 high gives 28 + 6 = 34.
int rowHeight(const QFontMetrics &fm)
{
    return std::max(qRound(Scale::h(30)), fm.height() + 6);
}

// An entry: one line cut with an ellipsis; the current one white on an orange box.
class EntryDelegate : public QStyledItemDelegate
{
public:
    EntryDelegate(const QComboBox *box, QObject *parent) : QStyledItemDelegate(parent), m_box(box) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), rowHeight(option.fontMetrics));
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect.adjusted(4, 1, -6, -1);
        const bool current = m_box && index.row() == std::max(0, m_box->currentIndex());
        if (current || (option.state & QStyle::State_MouseOver)) {
            p->setPen(Qt::NoPen);
            p->setBrush(current ? theme::primary : hoverGround);
            p->drawRoundedRect(r, 6, 6);
        }
        p->setPen(current ? QColor(Qt::white) : QColor(0x21, 0x21, 0x21));
        p->setFont(option.font);
        const QRect text = r.adjusted(8, 0, -6, 0);
        // Printer names come from the service: drawn as they are, never as markup.
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                    option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                  text.width()));
        p->restore();
    }

private:
    // Watched, not owned: if the list paints after the box is gone, no row counts as current.
    QPointer<const QComboBox> m_box;
};

// The open menu: covers the window so that a press outside the panel closes it.
class DropdownMenu : public QWidget
{
public:
    DropdownMenu(CustomDropdown *box, std::function<void(int)> choose)
        : m_box(box), m_choose(std::move(choose)), m_panel(new QFrame(this)), m_list(new QListView(m_panel))
    {
        setObjectName(QStringLiteral("dropdownMenu"));
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        m_panel->setObjectName(QStringLiteral("dropdownPanel"));
        m_panel->setAttribute(Qt::WA_StyledBackground);
        m_panel->setStyleSheet(
            QStringLiteral("#dropdownPanel { background: white; border-radius: 14px; }"
                           "QListView { background: transparent; border: none; outline: none; }"
                           "QScrollBar:vertical { width: 3px; background: transparent; margin: 0; }"
                           "QScrollBar::handle:vertical { background: #C4C9D0; border-radius: 1px;"
                           " min-height: 16px; }"
                           "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                           "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                           " { background: transparent; }"));
        // Elevation 8: a soft shadow below the panel.
        auto *shadow = new QGraphicsDropShadowEffect(m_panel);
        shadow->setBlurRadius(24);
        shadow->setOffset(0, 4);
        shadow->setColor(QColor(0, 0, 0, 60));
        m_panel->setGraphicsEffect(shadow);
        auto *col = new QVBoxLayout(m_panel);
        col->setContentsMargins(4, 6, 4, 6);
        m_list->setAccessibleName(box->accessibleName());
        m_list->setFont(box->font());
        m_list->setModel(box->model());
        m_list->setItemDelegate(new EntryDelegate(box, m_list));
        m_list->setMouseTracking(true);
        m_list->setUniformItemSizes(true);
        m_list->setFrameShape(QFrame::NoFrame);
        m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_list->verticalScrollBar()->setSingleStep(rowHeight(box->fontMetrics()));
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        m_list->setCurrentIndex(box->model()->index(std::max(0, box->currentIndex()), 0));
        // The list holds the focus while the menu is open, so its keys are caught here before the
        // view acts on them.
        m_list->installEventFilter(this);
        col->addWidget(m_list);
        QObject::connect(m_list, &QListView::clicked, this, [this](const QModelIndex &i) { pick(i); });
    }

    QFrame *panel() const { return m_panel; }
    QListView *list() const { return m_list; }

    // Under the button, moved 20 left and 10 up, at most 200 by 200, kept inside the window.
    void place()
    {
        if (!m_box)
            return;
        const QFontMetrics fm(m_box->font());
        const int rows = std::max(1, m_box->count());
        // The layout's top and bottom margins, 6 + 6; keep the two in step. At a scale of 1, three
        // rows of 30 give a height of 102, while ten would need 312 and stop at 200, where the
        // list scrolls.
        const int margins = 12;
        const int height = std::min(qRound(Scale::h(200)), rows * rowHeight(fm) + margins);
        const int width = qRound(Scale::w(200));
        QRect r(mapFromGlobal(m_box->mapToGlobal(QPoint(0, m_box->height()))) +
                    QPoint(-qRound(Scale::w(20)), -qRound(Scale::h(10))),
                QSize(width, height));
        const QRect room = rect().adjusted(8, 8, -8, -8);
        if (r.bottom() > room.bottom()) {
            // No room below: the panel opens upwards, ending where the button starts.
            const int top = mapFromGlobal(m_box->mapToGlobal(QPoint(0, 0))).y();
            // The overlap of 10 is kept on this side too: a button starting at y = 500 gives a
            // panel bottom of 509.
            r.moveBottom(top - 1 + qRound(Scale::h(10)));
        }
        if (r.right() > room.right())
            r.moveRight(room.right());
        // Left and top are corrected last, so in a window too small for the panel its upper left
        // corner stays in view.
        if (r.left() < room.left())
            r.moveLeft(room.left());
        if (r.top() < room.top())
            r.moveTop(room.top());
        m_panel->setGeometry(r);
        m_list->scrollTo(m_list->currentIndex(), QAbstractItemView::PositionAtCenter);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // Accepting keeps the press from going on to a parent widget. A press on the panel's own
        // margin also arrives here and leaves the menu open.
        event->accept();
        if (!m_panel->geometry().contains(event->position().toPoint()))
            close();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning true stops the view from acting on the same key. Other keys, such as the
        // arrows, go on to the list and move the current row that Enter then picks.
        if (watched == m_list && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                pick(m_list->currentIndex());
                return true;
            }
            if (key == Qt::Key_Escape) {
                close();
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void pick(const QModelIndex &index)
    {
        if (!index.isValid())
            return;
        // Row and callback are copied out before close(), so nothing after it reads the menu's
        // members.
        const int row = index.row();
        const auto choose = m_choose;
        close();
        choose(row);
    }

    void close() { OverlayHost::instance()->close(this); }

    QPointer<CustomDropdown> m_box;
    std::function<void(int)> m_choose;
    QFrame *m_panel;
    QListView *m_list;
};

} // namespace

// An unset value shows the first entry. setCurrentIndex() does not emit activated, so building the
// box never calls onChosen.
CustomDropdown::CustomDropdown(const QStringList &entries, const std::optional<QString> &value,
                               std::function<void(const QString &)> onChosen, QWidget *parent)
    : QComboBox(parent), m_onChosen(std::move(onChosen))
{
    // Entries are service texts (printer names): drawn as plain text, never as markup.
    addItems(entries);
    // indexOf() gives -1 for a value not in the list, which the branch below turns into an extra
    // first row: entries A, B with value C end up as C, A, B with C current.
    const int at = value ? int(entries.indexOf(*value)) : 0;
    setCurrentIndex(entries.isEmpty() ? -1 : (at < 0 ? 0 : at));
    if (value && at < 0) {
        // A choice no longer offered (a printer gone from the list) is still what is shown.
        insertItem(0, *value);
        setCurrentIndex(0);
    }
    // Judged by entries, not by count(): a kept value with no entries behind it is shown but
    // cannot be opened.
    setEnabled(!entries.isEmpty());
    setFont(theme::font(16));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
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

CustomDropdown::~CustomDropdown()
{
    // The menu is created without the box as its parent, so the box has to close it here.
    hidePopup();
}

QSize CustomDropdown::sizeHint() const
{
    // Fractional advances: a value that fits must not be cut by rounding.
    const QFontMetricsF fm(font());
    int widest = 0;
    // Each advance is rounded up and given 2 spare pixels: 99.2 becomes 102. With a font 20 high
    // the hint is 102 + 8 + 20 = 130, and valueRect() at that width gives back exactly 102.
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, int(std::ceil(fm.horizontalAdvance(itemText(i)))) + 2);
    const int arrow = fontMetrics().height();
    const int value = std::min(widest, qRound(Scale::w(400)));
    return QSize(value + 8 + arrow, minimumSizeHint().height());
}

QSize CustomDropdown::minimumSizeHint() const
{
    const int height = std::max(qRound(Scale::h(20)), fontMetrics().height());
    return QSize(fontMetrics().height() * 3, height);
}

QRect CustomDropdown::valueRect() const
{
    // The same arrow side and gap of 8 as in sizeHint(); changing one alone would cut values that
    // fit. The floor of 0 covers a box narrower than its arrow.
    const int arrow = fontMetrics().height();
    return QRect(0, 0, std::max(0, width() - arrow - 8), height());
}

QString CustomDropdown::shownText() const
{
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, valueRect().width());
}

void CustomDropdown::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font());
    p.setPen(valueGrey);
    p.drawText(valueRect(), Qt::AlignRight | Qt::AlignVCenter, shownText());

    // The mark at the right: a down chevron, or a cross while there is nothing to choose.
    const int side = fontMetrics().height();
    const QRectF mark(width() - side, (height() - side) / 2.0, side, side);
    const QRectF glyph = mark.adjusted(side * 0.25, side * 0.3, -side * 0.25, -side * 0.3);
    QPen pen(hasFocus() ? theme::primary : valueGrey, std::max(1.5, side / 9.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    if (showsCloseMark()) {
        const QRectF cross = mark.adjusted(side * 0.28, side * 0.28, -side * 0.28, -side * 0.28);
        p.drawLine(cross.topLeft(), cross.bottomRight());
        p.drawLine(cross.topRight(), cross.bottomLeft());
    } else {
        QPainterPath chevron;
        chevron.moveTo(glyph.left(), glyph.top() + glyph.height() * 0.2);
        chevron.lineTo(glyph.center().x(), glyph.bottom() - glyph.height() * 0.1);
        chevron.lineTo(glyph.right(), glyph.top() + glyph.height() * 0.2);
        p.drawPath(chevron);
    }
}

void CustomDropdown::wheelEvent(QWheelEvent *event)
{
    // An ignored event passes on to the parent; the base class would step through the entries.
    event->ignore();
}

void CustomDropdown::showPopup()
{
    // A menu that has closed may still wait for its deletion.
    if (count() == 0 || !isEnabled() || (m_menu && m_menu->isVisible()))
        return;
    auto *menu = new DropdownMenu(this, [self = QPointer<CustomDropdown>(this)](int index) {
        if (self)
            self->choose(index);
    });
    m_menu = menu;
    OverlayHost::instance()->open(menu);
    // Comes after open(), since place() measures the menu's own rectangle and maps the box into
    // it.
    menu->place();
    menu->list()->setFocus(Qt::PopupFocusReason);
}

void CustomDropdown::hidePopup()
{
    if (m_menu)
        OverlayHost::instance()->close(m_menu);
    m_menu = nullptr;
}

QWidget *CustomDropdown::menuPanel() const
{
    // The cast relies on showPopup() being the one place that stores a menu here. Visibility is
    // tested as well, since a pick closes the menu without clearing m_menu.
    auto *menu = static_cast<DropdownMenu *>(m_menu.data());
    return menu && menu->isVisible() ? menu->panel() : nullptr;
}

QListView *CustomDropdown::menuList() const
{
    auto *menu = static_cast<DropdownMenu *>(m_menu.data());
    return menu && menu->isVisible() ? menu->list() : nullptr;
}

void CustomDropdown::choose(int index)
{
    if (index < 0 || index >= count())
        return;
    setCurrentIndex(index);
    // setCurrentIndex() leaves out activated, the signal for a user's choice, so it is emitted by
    // hand. Picking the current entry again therefore reaches the callback too.
    emit activated(index);
}
