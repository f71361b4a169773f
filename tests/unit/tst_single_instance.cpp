#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/single_instance.h"

class tst_SingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondCopyIsRefusedAndBringsTheFirstToTheFront();
    void lockFileLeftBehindDoesNotBlock();
    void holderKilledLeavesTheLockFree();
};

void tst_SingleInstance::secondCopyIsRefusedAndBringsTheFirstToTheFront()
{
    QTemporaryDir dir;
    const QString lock = dir.filePath("data/instance.lock");
    {
        SingleInstance first(lock);
        QVERIFY(first.claim());
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        SingleInstance second(lock);
        QVERIFY(!second.claim());
        QTRY_COMPARE(asked.count(), 1);
    }
    // With the first copy gone, the next one runs.
    SingleInstance next(lock);
    QVERIFY(next.claim());
}

void tst_SingleInstance::lockFileLeftBehindDoesNotBlock()
{
    QTemporaryDir dir;
    const QString lock = dir.filePath("instance.lock");
    QFile file(lock);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("4242\nkassa\nhost\n"); // as an earlier version, or a crash, may have left it
    file.close();
    SingleInstance instance(lock);
    QVERIFY(instance.claim());
}

void tst_SingleInstance::holderKilledLeavesTheLockFree()
{
#ifndef Q_OS_UNIX
    QSKIP("the lock is the kernel's on Unix only");
#endif
    const QString flock = QStandardPaths::findExecutable("flock");
    if (flock.isEmpty())
        QSKIP("no flock(1) on this machine");
    QTemporaryDir dir;
    const QString lock = dir.filePath("instance.lock");
    // Another process holds the lock, then dies without letting go of it. Only flock(1) itself
    // holds it (-o): its command, left running, does not.
    QProcess holder;
    holder.start(flock, {"-o", lock, "sleep", "120"});
    QVERIFY(holder.waitForStarted());
    // Refused once flock(1) has it; a claim made before lets go at once, and flock(1) waits.
    QTRY_VERIFY(!SingleInstance(lock).claim());
    holder.kill();
    QVERIFY(holder.waitForFinished());
    // The command's own copy of the descriptor may outlive flock(1) for a moment (it closes it
    // before it runs the command), so the claim waits for the lock to come free: long before the
    // command itself ends, which would free a lock that the kill had left held.
    QTRY_VERIFY_WITH_TIMEOUT(SingleInstance(lock).claim(), 60000);
}

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_single_instance.moc"
