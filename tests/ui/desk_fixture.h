#pragma once

// What the sale-desk screen tests share: the emulator and an empty store for the run, a navigator
// on screen for each test as the host of the sheets and the messages, and a scanner's pace.

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QTest>
#include <memory>

#include "emulator_fixture.h"
#include "platform/scale.h"
#include "platform/timing.h"
#include "ui/app/navigator.h"
#include "ui/app/overlay_host.h"
#include "ui/screens/home/unsent_poll.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/svg_icon.h"
#include "utils/env.h"
#include "utils/state.h"

namespace desktest {

// Once a run: the emulator started, no store of an earlier run, the 1280 x 800 design in Russian,
// page changes at once and the unsent poll out of the way.
inline bool startDesk(EmulatorFixture &emulator)
{
    if (!emulator.start()) {
        qWarning("%s", qPrintable(emulator.errorString()));
        return false;
    }
    QFile::remove(Storage::defaultPath());
    initUiResources();
    Scale::setWindowSize(QSizeF(1280, 800));
    state::appLanguage = QStringLiteral("ru");
    timing::pageTransition = std::chrono::milliseconds(0);
    timing::unsentPoll = std::chrono::hours(1);
    return true;
}

// A scanner's pace whatever the load of the machine: 1 ms from one key to the next.
inline void scannerPace()
{
    timing::setSteadyClock([] {
        static qint64 now = 0;
        return now += 1;
    });
}

// Before each test: a 1280 x 800 navigator on screen, registered and hosting the overlays.
inline bool showNavigator(std::unique_ptr<Navigator> &nav)
{
    nav = std::make_unique<Navigator>();
    nav->resize(1280, 800);
    NavigationService::setNavigator(nav.get());
    OverlayHost::instance()->setHostWidget(nav.get());
    setMessageWindow(nav.get());
    nav->show();
    return QTest::qWaitForWindowExposed(nav.get());
}

// After each test: every overlay closed and the navigator gone.
inline void closeNavigator(std::unique_ptr<Navigator> &nav)
{
    while (OverlayHost::instance()->count() > 0)
        OverlayHost::instance()->closeTop();
    OverlayHost::instance()->setHostWidget(nullptr);
    NavigationService::setNavigator(nullptr);
    nav.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Whether the part `at` of a widget's grab is the sign `asset` drawn in black on white, as a tile
// without a picture draws it.
inline bool showsSign(const QImage &grab, const QRect &at, const QString &asset)
{
    QImage expected(at.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    QPainter painter(&expected);
    painter.drawPixmap(0, 0, tintedSvg(asset, Qt::black, at.size()));
    painter.end();
    return grab.copy(at).convertToFormat(QImage::Format_ARGB32_Premultiplied) == expected;
}

// A grid's tiles row by row: how many each row holds, and the right edge of each row's last tile.
struct GridRows
{
    QList<int> counts;
    QList<int> rights;
};

inline GridRows gridRows(const QListView *grid)
{
    GridRows rows;
    int top = -1;
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        const QRect r = grid->visualRect(grid->model()->index(row, 0));
        if (r.top() != top) {
            top = r.top();
            rows.counts << 0;
            rows.rights << 0;
        }
        ++rows.counts.last();
        rows.rights.last() = r.right();
    }
    return rows;
}

// Kept for a look when KASSA_SCREENSHOTS names a folder.
inline void keepScreenshot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("KASSA_SCREENSHOTS");
    if (!dir.isEmpty())
        w->grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

} // namespace desktest
