#include "core/sync/credential_store.h"

#include "core/app_error.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

namespace kavu {

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key)
{
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw AppError(job->errorString());
    co_return job->textData();
}

QCoro::Task<> KeychainCredentialStore::write(QString key, QString value)
{
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError)
        throw AppError(job->errorString());
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key)
{
    if (failing)
        throw AppError(QStringLiteral("The credential store is locked."));
    if (!entries.contains(key))
        co_return std::nullopt;
    co_return entries.value(key);
}

QCoro::Task<> MemoryCredentialStore::write(QString key, QString value)
{
    if (failing)
        throw AppError(QStringLiteral("The credential store is locked."));
    entries.insert(key, value);
    co_return;
}

}  // namespace kavu
