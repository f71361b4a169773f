/*
 * Lets the user browse a tree of entries as a grid of cards, search it, star favourites and pick
 * one entry. Presses and typing add events to ikpuBloc(); its stateChanged signal leads back to
 * render(), which chooses the view and rebuilds the cards, and the cards call the page's methods
 * when pressed. Favourites live in storage under "fav_ikpu": render() reads them again before
 * showing anything, and a toggled star is written back before new data is requested. The codes of
 * opened categories form a path that decides whether the back button shows and what it loads.
 * Picking an entry without a count writes its code and title into shared state and closes the
 * page.
 */
#include "ikpu_page.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "platform/scale.h"
#include "ui/app/navigator.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/primary_btn.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/env.h"
#include "utils/format.h"
#include "utils/json_read.h"
#include "utils/numbers.h"
#include "utils/state.h"

namespace {

const QColor paleOrange(0xFE, 0xEE, 0xE1);
const QColor lightGrey(0xD9, 0xDC, 0xE1);
// The alpha 0xB4 is 180 of 255, about 71%, so the white page shows through and lightens the cards
// that use it.
const QColor peach(0xFD, 0xE3, 0xCF, 0xB4);

const QString searchIcon = QStringLiteral("assets/svg/search.svg");
const QString favouriteIcon = QStringLiteral("assets/svg/star-filled.svg");
const QString notFavouriteIcon = QStringLiteral("assets/svg/star.svg");
const QString closeIcon = QStringLiteral("assets/svg/close.svg");
const QString backIcon = QStringLiteral("assets/svg/back.svg");
const QString topLevelIcon = QStringLiteral("assets/svg/refresh.svg");

// Display, navigation and favourite matching all take the code through here, so they work on the
// same text form.
QString codeText(const Ikpu &e)
{
    return jsonRead::textForm(e.code);
}

// Only a JSON null counts as a missing name; an empty string is a name and keeps the fallback from
// being used.
bool hasName(const Ikpu &e)
{
    return !e.name.is_null();
}

QString nameText(const Ikpu &e, const QString &fallback)
{
    return hasName(e) ? jsonRead::textForm(e.name) : fallback;
}

// Draws `text` in `rect`, wrapped, at most `maxLines` lines; the last line shown fades out to the
// right when the text goes on.
void drawWrapped(QPainter &p, const QRectF &rect, const QString &text, const QFont &font,
                 const QColor &colour, int maxLines)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    qreal y = 0;
    int lines = 0;
    bool cut = false;
    const QFontMetricsF fm(font);
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The surplus line proves that text remains. With maxLines 5 and a title needing 7 lines,
        // the sixth createLine() succeeds while lines is 5, so cut is set and the sixth line is
        // neither counted nor drawn. The height test uses the font's height because the new line
        // has not been laid out yet.
        if (lines == maxLines || y + fm.height() > rect.height()) {
            cut = true;
            line.setLineWidth(0);
            break;
        }
        line.setLineWidth(rect.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    // The text goes into a transparent buffer first because the fade below multiplies the alpha of
    // whatever is already there; applied to the card's own painter it would erase the card's
    // background as well. The buffer is sized in device pixels to keep the text sharp on scaled
    // screens.
    QPixmap buffer((rect.size() * p.device()->devicePixelRatioF()).toSize());
    buffer.setDevicePixelRatio(p.device()->devicePixelRatioF());
    buffer.fill(Qt::transparent);
    {
        QPainter bp(&buffer);
        bp.setPen(colour);
        for (int i = 0; i < lines; ++i)
            layout.lineAt(i).draw(&bp, QPointF(0, 0));
        if (cut && lines > 0) {
            const QTextLine last = layout.lineAt(lines - 1);
            // Opaque up to 60% of the width, then falling to nothing at the right edge: for a
            // width of 172 the fade starts at about 103. Only the last line's rectangle is filled,
            // so the lines above keep their full strength.
            QLinearGradient fade(rect.width() * 0.6, 0, rect.width(), 0);
            fade.setColorAt(0, Qt::black);
            fade.setColorAt(1, Qt::transparent);
            bp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            bp.fillRect(QRectF(0, last.y(), rect.width(), last.height()), fade);
        }
    }
    p.drawPixmap(rect.topLeft(), buffer);
}

} // namespace

// ---- cards -------------------------------------------------------------------------------------

IkpuCard::IkpuCard(IkpuPage *page, const Ikpu &entry, bool category, const QColor &colour, bool showIcon,
                   const QString &fallbackTitle, QWidget *parent)
    : QAbstractButton(parent), m_page(page), m_entry(entry), m_category(category), m_colour(colour),
      m_showIcon(showIcon), m_title(nameText(entry, fallbackTitle))
{
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(200, 225);
    // The width grows with the grid column, while the fixed vertical policy holds the height at
    // the size hint's 225.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The card paints its texts itself, so the accessible name has to gather them for screen
    // readers.
    const QString code = QStringLiteral("Код: ") + codeText(entry);
    // The two kinds of card differ from here on: a category opens its children, the other kind can
    // be picked and carries a star. m_star exists only on the second kind, and the other methods
    // use it as that test.
    if (m_category) {
        const QString units = unitsText(jsonRead::textForm(entry.count));
        setAccessibleName(code + QLatin1Char(' ') + m_title + QLatin1Char(' ') + units);
        connect(this, &QAbstractButton::clicked, this, [this] { m_page->pressCategory(m_entry); });
    } else {
        setAccessibleName(code + QLatin1Char(' ') + m_title + QStringLiteral(" Выбрать"));
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(12);
        shadow->setOffset(0, 2);
        shadow->setColor(QColor(0, 0, 0, 40));
        setGraphicsEffect(shadow);
        m_star = new QToolButton(this);
        m_star->setIconSize(QSize(24, 24));
        m_star->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        auto *fade = new QGraphicsOpacityEffect(m_star);
        // The star starts invisible and fades in over 300 ms. The animation deletes itself when it
        // stops; the opacity effect stays with the star.
        fade->setOpacity(0);
        m_star->setGraphicsEffect(fade);
        auto *anim = new QPropertyAnimation(fade, "opacity", m_star);
        anim->setDuration(300);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
        // The star is a button of its own on top of the card, so pressing it does not also trigger
        // the card's clicked signal and pick the entry.
        connect(m_star, &QToolButton::clicked, this, [this] { m_page->toggleStar(m_entry); });
        connect(this, &QAbstractButton::clicked, this, [this] { m_page->pick(m_entry); });
        refreshStar();
    }
}

// Reads the page's list of favourites, so that list must be up to date before this is called. The
// page calls it for every card after a change; on category cards it does nothing.
void IkpuCard::refreshStar()
{
    if (!m_star)
        return;
    const bool fav = m_page->isFavourite(m_entry);
    m_star->setIcon(fav ? tintedIcon(favouriteIcon, theme::primary, QSize(24, 24))
                        : tintedIcon(notFavouriteIcon, Qt::black, QSize(24, 24)));
    m_star->setAccessibleName(fav ? QStringLiteral("Удалить из избранного") : QStringLiteral("В избранное"));
}

QSize IkpuCard::sizeHint() const
{
    return QSize(200, 225);
}

void IkpuCard::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // The star is in no layout, so each resize has to put it back 10 pixels from the right edge.
    if (m_star)
        m_star->move(width() - m_star->sizeHint().width() - 10, 8);
}

void IkpuCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor bg = m_category ? m_colour : peach;
    if (isDown())
        bg = bg.darker(110);
    QPainterPath shape;
    // The inset of one pixel keeps the antialiased edge inside the widget, where it is not
    // clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    p.fillPath(shape, bg);
    const QColor ink = m_category ? Qt::white : Qt::black;
    const qreal pad = 14;
    const qreal w = width() - 2 * pad;

    QFont small = theme::font(12);
    p.setFont(small);
    p.setPen(ink);
    // With a star present, 40 pixels are left free so that the code does not run underneath it.
    p.drawText(QRectF(pad, 10, w - (m_star ? 40 : 0), 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Код: ") + codeText(m_entry));

    qreal y = 40;
    if (m_category && m_showIcon && !m_entry.icon.isEmpty()) {
        const QSize iconSize(44, 44);
        QPixmap pm;
        if (m_entry.iconTint) {
            pm = tintedSvg(m_entry.icon, *m_entry.iconTint, iconSize, devicePixelRatioF());
        } else {
            // The pixel ratio is set only after rendering, so the SVG fills the raw pixels: at
            // ratio 2 the pixmap is 88 by 88 and is then drawn as 44 by 44. This branch keeps the
            // file's own colours, unlike the tinted one.
            pm = QPixmap(iconSize * devicePixelRatioF());
            pm.fill(Qt::transparent);
            QSvgRenderer renderer(assetResource(m_entry.icon));
            QPainter ip(&pm);
            renderer.render(&ip);
            pm.setDevicePixelRatio(devicePixelRatioF());
        }
        p.drawPixmap(QPointF(pad, y), pm);
        y += 52;
    }
    // The lowest 44 pixels hold the rule and the foot text, and the title gets what is left. At a
    // height of 225 the rule lies at 181, so the title has 137 pixels without an icon and 85 with
    // one.
    const qreal bottom = height() - 44;
    drawWrapped(p, QRectF(pad, y, w, bottom - y - 4), m_title, theme::font(18, QFont::Bold), ink, 5);

    p.fillRect(QRectF(pad, bottom, w, 1), ink);
    p.setFont(theme::font(16));
    const QString foot =
        m_category ? unitsText(jsonRead::textForm(m_entry.count)) : QStringLiteral("Выбрать");
    p.drawText(QRectF(pad, bottom + 6, w, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(foot, Qt::ElideRight, int(w)));
}

// ---- page --------------------------------------------------------------------------------------

const std::vector<QColor> &IkpuPage::cardPalette()
{
    static const std::vector<QColor> colours = {
        QColor(0xF3, 0xA6, 0x83), QColor(0xF7, 0xD7, 0x94), QColor(0x77, 0x8B, 0xEB),
        QColor(0xCF, 0x6A, 0x87), QColor(0x78, 0x6F, 0xA6), QColor(0xF8, 0xA5, 0xC2),
        QColor(0xE1, 0x5F, 0x41), QColor(0xEA, 0x86, 0x85), QColor(0xE6, 0x67, 0x67),
        QColor(0x6A, 0xB0, 0x4C), QColor(0x59, 0x62, 0x75)};
    return colours;
}

// Favourites are stored under the formatted code, so looking one up and adding or removing one
// must both go through here; comparing the raw code could miss a stored entry.
QString IkpuPage::favouriteCode(const Ikpu &entry)
{
    return format(codeText(entry));
}

// An entry with a count is a category, even when the count is zero. The text "null" is treated
// like a missing count.
bool IkpuPage::isCategoryEntry(const Ikpu &entry)
{
    return !entry.count.is_null() && jsonRead::textForm(entry.count) != QLatin1String("null");
}

// The count may be a number or text, and both forms are compared with zero. A missing count is not
// zero, which is what lets pick() accept an entry that has none.
bool IkpuPage::countIsZero(const Ikpu &entry)
{
    if (entry.count.is_number())
        return entry.count.get<double>() == 0;
    if (entry.count.is_string())
        return parseDecimal(jsonRead::textForm(entry.count)) == 0.0;
    return false;
}

IkpuPage::IkpuPage(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette pal = QWidget::palette();
    pal.setColor(QPalette::Window, Qt::white);
    QWidget::setPalette(pal);
    setAccessibleName(QStringLiteral("ИКПУ"));

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(0);

    // 1. Search box and the button row.
    auto *top = new QHBoxLayout;
    m_searchBox = new QFrame(this);
    // showBorder() selects the frame by this name, so the two must stay the same or the border
    // disappears.
    m_searchBox->setObjectName(QStringLiteral("ikpuSearch"));
    m_searchBox->setFixedHeight(48);
    auto *sb = new QHBoxLayout(m_searchBox);
    sb->setContentsMargins(12, 0, 12, 0);
    m_searchIcon = new QLabel(m_searchBox);
    sb->addWidget(m_searchIcon);
    m_search = new QLineEdit(m_searchBox);
    m_search->setPlaceholderText(QStringLiteral("Поиск"));
    m_search->setAccessibleName(QStringLiteral("Поиск"));
    m_search->setFrame(false);
    m_search->setFont(theme::font(18));
    sb->addWidget(m_search, 1);
    top->addWidget(m_searchBox, 1);
    top->addSpacing(20);
    m_favButton =
        new PrimaryBtn(paleOrange, favouriteIcon, theme::primary, [this] { pressFavouritesButton(); });
    m_favButton->setAccessibleName(QStringLiteral("Избранное"));
    top->addWidget(m_favButton);
    m_backBox = new QWidget(this); // the back button with its gap, both hidden at the top level
    auto *backRow = new QHBoxLayout(m_backBox);
    backRow->setContentsMargins(20, 0, 0, 0);
    m_backButton = new PrimaryBtn(paleOrange, backIcon, theme::primary, [this] { pressBack(); });
    m_backButton->setAccessibleName(QStringLiteral("Назад"));
    backRow->addWidget(m_backButton);
    top->addWidget(m_backBox);
    m_closeButton = new PrimaryBtn(paleOrange, closeIcon, theme::primary, [this] { closePage(); });
    m_closeButton->setAccessibleName(QStringLiteral("Закрыть"));
    top->addSpacing(20);
    top->addWidget(m_closeButton);
    col->addLayout(top);
    col->addSpacing(30);

    // 3. The content area.
    m_content = new QStackedWidget(this);
    m_loadingView = new QWidget(m_content);
    {
        auto *l = new QVBoxLayout(m_loadingView);
        auto *bar = new QProgressBar(m_loadingView);
        // An empty range turns the bar into a busy indicator with no percentage.
        bar->setRange(0, 0);
        bar->setMaximumWidth(200);
        bar->setTextVisible(false);
        bar->setAccessibleName(QStringLiteral("Загрузка"));
        l->addWidget(bar, 0, Qt::AlignCenter);
    }
    auto centredMessage = [this](const QString &text, double size, const QString &buttonName,
                                 std::function<void()> action) {
        auto *view = new QWidget(m_content);
        auto *l = new QVBoxLayout(view);
        l->addStretch(1);
        auto *label = new QLabel(text, view);
        label->setFont(theme::font(size));
        label->setAlignment(Qt::AlignCenter);
        l->addWidget(label);
        auto *button = new PrimaryBtn(paleOrange, topLevelIcon, theme::primary, std::move(action));
        button->setAccessibleName(buttonName);
        l->addWidget(button, 0, Qt::AlignHCenter);
        l->addStretch(1);
        return view;
    };
    m_emptyFavView =
        centredMessage(QStringLiteral("Избранных ИКПУ не найдено!"), 19, QStringLiteral("К списку ИКПУ"),
                       [] { ikpuBloc().add(IkpuLoadEvent{QStringLiteral("root")}); });
    m_errorView = centredMessage(QStringLiteral("Ошибка загрузки"), 19, QStringLiteral("Обновить"), [this] {
        m_search->clear(); // no textEdited: no search of its own
        m_searchMark = false;
        refreshSearchLook();
        ikpuBloc().add(IkpuLoadEvent{QStringLiteral("root")});
    });
    m_scroll = new QScrollArea(m_content);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The thumb shows while the grid scrolls and goes a moment after.
    m_thumbTimer = new QTimer(this);
    m_thumbTimer->setSingleShot(true);
    connect(m_thumbTimer, &QTimer::timeout, this, [this] { showThumb(false); });
    // Every change of position restarts the single-shot timer, so the thumb goes only once
    // scrolling has rested for the whole interval.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        showThumb(true);
        m_thumbTimer->start(timing::ikpuScrollThumb.get());
    });
    showThumb(false);
    m_gridHost = new QWidget;
    m_gridLayout = new QGridLayout(m_gridHost);
    m_gridLayout->setContentsMargins(20, 0, 20, 0);
    m_gridLayout->setSpacing(16);
    m_gridLayout->setAlignment(Qt::AlignTop);
    m_scroll->setWidget(m_gridHost);
    // The viewport is watched rather than the page because the number of columns depends on its
    // width.
    m_scroll->viewport()->installEventFilter(this);
    m_content->addWidget(m_loadingView);
    m_content->addWidget(m_scroll);
    m_content->addWidget(m_emptyFavView);
    m_content->addWidget(m_errorView);
    col->addWidget(m_content, 1);

    connect(m_search, &QLineEdit::textEdited, this, &IkpuPage::onSearchEdited);
    connect(&ikpuBloc(), &IkpuBloc::stateChanged, this, &IkpuPage::render);
    // This notifier is shared, and the page's own flips come back here too. That lets the back
    // button follow a changed path without waiting for the load to answer.
    connect(&state::setStateFunc(), &BoolNotifier::changed, this, [this] {
        refreshButtons();
        for (IkpuCard *c : m_cards)
            c->refreshStar();
    });

    readFavourites();
    refreshButtons();
    refreshSearchLook();
    render(ikpuBloc().state()); // what the holder holds from its last use, until the load answers
    m_codePath.clear();
    ikpuBloc().add(IkpuLoadEvent{QStringLiteral("root")});
}

IkpuPage::~IkpuPage() = default;

bool IkpuPage::isFavourite(const Ikpu &entry) const
{
    const QString code = favouriteCode(entry);
    for (const Ikpu &f : m_favourites)
        if (codeText(f) == code)
            return true;
    return false;
}

// Rebuilds the list from storage. A missing or non-array value leaves it empty, and one unusable
// entry is skipped without losing the rest.
void IkpuPage::readFavourites()
{
    m_favourites.clear();
    const auto stored = storage().read("fav_ikpu");
    if (!stored || !stored->is_array())
        return;
    for (const Json &j : *stored) {
        try {
            m_favourites.push_back(Ikpu::fromJson(j));
        } catch (const std::exception &) {
            // an entry that is not an object is no favourite
        }
    }
}

// Writes the whole list, so entries that readFavourites() skipped are gone from storage after the
// next toggle.
void IkpuPage::writeFavourites()
{
    Json list = Json::array();
    for (const Ikpu &f : m_favourites)
        list.push_back(f.toJson());
    storage().write("fav_ikpu", std::move(list));
}

void IkpuPage::refreshButtons()
{
    m_backBox->setVisible(!m_codePath.isEmpty());
    m_favButton->setActive(m_favMark);
}

// The animation is created at the first change of colour, so the null test is needed until then.
bool IkpuPage::searchBorderChanging() const
{
    return m_borderAnimation && m_borderAnimation->state() == QAbstractAnimation::Running;
}

// Every animation step passes through here, so m_borderColor is the colour on screen, including
// those in between, and a later animation can start from it.
void IkpuPage::showBorder(const QColor &colour)
{
    m_borderColor = colour;
    m_searchBox->setStyleSheet(
        QStringLiteral("#ikpuSearch { border: 1px solid %1; border-radius: 8px; }").arg(colour.name()));
}

void IkpuPage::showThumb(bool shown)
{
    // Scrolling calls this on every step; returning early avoids applying the same style sheet
    // again. The bar's width is 8 pixels in both looks, so hiding the thumb leaves the columns
    // alone.
    if (shown == m_thumbShown)
        return;
    m_thumbShown = shown;
    m_scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: 8px; background: transparent; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 4px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(shown ? QStringLiteral("#F57F20") : QStringLiteral("transparent")));
}

void IkpuPage::refreshSearchLook()
{
    const bool filled = !m_search->text().isEmpty();
    const QColor border = filled ? theme::primary : lightGrey;
    // The first call sets the border at once, as there is no earlier colour to move from. While an
    // animation runs, the wanted colour is compared with its end value and not with the colour
    // shown; otherwise each further letter typed would restart it.
    if (!m_borderColor.isValid()) {
        showBorder(border);
    } else if (border !=
               (searchBorderChanging() ? m_borderAnimation->endValue().value<QColor>() : m_borderColor)) {
        // The border moves to its new colour from the one it shows now, over its own time; the
        // field takes keys meanwhile.
        if (!m_borderAnimation) {
            m_borderAnimation = new QVariantAnimation(this);
            connect(m_borderAnimation, &QVariantAnimation::valueChanged, this,
                    [this](const QVariant &v) { showBorder(v.value<QColor>()); });
        }
        m_borderAnimation->stop();
        m_borderAnimation->setDuration(int(timing::ikpuSearchBorder.get().count()));
        m_borderAnimation->setStartValue(m_borderColor);
        m_borderAnimation->setEndValue(border);
        m_borderAnimation->start();
    }
    // The icon follows m_searchMark and not the field's text, so callers must set the mark before
    // calling.
    m_searchIcon->setPixmap(
        tintedSvg(searchIcon, m_searchMark ? theme::primary : lightGrey, QSize(22, 22), devicePixelRatioF()));
}

void IkpuPage::onSearchEdited(const QString &text)
{
    // The mark is set before the event is added because render() reads it when the answer arrives.
    // Emptying the field goes back to the root list; any other edit starts a search with the full
    // text.
    if (text.isEmpty()) {
        m_searchMark = false;
        ikpuBloc().add(IkpuLoadEvent{QStringLiteral("root")});
    } else {
        m_searchMark = true;
        ikpuBloc().add(IkpuSearchEvent{text});
    }
    refreshSearchLook();
}

void IkpuPage::render(const IkpuState &s)
{
    // The signal stays connected after closePage(), so states can still arrive while the widget
    // exists; they are ignored.
    if (m_closed)
        return;
    readFavourites();
    if (std::holds_alternative<IkpuLoadingState>(s)) {
        m_content->setCurrentWidget(m_loadingView);
    } else if (const auto *loaded = std::get_if<IkpuLoadedState>(&s)) {
        m_shown = loaded->nodes;
        // While a search is marked, nodes from a load that answers late are kept in m_shown but
        // not displayed, so categories do not appear under the search text.
        showGrid(m_searchMark ? std::vector<Ikpu>{} : m_shown, Grid::Nodes);
    } else if (const auto *found = std::get_if<IkpuSearchLoadedState>(&s)) {
        m_shown = found->nodes;
        showGrid(m_shown, Grid::Search);
    } else if (const auto *fav = std::get_if<IkpuFavLoadedState>(&s)) {
        m_shown = fav->nodes;
        // Emptiness is judged by the list just read from storage, not by the nodes in the state.
        if (m_favourites.empty()) {
            m_grid = Grid::None;
            m_content->setCurrentWidget(m_emptyFavView);
        } else {
            showGrid(m_shown, Grid::Favourites);
        }
    } else {
        // Any state without a branch of its own ends up in the error view.
        m_grid = Grid::None;
        m_content->setCurrentWidget(m_errorView);
    }
    refreshButtons();
}

void IkpuPage::showGrid(const std::vector<Ikpu> &entries, Grid kind)
{
    m_grid = kind;
    // The rebuild can be the result of a press on one of these cards; deleting it at once would
    // destroy a button whose click is still being handled.
    for (IkpuCard *c : m_cards)
        c->deleteLater();
    m_cards.clear();
    const auto &colours = cardPalette();
    for (size_t i = 0; i < entries.size(); ++i) {
        const Ikpu &e = entries[i];
        // Search results and favourites are shown as pickable cards even if they have a count,
        // which is why pick() also handles entries that can be opened.
        const bool category = kind == Grid::Nodes && isCategoryEntry(e);
        // Colours repeat after the palette's 11 entries, so index 11 gets the first one again.
        // Icons show only until a title has been taken over, and that title then stands in for
        // nameless entries.
        m_cards << new IkpuCard(this, e, category, colours[i % colours.size()], m_currentTitle.isEmpty(),
                                m_currentTitle, m_gridHost);
    }
    // No real column count is zero, so this gets layoutCards() past its early return when the new
    // grid has as many cards as the old one.
    m_columns = 0;
    layoutCards();
    m_scroll->verticalScrollBar()->setValue(0);
    m_content->setCurrentWidget(m_scroll);
}

void IkpuPage::layoutCards()
{
    // The 40 pixels are the grid's two side margins. Since n columns need 200n + 16(n - 1) pixels,
    // adding one gap makes the division exact: a viewport of 1000 gives 976 / 216, so 4 columns. A
    // viewport of 600 would give 2 and is raised to 3.
    const int available = std::max(0, m_scroll->viewport()->width() - 40);
    const int columns = std::clamp((available + 16) / (200 + 16), 3, 6);
    if (columns == m_columns && m_gridLayout->count() == m_cards.size())
        return;
    m_columns = columns;
    // This frees the layout items only; the card widgets belong to m_gridHost and survive being
    // arranged again.
    while (m_gridLayout->count() > 0)
        delete m_gridLayout->takeAt(0);
    // Cards fill row by row: with 4 columns, index 5 goes to row 1, column 1.
    for (int i = 0; i < m_cards.size(); ++i)
        m_gridLayout->addWidget(m_cards[i], i / columns, i % columns);
    // All six possible columns are set, because a stretch left over from a wider arrangement would
    // keep an empty column open.
    for (int c = 0; c < 6; ++c)
        m_gridLayout->setColumnStretch(c, c < columns ? 1 : 0);
}

bool IkpuPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        layoutCards();
    // The resize is only observed, not consumed, so the viewport still handles it.
    return QWidget::eventFilter(watched, event);
}

QList<IkpuCard *> IkpuPage::cards() const
{
    return m_cards;
}

QString IkpuPage::shownView() const
{
    QWidget *w = m_content->currentWidget();
    if (w == m_loadingView)
        return QStringLiteral("loading");
    if (w == m_emptyFavView)
        return QStringLiteral("emptyFavourites");
    if (w == m_errorView)
        return QStringLiteral("error");
    return QStringLiteral("grid");
}

// A category with a zero count does not open. A nameless one leaves the earlier title in place,
// and its children then use that as their fallback.
void IkpuPage::pressCategory(const Ikpu &entry)
{
    if (countIsZero(entry))
        return;
    const QString code = codeText(entry);
    m_codePath << code;
    state::setStateFunc().flip();
    if (hasName(entry))
        m_currentTitle = jsonRead::textForm(entry.name);
    ikpuBloc().add(IkpuLoadEvent{code});
}

// There are three outcomes: an entry without a count is chosen and the page closes, one with a
// non-zero count has its children loaded, and one with a zero count only triggers the shared
// notifier.
void IkpuPage::pick(const Ikpu &entry)
{
    if (!countIsZero(entry)) {
        if (hasName(entry))
            m_currentTitle = jsonRead::textForm(entry.name);
        if (entry.count.is_null()) {
            // Code and title are both written before the flip, so listeners see a matching pair.
            // For a nameless entry the title is the one taken over earlier.
            state::ikpu().setText(format(codeText(entry), 17));
            state::ikpuTitle().setText(m_currentTitle);
            state::setStateFunc().flip();
            closePage();
            return;
        }
        ikpuBloc().add(IkpuLoadEvent{codeText(entry)});
    }
    state::setStateFunc().flip();
}

void IkpuPage::toggleStar(const Ikpu &entry)
{
    state::setStateFunc().flip();
    const QString code = favouriteCode(entry);
    const bool adding = !isFavourite(entry);
    if (adding) {
        // The stored favourite is a new entry with the formatted code, the name and a fixed icon;
        // the original's count is not copied.
        Ikpu f;
        f.icon = Ikpu::treeIcon();
        f.iconTint = QColor(Qt::white);
        f.code = toStdString(code);
        f.name = entry.name;
        m_favourites.push_back(std::move(f));
    } else {
        const auto it = std::find_if(m_favourites.begin(), m_favourites.end(),
                                     [&](const Ikpu &f) { return codeText(f) == code; });
        if (it != m_favourites.end())
            m_favourites.erase(it);
    }
    // Storage must be updated before the event is added: render() reloads m_favourites from it and
    // would otherwise bring back the old list.
    writeFavourites();
    for (IkpuCard *c : m_cards)
        c->refreshStar();
    // Adding a star asks for the favourites from any grid. Removing one does so only outside the
    // node grid, where the categories stay as they are and just the stars are refreshed.
    if (adding || m_grid != Grid::Nodes)
        ikpuBloc().add(IkpuGetFavEvent{});
}

void IkpuPage::pressFavouritesButton()
{
    m_favMark = !m_favMark;
    if (m_favMark)
        ikpuBloc().add(IkpuGetFavEvent{});
    else
        ikpuBloc().add(IkpuLoadEvent{QStringLiteral("root")});
    refreshButtons();
}

void IkpuPage::pressBack()
{
    if (m_codePath.isEmpty())
        return;
    // The last code is the level being left, so it is dropped before choosing what to load. From
    // the path A, B this loads A; pressed again, the path is empty and the root is loaded.
    m_codePath.removeLast();
    state::setStateFunc().flip();
    if (m_codePath.isEmpty())
        ikpuBloc().add(IkpuLoadEvent{QStringLiteral("root")});
    else
        ikpuBloc().add(IkpuLoadEvent{m_codePath.last()});
}

void IkpuPage::closePage()
{
    if (m_closed)
        return;
    // Set before the signal, so a listener that calls back into closePage() returns at once and
    // closedPage is emitted a single time.
    m_closed = true;
    emit closedPage();
    Navigator *nav = appNavigator();
    // Pops only if this page is on top; otherwise the navigator would remove some other page.
    if (nav && nav->top() == this)
        nav->pop();
}

IkpuPage *ikpuPickerBuilder()
{
    // The page has no parent yet, so the caller takes charge of it. Its constructor has already
    // requested the root list by the time it is returned.
    return new IkpuPage;
}
