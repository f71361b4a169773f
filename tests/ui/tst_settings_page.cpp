// The settings screen against the emulator: opening, the printer list's replies, the station
// settings and terminal saves, the print switches kept for the run, the cash desk's buttons, the
// fiscal module's details and the blocks without a module.

#include "emulator_fixture.h"
#include "platform/scale.h"
#include "scripted_server.h"
#include "services/station_settings.h"
#include "ui/app/overlay_host.h"
#include "ui/app/theme.h"
#include "ui/screens/settings/custom_dropdown.h"
#include "ui/screens/settings/settings_page.h"
#include "ui/screens/settings/settings_switch.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/other/burger_menu.h"
#include "ui/widgets/other/burger_menu_auth.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/messages.h"
#include "ui/widgets/other/scaffold.h"
#include "utils/env.h"
#include "utils/state.h"

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

// Only direct children of the window count, so a toast has to be parented to the window itself to
// be found here. The text comes from the accessible name, not from the labels inside, and the
// result keeps the order of the window's child list.
QStringList floating(QWidget *window)
{
    QStringList texts;
    for (QObject *child : window->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // The cast gives null for children that are not widgets, so the pointer has to be tested
        // before the property is read.
        if (w && w->property("kassaFloating").toBool() && w->isVisible())
            texts.append(w->accessibleName());
    }
    return texts;
}

// Keeps order and duplicates, so comparing the result with an expected list checks the position of
// every entry and the total as well as the texts.
QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}

// The drop-down of the row with that title in the shown block.
CustomDropdown *dropdown(SettingsPage *page, const QString &rowTitle)
{
    // The row is found by its title text, and the box is then searched for under the title's
    // parent, so title and box must stay below one common widget. Look the box up again after a
    // choice or a tab change: the block is rebuilt and an old pointer no longer belongs to it.
    for (QLabel *label : page->block()->findChildren<QLabel *>()) {
        if (label->text() == rowTitle)
            return label->parentWidget()->findChild<CustomDropdown *>();
    }
    return nullptr;
}

// Visibility is judged relative to the root, so a button hidden inside it is passed over even
// though it still exists. The null result serves as a check too: one test uses it to prove that a
// button is absent.
QAbstractButton *buttonNamed(QWidget *root, const QString &name)
{
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
        if (b->accessibleName() == name && b->isVisibleTo(root))
            return b;
    }
    return nullptr;
}

// Empty labels are skipped and the rest keep the order of the child search. The details test
// relies on that order when it addresses title, keys and values by position, so a new non-empty
// label in that dialog shifts its indexes.
QStringList labelTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *l : root->findChildren<QLabel *>()) {
        if (!l->text().isEmpty())
            texts.append(l->text());
    }
    return texts;
}

} // namespace

// Lets the test tables carry a Json column: addColumn and QFETCH pass values through QVariant,
// which needs the type registered. It has to stand outside the anonymous namespace and before the
// first use.
Q_DECLARE_METATYPE(Json)

class tst_SettingsPage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, then init and cleanup around each test function and around
    // each row of its table, so rows start from the same state.
    void initTestCase();
    void init();
    void cleanup();

    void opensBeforeAndAfterSignIn_data();
    void opensBeforeAndAfterSignIn();
    void printerList_data();
    void printerList();
    void stationSettingsSave_data();
    void stationSettingsSave();
    void choicesLiveForTheRunOnly();
    void printSwitchesShowWhatWasSent();
    void cashDeskButtonsSayHowTheyWent_data();
    void cashDeskButtonsSayHowTheyWent();
    void codePageListsCp3021Twice();
    void terminalAddress();
    void withoutFiscalModuleNumber();
    void fiscalModuleDetails_data();
    void fiscalModuleDetails();
    void synchroniseShowsTheOverlayOnly();
    void controlsNameTheirText();
    void dropdownMenu_data();
    void dropdownMenu();
    void dropdownDrawsItsValue();
    void switchesDrawTheirThumb();
    void tabChangeMoves();

private:
    // The page returned is a child of the test window and goes with it in cleanup. A test that
    // wants to leave the screen and open it again deletes the page itself.
    SettingsPage *open(bool waitForPrinters = true);
    // Asks the emulator each time instead of keeping a copy, so the number is right after a reset
    // too.
    QString fm() { return QString::fromStdString(m_emulator.state()["fm_number"].get<std::string>()); }

    // One emulator serves the whole run; init resets its state and empties its journal, so a row
    // never counts the requests of the row before.
    EmulatorFixture m_emulator;
    std::unique_ptr<QWidget> m_window;
};

void tst_SettingsPage::initTestCase()
{
    // A failure in initTestCase stops the run, so no test goes on against a service that did not
    // start.
    QVERIFY2(m_emulator.start(), qPrintable(m_emulator.errorString()));
    initUiResources();
    // Rows and buttons are looked up by their Russian captions, so the language must be fixed
    // before any page is built.
    state::appLanguage = QStringLiteral("ru");
    timing::statusCheck = std::chrono::hours(1);
    // A toast has to outlive the longest wait of a test, 10 seconds, because its text is read
    // after that wait. It also means that earlier toasts are still showing when later ones are
    // checked.
    timing::toast = std::chrono::milliseconds(60000);
    // The row that tests the time limit delays the reply by 3000 ms, ten times this value, so the
    // limit passes first and well inside the 5 seconds that open() waits.
    timing::printerList = std::chrono::milliseconds(300);
    timing::syncOverlay = std::chrono::milliseconds(100);
}

void tst_SettingsPage::init()
{
    // The reset comes before fm() is read below, so that the number kept in the state belongs to
    // the emulator as the test will find it.
    QVERIFY(m_emulator.reset());
    QVERIFY(m_emulator.clearJournal());
    state::fmNumber = fm();
    // These values are global and outlive the page and the window. Without clearing them, a
    // printer or code page chosen in one row would be preselected and sent in the next.
    state::printerName.reset();
    state::codePage.reset();
    state::paperSize.reset();
    state::settingsLanguage.reset();
    // The print switches take their position at opening from what was last sent, so both must
    // start as false for a click to mean "on".
    state::sentPrintQrWithPng = false;
    state::sentShowClient = false;
    state::isLoggedIn = false;
    storage().write("terminal", Json());
    storage().write(
        "companyData",
        Json{{"name", "ООО <i>Тест</i>"}, {"tradepoint_name", "Точка 1"}, {"module_terminalid", "EP42"}});
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 800);
    // Toasts and dialogs are looked for in this window, so both hosts are pointed at the new one
    // before any page opens.
    setMessageWindow(m_window.get());
    OverlayHost::instance()->setHostWidget(m_window.get());
    m_window->show();
}

void tst_SettingsPage::cleanup()
{
    // The message window is cleared before the widget is destroyed, so no pointer to a dead window
    // stays behind for a late toast.
    setMessageWindow(nullptr);
    m_window.reset();
    // The drop-down menu test changes the global scale; putting back the design size keeps the
    // next test from being laid out for another window.
    Scale::setWindowSize(QSizeF(Scale::designWidth, Scale::designHeight));
}

SettingsPage *tst_SettingsPage::open(bool waitForPrinters)
{
    auto *page = new SettingsPage(m_window.get());
    page->resize(m_window->size());
    // The spy is connected before the page is shown, so a quick reply cannot slip by between
    // showing and waiting.
    QSignalSpy done(page, &SettingsPage::printerListDone);
    page->show();
    // The wait runs the event loop until the list has been answered, refused or timed out. Its
    // result is not checked here, so a test that depends on the list compares the entries itself.
    if (waitForPrinters)
        done.wait(5000);
    return page;
}

void tst_SettingsPage::opensBeforeAndAfterSignIn_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("before sign-in") << false;
    QTest::newRow("after sign-in") << true;
}

void tst_SettingsPage::opensBeforeAndAfterSignIn()
{
    QFETCH(bool, loggedIn);
    state::isLoggedIn = loggedIn;
    state::fmNumber.clear(); // it may open before a fiscal module has been found
    SettingsPage *page = open();
    QCOMPARE(state::currentPageTitle, QString("Настройки"));
    QCOMPARE(page->tabIndex(), 0);
    page->scaffold()->openDrawer();
    QWidget *drawer = page->scaffold()->drawer();
    QVERIFY(drawer);
    // Comparing each cast with the flag checks both directions at once. Signed in, the first cast
    // must succeed and the second give null; before sign-in it is the reverse, so the wrong drawer
    // fails either way.
    QCOMPARE(qobject_cast<BurgerMenu *>(drawer) != nullptr, loggedIn);
    QCOMPARE(qobject_cast<BurgerMenuAuth *>(drawer) != nullptr, !loggedIn);
}

void tst_SettingsPage::printerList_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<Json>("force");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("message");

    const QString none = QString::fromUtf16(kNoPrinter);
    const QString notReceived = "Внимание!\nСписок принтеров не получен";
    // The "no printer" entry comes first, ahead of the printers the service reports, and so it is
    // the one selected when nothing has been chosen.
    QTest::newRow("list") << true << Json() << QStringList{none, "XP-80C", "POS-58 (USB001)"} << QString();
    // An empty list is still a valid answer: the "no printer" entry stays and saving works, but
    // the message differs from the one for a list that never came.
    QTest::newRow("empty") << false << Json() << QStringList{none} << "Внимание!\nПринтеры не найдены";
    QTest::newRow("malformed") << true
                               << Json{{"path", "/api/v1/printer_list/"}, {"body", R"({"data":"XP-80C"})"}}
                               << QStringList{none} << notReceived;
    QTest::newRow("time limit") << true << Json{{"path", "/api/v1/printer_list/"}, {"delay_ms", 3000}}
                                << QStringList{none} << notReceived;
    // Only the dropped connection leaves the box without a single entry. A malformed or late reply
    // gives the same message but keeps the "no printer" entry, so saving remains possible there.
    QTest::newRow("no connection") << true << Json{{"path", "/api/v1/printer_list/"}, {"drop", true}}
                                   << QStringList{} << notReceived;
}

void tst_SettingsPage::printerList()
{
    QFETCH(bool, connected);
    QFETCH(Json, force);
    QFETCH(QStringList, items);
    QFETCH(QString, message);
    // Printer and forced reply are set before open(), because the page asks for the list while
    // opening.
    QVERIFY(m_emulator.setPrinter(connected));
    if (!force.is_null())
        QVERIFY(m_emulator.force(force));
    SettingsPage *page = open();
    QCOMPARE(page->printerItems(), items);
    QCOMPARE(floating(m_window.get()), message.isEmpty() ? QStringList{} : QStringList{message});

    page->setTab(1);
    CustomDropdown *printers = dropdown(page, "Принтер");
    QVERIFY(printers);
    QCOMPARE(itemsOf(printers), items);
    QCOMPARE(printers->isEnabled(), !items.isEmpty());
    // For the row without entries both sides are an empty string: value(0) gives a default instead
    // of failing on an empty list, and an empty box has no current text.
    QCOMPARE(printers->currentText(), items.value(0));

    // The screen stays usable: a save follows, and without any printer entry it is refused.
    QVERIFY(m_emulator.clearForces());
    // Drops the requests made while opening, so the count at the end is that of the save alone.
    QVERIFY(m_emulator.clearJournal());
    QSignalSpy saved(page, &SettingsPage::saveDone);
    QTest::mouseClick(buttonNamed(page->block(), "Сохранить"), Qt::LeftButton);
    // A save refused for want of a printer sends nothing and may finish during the click itself.
    // Waiting on the count accepts that, whereas wait() on the spy would look for a further
    // signal.
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 5000);
    QVERIFY(!page->isBusy());
    const QString outcome =
        items.isEmpty() ? "Внимание!\nНастройки не применены" : "Успешно!\nНастройки применены";
    // Searches for the outcome instead of comparing the whole list, because the toast from opening
    // can still be showing beside it.
    QVERIFY2(floating(m_window.get()).contains(outcome), qPrintable(floating(m_window.get()).join('|')));
    // Without an entry the refusal happens before anything is sent, hence 0 requests; with at
    // least the "no printer" entry there is exactly 1.
    QCOMPARE(m_emulator.journal().size(), size_t(items.isEmpty() ? 0 : 1));
}

void tst_SettingsPage::stationSettingsSave_data()
{
    QTest::addColumn<QString>("printer"); // empty: left unset
    QTest::addColumn<QString>("codePage");
    QTest::addColumn<QString>("paper");
    QTest::addColumn<bool>("switches");
    QTest::addColumn<Json>("force");
    QTest::addColumn<QString>("message");
    const QString applied = "Успешно!\nНастройки применены";
    const QString refused = "Внимание!\nНастройки не применены";
    QTest::newRow("nothing chosen") << ""
                                    << ""
                                    << "" << false << Json() << applied;
    QTest::newRow("everything chosen") << "POS-58 (USB001)"
                                       << "cp866"
                                       << "57mm" << true << Json() << applied;
    // In both failing rows the request still reaches the emulator and is recorded, so the body is
    // checked there just as in the rows that succeed.
    QTest::newRow("service refuses") << "XP-80C"
                                     << ""
                                     << "80mm" << false << Json{{"path", "/api/v1/cashbox"}, {"status", 500}}
                                     << refused;
    QTest::newRow("connection dropped")
        << ""
        << ""
        << "" << false << Json{{"path", "/api/v1/cashbox"}, {"drop", true}} << refused;
}

void tst_SettingsPage::stationSettingsSave()
{
    QFETCH(QString, printer);
    QFETCH(QString, codePage);
    QFETCH(QString, paper);
    QFETCH(bool, switches);
    QFETCH(Json, force);
    QFETCH(QString, message);
    QVERIFY(m_emulator.setPrinter(true));
    SettingsPage *page = open();
    page->setTab(1);
    const auto choose = [page](const QString &row, const QString &value) {
        if (value.isEmpty())
            return;
        // Looked up for each choice, since the choice before it has rebuilt the block and its
        // boxes.
        CustomDropdown *box = dropdown(page, row);
        QVERIFY(box);
        const int at = box->findText(value);
        QVERIFY(at >= 0);
        box->setCurrentIndex(at);
        // Setting the index from code does not emit activated, which Qt reserves for a choice made
        // by the user. Without this line the page would never learn of the value.
        emit box->activated(at);
        QCoreApplication::processEvents(); // the rebuild after a choice
    };
    choose("Принтер", printer);
    choose("Кодировка", codePage);
    choose("Ширина ленты", paper);
    if (switches) {
        // The switches are the only checkable buttons wanted here, so the save button, which is
        // not checkable, is left alone.
        for (QAbstractButton *s : page->block()->findChildren<QAbstractButton *>()) {
            if (s->isCheckable())
                s->click();
        }
    }
    // Set after the page has opened, so that the opening runs undisturbed and the failure meets
    // the save.
    if (!force.is_null())
        QVERIFY(m_emulator.force(force));
    QVERIFY(m_emulator.clearJournal());

    QSignalSpy saved(page, &SettingsPage::saveDone);
    QTest::mouseClick(buttonNamed(page->block(), "Сохранить"), Qt::LeftButton);
    // Checked straight after the click, before the event loop runs again: the page must turn busy
    // at once and stay so until the reply is handled.
    QVERIFY(page->isBusy());
    QVERIFY(saved.wait(5000));
    QVERIFY(!page->isBusy());
    QCOMPARE(floating(m_window.get()), QStringList{message});

    // The expected bytes come from the same builder the services offer, so the comparison proves
    // that the choices reach the request, not that the format itself is right. Code page and paper
    // left unset go in as absent values although their boxes show a first entry, while an unset
    // printer goes in as the "no printer" text.
    const QByteArray expected =
        stationSettingsBody({.fmNumber = fm(),
                             .codePage = codePage.isEmpty() ? std::nullopt : std::optional(codePage),
                             .paperSize = paper.isEmpty() ? std::nullopt : std::optional(paper),
                             .printQrWithPng = switches,
                             .printerName = printer.isEmpty() ? QString::fromUtf16(kNoPrinter) : printer,
                             .showClient = switches});
    const Json journal = m_emulator.journal();
    // A count of exactly one also shows that a refused or dropped save is not sent a second time.
    QCOMPARE(journal.size(), size_t(1));
    QCOMPARE(journal[0]["path"], "/api/v1/cashbox");
    QCOMPARE(QByteArray::fromStdString(journal[0]["body"].get<std::string>()), expected);
}

void tst_SettingsPage::choicesLiveForTheRunOnly()
{
    // Taken after init has written its values, so any difference later comes from the choices made
    // on the screen.
    const Json before = storage().content();
    {
        SettingsPage *page = open();
        page->setTab(1);
        CustomDropdown *box = dropdown(page, "Кодировка");
        const int at = box->findText("cp866");
        box->setCurrentIndex(at);
        emit box->activated(at);
        page->setTab(2);
        box = dropdown(page, "Язык");
        box->setCurrentIndex(1);
        emit box->activated(1);
        // Deleting the page stands for leaving the screen; whatever the second page shows must
        // come from the global state.
        delete page;
    }
    SettingsPage *page = open();
    page->setTab(1);
    QCOMPARE(dropdown(page, "Кодировка")->currentText(), QString("cp866"));
    QCOMPARE(dropdown(page, "Ширина ленты")->currentText(), QString("80mm")); // unset shows the first
    page->setTab(2);
    QCOMPARE(dropdown(page, "Язык")->currentText(), QString("Узбекский"));
    // Showing the first paper width is not choosing it: the box reads 80mm while the state still
    // holds no value.
    QCOMPARE(state::paperSize, std::optional<QString>());
    Json after = storage().content();
    after["companyData"] = before["companyData"]; // refreshed from the service at opening
    QCOMPARE(after, before);
}

void tst_SettingsPage::printSwitchesShowWhatWasSent()
{
    QVERIFY(m_emulator.setPrinter(true));
    const auto switches = [](SettingsPage *page) {
        QList<QAbstractButton *> found;
        for (QAbstractButton *s : page->block()->findChildren<QAbstractButton *>())
            if (s->isCheckable())
                found << s;
        return found;
    };
    // Each save empties the journal and makes its own spy, so the wait belongs to this save and
    // the last journal entry is its request.
    const auto save = [this](SettingsPage *page) {
        QVERIFY(m_emulator.clearJournal());
        QSignalSpy saved(page, &SettingsPage::saveDone);
        QTest::mouseClick(buttonNamed(page->block(), "Сохранить"), Qt::LeftButton);
        QVERIFY(saved.wait(5000));
    };
    const auto sent = [this](const char *key) {
        // The journal keeps the body as text, so it is parsed a second time here. The switches
        // travel as the strings "true" and "false"; reading one as a string would throw if it were
        // sent as a JSON boolean.
        const Json body = Json::parse(m_emulator.journal().back()["body"].get<std::string>());
        return QString::fromStdString(body[key].get<std::string>());
    };
    SettingsPage *page = open();
    page->setTab(1);
    QCOMPARE(switches(page).size(), 2);
    // Both switches start off, because init cleared the sent values, so one click each turns them
    // on.
    for (QAbstractButton *s : switches(page))
        s->click();
    save(page);
    QCOMPARE(sent("printQRWithPng"), QString("true"));
    delete page;

    // The next opening shows them on, and saving again sends them on.
    page = open();
    page->setTab(1);
    for (QAbstractButton *s : switches(page))
        QVERIFY2(s->isChecked(), qPrintable(s->accessibleName()));
    // Saved without touching a switch: this catches a page that draws them on but would still send
    // them as off.
    save(page);
    QCOMPARE(sent("printQRWithPng"), QString("true"));
    QCOMPARE(sent("showClient"), QString("true"));

    // A save the service refuses changes nothing the next opening shows.
    switches(page).first()->click();
    QVERIFY(m_emulator.force({{"path", "/api/v1/cashbox"}, {"status", 500}}));
    save(page);
    QVERIFY(m_emulator.clearForces());
    delete page;
    page = open();
    page->setTab(1);
    for (QAbstractButton *s : switches(page))
        QVERIFY2(s->isChecked(), qPrintable(s->accessibleName()));
}

void tst_SettingsPage::cashDeskButtonsSayHowTheyWent_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("feed"); // the update server's reply; empty: nobody listens
    QTest::addColumn<QString>("message");
    // Builds a whole raw HTTP reply. The length is counted from the body in bytes, so a changed
    // body needs no change to the header.
    const auto reply = [](const QByteArray &status, const QByteArray &body) {
        return "HTTP/1.1 " + status + "\r\nContent-Type: application/xml\r\nConnection: close\r\n" +
               "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    const QByteArray feed = "<?xml version=\"1.0\"?><rss><channel><item><title>Kassa</title>"
                            "<version>%1</version></item></channel></rss>";
    // The feed text is copied before the placeholder is replaced, since replace() works in place
    // and both rows start from the same template. Against the installed 1.20.0, version 99.0 is
    // newer and 1.0 is older.
    QTest::newRow("a newer version") << "Проверить обновление"
                                     << reply("200 OK", QByteArray(feed).replace("%1", "99.0"))
                                     << "Внимание!\nДоступна новая версия 99.0.";
    // The message names the installed version, 1.20.0, not the 1.0 from the feed.
    QTest::newRow("the newest already")
        << "Проверить обновление" << reply("200 OK", QByteArray(feed).replace("%1", "1.0"))
        << "Успешно!\nУстановлена последняя версия 1.20.0";
    QTest::newRow("no feed there") << "Проверить обновление" << reply("404 Not Found", "<html/>")
                                   << "Ошибка!\nСервер обновлений не ответил: обновление не проверено";
    QTest::newRow("nobody listens") << "Проверить обновление" << QByteArray()
                                    << "Ошибка!\nСервер обновлений не ответил: обновление не проверено";
    QTest::newRow("save") << "Сохранить" << QByteArray()
                          << "Внимание!\nНастройки не применены: язык и экранная клавиатура на этой кассе не "
                             "меняются";
}

void tst_SettingsPage::cashDeskButtonsSayHowTheyWent()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, feed);
    QFETCH(QString, message);
    // Fixes the version the feed is compared with, so the outcome does not hang on how the test
    // program was built.
    QCoreApplication::setApplicationVersion("1.20.0");
    // Declared outside the branch so that the server lives until the check has been answered.
    std::unique_ptr<ScriptedServer> server;
    if (!feed.isEmpty()) {
        server = std::make_unique<ScriptedServer>(ScriptedServer::Script{feed});
        SettingsPage::updateFeed() = QUrl(QString("http://127.0.0.1:%1/appcast.xml").arg(server->port()));
    } else {
        // Port 0 lets the system pick a free port. The probe closes at the end of this block, so
        // the address then points to a port where nothing listens and the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        SettingsPage::updateFeed() = QUrl(QString("http://127.0.0.1:%1/appcast.xml").arg(probe.serverPort()));
    }
    SettingsPage *page = open();
    page->setTab(2);
    QSignalSpy checked(page, &SettingsPage::updateChecked);
    QTest::mouseClick(buttonNamed(page->block(), button), Qt::LeftButton);
    // Only the update check ends with this signal; for the save button the wait would run its full
    // 10 seconds and fail.
    if (button == "Проверить обновление")
        QVERIFY(checked.wait(10000));
    QCOMPARE(floating(m_window.get()), QStringList{message});
}

void tst_SettingsPage::codePageListsCp3021Twice()
{
    const QStringList &pages = SettingsPage::codePages();
    QCOMPARE(pages.size(), 58);
    QCOMPARE(pages.at(49), QString("cp3021"));
    QCOMPARE(pages.at(51), QString("cp3021"));
    QCOMPARE(pages.count("windows1252"), 1);
    SettingsPage *page = open();
    page->setTab(1);
    CustomDropdown *box = dropdown(page, "Кодировка");
    // Comparing with the full list shows that the box drops neither of the two equal entries and
    // does not sort them.
    QCOMPARE(itemsOf(box), pages);
    // Chosen by index, because a search by text would stop at the first of the two, position 49.
    // The state keeps the text alone, so both entries lead to the same value.
    box->setCurrentIndex(51);
    emit box->activated(51);
    QCOMPARE(state::codePage, std::optional<QString>("cp3021"));
}

void tst_SettingsPage::terminalAddress()
{
    // Json built from a text is a JSON string, not a parsed object, so the store holds the address
    // record as text. The comparisons below use the same form; an object with the same content
    // would not be equal.
    storage().write("terminal", Json(R"({"ip":"10.0.0.7"})"));
    SettingsPage *page = open();
    page->setTab(5);
    auto *edit = page->block()->findChild<QLineEdit *>("terminalAddress");
    QVERIFY(edit);
    QCOMPARE(edit->text(), QString("10.0.0.7"));
    QCOMPARE(edit->placeholderText(), QString("Введите IP терминала"));

    edit->setText("192.168.1.50");
    QSignalSpy saved(page, &SettingsPage::saveDone);
    QTest::mouseClick(buttonNamed(page->block(), "Сохранить"), Qt::LeftButton);
    QVERIFY(saved.wait(5000));
    QCOMPARE(storage().read("terminal"), std::optional<Json>(Json(R"({"ip":"192.168.1.50"})")));
    // The same address has a different key on each side: "ip" in the store, "service_id" in the
    // request.
    QCOMPARE(m_emulator.journal().back()["body"], R"({"service_id":"192.168.1.50"})");
    QCOMPARE(floating(m_window.get()), QStringList{"Успешно!\nIP терминала сохранён"});

    // Refused or unanswered: the store keeps the address the service took, and the toast says why.
    const std::pair<Json, QString> failures[] = {
        {Json{{"path", "/api/v1/eps/set_terminal_config"}, {"status", 500}},
         "Ошибка!\nIP терминала не сохранён: сервис отказал (код 500)"},
        {Json{{"path", "/api/v1/eps/set_terminal_config"}, {"drop", true}},
         "Ошибка!\nКассовый сервис не ответил: IP терминала не сохранён"},
    };
    // The spy from the first save is used again, which works because each wait() looks for a new
    // signal. The forced reply is cleared in every round, so the second failure is not answered by
    // the first one's rule.
    for (const auto &[force, message] : failures) {
        QVERIFY(m_emulator.force(force));
        edit->setText("192.168.1.99");
        QTest::mouseClick(buttonNamed(page->block(), "Сохранить"), Qt::LeftButton);
        QVERIFY(saved.wait(5000));
        QVERIFY(m_emulator.clearForces());
        // The refused address ends in 99, the accepted one in 50; the store must still hold the
        // accepted one.
        QCOMPARE(storage().read("terminal"), std::optional<Json>(Json(R"({"ip":"192.168.1.50"})")));
        // Toasts from the earlier saves are still showing, so only the last one is compared.
        QCOMPARE(floating(m_window.get()).last(), message);
    }

    delete page;
    storage().write("terminal", Json());
    page = open();
    page->setTab(5);
    QCOMPARE(page->block()->findChild<QLineEdit *>("terminalAddress")->text(), QString());
}

void tst_SettingsPage::withoutFiscalModuleNumber()
{
    // Cleared before opening, because init has filled it and the page decides by it which blocks
    // to show.
    state::fmNumber.clear();
    SettingsPage *page = open();
    // An exact comparison: without a module the first block has its heading and no other label
    // with text.
    QCOMPARE(labelTexts(page->block()), QStringList{"Информация о компании"});
    page->setTab(2);
    const QStringList texts = labelTexts(page->block());
    QVERIFY(!texts.contains("Фискальный модуль"));
    QVERIFY(!texts.contains("С/Н Кассы"));
    for (const char *shown : {"Версия приложения", "Язык", "Экранная клавиатура"})
        QVERIFY2(texts.contains(shown), shown);
    QVERIFY(buttonNamed(page->block(), "Сохранить"));
    QVERIFY(!buttonNamed(page->block(), "Подробнее"));
    // Tabs 0 and 2 were checked above; the others must keep their main button even without a
    // module.
    for (int tab : {1, 3, 4, 5}) {
        page->setTab(tab);
        QVERIFY(buttonNamed(page->block(), tab == 3 ? "Синхронизировать" : "Сохранить"));
    }
}

void tst_SettingsPage::fiscalModuleDetails_data()
{
    QTest::addColumn<Json>("force");
    QTest::addColumn<QString>("terminalRow"); // empty: no dialog
    QTest::addColumn<QString>("message");
    // "fm" is a marker, not a value: the test replaces it with the number the emulator reports at
    // the time of the check.
    QTest::newRow("module answers") << Json() << "fm" << QString();
    // The result has one key but no terminal number, so the dialog still opens and the missing
    // value is shown as the word null.
    QTest::newRow("a key missing shows null")
        << Json{{"path", "/api/v1/info"}, {"body", R"({"data":{"result":{"AppletVersion":"0400"}}})"}}
        << "null" << QString();
    // An empty result and an absent one differ: the first gives an error toast, the second neither
    // dialog nor toast.
    QTest::newRow("empty result") << Json{{"path", "/api/v1/info"}, {"body", R"({"data":{"result":{}}})"}}
                                  << ""
                                  << "Ошибка!\nИнформация о модуле не найдена! Попробуйте еще раз";
    QTest::newRow("no result") << Json{{"path", "/api/v1/info"}, {"body", R"({"data":{}})"}} << ""
                               << QString();
}

void tst_SettingsPage::fiscalModuleDetails()
{
    QFETCH(Json, force);
    QFETCH(QString, terminalRow);
    QFETCH(QString, message);
    if (!force.is_null())
        QVERIFY(m_emulator.force(force));
    SettingsPage *page = open();
    page->setTab(2);
    QCOMPARE(OverlayHost::instance()->count(), 0);
    QTest::mouseClick(buttonNamed(page->block(), "Подробнее"), Qt::LeftButton);
    if (!terminalRow.isEmpty()) {
        QTRY_COMPARE(OverlayHost::instance()->count(), 1);
        QWidget *dialog = OverlayHost::instance()->top();
        const QStringList texts = labelTexts(dialog);
        QCOMPARE(texts.value(0), QString("Фискальный модуль"));
        QCOMPARE(texts.value(1), QString("TerminalID:"));
        QCOMPARE(texts.value(2), terminalRow == "fm" ? fm() : terminalRow);
        // After the title, keys and values take turns, so key n stands at 1 + 2 × (n − 1).
        // Position 17 is thus the ninth key, and finding it there shows that no row before it is
        // missing or doubled.
        QCOMPARE(texts.value(17), QString("AvailableResetMemory:"));
        QTest::mouseClick(buttonNamed(dialog, "Закрыть"), Qt::LeftButton);
        QTRY_COMPARE(OverlayHost::instance()->count(), 0);
    } else {
        // Nothing signals that a dialog will not come, so a fixed pause gives the reply time to
        // arrive before the count is checked.
        QTest::qWait(300);
        QCOMPARE(OverlayHost::instance()->count(), 0);
    }
    QCOMPARE(floating(m_window.get()), message.isEmpty() ? QStringList{} : QStringList{message});
}

void tst_SettingsPage::synchroniseShowsTheOverlayOnly()
{
    SettingsPage *page = open();
    // Planted after opening, so that only the change to tab 3 can have emptied the list.
    state::groupLabels() = QStringList{"stale"};
    page->setTab(3);
    QVERIFY(state::groupLabels().isEmpty());
    QVERIFY(m_emulator.clearJournal());
    QTest::mouseClick(buttonNamed(page->block(), "Синхронизировать"), Qt::LeftButton);
    // The overlay must be up as soon as the click returns; it then ends by itself, within the
    // default wait of the check below.
    QVERIFY(page->isBusy());
    QTRY_VERIFY(!page->isBusy());
    QCOMPARE(m_emulator.journal().size(), size_t(0)); // "Номенклатура" off: no catalogue load
}

void tst_SettingsPage::controlsNameTheirText()
{
    SettingsPage *page = open();
    for (int tab = 0; tab < 6; ++tab) {
        page->setTab(tab);
        // Searches the whole page, not just the block, so the tabs and the buttons around them
        // have to be named too.
        for (QAbstractButton *b : page->findChildren<QAbstractButton *>()) {
            if (!b->text().isEmpty())
                QCOMPARE(b->accessibleName(), b->text());
            else
                QVERIFY2(!b->accessibleName().isEmpty(), qPrintable(b->objectName()));
        }
        for (QLabel *l : page->block()->findChildren<QLabel *>()) {
            if (!l->text().isEmpty()) {
                QCOMPARE(l->accessibleName(), l->text());
                // Plain text keeps a name with markup in it, such as a company name from the
                // service, from being rendered as formatting.
                QCOMPARE(l->textFormat(), Qt::PlainText);
            }
        }
        for (QComboBox *c : page->block()->findChildren<QComboBox *>())
            QCOMPARE(c->accessibleName(), c->currentText());
    }
}

// The open menu: a shadowed panel at most 200 by 200 (design units) under the button, inside the
// window, with a thin scrollbar that always shows and the current entry marked; a tap on an entry
// chooses it, a press outside or Escape closes it without a choice.
void tst_SettingsPage::dropdownMenu_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("pick");
    // Entries are at least 30 high and the panel at most 200, so no more than 6 fit in full. Entry
    // 40 can therefore be reached only by scrolling.
    QTest::newRow("code page, 1366x768") << "Кодировка" << QSize(1366, 768) << 40;
    QTest::newRow("code page, 1920x1080") << "Кодировка" << QSize(1920, 1080) << 3;
    QTest::newRow("paper, 1366x768") << "Ширина ленты" << QSize(1366, 768) << 1;
    QTest::newRow("printer, 1920x1080") << "Принтер" << QSize(1920, 1080) << 2;
}

void tst_SettingsPage::dropdownMenu()
{
    QFETCH(QString, row);
    QFETCH(QSize, window);
    QFETCH(int, pick);
    QVERIFY(m_emulator.setPrinter(true));
    // Window and scale are set before the page is built, so the whole screen is laid out for the
    // size under test.
    m_window->resize(window);
    Scale::setWindowSize(window);
    SettingsPage *page = open();
    page->setTab(1);
    CustomDropdown *box = dropdown(page, row);
    QVERIFY(box);
    QVERIFY(pick < box->count());
    QTest::mouseClick(box, Qt::LeftButton);
    QWidget *panel = box->menuPanel();
    QVERIFY(panel);
    // The panel's position is relative to its own parent; it is mapped to the window so that it
    // can be compared with the window's edges and with the button.
    const QRect onWindow(panel->mapTo(m_window.get(), QPoint(0, 0)), panel->size());
    QVERIFY2(m_window->rect().contains(onWindow), qPrintable(QString("%1,%2 %3x%4")
                                                                 .arg(onWindow.x())
                                                                 .arg(onWindow.y())
                                                                 .arg(onWindow.width())
                                                                 .arg(onWindow.height())));
    QVERIFY(panel->height() <= qRound(Scale::h(200)));
    QVERIFY(panel->width() <= qRound(Scale::w(200)));
    // Just under the button: 20 left of it (unless that leaves the window) and overlapping it by 10.
    const QPoint buttonBottom = box->mapTo(m_window.get(), QPoint(0, box->height()));
    // The second term is the furthest left edge allowed near the right border. For a window 1366
    // wide and a panel 200 wide it is 1366 − 9 − 200 + 1 = 1158, which puts the panel's last
    // column at 1357, 9 short of the window width.
    QCOMPARE(onWindow.left(),
             std::min(buttonBottom.x() - qRound(Scale::w(20)), m_window->width() - 9 - onWindow.width() + 1));
    QCOMPARE(onWindow.top(), buttonBottom.y() - qRound(Scale::h(10)));
    QVERIFY(qobject_cast<QGraphicsDropShadowEffect *>(panel->graphicsEffect()));
    QListView *list = box->menuList();
    QVERIFY(list);
    QCOMPARE(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(list->verticalScrollBar()->isVisible());
    QCOMPARE(list->verticalScrollBar()->width(), 3);
    // A box with no choice yet has index −1; the menu then marks the first entry.
    QCOMPARE(list->currentIndex().row(), std::max(0, box->currentIndex()));
    QVERIFY(list->visualRect(list->model()->index(0, 0)).height() >= qRound(Scale::h(30)));

    // Escape closes it without a choice; so does a press outside the panel.
    const QString before = box->currentText();
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_VERIFY(!box->menuPanel());
    QCOMPARE(box->currentText(), before);
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(box->menuPanel());
    // The panel's parent takes the presses that miss the panel, and its corner at 2,2 lies outside
    // the panel.
    QTest::mouseClick(box->menuPanel()->parentWidget(), Qt::LeftButton, {}, QPoint(2, 2));
    QTRY_VERIFY(!box->menuPanel());
    QCOMPARE(box->currentText(), before);

    // A tap on an entry chooses it.
    QTest::mouseClick(box, Qt::LeftButton);
    // Fetched again, because the earlier list went away with the menu that was closed.
    list = box->menuList();
    QVERIFY(list);
    const QModelIndex entry = list->model()->index(pick, 0);
    // Scrolling has to come first: the rectangle of an entry out of view lies outside the
    // viewport, and a click at its centre would hit nothing.
    list->scrollTo(entry);
    // The text is copied before the tap, since the choice rebuilds the block and may take the
    // list's model with it.
    const QString chosen = entry.data().toString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
    // The box from before the tap may be gone, so it is looked up in each round; having no such
    // row for a moment counts as closed.
    QTRY_VERIFY(!dropdown(page, row) || !dropdown(page, row)->menuPanel());
    const std::optional<QString> kept = row == "Кодировка"      ? state::codePage
                                        : row == "Ширина ленты" ? state::paperSize
                                                                : state::printerName;
    QCOMPARE(kept, std::optional<QString>(chosen));
    QTRY_COMPARE(dropdown(page, row)->currentText(), chosen);
}

// The closed drop-down: its value right-aligned before the mark; with nothing to choose, a close
// mark, no menu.
void tst_SettingsPage::dropdownDrawsItsValue()
{
    // A dropped connection is the case that leaves the printer box with no entries at all.
    QVERIFY(m_emulator.force({{"path", "/api/v1/printer_list/"}, {"drop", true}}));
    SettingsPage *page = open();
    page->setTab(1);
    CustomDropdown *printers = dropdown(page, "Принтер");
    QVERIFY(printers);
    QCOMPARE(printers->count(), 0);
    QVERIFY(printers->showsCloseMark());
    QTest::mouseClick(printers, Qt::LeftButton);
    QVERIFY(!printers->menuPanel());

    CustomDropdown *paper = dropdown(page, "Ширина ленты");
    QVERIFY(!paper->showsCloseMark());
    // Makes the box far wider than its text, so a value drawn from the left would clearly fail the
    // check.
    paper->setFixedWidth(300);
    const QImage shot = paper->grab().toImage();
    const QRect value = paper->valueRect();
    int leftmost = value.right();
    // Columns are scanned only up to the right end of the value area, so the mark beyond it is not
    // taken for text. A pixel counts when it is both dark and fairly opaque.
    for (int x = 0; x <= value.right(); ++x)
        for (int y = 0; y < shot.height(); ++y)
            if (qGray(shot.pixel(x, y)) < 200 && qAlpha(shot.pixel(x, y)) > 100)
                leftmost = std::min(leftmost, x);
    const int textWidth = paper->fontMetrics().horizontalAdvance(paper->currentText());
    // The text may start no further left than its own width from the right end, with 3 pixels to
    // spare for glyph edges. With the area ending at 250 and a text 40 wide, the leftmost dark
    // pixel must be at 207 or more.
    QVERIFY2(leftmost >= value.right() - textWidth - 3, qPrintable(QString::number(leftmost)));
    QCOMPARE(paper->shownText(), paper->currentText());
}

// A switch is a track with a round white thumb: at the left on grey while off, at the right on
// orange while on.
void tst_SettingsPage::switchesDrawTheirThumb()
{
    SettingsPage *page = open();
    page->setTab(1);
    const QList<SettingsSwitch *> switches = page->block()->findChildren<SettingsSwitch *>();
    QCOMPARE(switches.size(), 2);
    for (SettingsSwitch *s : switches) {
        for (bool on : {false, true}) {
            s->setChecked(on);
            const QImage shot = s->grab().toImage();
            const QRectF thumb = s->thumbRect();
            const QRectF track = s->trackRect();
            // One comparison covers both states: the thumb's centre lies right of the track's
            // centre exactly when the switch is on.
            QCOMPARE(thumb.center().x() > track.center().x(), on);
            QCOMPARE(QColor(shot.pixel(thumb.center().toPoint())), QColor(Qt::white));
            // The track beside the thumb, on the side it is not.
            const QPoint ground(
                int(on ? track.left() + track.height() / 2 : track.right() - track.height() / 2),
                int(track.center().y()));
            const QColor seen(shot.pixel(ground));
            const QColor expected = on ? theme::primary : QColor(0xD0, 0xD5, 0xDD);
            // Each colour channel may differ by up to 7, which leaves room for blending and
            // rounding in the drawing.
            QVERIFY2(std::abs(seen.red() - expected.red()) < 8 &&
                         std::abs(seen.green() - expected.green()) < 8 &&
                         std::abs(seen.blue() - expected.blue()) < 8,
                     qPrintable(seen.name()));
        }
    }
}

// A tab change moves the tabs' looks over 200 ms and grows the new block from half its size over
// 400 ms; what the block holds takes taps and keys meanwhile, and both end in the final look.
void tst_SettingsPage::tabChangeMoves()
{
    timing::settingsTabChange = std::chrono::milliseconds(300);
    timing::settingsScaleIn = std::chrono::milliseconds(400);
    SettingsPage *page = open();
    QCOMPARE(page->blockScale(), 1.0); // no motion at opening
    QCOMPARE(page->tabLook(0), 1.0);

    page->setTab(5);
    // Read before the event loop runs again, so the growth must start within setTab itself.
    QVERIFY(page->blockScale() < 1.0);
    // The effect is there only while the block grows; once the scale reaches 1 it must be removed,
    // as checked below.
    QVERIFY(page->block()->graphicsEffect());
    auto *edit = page->block()->findChild<QLineEdit *>("terminalAddress");
    QVERIFY(edit);
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, "10.0.0.7");
    QCOMPARE(page->terminalAddress(), QString("10.0.0.7"));
    QTRY_COMPARE(page->blockScale(), 1.0);
    QVERIFY(!page->block()->graphicsEffect());
    QTRY_COMPARE(page->tabLook(5), 1.0);
    QTRY_COMPARE(page->tabLook(0), 0.0);
    // The tabs between the old and the new one must not light up on the way.
    for (int i = 1; i < 5; ++i)
        QCOMPARE(page->tabLook(i), 0.0);

    // A tap on a switch while its block grows counts.
    page->setTab(1);
    QVERIFY(page->blockScale() < 1.0);
    SettingsSwitch *qr = page->block()->findChild<SettingsSwitch *>();
    QVERIFY(qr);
    QTest::mouseClick(qr, Qt::LeftButton);
    QVERIFY(qr->isChecked());
    QTRY_COMPARE(page->blockScale(), 1.0);
    // Looked up afresh after the growth has ended, so the check holds for the block as it finally
    // stands, not just for the widget that was tapped.
    QVERIFY(page->block()->findChild<SettingsSwitch *>()->isChecked());

    // The tab shown already: no motion.
    page->setTab(1);
    QCOMPARE(page->blockScale(), 1.0);
    // Both timings are optional overrides; resetting them gives the choice of duration back to the
    // page.
    timing::settingsTabChange.reset();
    timing::settingsScaleIn.reset();
}

// Creates the application object and runs the slots. The test class is declared in this source,
// not in a header, so its moc output has to be included after it.
QTEST_MAIN(tst_SettingsPage)
#include "tst_settings_page.moc"
