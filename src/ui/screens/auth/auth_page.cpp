/*
 * Builds the sign-in screen and moves its pager between pages. A change in the page controller
 * reaches showPage(), which either switches at once or hands over to slideTo(); both paths let
 * buildPage() put the real page into its slot before it becomes current. The slide's state lives
 * in m_slide, m_coming and m_leaving, and endSlide() clears it, so it has to run before another
 * page is shown. The footer follows the PIN lock-out and the logging count separately from the
 * pages.
 */
#include "auth_page.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "blocks/fm/fm_bloc.h"
#include "carousel.h"
#include "create_pin.h"
#include "pin_lockout.h"
#include "platform/scale.h"
#include "search_fm_page.h"
#include "sign_in_parts.h"
#include "ui/app/navigator.h"
#include "ui/app/pages.h"
#include "ui/app/providers.h"
#include "ui/app/theme.h"
#include "ui/widgets/other/burger_menu_auth.h"
#include "ui/widgets/other/busy_overlay.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/scaffold.h"
#include "ui/widgets/other/svg_icon.h"
#include "user_login.h"
#include "user_select.h"
#include "utils/env.h"
#include "utils/state.h"

// Outside any namespace, as the resource macro requires.
static void initSignInAssets()
{
    // Refers to the resource's generated code by name, which makes the linker keep it when it sits
    // in a static library.
    Q_INIT_RESOURCE(sign_in);
}

namespace {
// Must match the cases in buildPage(): showPage() turns away indexes outside 0 to 3, so the
// default branch there stands for 3.
constexpr int kPages = 4;

// Three entries with the same content, which gives the carousel three dots and something to
// advance to.
std::vector<QMap<QString, QString>> slides()
{
    const QMap<QString, QString> slide{
        {QStringLiteral("img"), QStringLiteral("assets/icons/slider/slider_img_1.png")},
        {QStringLiteral("title"), QStringLiteral("Касса")},
        {QStringLiteral("desc"),
         QStringLiteral(
             "Отслеживайте актуальную информацию по продажам, выручке, среднему чеку, способам оплаты и "
             "рейтингу товаров.")}};
    return {slide, slide, slide};
}

// Sets no font: rescale() gives the footer buttons theirs, at first and after a change of scale.
QPushButton *footerButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(theme::secondary.name()));
    return b;
}
} // namespace

AuthPage::AuthPage(QWidget *parent) : QWidget(parent)
{
    // A static initialiser runs once per process, so the resource is registered by the first
    // sign-in screen and not again by later ones. It comes before any page or picture is made.
    static const bool assets = [] {
        initSignInAssets();
        return true;
    }();
    Q_UNUSED(assets);
    setObjectName(QStringLiteral("AuthPage"));
    state::currentPageTitle = QStringLiteral("Авторизация");
    fmBloc().add(FmLoadEvent{});

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new Scaffold(this);
    outer->addWidget(scaffold);
    scaffold->setAppBar(new CustomAppBarWithError(QString(), {}, false, true));
    scaffold->setDrawerBuilder([] { return new BurgerMenuAuth; });

    auto *content = new QWidget;
    auto *halves = new QHBoxLayout(content);
    halves->setContentsMargins(0, 0, 0, 0);
    halves->setSpacing(0);

    auto *left = new QWidget(content);
    left->setAttribute(Qt::WA_StyledBackground);
    left->setObjectName(QStringLiteral("signInLeft"));
    // The selector by object name keeps the white on this widget; a bare background rule would
    // pass down to the widgets inside it.
    left->setStyleSheet(QStringLiteral("#signInLeft { background: white; }"));
    auto *leftCol = new QVBoxLayout(left);
    leftCol->setContentsMargins(0, 0, 0, 0);
    leftCol->setSpacing(0);
    m_column = new QWidget(left);
    auto *col = new QVBoxLayout(m_column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_logo = new QToolButton(m_column);
    m_logo->setAccessibleName(QStringLiteral("zelvano: к поиску фискального модуля"));
    m_logo->setToolTip(QStringLiteral("К поиску фискального модуля"));
    m_logo->setAutoRaise(true);
    m_logo->setCursor(Qt::PointingHandCursor);
    m_logo->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // Goes through the controller and not straight to the pager, so that the controller's page and
    // the shown one stay in step.
    connect(m_logo, &QToolButton::clicked, this, [] { state::authPageController().jumpToPage(0); });
    col->addWidget(m_logo, 0, Qt::AlignHCenter);
    m_pager = new QStackedWidget(m_column);
    // All four indexes exist from the start, so the pager can go straight to page 3 while 0 to 2
    // are still empty widgets.
    for (int i = 0; i < kPages; ++i)
        m_pager->addWidget(new QWidget); // slots, filled when first shown
    col->addWidget(m_pager, 1);
    leftCol->addWidget(m_column, 1, Qt::AlignHCenter);

    m_footer = new QWidget(left);
    auto *footerRow = new QHBoxLayout(m_footer);
    m_terms = footerButton(QStringLiteral("Правила и условия"), m_footer);
    m_help = footerButton(QStringLiteral("Помощь"), m_footer);
    connect(m_help, &QPushButton::clicked, this, [] { replacePage(Page::Help); });
    footerRow->addStretch(1);
    footerRow->addWidget(m_terms);
    footerRow->addStretch(1);
    footerRow->addWidget(m_help);
    footerRow->addStretch(1);
    leftCol->addWidget(m_footer);
    halves->addWidget(left, 1);

    auto *right = new QWidget(content);
    auto *rightCol = new QVBoxLayout(right);
    m_carousel = new Carousel(slides(), right);
    rightCol->addWidget(m_carousel, 1);
    halves->addWidget(right, 1);

    // The overlay wraps both halves and becomes the scaffold's body, so the app bar stays outside
    // it.
    m_busy = new BusyOverlay(content);
    scaffold->setBody(m_busy);

    // Has to wait until here: it uses the column, logo, footer and carousel without checking them
    // for null.
    rescale();
    connect(&Scale::notifier(), &ScaleNotifier::changed, this, &AuthPage::rescale);
    connect(&state::loggingCount(), &IntNotifier::changed, this, &AuthPage::updateFooter);
    updateFooter();

    // Held in a QPointer, so showPage() finds null, and does not slide, if the controller is gone.
    m_controller = &state::authPageController();
    connect(m_controller, &PageController::pageChanged, this, &AuthPage::showPage);
    // The pager is not visible yet, so the first page appears without a slide.
    showPage(m_controller->initialPage());
    // Takes back a lock-out that outlived the last run as soon as the store answers without a
    // wait, so a large store does not hold the first window back; the page follows the attempts
    // left as they change, and a PIN page takes the lock-out back at once if it comes first. The
    // footer waits for it: a lock still running must not offer it in the meantime.
    storage().whenKeysKnown(this, [this] {
        // The result is not used; the call is there to have the lock-out set up. The footer is
        // refreshed after it because PinLockout::known() is one of its two conditions.
        PinLockout::instance();
        updateFooter();
    });
}

AuthPage::~AuthPage() = default;

// The search starts at the parent, so passing a sign-in screen itself does not return that screen.
// A null widget gives null.
AuthPage *AuthPage::of(const QWidget *w)
{
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (auto *page = qobject_cast<AuthPage *>(p))
            return page;
    }
    return nullptr;
}

void AuthPage::setBusy(bool busy)
{
    m_busy->setBusy(busy);
}

bool AuthPage::busy() const
{
    return m_busy->isBusy();
}

// Sets again the sizes, margins and fonts that depend on the scale. It runs once in the
// constructor and then whenever the scale changes, so a new scaled measure of this screen belongs
// here.
void AuthPage::rescale()
{
    const int width = qRound(Scale::w(420));
    m_column->setFixedWidth(width);
    m_column->layout()->setContentsMargins(0, qRound(Scale::h(40)), 0, qRound(Scale::h(40)));
    // Both sides use the width scale, which keeps the logo at 240 to 56 even where the height
    // scale differs.
    const QSize logo(qRound(Scale::w(240)), qRound(Scale::w(56)));
    m_logo->setIconSize(logo);
    QIcon icon;
    // One picture for normal and one for double pixel density, so the icon stays sharp on either
    // without being enlarged.
    for (qreal dpr : {1.0, 2.0})
        icon.addPixmap(svgPixmap(QStringLiteral("assets/icons/primary_icons/zelvano_logo.svg"), logo, dpr));
    m_logo->setIcon(icon);
    m_footer->layout()->setContentsMargins(0, qRound(Scale::h(25)), 0, qRound(Scale::h(25)));
    m_terms->setFont(signIn::font(16, QFont::Medium));
    m_help->setFont(signIn::font(16, QFont::Medium));
    m_carousel->setMinimumWidth(qRound(Scale::w(540)));
}

// Hidden until the lock-out's state is known, and hidden while the count is 0. Each of the two can
// change alone, so both the count's signal and the store's callback end up here.
void AuthPage::updateFooter()
{
    m_footer->setVisible(PinLockout::known() && state::loggingCount().value() >= 1);
}

// Before a page is first shown this returns its empty slot, which buildPage() later deletes, so
// the pointer should not be kept across a page change. An index outside the pager gives null.
QWidget *AuthPage::pageAt(int index) const
{
    return m_pager->widget(index);
}

void AuthPage::showPage(int index)
{
    if (index < 0 || index >= kPages)
        return;
    // A slide needs a controller that is animating, a duration above 0, a visible pager and a
    // different page. If one is missing, for instance with signInSlide at 0, the page is switched
    // at once.
    const bool animate = m_controller && m_controller->animating() && timing::signInSlide.get().count() > 0 &&
                         m_pager->isVisible() && index != m_pager->currentIndex();
    if (animate) {
        slideTo(index);
        return;
    }
    // Runs while the page of an unfinished slide is still current, so that page loses its event
    // filter and is put back in place before the pager moves on.
    endSlide();
    buildPage(index);
    m_pager->setCurrentIndex(index);
}

void AuthPage::buildPage(int index)
{
    QWidget *slot = m_pager->widget(index);
    // The property is set on real pages and not on slots, so a page is built once and keeps its
    // contents when shown again.
    if (slot->property("built").toBool())
        return;
    QWidget *page = nullptr;
    switch (index) {
    case 0:
        page = new SearchFmPage;
        break;
    case 1:
        page = new UserSelect;
        break;
    case 2:
        page = new UserLogin;
        break;
    default:
        page = new CreatePin;
        break;
    }
    page->setProperty("built", true);
    // Inserting first moves the slot one place up, and removing it brings the later pages back.
    // For index 1 the page takes 1 and the slot 2, then pages 2 and 3 return to their own numbers.
    // This may change which widget is current, so callers set the index afterwards.
    m_pager->insertWidget(index, page);
    m_pager->removeWidget(slot);
    // Removing a widget from the pager does not delete it.
    delete slot;
}

// The group deletes itself when it stops, which empties the QPointer; the state check covers the
// time before that.
bool AuthPage::sliding() const
{
    return m_slide && m_slide->state() == QAbstractAnimation::Running;
}

void AuthPage::slideTo(int index)
{
    // Settles an earlier slide first, so that the picture below shows the current page at its
    // proper place.
    endSlide();
    // The page that leaves slides out as a picture; the one that comes is the live page from the
    // start, so a tap or a key during the slide reaches it.
    QWidget *old = m_pager->currentWidget();
    // Stays null when the page has no size yet, and the label that slides out is then blank.
    QPixmap picture;
    if (old && !old->size().isEmpty()) {
        // On the white of the left half, where the page stood.
        picture = QPixmap(old->size() * devicePixelRatioF());
        // The picture is made in device pixels: a page of 420 by 600 at ratio 2 gets 840 by 1200,
        // and this ratio makes it draw at 420 by 600 again.
        picture.setDevicePixelRatio(devicePixelRatioF());
        picture.fill(Qt::white);
        // Draws the children without the window background, which would otherwise cover the white
        // fill.
        old->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    buildPage(index);
    m_pager->setCurrentIndex(index);
    // Lays the new page out now; otherwise the geometry read below could be one from before it was
    // shown.
    m_pager->layout()->activate();
    QWidget *page = m_pager->currentWidget();
    const QRect place = page->geometry();
    const int width = m_pager->width();

    auto *leaving = new QLabel(m_pager);
    leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
    leaving->setAccessibleName(QStringLiteral("Предыдущая страница"));
    leaving->setPixmap(picture);
    leaving->setGeometry(place);
    leaving->show();
    m_leaving = leaving;
    // Moved aside before control returns to the event loop, so the page is not painted at its
    // final place first.
    page->move(place.topLeft() + QPoint(width, 0));
    page->raise();

    // Ease-out: cubic-bezier(0, 0, 0.58, 1).
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    const int ms = int(timing::signInSlide.get().count());
    // Both moves cover one pager width in the same time, so the edges stay together. With a width
    // of 420 and the page at x 0, the new page goes from 420 to 0 while the picture goes from 0 to
    // -420.
    auto *group = new QParallelAnimationGroup(this);
    auto *in = new QPropertyAnimation(page, "pos", group);
    in->setStartValue(place.topLeft() + QPoint(width, 0));
    in->setEndValue(place.topLeft());
    auto *out = new QPropertyAnimation(leaving, "pos", group);
    out->setStartValue(place.topLeft());
    out->setEndValue(place.topLeft() - QPoint(width, 0));
    for (QPropertyAnimation *a : {in, out}) {
        a->setDuration(ms);
        a->setEasingCurve(easeOut);
        group->addAnimation(a);
    }
    connect(group, &QAbstractAnimation::finished, this, &AuthPage::endSlide);
    // Both pointers and the filter are in place before the start, because eventFilter() relies on
    // them as soon as the page moves.
    m_slide = group;
    m_coming = in;
    page->installEventFilter(this);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

bool AuthPage::eventFilter(QObject *watched, QEvent *event)
{
    // The pager lays its page out again whenever a layout below it changes (a page built or
    // shown for the first time); while the page slides, it stays where the slide has it.
    if (event->type() == QEvent::Move && m_coming && watched == m_coming->targetObject() && sliding()) {
        auto *page = static_cast<QWidget *>(watched);
        // The animation's own steps already match this value and pass untouched. A move made here
        // sends another Move event, which then finds the position right, so the correction does
        // not repeat itself.
        const QPoint want = m_coming->currentValue().toPoint();
        if (page->pos() != want)
            page->move(want);
    }
    return QWidget::eventFilter(watched, event);
}

// Called when a slide finishes, before a new one and before a plain switch. With no slide under
// way it just sets the current page's geometry.
void AuthPage::endSlide()
{
    if (m_coming && m_coming->targetObject())
        m_coming->targetObject()->removeEventFilter(this);
    m_coming = nullptr;
    if (m_slide) {
        // The member is cleared and the signals are cut before the stop, so that stopping cannot
        // lead back into this method.
        QParallelAnimationGroup *group = m_slide;
        m_slide = nullptr;
        group->disconnect(this);
        // Stopping, or having finished, deletes it.
        if (group->state() != QAbstractAnimation::Stopped)
            group->stop();
    }
    if (m_leaving)
        m_leaving->deleteLater();
    m_leaving = nullptr;
    // The page stands where the pager puts it.
    if (QWidget *page = m_pager->currentWidget())
        page->setGeometry(m_pager->contentsRect());
}
