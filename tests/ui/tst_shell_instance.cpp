// One running copy per user: the application started twice with the same home. The second copy
// says the till is already open, brings the first one to the front and ends without touching the
// store; the first one ends as a normal quit on SIGTERM.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "emulator_fixture.h"

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_shell_instance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondCopyLeavesTheStoreAlone();

private:
    void startApp(QProcess &process, const QString &home, bool quietNotice = false);
    EmulatorFixture m_emulator;
};

void tst_shell_instance::initTestCase()
{
    QVERIFY2(m_emulator.start(), qPrintable(m_emulator.errorString()));
}

void tst_shell_instance::startApp(QProcess &process, const QString &home, bool quietNotice)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // with the emulator's address
    env.insert(QStringLiteral("HOME"), home);
    // The lock and the store follow HOME alone.
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KASSA_PROBE_HOST"), QStringLiteral("localhost"));
    if (quietNotice)
        env.insert(QStringLiteral("KASSA_NOTICE_MS"), QStringLiteral("0"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KASSA_APP), {});
}

void tst_shell_instance::secondCopyLeavesTheStoreAlone()
{
#ifdef Q_OS_WIN
    QSKIP("SIGTERM is POSIX");
#endif
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString store = QDir(home.path()).filePath(QStringLiteral("Documents/cache"));

    QProcess first;
    startApp(first, home.path());
    QVERIFY(first.waitForStarted(10000));
    // The sign-in page's module set-up stores the module's number.
    QTRY_VERIFY_WITH_TIMEOUT(readAll(store).contains("fm_number"), 30000);
    const QByteArray before = readAll(store);
    const QDateTime modified = QFileInfo(store).lastModified();

    QProcess second;
    startApp(second, home.path(), true);
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("Касса уже открыта.")));
    QByteArray firstLog;
    QTRY_VERIFY_WITH_TIMEOUT((firstLog += first.readAllStandardError()).contains("brought to the front"),
                             10000);
    QCOMPARE(readAll(store), before);
    QCOMPARE(QFileInfo(store).lastModified(), modified);
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate(); // SIGTERM: a normal quit
    QVERIFY(first.waitForFinished(20000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(readAll(store).contains("fm_number"));

    // With the first copy gone, a new one opens again.
    QProcess third;
    startApp(third, home.path(), true);
    QVERIFY(third.waitForStarted(10000));
    QVERIFY(!third.waitForFinished(1500));
    third.terminate();
    QVERIFY(third.waitForFinished(20000));
    QCOMPARE(third.exitStatus(), QProcess::NormalExit);
}

QTEST_GUILESS_MAIN(tst_shell_instance)
#include "tst_shell_instance.moc"
