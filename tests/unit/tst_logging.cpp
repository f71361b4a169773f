// The areas' logging categories: every area on by default, and a rule turns one area off alone.

#include <QLoggingCategory>
#include <QMutex>
#include <QtTest>

#include "utils/env.h"

namespace {
// Qt calls the handler on whichever thread logs, so capture appends under this lock.
QMutex g_mutex;
QStringList g_logged; // "category: text"

void capture(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    QMutexLocker lock(&g_mutex);
    g_logged << QString::fromUtf8(context.category ? context.category : "") + QStringLiteral(": ") + text;
}
} // namespace

class tst_Logging : public QObject
{
    Q_OBJECT
private slots:
    void storeMessagesGoOutUnderTheirArea_data();
    void storeMessagesGoOutUnderTheirArea();
};

void tst_Logging::storeMessagesGoOutUnderTheirArea_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("shown");
    QTest::newRow("default") << QString() << true;
    QTest::newRow("store off") << QStringLiteral("kassa.store.warning=false") << false;
    // A rule for a sibling category leaves kassa.store at its default, while the wildcard in the
    // next row reaches it too.
    QTest::newRow("another area off") << QStringLiteral("kassa.fm.warning=false") << true;
    QTest::newRow("every area off") << QStringLiteral("kassa.*=false") << false;
}

void tst_Logging::storeMessagesGoOutUnderTheirArea()
{
    QFETCH(QString, rules);
    QFETCH(bool, shown);
    QLoggingCategory::setFilterRules(rules);
    // Filter rules hold for the whole process, so they are emptied again even when a check below
    // returns early.
    const auto restoreRules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    g_logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });

    Storage store{QString()}; // no documents folder: kept in memory, with a warning
    // Loading has to be over before the captured list is read, or a late warning would be missed.
    store.waitLoaded();

    // Declared after store, so it is released before store is destroyed. A message logged during
    // that destruction could otherwise not take the mutex.
    QMutexLocker lock(&g_mutex);
    // Other messages may be captured as well, so only the expected text is counted.
    const QStringList fromStore = g_logged.filter(QStringLiteral("kept in memory only"));
    QCOMPARE(fromStore.size(), shown ? 1 : 0);
    if (shown)
        QVERIFY2(fromStore.first().startsWith(QStringLiteral("kassa.store: ")),
                 qPrintable(fromStore.first()));
}

QTEST_GUILESS_MAIN(tst_Logging)
#include "tst_logging.moc"
