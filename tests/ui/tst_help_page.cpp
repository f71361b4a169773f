// The help screen: its blocks, the version, the user guide's address, the centred title and the
// drawer before and after sign-in.

#include "platform/build_version.h"
#include "platform/service_address.h"
#include "ui/screens/help/help_page.h"
#include "ui/screens/help/maker_links.h"
#include "ui/screens/settings/settings_page.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/other/burger_menu.h"
#include "ui/widgets/other/burger_menu_auth.h"
#include "ui/widgets/other/custom_app_bar_with_error.h"
#include "ui/widgets/other/scaffold.h"
#include "utils/state.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTcpServer>
#include <QtTest>
#include <memory>

// Runs each case against a new Help screen: the once-only set-up fixes the version, language and
// service address, then a 1280 by 800 page is built before every test row and destroyed after it.
// The tests read the page through its scaffold (body, app bar and drawer) and compare texts in
// Russian. The version, the sign-in flag and the link opener are shared by the whole process, so
// the tests that change them put them back, or the next row would start from altered state.
class tst_HelpPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsTheFourBlocks();
    void guideButtonOpensTheGuide_data();
    void guideButtonOpensTheGuide();
    void titleIsCentred();
    void drawerFollowsSignIn_data();
    void drawerFollowsSignIn();
    void controlsNameTheirText();
    void bothScreensShowTheBuildsVersion();

private:
    std::unique_ptr<Help> m_help;
};

void tst_HelpPage::initTestCase()
{
    initUiResources();
    // Set before any page is built, and made up, so the block test can expect "Версия: 3.4.5"
    // whatever the project's real version is.
    QCoreApplication::setApplicationVersion("3.4.5");
    state::appLanguage = QStringLiteral("ru");
    timing::statusCheck = std::chrono::hours(1);
    // The status bar's checks go to a port nothing listens on.
    QTcpServer closed;
    // Listening without naming a port lets the system pick a free one. The port is read while the
    // server still listens; the server then goes out of scope and closes it, which leaves an
    // address that refuses connections at once.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    setServiceAddress({QStringLiteral("127.0.0.1"), closed.serverPort()});
}

void tst_HelpPage::init()
{
    // Another screen's title is put in first, so finding "Помощь" afterwards proves that building
    // the page sets the title.
    state::currentPageTitle = QStringLiteral("Настройки");
    m_help = std::make_unique<Help>();
    m_help->resize(1280, 800);
    m_help->show();
}

void tst_HelpPage::cleanup()
{
    m_help.reset();
}

void tst_HelpPage::showsTheFourBlocks()
{
    QCOMPARE(state::currentPageTitle, QString("Помощь"));
    QStringList texts;
    for (QLabel *l : m_help->scaffold()->body()->findChildren<QLabel *>()) {
        if (!l->text().isEmpty())
            texts.append(l->text());
    }
    // The whole list is compared, so a missing, extra or reordered label fails, not just a changed
    // text. Labels without text were left out above; they are the icons.
    QCOMPARE(texts,
             (QStringList{"Учебные материалы", "Служба поддержки", "Телефон: " + makerLinks::supportPhone,
                          "Телеграм блок", "Содержимое блока Телеграм", "О приложении",
                          "ПО \"Pellimar - Виртуальная касса\"", "Версия: 3.4.5"}));
}

void tst_HelpPage::guideButtonOpensTheGuide_data()
{
    QTest::addColumn<bool>("opens");
    QTest::newRow("browser opens it") << true;
    QTest::newRow("system cannot open it") << false;
}

void tst_HelpPage::guideButtonOpensTheGuide()
{
    QFETCH(bool, opens);
    QList<QUrl> asked;
    const auto before = makerLinks::openUrl;
    makerLinks::openUrl = [&](const QUrl &url) {
        asked.append(url);
        return opens;
    };
    if (!opens)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not open"));
    auto *button = m_help->findChild<QAbstractButton *>("userGuide");
    QVERIFY(button);
    QCOMPARE(button->text(), QString("Руководство пользователя"));
    QTest::mouseClick(button, Qt::LeftButton);
    makerLinks::openUrl = before;
    QCOMPARE(asked, QList<QUrl>{QUrl(makerLinks::userGuideUrl)});
    QVERIFY(m_help->isVisible()); // nothing else happens either way
}

void tst_HelpPage::titleIsCentred()
{
    QWidget *bar = m_help->scaffold()->appBar();
    QLabel *title = nullptr;
    for (QLabel *l : bar->findChildren<QLabel *>()) {
        if (l->text() == "Помощь")
            title = l;
    }
    QVERIFY(title);
    QVERIFY(title->sizePolicy().horizontalPolicy() != QSizePolicy::Expanding); // its box is its text
    // As the label is no wider than its text, the middle of its box is the middle of the text. Two
    // pixels of rounding are allowed: in a bar 1280 wide, anything from 638 to 642 passes.
    const int textCentre = title->mapTo(bar, title->rect().center()).x();
    QVERIFY2(qAbs(textCentre - bar->width() / 2) <= 2, qPrintable(QString::number(textCentre)));
}

void tst_HelpPage::drawerFollowsSignIn_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("before sign-in") << false;
    QTest::newRow("after sign-in") << true;
}

void tst_HelpPage::drawerFollowsSignIn()
{
    QFETCH(bool, loggedIn);
    // The page was built in init(), before this change, so the drawer has to go by the flag as it
    // stands when it is opened.
    state::isLoggedIn = loggedIn;
    m_help->scaffold()->openDrawer();
    QWidget *drawer = m_help->scaffold()->drawer();
    QVERIFY(drawer);
    QCOMPARE(qobject_cast<BurgerMenu *>(drawer) != nullptr, loggedIn);
    // Both casts are checked, so each row proves which menu came and that it is not the other.
    QCOMPARE(qobject_cast<BurgerMenuAuth *>(drawer) != nullptr, !loggedIn);
    state::isLoggedIn = false;
}

void tst_HelpPage::controlsNameTheirText()
{
    for (QLabel *l : m_help->scaffold()->body()->findChildren<QLabel *>()) {
        if (!l->text().isEmpty()) {
            QCOMPARE(l->accessibleName(), l->text());
            QCOMPARE(l->textFormat(), Qt::PlainText);
        } else {
            QVERIFY(!l->accessibleName().isEmpty()); // the icons name their block
        }
    }
    for (QAbstractButton *b : m_help->scaffold()->body()->findChildren<QAbstractButton *>())
        QCOMPARE(b->accessibleName(), b->text());
}

// The version comes from the project's version in the build, and the help and the settings show
// that one, as the application carries it from start-up.
void tst_HelpPage::bothScreensShowTheBuildsVersion()
{
    QCOMPARE(buildVersion(), QStringLiteral(KASSA_PROJECT_VERSION));
    const QString before = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(buildVersion()); // as start-up does
    // A second page is needed: m_help was built in init(), while the application version was still
    // 3.4.5.
    Help help;
    QStringList helpTexts;
    for (QLabel *l : help.findChildren<QLabel *>())
        helpTexts << l->text();
    QVERIFY2(helpTexts.contains("Версия: " + buildVersion()), qPrintable(helpTexts.join('|')));

    QWidget window;
    window.resize(1280, 800);
    auto *settings = new SettingsPage(&window);
    settings->resize(window.size());
    window.show();
    settings->setTab(2);
    QLabel *version = nullptr;
    for (QLabel *l : settings->block()->findChildren<QLabel *>()) {
        if (l->text() == "Версия приложения")
            version = l;
    }
    QVERIFY(version);
    QStringList rowTexts;
    // The version has no name of its own to search by, so its row is found from the caption and
    // the caption's sibling labels are searched for the number.
    for (QLabel *l : version->parentWidget()->findChildren<QLabel *>())
        rowTexts << l->text();
    QVERIFY2(rowTexts.contains(buildVersion()), qPrintable(rowTexts.join('|')));
    QCoreApplication::setApplicationVersion(before);
}

QTEST_MAIN(tst_HelpPage)
#include "tst_help_page.moc"
