/*
 * Shows short-lived messages over a window in three forms: toasts that slide in from below and
 * stack upwards, snack bars that stack down from the top, and a dark loading toast in the centre.
 * Each form finds its window through hostFor(), becomes a child of it and gets a Follower that
 * places it again on resize. Toasts and snack bars are kept in lists of weak pointers, and a
 * restack drops the dead entries and computes the positions anew when a message comes or goes. The
 * lists and g_current are plain globals, so everything here belongs on the GUI thread.
 */
#include "messages.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

#include "ui/app/theme.h"

namespace {

constexpr const char *kFloating = "kassaFloating";
// Weak: once the window is destroyed this reads as null and hostFor() moves on to its next choice.
QPointer<QWidget> g_window;

QColor kindColour(SnackKind kind)
{
    switch (kind) {
    case SnackKind::Error:
        return QColor(0xDC, 0x35, 0x45);
    case SnackKind::Warning:
        return QColor(0xFF, 0xC1, 0x07);
    case SnackKind::Success:
        return QColor(0x28, 0xA7, 0x45);
    }
    // Reached only by a value outside the enumerators, which is then coloured as an error.
    return QColor(0xDC, 0x35, 0x45);
}

QString kindTitle(SnackKind kind)
{
    switch (kind) {
    case SnackKind::Error:
        return QStringLiteral("Ошибка!");
    case SnackKind::Warning:
        return QStringLiteral("Внимание!");
    case SnackKind::Success:
        return QStringLiteral("Успешно!");
    }
    return {};
}

// The kind's sign: a warning triangle, an error circle with a cross, a check mark in a circle.
class KindIcon : public QWidget
{
public:
    KindIcon(SnackKind kind, int size, QWidget *parent = nullptr) : QWidget(parent), m_kind(kind)
    {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = kindColour(m_kind);
        // The inset keeps the antialiased edges of the shape inside the widget.
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        // The stroke grows with the icon but stays at least 2 pixels wide: a 32 pixel icon gets
        // about 2.7.
        QPen pen(Qt::white, std::max(2.0, width() / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        if (m_kind == SnackKind::Warning) {
            QPainterPath tri;
            tri.moveTo(r.center().x(), r.top());
            tri.lineTo(r.right(), r.bottom());
            tri.lineTo(r.left(), r.bottom());
            tri.closeSubpath();
            p.fillPath(tri, c);
            // The exclamation mark is dark because white would be hard to read on the yellow
            // triangle.
            pen.setColor(QColor(0x33, 0x33, 0x33));
            p.setPen(pen);
            const double x = r.center().x();
            p.drawLine(QPointF(x, r.top() + r.height() * 0.35), QPointF(x, r.top() + r.height() * 0.68));
            p.drawPoint(QPointF(x, r.top() + r.height() * 0.84));
            return;
        }
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawEllipse(r);
        p.setPen(pen);
        const double k = r.width();
        const QPointF o = r.topLeft();
        if (m_kind == SnackKind::Error) {
            p.drawLine(o + QPointF(k * 0.32, k * 0.32), o + QPointF(k * 0.68, k * 0.68));
            p.drawLine(o + QPointF(k * 0.68, k * 0.32), o + QPointF(k * 0.32, k * 0.68));
        } else {
            QPainterPath tick;
            tick.moveTo(o + QPointF(k * 0.28, k * 0.52));
            tick.lineTo(o + QPointF(k * 0.44, k * 0.68));
            tick.lineTo(o + QPointF(k * 0.72, k * 0.36));
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        }
    }

private:
    SnackKind m_kind;
};

// A white rounded card with a band of the kind's colour on its left edge.
class MessageCard : public QWidget
{
public:
    // The parent may be null: rectangleSnackBar() builds a card without one and showSnackBar()
    // attaches it later.
    MessageCard(SnackKind kind, const QString &title, const QString &message, QWidget *parent)
        : QWidget(parent), m_colour(kindColour(kind))
    {
        setProperty(kFloating, true);
        setAttribute(Qt::WA_TranslucentBackground);
        setAccessibleName(title + QLatin1Char('\n') + message);
        setAccessibleDescription(message);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(18, 10, 14, 10);
        row->setSpacing(12);
        row->addWidget(new KindIcon(kind, 32, this), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *t = new QLabel(title, this);
        t->setTextFormat(Qt::PlainText);
        QFont tf(theme::fontFamily());
        tf.setWeight(QFont::Bold);
        tf.setPixelSize(16);
        t->setFont(tf);
        auto *m = new QLabel(message, this);
        m->setTextFormat(Qt::PlainText);
        m->setWordWrap(true);
        QFont mf = tf;
        mf.setWeight(QFont::Normal);
        mf.setPixelSize(14);
        m->setFont(mf);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, QColor(0x1F, 0x1F, 0x1F));
        t->setPalette(pal);
        m->setPalette(pal);
        texts->addWidget(t);
        texts->addWidget(m);
        row->addLayout(texts, 1);
        m_title = t;
        m_message = m;
    }
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn one pixel inside the widget, so the border line is not cut off at the edges.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath path;
        path.addRoundedRect(r, 10, 10);
        p.fillPath(path, Qt::white);
        p.setPen(QPen(m_colour.lighter(130), 1));
        p.drawPath(path);
        // The clip makes the square-cornered band follow the card's rounded corners. It is set
        // after the border is drawn, so it does not trim that line.
        p.setClipPath(path);
        p.fillRect(QRectF(r.left(), r.top(), 6, r.height()), m_colour);
    }

private:
    QColor m_colour;
};

// Picks the window that carries a message: the one holding the given screen, then the registered
// one, then the active one, then the first visible top-level widget. Returns null when none of
// these exists, and callers must handle that.
QWidget *hostFor(QWidget *screen)
{
    if (screen)
        return screen->window();
    if (g_window)
        return g_window;
    if (QWidget *w = QApplication::activeWindow())
        return w;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            return w;
    }
    return nullptr;
}

// Keeps a floating message in place when its window is resized.
class Follower : public QObject
{
public:
    // The message must already have its parent, since the filter goes on that window here and does
    // not move if the message is given another parent later. Being a child of the message, the
    // Follower ends with it, and Qt then drops the filter.
    Follower(QWidget *msg, std::function<void()> place) : QObject(msg), m_place(std::move(place))
    {
        msg->parentWidget()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize)
            m_place();
        // The event is only observed; returning true would keep the resize from the window itself.
        return false;
    }

private:
    std::function<void()> m_place;
};

// The toasts on screen, oldest first.
struct LiveToast
{
    QPointer<QWidget> card;
    QPointer<QPropertyAnimation> slide; // null once the toast is at rest
};
std::vector<LiveToast> g_toasts;

constexpr int toastWidth = 350;
constexpr int toastHeight = 80;
constexpr int toastMargin = 24; // from the window's lower edge
constexpr int toastGap = 8;

// Where each toast of `host` rests: the oldest at the bottom, each later one above it.
void restack(QWidget *host)
{
    // The loop below dereferences the cards unchecked, so dead entries have to go first.
    std::erase_if(g_toasts, [](const LiveToast &t) { return t.card.isNull(); });
    // In a window 600 high with two toasts of 80, bottom starts at 576: the older rests at y 496,
    // bottom becomes 488, and the newer rests at y 408.
    int bottom = host->height() - toastMargin;
    for (LiveToast &t : g_toasts) {
        if (t.card->parentWidget() != host)
            continue;
        const QPoint rest((host->width() - t.card->width()) / 2, bottom - t.card->height());
        // A moving toast gets a new destination instead of a move, because the running animation
        // would overwrite its position at the next step.
        if (t.slide)
            t.slide->setEndValue(rest);
        else
            t.card->move(rest);
        bottom = rest.y() - toastGap;
    }
}

// Builds the card, lets restack() work out where it should rest, and slides it there from below
// the window. Its lifetime then runs through the slide's finished signal and a timer to
// deleteLater(). With no window to show it in, the message is dropped.
void toast(SnackKind kind, const QString &message, QWidget *screen)
{
    QWidget *host = hostFor(screen);
    if (!host)
        return;
    auto *card = new MessageCard(kind, kindTitle(kind), message, host);
    card->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A long message makes the toast taller, so none of it is cut off.
    const int width = std::min(toastWidth, std::max(0, host->width() - 16));
    // The size must be final before restack(), which centres by the width and stacks by the
    // height. A window 300 wide gives a card 284 wide.
    card->resize(width, std::max(toastHeight, card->heightForWidth(width)));
    QPointer<QWidget> guard(card);
    QPointer<QWidget> hostGuard(host);
    auto *slide = new QPropertyAnimation(card, "pos", card);
    // Listed together with its slide before restack() runs, so that call sets the slide's end
    // value and leaves the card at its starting point.
    g_toasts.push_back({card, slide});
    card->move((host->width() - width) / 2, host->height());
    restack(host);
    card->show();
    card->raise();
    slide->setDuration(int(timing::toastSlide.get().count()));
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    // Still the point just below the window's lower edge, as restack() has not moved the card.
    slide->setStartValue(card->pos());
    // Its time on screen starts once it is whole and at rest: the slide does not eat it.
    QObject::connect(slide, &QPropertyAnimation::finished, card, [guard, hostGuard] {
        if (!guard)
            return;
        // The animation is deleted later, not at this moment, so its pointer is cleared by hand.
        // The restack below then moves this card directly, as do later ones.
        for (LiveToast &t : g_toasts)
            if (t.card == guard)
                t.slide = nullptr;
        if (hostGuard)
            restack(hostGuard);
        QTimer::singleShot(timing::toast.get(), guard, [guard] {
            if (guard)
                guard->deleteLater();
        });
    });
    // The others close up when it goes.
    QObject::connect(card, &QObject::destroyed, host, [hostGuard] {
        // Deferred to the event loop, so the restack runs after the card's destructor has
        // finished.
        QTimer::singleShot(0, hostGuard, [hostGuard] {
            if (hostGuard)
                restack(hostGuard);
        });
    });
    new Follower(card, [hostGuard] {
        if (hostGuard)
            restack(hostGuard);
    });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

void setMessageWindow(QWidget *window)
{
    // The window is not owned. Passing null returns hostFor() to the active or first visible
    // window.
    g_window = window;
}

void snackBarError(const QString &message, QWidget *screen)
{
    toast(SnackKind::Error, message, screen);
}

void snackBarWarning(const QString &message, QWidget *screen)
{
    toast(SnackKind::Warning, message, screen);
}

void snackBarSuccess(const QString &message, QWidget *screen)
{
    toast(SnackKind::Success, message, screen);
}

// Returns a card with no parent, which the caller owns until it hands it to showSnackBar().
QWidget *rectangleSnackBar(const QString &title, const QString &message, SnackKind kind)
{
    auto *card = new MessageCard(kind, title, message, nullptr);
    // restackSnacks() reads this as the lower limit, so a short message still gives a bar 72 high.
    card->setMinimumHeight(72);
    return card;
}

namespace {

// The snack bars on screen, oldest first: the oldest at the top, each later one under it.
std::vector<QPointer<QWidget>> g_snacks;

// Sizes and moves the host's snack bars at once, without animation. In a window 800 wide a bar is
// 560 wide at x 120; in one 500 wide it is 484 at x 8. With a first bar 72 high at y 16, the
// second starts at y 96.
void restackSnacks(QWidget *host)
{
    std::erase_if(g_snacks, [](const QPointer<QWidget> &s) { return s.isNull(); });
    // Centred at the top; across the top on narrow windows.
    const int width = host->width() < 640 ? host->width() - 16 : 560;
    int top = 16;
    for (const QPointer<QWidget> &snack : g_snacks) {
        if (snack->parentWidget() != host)
            continue;
        snack->resize(width, std::max(snack->minimumHeight(), snack->heightForWidth(width)));
        snack->move((host->width() - width) / 2, top);
        top += snack->height() + toastGap;
    }
}

} // namespace

// Takes ownership of the widget: it becomes a child of the window and is deleted when its time is
// up, or straight away when there is no window. The caller must not delete or reuse it afterwards.
void showSnackBar(QWidget *snack)
{
    if (!snack)
        return;
    QWidget *host = hostFor(nullptr);
    if (!host) {
        snack->deleteLater();
        return;
    }
    // Comes before the restack and the Follower, which both rely on the parent. Changing the
    // parent also hides a widget, hence the show() further down.
    snack->setParent(host);
    snack->setProperty(kFloating, true);
    QPointer<QWidget> guard(snack);
    QPointer<QWidget> hostGuard(host);
    g_snacks.emplace_back(snack);
    restackSnacks(host);
    new Follower(snack, [hostGuard] {
        if (hostGuard)
            restackSnacks(hostGuard);
    });
    // The others close up when it goes.
    QObject::connect(snack, &QObject::destroyed, host, [hostGuard] {
        QTimer::singleShot(0, hostGuard, [hostGuard] {
            if (hostGuard)
                restackSnacks(hostGuard);
        });
    });
    snack->show();
    snack->raise();
    // The snack is the timer's context, so the timer is dropped if the bar is destroyed earlier.
    QTimer::singleShot(timing::snack.get(), snack, [guard] {
        if (guard)
            guard->deleteLater();
    });
}

namespace loadingOverlay {
namespace {

// The loading toast on show, or null when there is none or it has begun to fade out.
QPointer<QWidget> g_current;

class DarkToast : public QWidget
{
public:
    DarkToast(const QString &text, bool error, QWidget *parent) : QWidget(parent)
    {
        setProperty(kFloating, true);
        setAttribute(Qt::WA_TransparentForMouseEvents); // no mask: the page stays usable
        setAttribute(Qt::WA_TranslucentBackground);
        setAccessibleName(text);
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(24, 16, 24, 16);
        col->setSpacing(10);
        if (error) {
            auto *icon = new CrossIcon(this);
            col->addWidget(icon, 0, Qt::AlignHCenter);
        }
        auto *label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        QFont f(theme::fontFamily());
        f.setPointSizeF(15);
        label->setFont(f);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(pal);
        // Wrapped labels ask for little width; give the text its own line up to a limit.
        const int lineWidth = QFontMetrics(f).horizontalAdvance(text) + 2;
        // A text 300 wide gets a line of 302 and stays on one row; one 900 wide is held to 520 and
        // wraps.
        label->setFixedWidth(std::min(lineWidth, 520));
        col->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 0xCC));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    class CrossIcon : public QWidget
    {
    public:
        explicit CrossIcon(QWidget *parent) : QWidget(parent) { setFixedSize(40, 40); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 8), QPointF(32, 32));
            p.drawLine(QPointF(32, 8), QPointF(8, 32));
        }
    };
};

void fade(QWidget *w, double from, double to, std::function<void()> done)
{
    // A fade-out reuses the effect installed by the fade-in, so both act on the same opacity.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    auto *anim = new QPropertyAnimation(effect, "opacity", w);
    anim->setDuration(200);
    anim->setStartValue(from);
    anim->setEndValue(to);
    // With the widget as context, the callback is not run once the widget is gone.
    if (done)
        QObject::connect(anim, &QPropertyAnimation::finished, w, std::move(done));
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void fadeOut(QWidget *w)
{
    // Null is expected here: dismiss() may find nothing on show, and the toast's timer passes its
    // guard on unchecked.
    if (!w)
        return;
    // Cleared when the fade begins, not when it ends, so current() stops reporting this toast at
    // once and a new show() leaves it to finish fading.
    if (g_current == w)
        g_current = nullptr;
    QPointer<QWidget> guard(w);
    // Deleted later: the animation that reports the end is a child of the toast.
    fade(w, 1.0, 0.0, [guard] {
        if (guard)
            guard->deleteLater();
    });
}

void show(const QString &text, bool error)
{
    // A new toast replaces the one shown.
    if (g_current) {
        // Removed at once, without a fade, so old and new do not overlap. Its Follower, animation
        // and timer go with it.
        delete g_current.data();
        g_current = nullptr;
    }
    QWidget *host = hostFor(nullptr);
    if (!host)
        return;
    auto *t = new DarkToast(text, error, host);
    // The size has to be settled first, because place() centres by the toast's width and height.
    t->adjustSize();
    QPointer<QWidget> guard(t);
    // The raw host pointer holds because the Follower keeping this function is a child of the
    // toast, which is itself a child of the host.
    const auto place = [guard, host] {
        if (guard)
            guard->move((host->width() - guard->width()) / 2, (host->height() - guard->height()) / 2);
    };
    place();
    new Follower(t, place);
    g_current = t;
    t->show();
    t->raise();
    fade(t, 0.0, 1.0, {});
    // Counted from the moment of showing, so the 200 ms fade-in is part of this time, unlike the
    // slide of the stacked toasts.
    QTimer::singleShot(timing::loadingToast.get(), t, [guard] { fadeOut(guard.data()); });
}

} // namespace

void showToast(const QString &text)
{
    show(text, false);
}

void showErrorToast(const QString &text)
{
    show(text, true);
}

// Fades out the loading toast now instead of waiting for its timer; does nothing when none is
// shown.
void dismiss()
{
    fadeOut(g_current.data());
}

QWidget *current()
{
    return g_current.data();
}

} // namespace loadingOverlay
