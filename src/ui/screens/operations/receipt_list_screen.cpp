/*
 * Loads operations page by page, shows them as cards and shows the chosen receipt beside them with
 * its actions. User events go to m_pages, which hands out requests and tokens; fetch() and
 * search() wait for the reply and give it back with its token, and showRows() then draws the list
 * panel from m_pages. The chosen receipt lives in shared state outside the widget: chooseRow()
 * writes it and flips a notifier, and rebuildDetail() reads it back. The coroutines hold a
 * QPointer to the screen and test it after each wait, as the screen may be closed meanwhile.
 */
#include "receipt_list_screen.h"

#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWidgetAction>

#include "further_payment.h"
#include "platform/logging.h"
#include "platform/method_channel.h"
#include "platform/scale.h"
#include "receipt_selection.h"
#include "refund_sheet.h"
#include "services/receipt_list_requests.h"
#include "ui/app/theme.h"
#include "ui/widgets/operations/empty_receipt_picture.h"
#include "ui/widgets/operations/operation_item.h"
#include "ui/widgets/order/receipt_container.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/primary_btn.h"
#include "ui/widgets/other/scaffold.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/state.h"
#include "utils/tls.h"

namespace {

const QString kMenuIcon = QString::fromUtf8("assets/icons/primary_icons/menu_ico.svg");
constexpr const char *kRefreshIcon = "assets/icons/primary_icons/refresh.svg";
const QString kSearchIcon = QString::fromUtf8("assets/svg/search.svg");
const QString kClearIcon = QString::fromUtf8("assets/svg/close.svg");
const QString kScanIcon = QString::fromUtf8("assets/icons/primary_icons/qr_scan.svg");
const QString kClockIcon = QString::fromUtf8("assets/icons/settings/clock_ico.svg");
const QString kActionIcon = QString::fromUtf8("assets/icons/order/refresh-square.svg");
const QString kPrintIcon = QString::fromUtf8("assets/icons/order/receipt_ico.svg");

// A primary button is white on orange, a secondary one orange on pale orange. The icon is tinted
// here because the style sheet colours only the text.
QPushButton *actionButton(const QString &text, bool primary, const QString &icon, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setIcon(tintedIcon(icon, primary ? QColor(Qt::white) : theme::primary, QSize(24, 24)));
    b->setIconSize(QSize(24, 24));
    b->setAccessibleName(text);
    b->setMinimumHeight(64);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(theme::font(18, QFont::Bold));
    b->setStyleSheet(
        primary
            ? QString::fromUtf8("QPushButton{background:#F57F20;color:white;border:none;border-radius:15px;}")
            : QString::fromUtf8(
                  "QPushButton{background:#FEF0E5;color:#F57F20;border:none;border-radius:15px;}"));
    return b;
}

// The row under the card list while a further page loads: a turning orange arc, 40 high, that
// fades in.
class LoadingRow : public QWidget
{
public:
    // The animations are only set up here. They run from showEvent() to hideEvent(), so a hidden
    // row asks for no repaints.
    explicit LoadingRow(QWidget *parent) : QWidget(parent), m_turn(new QVariantAnimation(this))
    {
        setObjectName(QString::fromUtf8("loadingRow"));
        setAccessibleName(QString::fromUtf8("Загрузка"));
        setFixedHeight(qRound(Scale::h(40)));
        m_turn->setStartValue(0.0);
        m_turn->setEndValue(360.0);
        m_turn->setDuration(1000);
        // A loop count of -1 repeats the turn until stop() is called.
        m_turn->setLoopCount(-1);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_angle = v.toDouble();
            update();
        });
        auto *opacity = new QGraphicsOpacityEffect(this);
        // The row starts fully transparent, so it does not flash up before the fade has given its
        // first value.
        opacity->setOpacity(0);
        setGraphicsEffect(opacity);
        m_fade = new QVariantAnimation(this);
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        m_fade->setDuration(300);
        connect(m_fade, &QVariantAnimation::valueChanged, opacity,
                [opacity](const QVariant &v) { opacity->setOpacity(v.toDouble()); });
    }

protected:
    void showEvent(QShowEvent *) override
    {
        m_turn->start();
        m_fade->start();
    }
    void hideEvent(QHideEvent *) override
    {
        m_turn->stop();
        m_fade->stop();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // At a height of 40 the side is 28 and the pen 28 / 9, about 3.1; the pen never gets
        // thinner than 2.
        const double side = height() * 0.7;
        const double pen = std::max(2.0, side / 9);
        const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
        p.setPen(QPen(theme::primary, pen, Qt::SolidLine, Qt::RoundCap));
        // The box is drawn in by half a pen on each side so that the stroke is not cut off.
        // drawArc() counts in sixteenths of a degree, so 270 * 16 is three quarters of a circle,
        // and the minus sign makes it turn clockwise.
        p.drawArc(box.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2), int(-m_angle * 16), 270 * 16);
    }

private:
    QVariantAnimation *m_turn;
    QVariantAnimation *m_fade = nullptr;
    double m_angle = 0;
};

} // namespace

ReceiptListScreen::ReceiptListScreen(bool unsentList, QWidget *parent) : QWidget(parent), m_unsent(unsentList)
{
    const QString title =
        unsentList ? QString::fromUtf8("Неотправленные чеки") : QString::fromUtf8("Чеки и возвраты");
    // Operations reads this name when it builds its app bar, so it has to be set by the end of the
    // constructor.
    setObjectName(title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(24);

    // List panel.
    auto *listPanel = new QWidget(this);
    auto *listCol = new QVBoxLayout(listPanel);
    listCol->setContentsMargins(0, 0, 0, 0);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(16);
    auto *menu = new QToolButton(listPanel);
    menu->setAccessibleName(QString::fromUtf8("Меню"));
    menu->setToolTip(menu->accessibleName());
    menu->setAutoRaise(true);
    menu->setCursor(Qt::PointingHandCursor);
    menu->setIconSize(QSize(32, 32));
    // Grey, orange under the pointer.
    QIcon menuIcon;
    menuIcon.addPixmap(tintedSvg(kMenuIcon, theme::secondary, QSize(32, 32)), QIcon::Normal);
    menuIcon.addPixmap(tintedSvg(kMenuIcon, theme::primary, QSize(32, 32)), QIcon::Active);
    menu->setIcon(menuIcon);
    // After the current event, so the press that opens the drawer does not also close it.
    connect(menu, &QToolButton::clicked, this, [this] {
        // The scaffold is looked up at the click and not in the constructor, because the page puts
        // this screen into it only after the screen has been built.
        QTimer::singleShot(0, this, [this] {
            if (Scaffold *s = Scaffold::of(this))
                s->openDrawer();
        });
    });
    heading->addWidget(menu);
    auto *headingLabel = new QLabel(title, listPanel);
    headingLabel->setTextFormat(Qt::PlainText);
    headingLabel->setFont(theme::font(26, QFont::Bold));
    headingLabel->setAccessibleName(title);
    heading->addWidget(headingLabel);
    heading->addStretch(1);
    m_search = new QLineEdit(listPanel);
    m_search->setPlaceholderText(trls(QString::fromUtf8("searchCheck")));
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->setMinimumHeight(50);
    m_searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_searchIcon->setText(QString::fromUtf8("Поиск"));
    // QLineEdit makes its own button for the action. It is found among the objects tied to the
    // action, leaving out the field itself, so that it can be given an accessible name.
    for (QObject *o : m_searchIcon->associatedObjects())
        if (auto *w = qobject_cast<QWidget *>(o); w && w != m_search)
            w->setAccessibleName(m_searchIcon->text());
    m_clear = new QToolButton(m_search);
    m_clear->setAutoRaise(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setIconSize(QSize(22, 22));
    m_clear->setStyleSheet(QString::fromUtf8("QToolButton{border:none;background:transparent;}"));
    // The widget action places m_clear at the end of the field, while the button keeps its own
    // style, tooltip and click handler. The action owns the button from here on.
    auto *clearAction = new QWidgetAction(m_search);
    clearAction->setDefaultWidget(m_clear);
    m_search->addAction(clearAction, QLineEdit::TrailingPosition);
    heading->addWidget(m_search);
    auto *refreshButton = new PrimaryBtn(
        QColor(0xFE, 0xF0, 0xE5), QString::fromUtf8(kRefreshIcon), theme::primary, [this] { refresh(); },
        false, false, listPanel);
    refreshButton->setAccessibleName(QString::fromUtf8("Обновить"));
    refreshButton->setToolTip(refreshButton->accessibleName());
    heading->addWidget(refreshButton);
    listCol->addLayout(heading);

    m_model = new OperationListModel(this);
    m_list = new QListView(listPanel);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new OperationItemDelegate(m_list));
    // One or two cards a row, as the width allows.
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(true);
    // Adjust lays the cards out again when the panel changes its width; without it the number of
    // cards a row would stay as first laid out.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(false);
    // With this mode the scroll bar counts in pixels, which the wheel step in eventFilter() relies
    // on.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // The view keeps no selection of its own: a click goes to chooseRow(), and the choice is held
    // in the shared state.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setStyleSheet(QString::fromUtf8(
        "QListView{background:transparent;}"
        "QScrollBar:vertical{background:transparent;width:8px;margin:0;}"
        "QScrollBar::handle:vertical{background:#F57F20;border-radius:4px;min-height:40px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"));
    m_list->setAccessibleName(title);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &i) { chooseRow(i.row()); });
    // The signal also comes when code moves the bar, so a wheel step made in eventFilter() can
    // start the next page load just as dragging does.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &ReceiptListScreen::scrolled);
    // Wheel events arrive at the viewport and not at the list itself, so the filter has to sit
    // there.
    m_list->viewport()->installEventFilter(this);
    m_empty =
        new QLabel(trls(unsentList ? QString::fromUtf8("noOfflineOperations") : QString::fromUtf8("noOpers")),
                   listPanel);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(theme::font(20));
    m_empty->setAccessibleName(m_empty->text());
    // A page that failed to load says so and offers a retry; the empty text is for an empty reply.
    m_failed = new QWidget(listPanel);
    {
        auto *col = new QVBoxLayout(m_failed);
        col->addStretch(1);
        auto *text = new QLabel(QString::fromUtf8("Ошибка загрузки!"), m_failed);
        text->setTextFormat(Qt::PlainText);
        text->setFont(theme::font(20));
        text->setAccessibleName(text->text());
        col->addWidget(text, 0, Qt::AlignCenter);
        auto *retry =
            actionButton(trls(QString::fromUtf8("retry")), false, QString::fromUtf8(kRefreshIcon), m_failed);
        retry->setMinimumWidth(240);
        connect(retry, &QPushButton::clicked, this, [this] { refresh(); });
        col->addWidget(retry, 0, Qt::AlignCenter);
        col->addStretch(1);
    }
    // One of the three views shows at a time, picked by showRows(). The loading row is added below
    // the stack, so the cards stay in sight while a further page loads.
    m_stack = new QStackedWidget(listPanel);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_failed);
    listCol->addWidget(m_stack, 1);
    m_progress = new LoadingRow(listPanel);
    m_progress->hide();
    listCol->addWidget(m_progress);
    row->addWidget(listPanel, 1);

    // Detail panel.
    auto *detail = new QWidget(this);
    detail->setObjectName(QString::fromUtf8("DetailPanel"));
    detail->setMaximumWidth(585);
    detail->setMinimumWidth(420);
    detail->setAttribute(Qt::WA_StyledBackground);
    detail->setStyleSheet(QString::fromUtf8("#DetailPanel{background:white;border-radius:16px;}"));
    auto *detailCol = new QVBoxLayout(detail);
    detailCol->setContentsMargins(24, 20, 24, 20);
    auto *detailHead = new QHBoxLayout;
    m_detailHeading = new QLabel(detail);
    m_detailHeading->setTextFormat(Qt::PlainText);
    m_detailHeading->setFont(theme::font(24, QFont::Bold));
    detailHead->addWidget(m_detailHeading);
    detailHead->addStretch(1);
    m_detailClock = new QLabel(detail);
    m_detailClock->setPixmap(tintedSvg(kClockIcon, theme::secondary, QSize(20, 20), devicePixelRatioF()));
    m_detailClock->setAccessibleName(QString::fromUtf8("Время"));
    detailHead->addWidget(m_detailClock);
    m_detailDate = new QLabel(detail);
    m_detailDate->setTextFormat(Qt::PlainText);
    m_detailDate->setFont(theme::font(16));
    detailHead->addWidget(m_detailDate);
    detailCol->addLayout(detailHead);
    m_detailBody = new QWidget(detail);
    m_detailBodyLayout = new QVBoxLayout(m_detailBody);
    m_detailBodyLayout->setContentsMargins(0, 12, 0, 12);
    detailCol->addWidget(m_detailBody, 1);
    m_buttons = new QWidget(detail);
    m_buttonsLayout = new QHBoxLayout(m_buttons);
    m_buttonsLayout->setContentsMargins(0, 0, 0, 0);
    m_buttonsLayout->setSpacing(0);
    detailCol->addWidget(m_buttons);
    row->addWidget(detail, 1);

    // Search.
    auto updateClear = [this] {
        // The button at the end of the field has two roles: with text it clears, without text it
        // scans. The click handler tests the same condition, so the two must change together. The
        // magnifier follows isSearching() and not the text, so it turns orange only once m_pages
        // counts as searching.
        const bool text = !m_search->text().isEmpty();
        m_clear->setIcon(tintedIcon(text ? kClearIcon : kScanIcon, text ? theme::secondary : theme::primary,
                                    QSize(22, 22)));
        m_clear->setAccessibleName(text ? QString::fromUtf8("Очистить") : QString::fromUtf8("Сканировать"));
        m_clear->setToolTip(m_clear->accessibleName());
        m_search->setStyleSheet(
            QString::fromUtf8("QLineEdit{border:1px solid %1;border-radius:10px;padding:0 6px;"
                              "background:white;font-size:16px;}")
                .arg(text ? theme::primary.name() : QString::fromUtf8("#D9D9D9")));
        m_searchIcon->setIcon(tintedIcon(
            kSearchIcon, m_pages.isSearching() ? theme::primary : QColor(0xBD, 0xBD, 0xBD), QSize(22, 22)));
    };
    updateClear();
    // The hint shows whole: the field is as wide as the hint and, on each side, a button no wider
    // than the field is high.
    m_search->ensurePolished();
    // The width is measured after ensurePolished(), so that the font of the style sheet just set
    // is the one measured. With a minimum height of 50 the field is 2 * 50 + 24 = 124 pixels wider
    // than the hint.
    m_search->setMinimumWidth(m_search->fontMetrics().horizontalAdvance(m_search->placeholderText()) +
                              2 * m_search->minimumHeight() + 24);
    connect(m_search, &QLineEdit::textChanged, this, [this, updateClear](const QString &text) {
        // A token comes back only when this text is to be searched for now. Without one no request
        // goes out, but the button and the rows are still brought up to date.
        if (const auto token = m_pages.searchTextChanged(text))
            search(text, *token);
        updateClear();
        showRows();
    });
    // The Return key searches at once with whatever the field holds; searchSubmitted() gives a
    // token each time.
    connect(m_search, &QLineEdit::returnPressed, this,
            [this] { search(m_search->text(), m_pages.searchSubmitted()); });
    connect(m_clear, &QToolButton::clicked, this, [this, updateClear] {
        if (m_search->text().isEmpty()) {
            qCInfo(lcOperations, "scan");
            // The scanner's keys go to the button, not into the field: the code comes back once.
            m_clear->setFocus();
            try {
                platformChannel().invokeMethod(QString::fromUtf8("scan"));
            } catch (...) {
            }
            // The scanned code is searched for, as if typed into the field.
            QPointer<ReceiptListScreen> self(this);
            // The code is trimmed, and an empty one or a call of another method leaves the field
            // as it is. Setting the text fires textChanged, which takes it from there. The
            // QPointer covers a code that arrives after the screen has gone.
            platformChannel().setMethodCallHandler(this, [self](const QString &method, const QVariant &args) {
                const QString code = args.toString().trimmed();
                if (self && method == QString::fromUtf8("scan") && !code.isEmpty())
                    self->m_search->setText(code);
            });
            return;
        }
        // The search is dropped before the field is emptied, because clear() fires textChanged and
        // its handler then already runs on the state without a search.
        m_pages.clearSearch();
        m_search->clear();
        showRows();
        updateClear();
    });

    // The detail panel follows the shared state: whoever changes the choice flips this notifier
    // afterwards, as chooseRow() and sendWaiting() do.
    connect(&state::setStateFunc(), &BoolNotifier::changed, this, &ReceiptListScreen::rebuildDetail);
    // Called once by hand, as a receipt chosen before this screen was built may still be selected
    // and no flip would announce it.
    rebuildDetail();
    showRows();
    state::currentPageTitle = title;
    // The returned task can be dropped: a QCoro coroutine starts at once and runs on without it,
    // and its result reaches the screen through m_pages.
    fetch(m_pages.reload());
}

ReceiptListScreen::~ReceiptListScreen() = default;

void ReceiptListScreen::putFirst(Operation op)
{
    // The operation is moved into m_pages first, so that listeners of the receiptChange notifier
    // and showRows() both find it there.
    m_pages.putFirst(std::move(op));
    state::receiptChange().flip();
    showRows();
}

void ReceiptListScreen::refresh()
{
    // The request is sent first, and showRows() then draws whatever rows and loading state
    // reload() has left for the time of the wait.
    fetch(m_pages.reload());
    showRows();
}

QCoro::Task<void> ReceiptListScreen::fetch(ReceiptPages::Request request)
{
    // Both are taken before the wait, so that nothing after it has to read through a screen that
    // may be gone.
    QPointer<ReceiptListScreen> self(this);
    const bool unsent = m_unsent;
    // There are three outcomes. Rows mean that the page came; no rows without an exception sets
    // leftAlone; an exception leaves rows empty and leftAlone false, so that pageArrived() is
    // handed an empty value and can record a failure.
    std::optional<std::vector<Operation>> rows;
    bool leftAlone = false;
    try {
        rows = co_await receiptLists::fetchPage(unsent, request);
        leftAlone = !rows;
    } catch (const std::exception &e) {
        qCInfo(lcOperations).noquote() << "ERROR >>>: " << e.what();
    }
    if (!self)
        co_return;
    if (leftAlone) {
        // The token ties the reply to its request. When m_pages does not accept it, the screen is
        // left as it is.
        if (self->m_pages.pageLeftAlone(request.token))
            self->showRows();
        co_return;
    }
    if (self->m_pages.pageArrived(request.token, rows)) {
        if (unsent && rows && request.page > 1)
            qCInfo(lcOperations) << request.page;
        // Drawn only when pageArrived() has taken the page, so a reply that is turned down changes
        // nothing on screen.
        self->showRows();
    }
}

bool ReceiptListScreen::eventFilter(QObject *watched, QEvent *event)
{
    // A wheel notch moves the list by one card, not by three.
    if (watched == m_list->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // A purely horizontal move has no vertical angle and is left to the list as well.
        if (!wheel->pixelDelta().isNull() || wheel->angleDelta().y() == 0)
            return false; // a touchpad scrolls by its own pixels
        const QModelIndex first = m_model->index(0, 0);
        // The height of the first card sets the step. An empty list has no such card, and the
        // event then takes its usual way.
        const int card = first.isValid() ? m_list->visualRect(first).height() : 0;
        if (card <= 0)
            return false;
        QScrollBar *bar = m_list->verticalScrollBar();
        // A full notch is 120 units of angle. With cards 150 high, a fine wheel sending 30 units
        // asks for 37.5 pixels: 37 are moved and 0.5 is kept, and the next 30 units make 38, so
        // two steps give exactly 75. Dropping the rest instead would make slow turns fall short.
        m_wheelRest += wheel->angleDelta().y() * card / 120.0;
        const int step = int(m_wheelRest);
        m_wheelRest -= step;
        // A positive angle means turning the wheel away from the user, which scrolls up, so the
        // step is subtracted. setValue() keeps the result within the bar's range.
        bar->setValue(bar->value() - step);
        // Returning true stops the list from scrolling a second time by its own step.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ReceiptListScreen::scrolled(int value)
{
    QScrollBar *bar = m_list->verticalScrollBar();
    // Search results are not paged. A maximum of 0 means that all cards fit, and without that test
    // the value 0 would count as having reached the end.
    if (m_pages.isSearching() || value < bar->maximum() || bar->maximum() == 0)
        return;
    // No generation means that no load is to start now, so scroll signals that keep coming at the
    // end of the list are turned away here.
    const auto generation = m_pages.beginScrollLoad();
    if (!generation)
        return;
    m_progress->show();
    // The load waits a while and then hands its generation back. If nextPage() gives no request
    // for it, nothing is fetched, and showRows() sets the loading row shown above back to what
    // m_pages says. The timer is bound to the screen and does not fire once that is gone.
    QTimer::singleShot(timing::receiptListScroll.get(), this, [this, g = *generation] {
        if (const auto r = m_pages.nextPage(g))
            fetch(*r);
        else
            showRows();
    });
}

// The text is taken by value, as the caller's string may be gone when the coroutine resumes.
QCoro::Task<void> ReceiptListScreen::search(QString text, quint64 token)
{
    QPointer<ReceiptListScreen> self(this);
    std::optional<std::vector<Operation>> rows;
    try {
        rows = co_await receiptLists::search(state::fmNumber, text, m_unsent);
    } catch (const std::exception &e) {
        // A failure is only logged here. The rows stay empty and still go to searchArrived() with
        // their token, so m_pages learns that this search has ended.
        qCInfo(lcOperations).noquote() << "ERROR >>>: " << e.what();
    }
    if (self && self->m_pages.searchArrived(token, rows))
        self->showRows();
}

// Draws the list panel from m_pages and can be called after any change there, also twice in a row.
// Moving the bar to the top calls scrolled(0), which returns at once: 0 is either below the
// maximum or is itself the maximum of a list that fits.
void ReceiptListScreen::showRows()
{
    const bool searching = m_pages.isSearching();
    // A shorter list starts at the top, so a position kept from the longer one never reads as a
    // scroll to the end.
    if (int(m_pages.shown().size()) < m_model->rowCount())
        m_list->verticalScrollBar()->setValue(0);
    // This has to follow the comparison above, which needs the old row count.
    m_model->setRows(m_pages.shown(), searching);
    // Both lists must be empty for the other views to show. A search without hits keeps the list
    // view up as long as loaded operations are there.
    const bool none = m_pages.operations().empty() && m_pages.searchOperations().empty();
    QWidget *shown = m_list;
    if (none)
        shown = m_pages.lastLoadFailed() ? m_failed : static_cast<QWidget *>(m_empty);
    m_stack->setCurrentWidget(shown);
    // This also overrides the direct show() in scrolled(), so the loading row goes away with the
    // state it stands for.
    m_progress->setVisible(m_pages.isLoading());
}

void ReceiptListScreen::chooseRow(int row)
{
    // A row without an operation or without a receipt is ignored, and the earlier choice stays.
    const Operation *op = m_model->operationAt(row);
    if (!op || !op->receipt)
        return;
    // A card of type 0 is only logged and leaves the detail panel unchanged.
    if (receiptPages::cardType(*op, m_pages.isSearching()) == 0) {
        qCInfo(lcOperations, "z-report");
        return;
    }
    // All four values are written before the flip, because the flip runs rebuildDetail() straight
    // away and it reads them.
    state::receiptSelected = true;
    receiptSelection::selectedReceipt() = op->receipt;
    state::selectedReceiptSeq = selectionSeq(*op);
    state::selectedReceiptDate = selectionDate(*op);
    state::setStateFunc().flip();
}

void ReceiptListScreen::rebuildDetail()
{
    // The flag decides and not the pointer alone, as sendWaiting() clears the flag but leaves the
    // pointer set. The local copy keeps the receipt alive while the panel is built from it.
    const std::shared_ptr<Receipt> selected =
        state::receiptSelected ? receiptSelection::selectedReceipt() : nullptr;
    m_detailHeading->setText(QString::fromUtf8("Чек № ") +
                             (selected ? state::selectedReceiptSeq : QString()));
    m_detailHeading->setAccessibleName(m_detailHeading->text());
    m_detailDate->setText(selected ? state::selectedReceiptDate : QString());
    m_detailDate->setAccessibleName(selected ? state::selectedReceiptDate : QString());
    m_detailClock->setVisible(bool(selected));
    // takeAt() hands the item over to the caller, and an item does not own its widget, so both are
    // deleted. For a stretch or a gap widget() is null and the first delete does nothing.
    while (QLayoutItem *item = m_detailBodyLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    while (QLayoutItem *item = m_buttonsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!selected) {
        m_detailBodyLayout->addStretch(1);
        m_detailBodyLayout->addWidget(new EmptyReceiptPicture(m_detailBody), 0, Qt::AlignHCenter);
        auto *choose = new QLabel(QString::fromUtf8("Выберите чек"), m_detailBody);
        choose->setAlignment(Qt::AlignCenter);
        choose->setFont(theme::font(20));
        choose->setAccessibleName(choose->text());
        m_detailBodyLayout->addWidget(choose);
        m_detailBodyLayout->addStretch(1);
        m_buttons->hide();
        return;
    }
    m_detailBodyLayout->addWidget(new ReceiptContainer(*selected, m_detailBody), 1);
    m_buttons->show();
    auto gap = [this] { m_buttonsLayout->addSpacing(18); };
    // The unsent list offers sending alone, whatever the type of the chosen receipt, since sending
    // concerns the waiting receipts as a whole.
    if (m_unsent) {
        auto *send =
            actionButton(QString::fromUtf8("Отправить неотправленные чеки"), true, kActionIcon, m_buttons);
        connect(send, &QPushButton::clicked, this, [this] { sendWaiting(); });
        m_buttonsLayout->addWidget(send, 1);
        return;
    }
    // The type picks the button to the left of the print button: a refund for a sale, a further
    // payment for advances and credits. A refund receipt gets neither a button nor a gap, so
    // printing takes the full width.
    const int type = selected->module_operation_type;
    if (type == opType::Sale) {
        auto *refund = actionButton(QString::fromUtf8("Сделать возврат"), false, kActionIcon, m_buttons);
        connect(refund, &QPushButton::clicked, this, &ReceiptListScreen::openRefund);
        m_buttonsLayout->addWidget(refund, 1);
        gap();
    } else if (type == opType::Advance || type == opType::AdvancePayment || type == opType::Credit ||
               type == opType::CreditPayment) {
        auto *further = actionButton(QString::fromUtf8("Дополнить"), false, kActionIcon, m_buttons);
        connect(further, &QPushButton::clicked, this, [this] {
            // The receipt is read again at the click and tested for null, instead of being held by
            // the button.
            if (const std::shared_ptr<Receipt> selected = receiptSelection::selectedReceipt())
                FurtherPaymentFlow::start(*selected, this);
        });
        m_buttonsLayout->addWidget(further, 1);
        gap();
    } else if (type != opType::Refund) {
        gap();
    }
    auto *print = actionButton(QString::fromUtf8("Напечатать дубликат"), true, kPrintIcon, m_buttons);
    connect(print, &QPushButton::clicked, this, [this] { printDuplicate(); });
    m_buttonsLayout->addWidget(print, 1);
}

QCoro::Task<void> ReceiptListScreen::printDuplicate()
{
    QPointer<ReceiptListScreen> self(this);
    // Nothing has been awaited yet, so the screen still exists and can be used directly.
    if (state::printerError) {
        snackBarWarning(QString::fromUtf8("Проверьте подключение принтера!"), this);
        co_return;
    }
    // The local pointer keeps this receipt alive during the wait, even if another one is chosen
    // meanwhile.
    const std::shared_ptr<Receipt> selected = receiptSelection::selectedReceipt();
    if (!selected)
        co_return;
    // Copied before the wait, so that the message names the receipt that was printed and not one
    // chosen since.
    const QString seq = state::selectedReceiptSeq;
    try {
        const bool printing = co_await receiptLists::printDuplicate(selected->receipt_id);
        // A reply of false gives no message, and an exception is only logged.
        if (printing && self)
            snackBarSuccess(QString::fromUtf8("Чек №") + seq + QString::fromUtf8(" отравлен на печать!"),
                            self);
    } catch (const std::exception &e) {
        qCInfo(lcOperations).noquote() << "ERROR print duplicate operation: " << e.what();
    }
}

QCoro::Task<void> ReceiptListScreen::sendWaiting()
{
    QPointer<ReceiptListScreen> self(this);
    if (state::isOffline) {
        snackBarWarning(trls(QString::fromUtf8("internetConnectionError")), this);
        co_return;
    }
    bool sent = false;
    try {
        sent = co_await receiptLists::sendWaiting();
    } catch (const HttpConnectError &e) {
        // A connection that fails during the request gets the same warning as the offline test
        // above; other failures are only logged.
        qCInfo(lcOperations).noquote() << "ERROR >>>: " << e.what();
        if (self)
            snackBarWarning(trls(QString::fromUtf8("internetConnectionError")), self);
        co_return;
    } catch (const std::exception &e) {
        qCInfo(lcOperations).noquote() << "ERROR >>>: " << e.what();
        co_return;
    }
    if (!self)
        co_return;
    // The list is loaded again after any reply, also when it is false, since some of the shown
    // receipts may no longer be waiting.
    self->refresh();
    // The flag has to be cleared before the flip, so that rebuildDetail() finds nothing selected
    // and shows the empty panel.
    state::receiptSelected = false;
    state::setStateFunc().flip();
    if (sent)
        snackBarSuccess(QString::fromUtf8("Чеки отправлены!"), self);
}

void ReceiptListScreen::openRefund()
{
    // Without a chosen receipt nothing opens. The sheet also gets this screen, because the chosen
    // payout tile is remembered here.
    const std::shared_ptr<Receipt> selected = receiptSelection::selectedReceipt();
    if (!selected)
        return;
    RefundSheet::open(*selected, this);
}
