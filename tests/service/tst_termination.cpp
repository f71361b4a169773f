// A termination request (SIGTERM, as a session logout or shutdown sends) ends the process as a
// normal quit: the store's pending write reaches the file.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "utils/json.h"

class tst_Termination : public QObject
{
    Q_OBJECT

private slots:
    void terminationFlushesThePendingWrite();
};

void tst_Termination::terminationFlushesThePendingWrite()
{
#ifdef Q_OS_WIN
    QSKIP("no SIGTERM on Windows");
#endif
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral(KASSA_STORE_WRITER), {QStringLiteral("quit")});
    QVERIFY(helper.waitForStarted(10000));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += helper.readAllStandardOutput()).contains("ready\n"), 20000);
    QTest::qWait(200); // many writes, one of them under way

    helper.terminate(); // SIGTERM
    QVERIFY(helper.waitForFinished(20000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
    out += helper.readAllStandardOutput();
    const qsizetype at = out.lastIndexOf("last ");
    QVERIFY2(at >= 0, out.right(200).constData());
    const long long last = out.mid(at + 5).trimmed().toLongLong();
    QVERIFY(last > 1);

    QFile file(QDir(home.path()).filePath(QStringLiteral("Documents/cache")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Json stored = parseJsonOrDiscarded(file.readAll());
    QVERIFY(stored.is_object());
    QCOMPARE(stored.value("n", -1LL), last);
}

QTEST_GUILESS_MAIN(tst_Termination)
#include "tst_termination.moc"
