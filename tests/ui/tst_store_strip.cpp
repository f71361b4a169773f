/*
 * Flips a BoolNotifier by hand and checks that the strip bound to it shows on true and hides on
 * false. The frame is shown first because isVisible() stays false under a hidden parent.
 */
#include <QtTest>

#include "ui/shell/store_failure_strip.h"
#include "utils/notifier.h"

class tst_StoreStrip : public QObject
{
    Q_OBJECT

private slots:
    void followsTheWriteState();
};

void tst_StoreStrip::followsTheWriteState()
{
    BoolNotifier failing(false);
    QWidget frame;
    auto *strip = new StoreFailureStrip(&frame, &failing);
    frame.show();
    QVERIFY(!strip->isVisible());
    failing.set(true);
    QVERIFY(strip->isVisible());
    QCOMPARE(strip->text(), QStringLiteral("Не удаётся сохранить данные на диск"));
    QCOMPARE(strip->accessibleName(), strip->text());
    failing.set(false);
    QVERIFY(!strip->isVisible());
}

QTEST_MAIN(tst_StoreStrip)
#include "tst_store_strip.moc"
