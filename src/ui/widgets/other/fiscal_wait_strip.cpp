/*
 * Keeps one label over the bottom edge of the window, visible for as long as the waiting flag in
 * the shared state is true. The flag's signal drives follow(), which shows, places and raises the
 * label, while an event filter on the window places it again after a resize. A second notifier
 * raises an error snack bar on its changes, whether or not the strip is visible.
 */
#include "fiscal_wait_strip.h"

#include <QEvent>

#include "messages.h"
#include "platform/scale.h"
#include "services/posting.h"
#include "ui/app/theme.h"
#include "utils/state.h"

FiscalWaitStrip::FiscalWaitStrip(QWidget *window) : QLabel(window)
{
    setObjectName(QStringLiteral("fiscalWaitStrip"));
    setText(waitingText());
    setAccessibleName(waitingText());
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#fiscalWaitStrip { background: rgba(33, 33, 33, 230); color: white; }"));
    window->installEventFilter(this);
    connect(&state::waitingForFiscalService(), &BoolNotifier::changed, this, &FiscalWaitStrip::follow);
    connect(&state::fiscalServiceNoReply(), &IntNotifier::changed, this, [] {
        showSnackBar(
            rectangleSnackBar(QStringLiteral("Ошибка"), posting::noReplyMessage(), SnackKind::Error));
    });
    // The connection above brings later changes only, so a wait already under way is picked up
    // here.
    follow(state::waitingForFiscalService().value());
}

QString FiscalWaitStrip::waitingText()
{
    return QStringLiteral("Ожидание ответа фискального сервиса…");
}

void FiscalWaitStrip::follow(bool waiting)
{
    setVisible(waiting);
    if (waiting) {
        place();
        raise();
    }
}

void FiscalWaitStrip::place()
{
    const QWidget *window = parentWidget();
    setFont(theme::font(22, QFont::DemiBold));
    const int height = qMax(32, qRound(Scale::h(64)));
    setGeometry(0, window->height() - height, window->width(), height);
}

bool FiscalWaitStrip::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden strip is skipped, because follow() places it again when it next appears.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    return QLabel::eventFilter(watched, event);
}
