/*
 * Builds the settings page: a column of six tabs beside a scroll area that holds the selected
 * tab's block. A tab click goes through setTab() to rebuild(), which throws the old block away and
 * has buildBlock() make a new one from the page's members and the state:: globals, so edits last
 * only if they were written there. Loading and saving run as coroutines nobody awaits; each keeps
 * a QPointer to the page and tests it after waiting, because the page may be destroyed meanwhile.
 * Their outcome appears as a snack bar message, a dialog or a signal.
 */
#include "settings_page.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "blocks/fm/fm_bloc.h"
#include "blocks/products/products_bloc.h"
#include "custom_dropdown.h"
#include "platform/logging.h"
#include "platform/timing.h"
#include "platform/updater.h"
#include "services/company_requests.h"
#include "services/station_settings.h"
#include "settings_switch.h"
#include "ui/app/overlay_host.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/screens/eps/eps_widgets.h"
#include "ui/screens/help/maker_links.h"
#include "ui/widgets/other/burger_menu.h"
#include "ui/widgets/other/burger_menu_auth.h"
#include "ui/widgets/other/busy_overlay.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/scaffold.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/env.h"
#include "utils/json_read.h"
#include "utils/state.h"
#include "utils/times.h"
#include "utils/tls.h"
#include "utils/util.h"

namespace {

// Texts and icon of one tab. The titles are UTF-16 literals, which is why they are turned into
// strings with QString::fromUtf16().
struct Tab
{
    const char16_t *title;
    const char *icon;
    const char16_t *heading;
};

// The position in this table is the tab's number. The switch in buildBlock(), the kTabs[n] each
// block passes to blockFrame(), and the limit of 6 in the constructor and in setTab() all have to
// follow a change of order or length.
const Tab kTabs[] = {
    {u"Компания", "company_ico.svg", u"Информация о компании"},
    {u"Принтер", "printer_ico.svg", u"Настройки принтера"},
    {u"Касса", "cashbox_ico.svg", u"Настройки кассы"},
    {u"Синхронизация", "sync_ico.svg", u"Настройки синхронизации"},
    {u"Интеграция с ЭПС", "eps_integ_ico.svg", u"Настройки интеграций с ЭПС"},
    {u"Терминал", "terminal_ico.svg", u"Настройки терминала"},
};

QString tabIcon(const Tab &t)
{
    return QStringLiteral("assets/icons/settings/") + QLatin1String(t.icon);
}

// Builds the label that the other helpers and blocks use for their texts. The accessible name is
// set once from the text, so code that later changes the text has to change the name as well.
QLabel *plain(const QString &text, QWidget *parent, const QFont &font, const QColor &color = Qt::black)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText); // service texts are never read as rich text
    label->setFont(font);
    label->setAccessibleName(text);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

QLabel *valueText(const QString &text, QWidget *parent)
{
    QLabel *label = plain(text, parent, theme::font(16), theme::secondary);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A bordered box: the title (and what goes under it) on the left, the value or control on the right.
QFrame *row(QWidget *parent, const QString &title, QWidget *value, QWidget *under = nullptr)
{
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("settingsRow"));
    box->setStyleSheet(QStringLiteral(
        "#settingsRow { border: 1px solid #E4E7EC; border-radius: 10px; background: white; }"));
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(16, 12, 16, 12);
    auto *left = new QVBoxLayout;
    left->setSpacing(6);
    left->addWidget(plain(title, box, theme::font(16, QFont::DemiBold)));
    // Both optional widgets may arrive without a parent or with another one. They are moved into
    // the box here, which from then on owns and deletes them, so a caller must not reuse them in a
    // second row.
    if (under) {
        under->setParent(box);
        left->addWidget(under, 0, Qt::AlignLeft);
    }
    // The stretch of 1 gives the spare width to the title side, which pushes the value or control
    // to the right edge.
    line->addLayout(left, 1);
    if (value) {
        value->setParent(box);
        line->addWidget(value, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    return box;
}

// fullWidth picks the font size and height alone. The actual width comes from how the caller adds
// the button: with an alignment it keeps its own width, without one it fills the column.
QPushButton *button(const QString &text, QWidget *parent, bool fullWidth)
{
    auto *b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(theme::font(fullWidth ? 18 : 14, QFont::DemiBold));
    b->setMinimumHeight(fullWidth ? 50 : 32);
    b->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                       " padding: 0 16px; }")
            .arg(theme::primary.name()));
    return b;
}

// Ties a switch to a flag held elsewhere. The flag is captured by reference, so it has to outlive
// the switch; the page's members do, as the switch sits inside the page.
SettingsSwitch *switchFor(bool &flag, QWidget *parent, const QString &name)
{
    auto *s = new SettingsSwitch(parent);
    // Set before toggled is connected, so showing the present state does not write to the flag.
    s->setChecked(flag);
    s->setAccessibleName(name);
    QObject::connect(s, &QAbstractButton::toggled, parent, [&flag](bool on) { flag = on; });
    return s;
}

// Blends two colours channel by channel, alpha included: t = 0 gives from, t = 1 gives to, and a
// red of 0.2 going to 1.0 is 0.6 at t = 0.5.
QColor mixed(const QColor &from, const QColor &to, qreal t)
{
    return QColor::fromRgbF(
        from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
        from.blueF() + (to.blueF() - from.blueF()) * t, from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

// A tab: its icon and title, grey, or orange on a light orange ground with an orange bar along the
// left edge while selected; the look changes over timing::settingsTabChange.
class SettingsTab : public QPushButton
{
public:
    // Both tints of the icon are prepared once here, so a frame of the animation only has to blend
    // two pixmaps.
    SettingsTab(const QString &title, const QString &icon, QWidget *parent)
        : QPushButton(title, parent), m_anim(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("settingsTab"));
        setAccessibleName(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(theme::font(16, QFont::DemiBold));
        setMinimumSize(240, 48);
        m_grey = tintedSvg(icon, theme::secondary, QSize(24, 24), devicePixelRatioF());
        m_orange = tintedSvg(icon, theme::primary, QSize(24, 24), devicePixelRatioF());
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_look = v.toDouble();
            update();
        });
        // m_look runs from 0 (grey) to 1 (orange), and a change starts from wherever it stands. A
        // tab left at 0.4 goes from 0.4 down to 0 without a jump, though still over the full
        // duration.
        connect(this, &QAbstractButton::toggled, this, [this](bool on) {
            m_anim->stop();
            const int ms = int(timing::settingsTabChange.get().count());
            // Without a duration, or while the tab is not visible, the end look is set at once.
            // The first tab is selected inside the page's constructor, so the page appears with it
            // already orange.
            if (ms <= 0 || !isVisible()) {
                m_look = on ? 1.0 : 0.0;
                update();
                return;
            }
            m_anim->setDuration(ms);
            m_anim->setStartValue(m_look);
            m_anim->setEndValue(on ? 1.0 : 0.0);
            m_anim->start();
        });
    }

    qreal look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor ground = theme::primary;
        // The ground reaches an alpha of 0.12 at most, so at half way it is 0.06 while the bar
        // beside it is at 0.5.
        ground.setAlphaF(0.12 * m_look);
        p.fillRect(rect(), ground);
        QColor bar = theme::primary;
        bar.setAlphaF(m_look);
        p.fillRect(QRect(0, 0, 4, height()), bar);
        const QRect icon(20, (height() - 24) / 2, 24, 24);
        // The grey icon fades out while the orange one fades in over the same place. Opacity goes
        // back to 1 afterwards, or the title would fade with them.
        p.setOpacity(1.0 - m_look);
        p.drawPixmap(icon, m_grey);
        p.setOpacity(m_look);
        p.drawPixmap(icon, m_orange);
        p.setOpacity(1.0);
        p.setPen(mixed(theme::secondary, theme::primary, m_look));
        p.setFont(font());
        // icon.right() is the last pixel inside the icon, 20 + 24 - 1 = 43, so the text starts at
        // 43 + 13 = 56, a gap of 12 after it.
        const QRect text = rect().adjusted(icon.right() + 13, 0, -8, 0);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(this->text(), Qt::ElideRight, text.width()));
        // This paint replaces the style's drawing altogether, so keyboard focus has to be marked
        // here to be seen.
        if (hasFocus()) {
            p.setPen(QPen(theme::primary, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(rect().adjusted(6, 2, -3, -3));
        }
    }

private:
    QVariantAnimation *m_anim;
    QPixmap m_grey;
    QPixmap m_orange;
    qreal m_look = 0.0;
};

// Draws the block scaled about its left centre; the block keeps its place, so what it holds
// takes taps and keys at once while it grows.
class ScaleInEffect : public QGraphicsEffect
{
public:
    using QGraphicsEffect::QGraphicsEffect;
    void setScale(qreal scale)
    {
        m_scale = scale;
        update();
    }
    qreal scale() const { return m_scale; }

protected:
    void draw(QPainter *painter) override
    {
        // At full size the source is drawn directly, which spares the detour through a pixmap.
        if (m_scale >= 1.0) {
            drawSource(painter);
            return;
        }
        // Filled in by sourcePixmap() with the place where the picture belongs; drawing it at 0, 0
        // instead would shift the block.
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (picture.isNull())
            return;
        const QRectF whole = sourceBoundingRect(Qt::LogicalCoordinates);
        const QPointF anchor(whole.left(), whole.center().y());
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Moving the anchor to the origin, scaling and moving back leaves the anchor where it was.
        // For a block 400 high at the origin the anchor is (0, 200), and at a scale of 0.5 the
        // point (100, 300) lands on (50, 250).
        painter->translate(anchor);
        painter->scale(m_scale, m_scale);
        painter->translate(-anchor);
        painter->drawPixmap(offset, picture);
        painter->restore();
    }

private:
    qreal m_scale = 1.0;
};

QString companyText(const Json &company, const char *key)
{
    // Covers a missing record: the constructor falls back to a null Json when nothing is stored,
    // and the rows then show an empty value.
    if (!company.is_object())
        return {};
    return jsonRead::textForm(jsonRead::valueOrNull(company, key));
}

QString appVersion()
{
    return QCoreApplication::applicationVersion();
}

} // namespace

// The entries of the encoding drop-down. The chosen string goes unchanged into state::codePage and
// from there into the body of a save, so editing an entry changes what is sent and not just what
// is shown.
const QStringList &SettingsPage::codePages()
{
    static const QStringList list = {
        "cp437",       "shiftjis",    "cp850",       "cp860",       "cp863",       "cp865",
        "cp851",       "cp853",       "cp857",       "cp737",       "iso88597",    "windows1252",
        "cp866",       "cp852",       "cp858",       "cp720",       "cp775",       "cp855",
        "cp861",       "cp862",       "cp864",       "cp869",       "iso88592",    "iso885915",
        "cp1098",      "cp1118",      "cp1119",      "cp1125",      "windows1250", "windows1251",
        "windows1253", "windows1254", "windows1255", "windows1256", "windows1257", "windows1258",
        "rk1048",      "cp3840",      "cp3843",      "cp3844",      "cp3845",      "cp3846",
        "cp3847",      "cp3848",      "cp2001",      "cp3001",      "cp3002",      "cp3011",
        "cp3012",      "cp3021",      "cp3041",      "cp3021",      "cp936",       "cp949",
        "cp950",       "cp1252",      "iso88596",    "windows874"};
    return list;
}

// As with the code pages, these strings are both shown and sent: the choice becomes
// state::paperSize.
const QStringList &SettingsPage::paperSizes()
{
    static const QStringList list = {"80mm", "57mm"};
    return list;
}

const QStringList &SettingsPage::languages()
{
    static const QStringList list = {QStringLiteral("Русский"), QStringLiteral("Узбекский"),
                                     QStringLiteral("Английский")};
    return list;
}

// Reads the stored values into members first, then builds the widgets, then selects a tab, because
// each block is made from those members at the moment it is built.
SettingsPage::SettingsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsPage"));

    // Opening, in order: the company data for later openings, the terminal address, the page
    // title, the printer list, the company data as stored now.
    [](QPointer<SettingsPage>) -> QCoro::Task<void> {
        // Nobody awaits this task, so a failure is caught and logged inside it. The lambda
        // captures nothing: captures of a temporary lambda would be gone once the coroutine had
        // been suspended.
        try {
            co_await getCompanyData();
        } catch (const std::exception &e) {
            qCWarning(lcSettings, "company data: %s", e.what());
        }
    }(this);
    // The record is a string that itself holds JSON text, the form saveTerminal() writes. Text
    // that does not parse, or has no "ip", leaves the address empty.
    if (const auto terminal = storage().read("terminal"); terminal && terminal->is_string()) {
        const Json record = parseJsonOrDiscarded(terminal->get<std::string>());
        if (record.is_object() && record.contains("ip"))
            m_terminalAddress = jsonRead::textForm(record["ip"]);
    }
    state::currentPageTitle = QStringLiteral("Настройки");
    // The switches show what the service took last, as the drop-downs show the choices kept: a
    // save that follows sends them unchanged.
    m_printQrWithPng = state::sentPrintQrWithPng;
    m_showClient = state::sentShowClient;
    m_companyData = storage().read("companyData").value_or(Json());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new Scaffold(this);
    outer->addWidget(m_scaffold);
    m_scaffold->setAppBar(new CustomAppBarWithError({}, {}, false, false));
    m_scaffold->setDrawerBuilder([]() -> QWidget * {
        if (state::isLoggedIn)
            return new BurgerMenu;
        return new BurgerMenuAuth;
    });

    auto *content = new QWidget;
    content->setAutoFillBackground(true);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(30, 16, 30, 16);
    col->setSpacing(16);

    m_menu = new QToolButton(content);
    m_menu->setAccessibleName(QStringLiteral("Меню"));
    m_menu->setToolTip(QStringLiteral("Меню"));
    m_menu->setAutoRaise(true);
    m_menu->setCursor(Qt::PointingHandCursor);
    m_menu->setIconSize(QSize(32, 32));
    QIcon menuIcon;
    // Two pixmaps in one icon let the button change colour by itself when it becomes active, for
    // example under the pointer.
    menuIcon.addPixmap(tintedSvg(QStringLiteral("assets/svg/menu.svg"), theme::secondary, QSize(32, 32)),
                       QIcon::Normal);
    menuIcon.addPixmap(tintedSvg(QStringLiteral("assets/svg/menu.svg"), theme::primary, QSize(32, 32)),
                       QIcon::Active);
    m_menu->setIcon(menuIcon);
    // After the current frame, so the tap that opens the drawer does not also close it.
    connect(m_menu, &QToolButton::clicked, this,
            [this] { QTimer::singleShot(0, m_scaffold, &Scaffold::openDrawer); });
    col->addWidget(m_menu, 0, Qt::AlignLeft);

    auto *main = new QHBoxLayout;
    main->setSpacing(24);
    auto *tabCol = new QVBoxLayout;
    tabCol->setSpacing(6);
    for (int i = 0; i < 6; ++i) {
        const QString title = QString::fromUtf16(kTabs[i].title);
        auto *tab = new SettingsTab(title, tabIcon(kTabs[i]), content);
        // Listens to clicked, not toggled: rebuild() calls setChecked() on the tabs, which emits
        // toggled but not clicked, so it does not lead back into setTab().
        connect(tab, &QPushButton::clicked, this, [this, i] { setTab(i); });
        tabCol->addWidget(tab);
        m_tabs.append(tab);
    }
    tabCol->addStretch(1);
    main->addLayout(tabCol);

    m_area = new QScrollArea(content);
    m_area->setWidgetResizable(true);
    m_area->setFrameShape(QFrame::NoFrame);
    main->addWidget(m_area, 1);
    col->addLayout(main, 1);

    m_busy = new BusyOverlay(content);
    m_scaffold->setBody(m_busy);
    // Needs the tab list and the scroll area, so it comes after both have been made.
    setTab(0);
    // Not awaited; started once the blocks stand, so an answer that comes at once finds them.
    getDevicelist();
}

SettingsPage::~SettingsPage() = default;

bool SettingsPage::isBusy() const
{
    return m_busy->isBusy();
}

// Selects a tab; an index outside 0 to 5 is ignored. Choosing the tab already shown rebuilds its
// block without the growing animation. The rebuild is also needed there because the click has just
// unchecked the tab, and rebuild() checks it again.
void SettingsPage::setTab(int index)
{
    if (index < 0 || index >= 6)
        return;
    const bool changed = index != m_tab;
    m_tab = index;
    rebuild();
    if (changed)
        scaleIn();
}

// Progress of a tab's colour change, 0 for an index without a tab. The cast holds because the
// constructor puts nothing but SettingsTab objects into m_tabs.
qreal SettingsPage::tabLook(int index) const
{
    if (index < 0 || index >= m_tabs.size())
        return 0.0;
    return static_cast<const SettingsTab *>(m_tabs.at(index))->look();
}

// Scale the block is drawn at just now; with no effect set, before or after the animation, that is
// 1.
qreal SettingsPage::blockScale() const
{
    const auto *effect = m_block ? dynamic_cast<const ScaleInEffect *>(m_block->graphicsEffect()) : nullptr;
    return effect ? effect->scale() : 1.0;
}

// Lets the new block grow from half to full size. It has to follow rebuild(), since effect and
// animation are attached to the block in m_block and are deleted along with it.
void SettingsPage::scaleIn()
{
    if (m_scaleIn)
        m_scaleIn->stop(); // deletes it
    // A duration of 0 leaves the block without an effect, at full size from the start.
    const int ms = int(timing::settingsScaleIn.get().count());
    if (ms <= 0 || !m_block)
        return;
    auto *effect = new ScaleInEffect(m_block);
    // Set before the animation starts, so the block is not painted at full size first.
    effect->setScale(0.5);
    // The block takes ownership of the effect; clearing it at the end therefore deletes it. The
    // connection below has the effect as its context and ends with it.
    m_block->setGraphicsEffect(effect);
    auto *anim = new QVariantAnimation(m_block);
    anim->setDuration(ms);
    anim->setStartValue(0.5);
    anim->setEndValue(1.0);
    connect(anim, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant &v) { effect->setScale(v.toDouble()); });
    // At full size the block is drawn as it is again, without the effect's extra pass.
    connect(anim, &QAbstractAnimation::finished, m_block, [block = QPointer<QWidget>(m_block)] {
        if (block)
            block->setGraphicsEffect(nullptr);
    });
    m_scaleIn = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Replaces the block with a fresh one for m_tab. Called after a choice, an arrived printer list or
// a tab click, it makes the widgets agree with the values again.
void SettingsPage::rebuild()
{
    state::groupLabels().clear();
    for (int i = 0; i < m_tabs.size(); ++i)
        m_tabs[i]->setChecked(i == m_tab);
    // Only the selected tab's block exists: leaving a tab ends the state of its block.
    QWidget *old = m_area->takeWidget();
    // The old block is taken out first because QScrollArea deletes its present widget at once when
    // given another. With deleteLater() a widget of that block that is still handling a signal
    // survives until control returns to the event loop.
    if (old) {
        old->hide();
        old->deleteLater();
    }
    m_block = buildBlock(m_tab);
    m_area->setWidget(m_block);
}

// Makes the block for a tab number. The default branch stands for 5, as setTab() lets no number
// above that through. The object name carries the number, such as settingsBlock2.
QWidget *SettingsPage::buildBlock(int index)
{
    QWidget *block = nullptr;
    switch (index) {
    case 0:
        block = companyBlock();
        break;
    case 1:
        block = printerBlock();
        break;
    case 2:
        block = cashDeskBlock();
        break;
    case 3:
        block = syncBlock();
        break;
    case 4:
        block = epsBlock();
        break;
    default:
        block = terminalBlock();
        break;
    }
    block->setObjectName(QStringLiteral("settingsBlock%1").arg(index));
    return block;
}

namespace {

// Starts a block with its heading and hands back two things: the widget as the result and its
// column through col. The caller adds its rows and then a stretch, which keeps them at the top
// when the area is taller than the block.
QWidget *blockFrame(const Tab &tab, QVBoxLayout **col)
{
    auto *block = new QWidget;
    *col = new QVBoxLayout(block);
    (*col)->setContentsMargins(0, 0, 10, 0);
    (*col)->setSpacing(12);
    const QString heading = QString::fromUtf16(tab.heading);
    (*col)->addWidget(plain(heading, block, theme::font(26, QFont::Bold)));
    return block;
}

} // namespace

QWidget *SettingsPage::companyBlock()
{
    QVBoxLayout *col = nullptr;
    QWidget *block = blockFrame(kTabs[0], &col);
    // Without a fiscal module number the block is just its heading.
    if (!state::fmNumber.isEmpty()) {
        col->addWidget(
            row(block, QStringLiteral("Организация"), valueText(companyText(m_companyData, "name"), block)));

        auto *note = new QWidget;
        auto *noteRow = new QHBoxLayout(note);
        noteRow->setContentsMargins(0, 0, 0, 0);
        noteRow->setSpacing(4);
        noteRow->addWidget(plain(QStringLiteral("Настройки этого пункта можно изменить только на сайте "),
                                 note, theme::font(13), theme::secondary));
        // The visible text is the host part of the address that a click opens, so the two cannot
        // drift apart.
        auto *link = new QPushButton(QUrl(makerLinks::webSiteUrl).host(), note);
        link->setAccessibleName(link->text());
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setFont(theme::font(13));
        link->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; }")
                                .arg(theme::primary.name()));
        connect(link, &QPushButton::clicked, this, [] { makerLinks::launch(makerLinks::webSiteUrl); });
        noteRow->addWidget(link);
        col->addWidget(row(block, QStringLiteral("Ставка НДС по умолчанию (%)"),
                           valueText(QStringLiteral("Без НДС"), block), note));

        col->addWidget(row(block, QStringLiteral("Торговая точка"),
                           valueText(companyText(m_companyData, "tradepoint_name"), block)));

        auto *time = new QWidget;
        auto *timeRow = new QHBoxLayout(time);
        timeRow->setContentsMargins(0, 0, 0, 0);
        QString now = shownDateTime(timing::now());
        // Counts on shownDateTime() putting ten characters of date before a single separator; that
        // separator, at position 10, becomes the bar. The time is taken when the block is built
        // and stands still until the next rebuild.
        now.replace(10, 1, QStringLiteral(" | "));
        timeRow->addWidget(valueText(now, time));
        auto *clock = new QLabel(time);
        clock->setPixmap(tintedSvg(QStringLiteral("assets/icons/settings/clock_ico.svg"), theme::secondary,
                                   QSize(16, 16)));
        clock->setAccessibleName(QStringLiteral("Время"));
        timeRow->addWidget(clock);
        col->addWidget(row(block, QStringLiteral("Время"), time));
    }
    col->addStretch(1);
    return block;
}

// Shows the choices that saveStationSettings() sends. Drop-downs write to state:: and switches to
// the page's flags, so both survive a rebuild, but nothing leaves the page until the save button
// is pressed.
QWidget *SettingsPage::printerBlock()
{
    QVBoxLayout *col = nullptr;
    QWidget *block = blockFrame(kTabs[1], &col);
    col->addWidget(row(block, QStringLiteral("Принтер"),
                       new CustomDropdown(m_printerItems, state::printerName, [this](const QString &chosen) {
                           state::printerName = chosen;
                           // Put off until the event loop runs again: this callback is called from
                           // within the drop-down's own signal, and rebuilding now would take that
                           // drop-down out of the page in the middle of it. The timer is bound to
                           // the page and lapses with it.
                           QTimer::singleShot(0, this, &SettingsPage::rebuild);
                       })));
    col->addWidget(row(block, QStringLiteral("Кодировка"),
                       new CustomDropdown(codePages(), state::codePage, [this](const QString &chosen) {
                           state::codePage = chosen;
                           QTimer::singleShot(0, this, &SettingsPage::rebuild);
                       })));
    col->addWidget(row(block, QStringLiteral("Ширина ленты"),
                       new CustomDropdown(paperSizes(), state::paperSize, [this](const QString &chosen) {
                           state::paperSize = chosen;
                           QTimer::singleShot(0, this, &SettingsPage::rebuild);
                       })));
    const QString qr = QStringLiteral("Печатать QR-кода в виде изображения");
    col->addWidget(row(block, qr, switchFor(m_printQrWithPng, block, qr)));
    const QString client = QStringLiteral("Показывать покупателя в чеке");
    col->addWidget(row(block, client, switchFor(m_showClient, block, client)));
    QPushButton *save = button(trls(QStringLiteral("save")), block, true);
    connect(save, &QPushButton::clicked, this, [this] { saveStationSettings(); });
    col->addWidget(save);
    col->addStretch(1);
    return block;
}

// The module rows appear only with a fiscal module number, while the version, language and
// keyboard rows are always built.
QWidget *SettingsPage::cashDeskBlock()
{
    QVBoxLayout *col = nullptr;
    QWidget *block = blockFrame(kTabs[2], &col);
    if (!state::fmNumber.isEmpty()) {
        // Created without a parent, since row() takes the button into its box as the widget under
        // the title.
        QPushButton *details = button(QStringLiteral("Подробнее"), nullptr, false);
        connect(details, &QPushButton::clicked, this, [this] { showFmDetails(); });
        col->addWidget(
            row(block, QStringLiteral("Фискальный модуль"), valueText(state::fmNumber, block), details));
        col->addWidget(row(block, trls(QStringLiteral("snCash")),
                           valueText(companyText(m_companyData, "module_terminalid"), block)));
    }
    QPushButton *check = button(QStringLiteral("Проверить обновление"), nullptr, false);
    connect(check, &QPushButton::clicked, this, [this] { checkForUpdate(); });
    col->addWidget(row(block, QStringLiteral("Версия приложения"), valueText(appVersion(), block), check));
    col->addWidget(
        row(block, QStringLiteral("Язык"),
            new CustomDropdown(languages(), state::settingsLanguage, [this](const QString &chosen) {
                state::settingsLanguage = chosen;
                QTimer::singleShot(0, this, &SettingsPage::rebuild);
            })));
    const QString keyboard = QStringLiteral("Экранная клавиатура");
    col->addWidget(row(block, keyboard, switchFor(m_keyboard, block, keyboard)));
    QPushButton *save = button(QStringLiteral("Сохранить"), block, true);
    // Neither choice reaches anything on this till: the button says so rather than seem to work.
    connect(save, &QPushButton::clicked, this, [this] {
        snackBarWarning(QStringLiteral("Настройки не применены: язык и экранная клавиатура на этой кассе не "
                                       "меняются"),
                        this);
    });
    col->addWidget(save);
    col->addStretch(1);
    return block;
}

QWidget *SettingsPage::syncBlock()
{
    QVBoxLayout *col = nullptr;
    QWidget *block = blockFrame(kTabs[3], &col);
    // A tile: its title at the left, the circular mark at the right; a tap flips the flag.
    const auto tile = [this, block](const QString &title, bool &flag) {
        auto *t = new QPushButton(block);
        t->setObjectName(QStringLiteral("syncTile"));
        t->setAccessibleName(title);
        t->setCheckable(true);
        t->setChecked(flag);
        t->setCursor(Qt::PointingHandCursor);
        t->setMinimumHeight(56);
        t->setStyleSheet(QStringLiteral(
            "#syncTile { border: 1px solid #E4E7EC; border-radius: 10px; background: white; }"));
        auto *line = new QHBoxLayout(t);
        line->setContentsMargins(16, 0, 16, 0);
        QLabel *text = plain(title, t, theme::font(16, QFont::DemiBold));
        // The label and the mark cover parts of the button; letting the mouse through makes a tap
        // on them count as a tap on the tile.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(text, 1);
        auto *mark = new QLabel(t);
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(mark);
        const auto look = [mark](bool on) {
            const QIcon icon =
                on ? QIcon(assetResource(QStringLiteral("assets/icons/settings/checked_ico.svg")))
                   : tintedIcon(QStringLiteral("assets/icons/settings/circle_ico.svg"), theme::secondary,
                                QSize(24, 24));
            mark->setPixmap(icon.pixmap(QSize(24, 24)));
        };
        // Drawn once by hand, because setChecked() above ran before the toggled handler was
        // connected.
        look(flag);
        connect(t, &QPushButton::toggled, this, [&flag, look](bool on) {
            flag = on;
            look(on);
        });
        return t;
    };
    col->addWidget(tile(QStringLiteral("Номенклатура"), m_syncCatalogue));
    col->addWidget(tile(QStringLiteral("Шаблон чека"), m_syncTemplate));
    QPushButton *sync = button(QStringLiteral("Синхронизировать"), block, true);
    connect(sync, &QPushButton::clicked, this, &SettingsPage::synchronise);
    col->addWidget(sync);
    col->addStretch(1);
    return block;
}

QWidget *SettingsPage::epsBlock()
{
    QVBoxLayout *col = nullptr;
    QWidget *block = blockFrame(kTabs[4], &col);
    col->setSpacing(20);
    // The list is typed to the base class, as the three forms are of different classes and share
    // just the width and alignment set here.
    for (EpsForm *form : std::initializer_list<EpsForm *>{
             new EPSPaymeWidget(block), new EPSClickWidget(block), new EPSUzumWidget(block)}) {
        form->setFixedWidth(520);
        col->addWidget(form, 0, Qt::AlignRight);
    }
    col->addStretch(1);
    return block;
}

QWidget *SettingsPage::terminalBlock()
{
    QVBoxLayout *col = nullptr;
    QWidget *block = blockFrame(kTabs[5], &col);
    auto *box = new QFrame(block);
    box->setObjectName(QStringLiteral("settingsRow"));
    box->setStyleSheet(QStringLiteral(
        "#settingsRow { border: 1px solid #E4E7EC; border-radius: 10px; background: white; }"));
    auto *boxCol = new QVBoxLayout(box);
    boxCol->setContentsMargins(16, 16, 16, 16);
    boxCol->setSpacing(10);
    QLabel *label = plain(QStringLiteral("IP терминала:"), box, theme::font(16, QFont::DemiBold));
    boxCol->addWidget(label);
    // Starts from m_terminalAddress and writes each edit back to it, so a half-typed address is
    // still there after a visit to another tab. The save button reads the member, not the field.
    auto *edit = new QLineEdit(m_terminalAddress, box);
    edit->setObjectName(QStringLiteral("terminalAddress"));
    edit->setPlaceholderText(QStringLiteral("Введите IP терминала"));
    edit->setAccessibleName(label->text());
    edit->setAccessibleDescription(edit->placeholderText());
    edit->setMinimumHeight(40);
    label->setBuddy(edit);
    connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) { m_terminalAddress = text; });
    boxCol->addWidget(edit);
    QPushButton *save = button(QStringLiteral("Сохранить"), box, false);
    connect(save, &QPushButton::clicked, this, [this] { saveTerminal(); });
    boxCol->addWidget(save, 0, Qt::AlignLeft);
    col->addWidget(box);
    col->addStretch(1);
    return block;
}

// Fetches the printers once, at the opening of the page, and reports the outcome. printerListDone
// follows in each outcome handled below, provided the page still exists.
QCoro::Task<void> SettingsPage::getDevicelist()
{
    // Taken before the first wait, while the page certainly exists. After each wait it is tested
    // before any member is touched.
    QPointer<SettingsPage> self(this);
    const PrinterList list = co_await getPrinterList();
    if (!self)
        co_return;
    m_printerItems = list.items;
    // The drop-down shows the new entries from the next rebuild on; the printer tab open now
    // takes them at once, so what it offers is what a save sends.
    if (m_tab == 1)
        rebuild();
    switch (list.outcome) {
    case PrinterList::Outcome::Listed:
        break;
    case PrinterList::Outcome::Empty:
        snackBarWarning(QStringLiteral("Принтеры не найдены"), this);
        break;
    // These three outcomes get one message, distinct from that of a list that arrived without
    // entries.
    case PrinterList::Outcome::Unavailable:
    case PrinterList::Outcome::Malformed:
    case PrinterList::Outcome::NoConnection:
        snackBarWarning(QStringLiteral("Список принтеров не получен"), this);
        break;
    }
    emit printerListDone();
}

// Posts the printer tab's choices and shows the busy overlay until the answer is there. saveDone
// is emitted after success and failure alike, unless the page has gone.
QCoro::Task<void> SettingsPage::saveStationSettings()
{
    QPointer<SettingsPage> self(this);
    m_busy->setBusy(true);
    bool ok = false;
    // Copied because the page may be gone when the post returns, and because what is recorded as
    // sent below has to be what the body contained.
    const bool printQrWithPng = m_printQrWithPng;
    const bool showClient = m_showClient;
    try {
        // Falls back to the first printer in the list, which is also what the drop-down shows
        // while nothing is chosen: with A and B listed and no choice, A is sent. With no choice
        // and no list there is no post, and the save ends in the warning.
        const std::optional<QString> printer =
            state::printerName
                ? state::printerName
                : (m_printerItems.isEmpty() ? std::nullopt : std::optional(m_printerItems.first()));
        if (printer) {
            const QByteArray body = stationSettingsBody({.fmNumber = state::fmNumber,
                                                         .codePage = state::codePage,
                                                         .paperSize = state::paperSize,
                                                         .printQrWithPng = printQrWithPng,
                                                         .printerName = *printer,
                                                         .showClient = showClient});
            co_await postStationSettings(body);
            ok = true;
            // Recorded before the page is tested: this is shared state, so a later page shows the
            // accepted values even if this one was closed during the post. Nothing in this stretch
            // may use a member of the page.
            state::sentPrintQrWithPng = printQrWithPng;
            state::sentShowClient = showClient;
        }
    } catch (const std::exception &e) {
        qCWarning(lcSettings, "station settings: %s", e.what());
    }
    if (!self)
        co_return;
    if (ok) {
        m_busy->setBusy(false);
        snackBarSuccess(QStringLiteral("Настройки применены"), this);
    } else {
        snackBarWarning(QStringLiteral("Настройки не применены"), this);
        m_busy->setBusy(false);
    }
    emit saveDone();
}

// Asks for the fiscal module's data and shows it as a dialog over the window. Each call builds a
// new overlay.
QCoro::Task<void> SettingsPage::showFmDetails()
{
    QPointer<SettingsPage> self(this);
    Json result;
    try {
        const Json reply = co_await getFMInfo();
        // The nesting is checked level by level before it is read; a reply of another shape ends
        // the call without a dialog.
        if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_object() ||
            !reply["data"].contains("result"))
            co_return;
        result = reply["data"]["result"];
    } catch (const std::exception &e) {
        qCWarning(lcSettings, "fiscal module details: %s", e.what());
        co_return;
    }
    if (!self)
        co_return;
    // Separate from the shape check above: here the reply was well formed but had nothing in it,
    // and the user is told so.
    if (result.is_null() || result.empty()) {
        snackBarError(QStringLiteral("Информация о модуле не найдена! Попробуйте еще раз"), this);
        co_return;
    }

    auto *overlay = new QWidget;
    overlay->setObjectName(QStringLiteral("fmDetails"));
    overlay->setAccessibleName(QStringLiteral("Фискальный модуль"));
    overlay->setStyleSheet(QStringLiteral("#fmDetails { background: rgba(0,0,0,0.35); }"));
    overlay->setAttribute(Qt::WA_StyledBackground);
    auto *center = new QVBoxLayout(overlay);
    auto *dialog = new QFrame(overlay);
    dialog->setObjectName(QStringLiteral("fmDialog"));
    dialog->setStyleSheet(QStringLiteral("#fmDialog { background: white; border-radius: 14px; }"));
    auto *col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 20, 24, 16);
    col->addWidget(plain(QStringLiteral("Фискальный модуль"), dialog, theme::font(22, QFont::Bold)));
    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedWidth(480);
    auto *rows = new QWidget;
    auto *rowsCol = new QVBoxLayout(rows);
    rowsCol->setContentsMargins(0, 0, 0, 0);
    rowsCol->setSpacing(6);
    // Each string serves as the label and as the key looked up in the result, and the order here
    // is the order on screen. A new row needs nothing but its key.
    for (const char *key :
         {"TerminalID", "AppletVersion", "CurrentTime", "CurrentReceiptSeq", "ReceiptCount",
          "ReceiptMaxCount", "ZReportCount", "AvailablePersistentMemory", "AvailableResetMemory"}) {
        auto *line = new QFrame(rows);
        line->setStyleSheet(QStringLiteral("QFrame { background: #F2F4F7; border-radius: 6px; }"));
        auto *lineRow = new QHBoxLayout(line);
        lineRow->addWidget(plain(QLatin1String(key) + QLatin1Char(':'), line, theme::font(14)));
        lineRow->addStretch(1);
        // A key missing from the result still gets its row, so the list has the same length for
        // any module.
        const Json value = result.is_object() ? jsonRead::valueOrNull(result, key) : Json();
        lineRow->addWidget(plain(jsonRead::textForm(value), line, theme::font(14, QFont::DemiBold)));
        rowsCol->addWidget(line);
    }
    scroll->setWidget(rows);
    // Rows needing 200 get 204; rows needing 500 get 360 as the minimum and can be scrolled.
    scroll->setMinimumHeight(qMin(360, rows->sizeHint().height() + 4));
    col->addWidget(scroll);
    QPushButton *close = button(QStringLiteral("Закрыть"), dialog, false);
    connect(close, &QPushButton::clicked, overlay, [overlay] { OverlayHost::instance()->close(overlay); });
    col->addWidget(close, 0, Qt::AlignRight);
    center->addWidget(dialog, 0, Qt::AlignCenter);
    OverlayHost::instance()->open(overlay);
}

// Sends the terminal address to the service and keeps it locally once that has succeeded. An empty
// refusal at the end means success.
QCoro::Task<void> SettingsPage::saveTerminal()
{
    QPointer<SettingsPage> self(this);
    // A copy, so that the address stored is the one posted even if the field is edited during the
    // wait, and so that nothing is read from a page that has closed.
    const QString address = m_terminalAddress;
    QString refusal;
    try {
        co_await postTerminalConfig(address);
        // Reached only when the post did not throw, so a refused address does not replace the
        // stored one. It runs before the page is tested, which keeps an accepted address even when
        // the page was closed meanwhile.
        storage().write("terminal", Json{{"ip", toStdString(address)}}.dump());
    } catch (const ServiceRefused &e) {
        qCWarning(lcSettings, "terminal address: %s", e.what());
        refusal = QStringLiteral("IP терминала не сохранён: сервис отказал (код %1)").arg(e.status());
    } catch (const std::exception &e) {
        qCWarning(lcSettings, "terminal address: %s", e.what());
        refusal = QStringLiteral("Кассовый сервис не ответил: IP терминала не сохранён");
    }
    if (!self)
        co_return;
    if (refusal.isEmpty())
        snackBarSuccess(QStringLiteral("IP терминала сохранён"), this);
    else
        snackBarError(refusal, this);
    emit saveDone();
}

// Returns a reference to one value shared by all pages: assigning to it changes the address used
// by the checks that follow.
QUrl &SettingsPage::updateFeed()
{
    static QUrl feed = kUpdateFeed;
    return feed;
}

QCoro::Task<void> SettingsPage::checkForUpdate()
{
    if (m_checkingUpdate)
        co_return; // one check at a time: its answer is on its way
    // Set before the first wait, so a second click during the check returns at once. It is cleared
    // after the page test, as the flag belongs to the page.
    m_checkingUpdate = true;
    QPointer<SettingsPage> self(this);
    // Lives in the coroutine's frame, not in the page, so it lasts until the check ends even if
    // the page closes first.
    Updater updater;
    co_await updater.setFeedURL(updateFeed());
    const UpdateCheck result = co_await updater.checkNow();
    if (!self)
        co_return;
    m_checkingUpdate = false;
    switch (result.outcome) {
    case UpdateCheck::Outcome::Newer:
        // result.item is read in this branch alone; the other outcomes do not rely on it being
        // there.
        snackBarWarning(QStringLiteral("Доступна новая версия %1.").arg(result.item->version.toString()),
                        this);
        break;
    case UpdateCheck::Outcome::Current:
        snackBarSuccess(QStringLiteral("Установлена последняя версия %1").arg(appVersion()), this);
        break;
    case UpdateCheck::Outcome::Unread:
        snackBarError(QStringLiteral("Сервер обновлений не ответил: обновление не проверено"), this);
        break;
    }
    emit updateChecked();
}

// Starts a catalogue load if that tile is on and covers the page for a fixed time. The overlay
// follows the timer and not the load, so its disappearance does not tell that the load has ended.
void SettingsPage::synchronise()
{
    if (m_syncCatalogue)
        productsBloc().add(ProductsLoadEvent{});
    m_busy->setBusy(true);
    QTimer::singleShot(timing::syncOverlay.get(), m_busy, [busy = QPointer<BusyOverlay>(m_busy)] {
        if (busy)
            busy->setBusy(false);
    });
}
