#pragma once

// The status app bar: a red strip while the printer or the internet is unreachable and, on the
// sign-in style screens, a toolbar with the menu button, the title and the actions. Each bar runs
// its own periodic printer and internet check while it is shown: a bar on a covered page sends
// nothing. One printer check at a time: one still unanswered at the next tick is abandoned and
// counts as "not connected".

#include <QList>
#include <QPointer>
#include <QWidget>
#include <chrono>

#include "platform/timing.h"
#include <qcoro/qcorotask.h>

class HttpAbort;
class QLabel;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace timing {
// The check period of the bars shown from now on.
inline Duration statusCheck{std::chrono::milliseconds(3000)};
} // namespace timing

class CustomAppBarWithError : public QWidget
{
    Q_OBJECT
public:
    explicit CustomAppBarWithError(const QString &title = {}, QList<QWidget *> actions = {},
                                   bool centerTitle = false, bool isAuthPage = false,
                                   QWidget *parent = nullptr);
    ~CustomAppBarWithError() override;

    bool isAuthPage() const { return m_isAuthPage; }
    // The bar's own strip flag: set by the first failure its own check sees, never cleared.
    bool stripShown() const { return m_stripFlag; }
    // The warning lines the strip shows now, top to bottom (empty when it takes no height).
    QStringList stripLines() const;
    QSize sizeHint() const override; // full width, 100 design pixels

signals:
    void menuRequested(); // the toolbar's menu button

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void tick();
    void rebuild();
    void rescale(); // design lengths follow the window
    QCoro::Task<void> printerStatus();
    QCoro::Task<void> asyncMethod();

    bool m_isAuthPage;
    bool m_stripFlag = false;
    QPointer<HttpAbort> m_printerCheck; // the printer check under way
    bool m_internetPending = false;
    QTimer *m_timer = nullptr;
    QWidget *m_strip = nullptr;
    QLabel *m_internetLine = nullptr;
    QLabel *m_printerLine = nullptr;
    QWidget *m_toolbar = nullptr;
    QToolButton *m_menuButton = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_balance = nullptr; // the space after a centred title
};
