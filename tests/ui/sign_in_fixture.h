#pragma once

// What the sign-in and shift tests share: the frame on screen, a fresh sign-in page at a chosen
// page, the floating messages shown, and waiting for the emulator to have seen a request.

#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QWidget>

#include "blocks/fm/fm_bloc.h"
#include "emulator_fixture.h"
#include "platform/timing.h"
#include "ui/app/navigator.h"
#include "ui/screens/auth/auth_page.h"
#include "ui/screens/shift/z_report.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/messages.h"
#include "utils/state.h"
#include "utils/times.h"

namespace signintest {

// Starts the emulator and shows the frame against it, with the status bar's and the module's checks
// out of the way, page changes at once, toasts that stay and the clock at `clock`.
inline bool showFrame(EmulatorFixture &emulator, MyApp *&app, std::function<QDateTime()> clock)
{
    if (!emulator.start()) {
        qWarning("%s", qPrintable(emulator.errorString()));
        return false;
    }
    initUiResources();
    timing::statusCheck = std::chrono::hours(1);
    timing::fmWatchdog = std::chrono::hours(1);
    timing::pageTransition = std::chrono::milliseconds(0);
    timing::signInSlide = std::chrono::milliseconds(0);
    timing::toast = std::chrono::seconds(30);
    timing::setClock(std::move(clock));
    app = new MyApp;
    app->resize(1440, 900);
    app->show();
    return QTest::qWaitForWindowExposed(app);
}

// The toasts and snack bars on screen, each as "title\nmessage".
inline QStringList floatingTexts()
{
    QStringList out;
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->property("kassaFloating").toBool() && w->isVisible() && !w->accessibleName().isEmpty())
            out << w->accessibleName();
    }
    return out;
}

inline void clearFloating()
{
    for (QWidget *w : QApplication::allWidgets()) {
        if (w->property("kassaFloating").toBool()) {
            w->hide();
            w->deleteLater();
        }
    }
    QCoreApplication::processEvents();
}

// How many requests to `path` the emulator has seen.
inline int requestsTo(EmulatorFixture &emulator, const std::string &path)
{
    int n = 0;
    const auto journal = emulator.journal();
    if (!journal.is_array())
        return -1;
    for (const auto &entry : journal)
        n += entry.value("path", "") == path;
    return n;
}

// Waits until the emulator has seen `count` requests to `path`, then lets the reply arrive.
inline bool waitForRequests(EmulatorFixture &emulator, const std::string &path, int count = 1)
{
    for (int i = 0; i < 200; ++i) {
        if (requestsTo(emulator, path) >= count) {
            QTest::qWait(150);
            return true;
        }
        QTest::qWait(20);
    }
    return false;
}

// Empties the page stack down to one fresh sign-in page opened at `page`.
inline AuthPage *freshAuth(int page)
{
    Navigator *nav = appNavigator();
    while (nav->depth() > 1)
        nav->pop();
    state::replaceAuthPageController(page);
    nav->replaceNamed(QStringLiteral("/auth"));
    QCoreApplication::processEvents();
    return qobject_cast<AuthPage *>(nav->top());
}

// The body of a sale of one bottle of water for 3 000 sums in cash, by `cashier`, on this module.
inline QByteArray saleBody(const char *cashier)
{
    const nlohmann::ordered_json item{{"classifier_class_code", "02201001001001001"},
                                      {"product_mark", false},
                                      {"product_name", "Вода 0,5 л"},
                                      {"product_label", ""},
                                      {"product_barcode", ""},
                                      {"product_price", 3000.0},
                                      {"total_product_price", 3000.0},
                                      {"product_without_vat", false},
                                      {"product_discount", 0.0},
                                      {"count", 1.0},
                                      {"useWeight", "бутылка"},
                                      {"product_vat_percent", 12},
                                      {"other", 0}};
    const nlohmann::ordered_json sale{{"module_operation_type", "3"},
                                      {"receipt_sum", 300000.0},
                                      {"module_gnk_terminalid", toStdString(state::fmNumber)},
                                      {"receipt_cashier_name", cashier},
                                      {"receipt_gnk_receivedcash", 300000.0},
                                      {"receipt_gnk_receivedcard", 0.0},
                                      {"receipt_gnk_time", toStdString(requestTime())},
                                      {"items", nlohmann::ordered_json::array({item})},
                                      {"location", {{"latitude", 41.311081}, {"longitude", 69.240562}}}};
    return QByteArray::fromStdString(sale.dump());
}

// The button of the shift closing's dialog with that text, or null.
inline QPushButton *dialogButton(ZReport *screen, const QString &text)
{
    if (!screen->closeDialog())
        return nullptr;
    for (QPushButton *b : screen->closeDialog()->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace signintest
