// The secret store against a real secret service and against none (see with_secret_service.sh).

#include "platform/secret_store.h"
#include "run_task.h"

#include <QtTest>

namespace {

// The failure's description, or empty when the write completed.
QString writeOutcome(const QString &key, const QString &value)
{
    try {
        runTask(secretStore::writeSecret(key, value));
        return {};
    } catch (const SecretStoreError &e) {
        return QString::fromUtf8(e.what());
    }
}

// The text read, or "!" and the failure's description.
QString readOutcome(const QString &key)
{
    try {
        return runTask(secretStore::readSecret(key));
    } catch (const SecretStoreError &e) {
        return QString::fromUtf8(e.what()).prepend(u'!');
    }
}

} // namespace

class tst_SecretStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writeThenRead_data();
    void writeThenRead();
    void missingEntryFails();

private:
    // Set once in initTestCase and constant afterwards; while false, writeThenRead expects both
    // the write and the read to fail.
    bool m_up = false;
};

void tst_SecretStore::initTestCase()
{
    const QByteArray mode = qgetenv("KASSA_SECRET_SERVICE");
    // An unset or misspelt mode fails here, and QtTest then runs none of the test functions, so
    // neither mode is ever assumed.
    QVERIFY2(mode == "up" || mode == "none", "run through tests/with_secret_service.sh up|none");
    m_up = mode == "up";
    timing::secretAnswer = std::chrono::milliseconds(5000);
}

void tst_SecretStore::writeThenRead_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "s3cr3t-KEY";
    QTest::newRow("blanks and Cyrillic kept") << "  ключ 42  ";
    // The rows share one key and run in this order, so this write meets the entry the previous row
    // left; the read must give "second", not the Cyrillic text.
    QTest::newRow("overwrites the previous value") << "second";
}

void tst_SecretStore::writeThenRead()
{
    QFETCH(QString, value);
    const QString written = writeOutcome("test.secret", value);
    // Without a service the failure has to reach the caller from the write and from the read
    // alike; an empty text in place of an error would fail the test.
    if (!m_up) {
        QVERIFY2(!written.isEmpty(), "a write without a secret service must fail");
        QVERIFY(readOutcome("test.secret").startsWith(u'!'));
        return;
    }
    QCOMPARE(written, QString());
    QCOMPARE(readOutcome("test.secret"), value);
}

void tst_SecretStore::missingEntryFails()
{
    // Holds in both modes, since a missing entry and a missing service both have to raise
    // SecretStoreError. No test here may write this key.
    QVERIFY(readOutcome("test.never-written").startsWith(u'!'));
}

QTEST_GUILESS_MAIN(tst_SecretStore)
#include "tst_secret_store.moc"
