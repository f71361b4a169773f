/*
 * Takes a shift from opening to closing on one page, with the view chosen by the state that
 * gnkXReportBloc() holds. A state change runs showState(), which picks the reload page, the closed
 * view or a card rebuilt from the totals. Opening and closing both post through postShift(), a
 * coroutine that holds m_posting and the busy overlay while it waits. A success does not switch
 * the view itself but asks the bloc to load again. Closing runs through askCloseShift(),
 * closeShift() and runCloseShift() in that order, and the last two check the sale count and the
 * offline limit before posting.
 */
#include "z_report.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "blocks/gnk_x_report/gnk_x_report_bloc.h"
#include "platform/logging.h"
#include "platform/scale.h"
#include "platform/timing.h"
#include "services/posting.h"
#include "ui/app/overlay_host.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/burger_menu.h"
#include "ui/widgets/other/busy_overlay.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/scaffold.h"
#include "ui/widgets/report/my_separator.h"
#include "ui/widgets/report/paper_card.h"
#include "ui/widgets/report/x_report_text.h"
#include "utils/env.h"
#include "utils/format.h"
#include "utils/json_read.h"
#include "utils/numbers.h"
#include "utils/state.h"
#include "utils/times.h"
#include "utils/tls.h"

namespace {
QDateTime now()
{
    return timing::now();
}

const QString kOfflineLock = QStringLiteral("Касса заблокирована, т.к. прошло 48 часа с момента отключения "
                                            "интернета. Отправьте оффлайн операции для разблокировки.");
constexpr qint64 kOfflineLimitSecs = 172800; // 48 hours

QPushButton *shiftButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 15px; }"
                       " QPushButton:pressed { background: %2; }")
            .arg(theme::primary.name(), theme::primary.darker(115).name()));
    return b;
}

QLabel *plain(const QString &text, Qt::Alignment align, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Company data and report values pass through here, so plain text keeps Qt from taking
    // characters such as "<" in them for markup.
    l->setTextFormat(Qt::PlainText);
    l->setAccessibleName(text);
    l->setAlignment(align);
    l->setWordWrap(true);
    return l;
}

// A missing key and a JSON null both give an empty string, so the card still gets its line, only
// blank. This also covers a till with no stored company data, where m_company stays the empty
// object it starts as.
QString companyText(const Json &company, const char *key)
{
    const auto it = company.find(key);
    if (it == company.end() || it->is_null())
        return {};
    return jsonRead::textForm(*it);
}

QString amount(double sums)
{
    return formatNumber(doubleText(sums), false);
}

// The closing dialog: white, corners 34.66, "Закрыть смену?", "Отменить" and "Закрыть".
class CloseDialog : public QWidget
{
public:
    CloseDialog(std::function<void()> onClose, QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("closeShiftDialog"));
        setAttribute(Qt::WA_StyledBackground);
        auto *outer = new QVBoxLayout(this);
        m_box = new QWidget(this);
        m_box->setAccessibleName(QStringLiteral("Закрыть смену?"));
        auto *col = new QVBoxLayout(m_box);
        col->setContentsMargins(40, 36, 40, 36);
        auto *title = plain(QStringLiteral("Закрыть смену?"), Qt::AlignCenter, m_box);
        QFont f = theme::font(33, QFont::DemiBold);
        title->setFont(f);
        col->addWidget(title);
        auto *space = new QWidget(m_box);
        space->setFixedSize(qRound(Scale::w(500)), qRound(Scale::h(30)));
        col->addWidget(space, 0, Qt::AlignHCenter);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *cancel = new QPushButton(QStringLiteral("Отменить"), m_box);
        cancel->setAccessibleName(cancel->text());
        cancel->setStyleSheet(QStringLiteral("QPushButton { background: #E4E6EA; color: black; border: none;"
                                             " border-radius: 10px; padding: 12px 32px; }"));
        auto *close = new QPushButton(QStringLiteral("Закрыть"), m_box);
        close->setAccessibleName(close->text());
        close->setStyleSheet(QStringLiteral("QPushButton { background: #E53935; color: white; border: none;"
                                            " border-radius: 10px; padding: 12px 32px; }"));
        for (QPushButton *b : {cancel, close}) {
            b->setCursor(Qt::PointingHandCursor);
            b->setFont(theme::font(20, QFont::DemiBold));
        }
        row->addWidget(cancel);
        row->addSpacing(25);
        row->addWidget(close);
        row->addStretch(1);
        col->addLayout(row);
        outer->addStretch(1);
        outer->addWidget(m_box, 0, Qt::AlignHCenter);
        outer->addStretch(1);
        connect(cancel, &QPushButton::clicked, this, [this] { OverlayHost::instance()->close(this); });
        // The dialog does not close itself here. runCloseShift() closes it once an answer has
        // come, so a failed check or a failed posting leaves it up for another try.
        connect(close, &QPushButton::clicked, this, [onClose] { onClose(); });
    }

protected:
    // m_box paints no background of its own: the dialog dims the whole area (0x66 of 0xFF is 40%
    // black) and then draws the white box from m_box's laid-out geometry, so the shape follows the
    // contents.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0, 0, 0, 0x66));
        QPainterPath box;
        box.addRoundedRect(QRectF(m_box->geometry()), 34.66, 34.66);
        p.fillPath(box, Qt::white);
    }
    void mousePressEvent(QMouseEvent *) override {} // modal: the page below takes nothing

private:
    QWidget *m_box;
};
} // namespace

// A missing, non-string or unparsable stamp counts as not locked. The comparison is strict, so the
// limit itself still passes: with a stamp of Monday 10:00:00, Wednesday 10:00:00 gives false and
// Wednesday 10:00:01 gives true.
bool ZReport::offlineLocked(const QDateTime &at)
{
    const auto stored = storage().read("offlineTimestamp");
    if (!stored || !stored->is_string())
        return false;
    const std::optional<QDateTime> since = parseIsoDateTime(toQString(stored->get<std::string>()));
    if (!since || !since->isValid())
        return false;
    return since->addSecs(kOfflineLimitSecs) < at;
}

ZReport::ZReport(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ZReport"));
    state::currentPageTitle = QStringLiteral("Смена");
    // Read once, when the page is built; later cards take their company lines from this copy. A
    // stored value that is not an object is ignored and the empty default stays.
    if (const auto company = storage().read("companyData"); company && company->is_object())
        m_company = *company;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_views = new QStackedWidget(this);
    outer->addWidget(m_views);

    auto *reloadPage = new QWidget;
    reloadPage->setAutoFillBackground(true);
    auto *reloadCol = new QVBoxLayout(reloadPage);
    m_reload = new QPushButton(QStringLiteral("Перезагрузить"), reloadPage);
    m_reload->setAccessibleName(m_reload->text());
    m_reload->setFlat(true);
    m_reload->setCursor(Qt::PointingHandCursor);
    m_reload->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; }").arg(theme::primary.name()));
    connect(m_reload, &QPushButton::clicked, this, [] { gnkXReportBloc().add(GnkXReportLoadEvent{}); });
    reloadCol->addWidget(m_reload, 0, Qt::AlignCenter);
    m_views->addWidget(reloadPage);

    m_scaffold = new Scaffold;
    auto *xReport = new QPushButton(QStringLiteral("X-Отчет"));
    xReport->setAccessibleName(xReport->text());
    xReport->setFlat(true);
    xReport->setCursor(Qt::PointingHandCursor);
    xReport->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0 12px; }")
                               .arg(theme::primary.name()));
    connect(xReport, &QPushButton::clicked, this, [] { qCInfo(lcShift) << "X-report"; });
    m_scaffold->setAppBar(new CustomAppBarWithError(trls(QStringLiteral("zReport")), {xReport}, true, true));
    m_scaffold->setDrawerBuilder([] { return new BurgerMenu; });

    m_inner = new QStackedWidget;
    auto *closedView = new QWidget;
    auto *closedCol = new QVBoxLayout(closedView);
    m_open = shiftButton(trls(QStringLiteral("openShift")), closedView);
    connect(m_open, &QPushButton::clicked, this, &ZReport::openShift);
    closedCol->addWidget(m_open, 0, Qt::AlignCenter);
    m_inner->addWidget(closedView);
    m_openView = new QWidget;
    m_openLayout = new QVBoxLayout(m_openView);
    m_inner->addWidget(m_openView);
    m_busy = new BusyOverlay(m_inner);
    m_scaffold->setBody(m_busy);
    m_views->addWidget(m_scaffold);

    // The order matters from here on. rescale() uses m_reload and m_open without a null check, so
    // both must exist. The bloc is connected before the load event is added, so the change that
    // event brings is not missed, and showState() in between shows whatever state the bloc already
    // holds.
    rescale();
    connect(&Scale::notifier(), &ScaleNotifier::changed, this, &ZReport::rescale);
    connect(&gnkXReportBloc(), &GnkXReportBloc::stateChanged, this, &ZReport::showState);
    showState();
    gnkXReportBloc().add(GnkXReportLoadEvent{});
}

ZReport::~ZReport()
{
    // The dialog is opened through the overlay host and its callback captures this page, so it
    // must not stay open after the page is gone.
    if (m_dialog)
        OverlayHost::instance()->close(m_dialog);
}

// Runs on each scale change and at the end of buildCard(). m_close and m_card are null until the
// first card is built, hence the checks. The card's inner margins are computed in buildCard() and
// not touched here, so they keep the scale of the moment the card was built.
void ZReport::rescale()
{
    m_reload->setFont(theme::font(23, QFont::Bold));
    m_open->setFont(theme::font(23, QFont::Bold));
    m_open->setFixedSize(qRound(Scale::w(500)), qRound(Scale::h(64)));
    if (m_close) {
        m_close->setFont(theme::font(23, QFont::Bold));
        m_close->setFixedHeight(qRound(Scale::h(64)));
    }
    if (m_card)
        m_card->setFixedWidth(qRound(Scale::w(500)));
}

// Reads the view back from the two stacks, so the order of the addWidget() calls in the
// constructor is part of the contract: index 0 is the reload page in m_views and the closed view
// in m_inner. m_views is asked first because m_inner keeps its last index while the reload page is
// in front.
ZReport::View ZReport::view() const
{
    if (m_views->currentIndex() == 0)
        return View::Reload;
    return m_inner->currentIndex() == 0 ? View::Closed : View::Open;
}

bool ZReport::busy() const
{
    return m_busy->isBusy();
}

// m_report is set only while an open shift is shown; the other paths clear it, which makes
// closeShift() do nothing. A state that is neither open nor closed leads to the reload page.
void ZReport::showState()
{
    const GnkXReportState &s = gnkXReportBloc().state();
    if (const auto *open = std::get_if<GnkXReportOpenState>(&s)) {
        try {
            buildCard(open->result);
            m_views->setCurrentIndex(1);
            m_inner->setCurrentIndex(1);
            return;
        } catch (const std::exception &e) {
            qCInfo(lcShift) << "shift totals cannot be shown:" << e.what();
        }
        // buildCard() can throw after it has stored the new totals, for example when the result
        // has no "OpenTime". Clearing them here keeps a shift that could not be shown from being
        // closed on those totals.
        m_report.reset();
        m_views->setCurrentIndex(0);
        return;
    }
    m_report.reset();
    if (std::holds_alternative<GnkXReportClosedState>(s)) {
        m_views->setCurrentIndex(1);
        m_inner->setCurrentIndex(0);
        return;
    }
    m_views->setCurrentIndex(0);
}

// Lays out three rows of three cells, with the count in the first row only. For 3 sales of 50000
// in cash and 20000 by card the rows hold the title, 3 and 70000, then cash and 50000, then card
// and 20000. The total is taken as given, so the caller must pass the sum of the two parts. The
// table has no parent until the caller adds it to a layout.
QWidget *ZReport::customTable(const QString &title, qint64 count, double total, double cash, double card)
{
    auto *table = new QWidget;
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    const QString rows[3][3] = {
        {title, QString::number(count), amount(total)},
        {trls(QStringLiteral("cash")) + QLatin1Char(':'), QString(), amount(cash)},
        {trls(QStringLiteral("cardPayment")) + QLatin1Char(':'), QString(), amount(card)},
    };
    const Qt::Alignment aligns[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            QLabel *cell = plain(rows[r][c], aligns[c] | Qt::AlignVCenter, table);
            cell->setContentsMargins(8, 8, 8, 8);
            cell->setFont(reportFont(16, r == 0 ? QFont::Bold : QFont::Normal));
            grid->addWidget(cell, r, c);
        }
    }
    // Equal stretch gives the tables stacked on the card the same column proportions, so their
    // figures line up.
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    return table;
}

void ZReport::buildCard(const Json &result)
{
    Report report = Report::fromJson(result); // throws before anything is replaced
    m_report = report;
    if (m_card) {
        m_openLayout->removeWidget(m_card);
        // Deletion waits for the event loop, in case the card or a child of it is still handling
        // an event. m_close sits inside the card, so both pointers are cleared together; otherwise
        // rescale() would reach a deleted button.
        m_card->deleteLater();
        m_card = nullptr;
        m_close = nullptr;
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    // The content fills its own background, so it needs the paper colour; with the default palette
    // the rows would lie on the window colour.
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, PaperCard::paper);
    content->setPalette(pal);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(qRound(Scale::w(24)), qRound(Scale::h(12)), qRound(Scale::w(24)), 0);
    col->setSpacing(0);

    const QString heads[] = {QStringLiteral("Z - отчет").toUpper(), companyText(m_company, "name").toUpper(),
                             companyText(m_company, "tradepoint_name"),
                             companyText(m_company, "tradepoint_address")};
    for (const QString &h : heads) {
        QLabel *line = plain(h, Qt::AlignHCenter, content);
        line->setFont(reportFont(19));
        col->addWidget(line);
    }
    col->addSpacing(qRound(Scale::h(12)));
    auto row = [&](const QString &label, const QString &value) {
        col->addWidget(new XReportText(label, value, content));
    };
    auto rule = [&] { col->addWidget(new MySeparator(1, Qt::black, content)); };

    const double saleTotal = report.totalSaleCash + report.totalSaleCard;
    const double refundTotal = report.totalRefundCash + report.totalRefundCard;
    row(QStringLiteral("Дата регистрации"), jsonRead::textForm(result.at("OpenTime")));
    row(QStringLiteral("ИНН"), companyText(m_company, "company_tin"));
    row(QStringLiteral("Кассир"), state::selectedCashierName);
    rule();
    col->addWidget(customTable(QStringLiteral("Продажа"), report.totalSaleCount, saleTotal,
                               report.totalSaleCash, report.totalSaleCard));
    rule();
    col->addWidget(customTable(QStringLiteral("Возврат"), report.totalRefundCount, refundTotal,
                               report.totalRefundCash, report.totalRefundCard));
    rule();
    // Revenue is sales less refunds, column by column, and nothing clamps it at zero. With 5 sales
    // of 90000 cash and 30000 card and 1 refund of 10000 cash, the table shows 4, 110000 in total,
    // 80000 cash and 30000 card.
    col->addWidget(customTable(QStringLiteral("Выручка"), report.totalSaleCount - report.totalRefundCount,
                               saleTotal - refundTotal, report.totalSaleCash - report.totalRefundCash,
                               report.totalSaleCard - report.totalRefundCard));
    rule();
    row(QStringLiteral("НДС:"), amount(report.totalSaleVAT));
    row(QStringLiteral("Возвращено НДС:"), amount(report.totalRefundVAT));
    rule();
    row(QStringLiteral("ФМ №"), report.moduleNumber);
    row(QStringLiteral("S/N"), companyText(m_company, "module_terminalid"));
    row(QStringLiteral("Версия"), QStringLiteral("1.0.1"));
    col->addSpacing(qRound(Scale::h(12)));
    col->addStretch(1);
    scroll->setWidget(content);

    // The rows scroll; the button stays under them at the card's foot, so it is always on screen.
    auto *body = new QWidget;
    auto *bodyCol = new QVBoxLayout(body);
    bodyCol->setContentsMargins(0, 0, 0, 0);
    bodyCol->setSpacing(0);
    bodyCol->addWidget(scroll, 1);
    auto *foot = new QVBoxLayout;
    foot->setContentsMargins(qRound(Scale::w(24)), qRound(Scale::h(8)), qRound(Scale::w(24)),
                             qRound(Scale::h(25)));
    m_close = shiftButton(trls(QStringLiteral("closeShift")), body);
    connect(m_close, &QPushButton::clicked, this, &ZReport::askCloseShift);
    foot->addWidget(m_close);
    bodyCol->addLayout(foot);

    m_card = new PaperCard(body);
    m_card->setObjectName(QStringLiteral("zReportCard"));
    m_openLayout->addWidget(m_card, 1, Qt::AlignHCenter);
    // The new button and card have no scaled size yet, and rescale() is where they get it.
    rescale();
}

// m_posting is shared with closing, so neither can start while the other waits. A QCoro task
// starts running at once, so the flag is set before control returns to the event loop and a second
// click finds it.
void ZReport::openShift()
{
    if (m_posting)
        return;
    runOpenShift();
}

QCoro::Task<ZReport::ShiftReply> ZReport::postShift(QCoro::Task<Json> (*post)(), const char *what)
{
    // The page can be destroyed while the posting is awaited. Members may be touched after the
    // co_await only once this pointer has been checked, and callers must check reply.gone before
    // they use the page.
    QPointer<ZReport> self(this);
    m_posting = true;
    m_busy->setBusy(true);
    // The defaults mean "answered, without a result". That is what remains when another posting is
    // under way, and both callers then stop without a message.
    ShiftReply reply;
    try {
        reply.result = co_await post();
    } catch (const posting::PostingBusy &) {
        // Another posting of its kind is under way; it brings its own outcome.
    } catch (const posting::NoReply &) {
        // The limit ran out: the frame's strip gives the message; the screen is usable again.
        reply.answered = false;
        reply.told = true;
    } catch (const std::exception &e) {
        qCInfo(lcShift) << what << "no usable answer:" << e.what();
        reply.answered = false;
    }
    if (!self) {
        reply.gone = true;
        co_return reply;
    }
    // Reached after a result and after the exceptions caught above, so a failed posting also frees
    // the page for the next try.
    m_posting = false;
    m_busy->setBusy(false);
    if (!reply.answered && !reply.told)
        snackBarError(QStringLiteral("Ошибка ответа от сервера"), this);
    co_return reply;
}

QCoro::Task<void> ZReport::runOpenShift()
{
    const ShiftReply reply = co_await postShift(&GnkXReportBloc::openShift, "shift opening:");
    if (reply.gone || !reply.answered || !reply.result)
        co_return;
    const Json &result = *reply.result;
    const auto success = result.find("success");
    // Only an explicit "false", compared as text, is a refusal. An empty result or one without
    // "success" counts as opened, and the load that follows shows the real state.
    if (!result.empty() && success != result.end() && jsonRead::textForm(*success) == QLatin1String("false"))
        co_return; // refused: the shift stays closed, nothing is shown
    gnkXReportBloc().add(GnkXReportLoadEvent{});
}

// A second click while the dialog exists does nothing. m_dialog is a QPointer, so it turns null by
// itself when the dialog is destroyed and no code here has to reset it.
void ZReport::askCloseShift()
{
    if (m_dialog)
        return;
    auto *dialog = new CloseDialog([this] { closeShift(); });
    m_dialog = dialog;
    OverlayHost::instance()->open(dialog);
}

void ZReport::closeShift()
{
    if (m_posting || !m_report)
        return;
    // Only sales count: a shift with 0 sales and 2 refunds is stopped here as well. The number
    // comes from the last loaded totals, so a reload follows the warning to bring them up to date.
    // The dialog stays open.
    if (m_report->totalSaleCount == 0) {
        snackBarWarning(QStringLiteral("Сделайте хотя бы одну продажу!"), this);
        gnkXReportBloc().add(GnkXReportLoadEvent{});
        return;
    }
    runCloseShift();
}

QCoro::Task<void> ZReport::runCloseShift()
{
    // Checked before postShift(), so a locked till sends nothing and never turns busy.
    if (offlineLocked(now())) {
        snackBarError(kOfflineLock, this);
        co_return;
    }
    // Without an answer the dialog stays, so the cashier can try again.
    const ShiftReply reply = co_await postShift(&GnkXReportBloc::closeShift, "shift closing:");
    if (reply.gone || !reply.answered || !reply.result)
        co_return;
    // A refusal closes the dialog too, since it is an answer. The dialog may already be gone by
    // now, hence the check.
    if (m_dialog)
        OverlayHost::instance()->close(m_dialog);
    const auto success = reply.result->find("success");
    // After a refusal nothing is reloaded and the card stays as it was; a missing "success" counts
    // as closed.
    if (success != reply.result->end() && jsonRead::textForm(*success) == QLatin1String("false")) {
        snackBarWarning(QStringLiteral("Проверьте смену на пустоту"), this);
        co_return;
    }
    snackBarSuccess(QStringLiteral("Смена закрыта"), this);
    gnkXReportBloc().add(GnkXReportLoadEvent{});
}
