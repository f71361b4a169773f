#include "secret_store.h"

#include <QCoreApplication>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace secretStore {

namespace {

const QString kService = QStringLiteral("kassa");

// Starts the job and waits for it. The caller's job is deleted once it has answered; one that
// outlives the limit is left to delete itself when it ends.
QCoro::Task<void> run(QKeychain::Job *job, const char *what)
{
    job->setAutoDelete(false);
    // Never the plain-file fallback: a secret that cannot be protected is not kept at all.
    job->setInsecureFallback(false);
    auto finished = qCoro(job, &QKeychain::Job::finished, timing::secretAnswer.get());
    job->start();
    const auto result = co_await std::move(finished);
    if (!result.has_value()) {
        job->setAutoDelete(true);
        throw SecretStoreError(std::string(what) + ": the secret service did not answer in time");
    }
    if (job->error() != QKeychain::NoError) {
        const std::string reason = job->errorString().toStdString();
        job->deleteLater();
        throw SecretStoreError(std::string(what) + ": " + reason);
    }
}

} // namespace

QCoro::Task<void> writeSecret(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(kService, QCoreApplication::instance());
    job->setKey(key);
    job->setTextData(value);
    co_await run(job, "writing a secret");
    job->deleteLater();
}

QCoro::Task<QString> readSecret(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(kService, QCoreApplication::instance());
    job->setKey(key);
    co_await run(job, "reading a secret");
    const QString text = job->textData();
    job->deleteLater();
    co_return text;
}

} // namespace secretStore
