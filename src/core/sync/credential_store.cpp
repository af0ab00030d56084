/*
 * Keeps the sync API key through the CredentialStore interface: the keychain store runs one
 * QtKeychain job per call, awaits its finished signal and turns any error into AppError with the
 * text from keyringFailureText, while the memory store keeps entries in a hash for tests. For
 * both, reading a key never written gives nothing rather than an error.
 */
#include "core/sync/credential_store.h"

#include "core/app_error.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

namespace kavu {

QString keyringFailureText(int code)
{
    switch (code) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return QStringLiteral(
            "No system keyring is available to keep the API key. Sign in to the desktop with "
            "its keyring service running (the desktop's password manager), then try again.");
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral(
            "The system keyring refused access to the API key. Unlock the keyring in the "
            "desktop's password manager and allow this program, then try again.");
    // Every other code, including ones not listed here, falls through to the locked or missing
    // login keyring text.
    default:
        break;
    }
    // A keyring service without a login keyring, or with one that is locked,
    // answers with its own message bus text; say what it means instead.
    return QStringLiteral(
        "The system keyring is locked or has no login keyring. Open the desktop's password "
        "manager, unlock the login keyring (or create one), then try again.");
}

namespace {

QString failureOf(const QKeychain::Job& job)
{
    // The service's own words stay in the log for whoever supports the office.
    qWarning("Credential store: %s", qPrintable(job.errorString()));
    // The caller sees only the mapped text; the service's own words go to the log.
    return keyringFailureText(job.error());
}

}  // namespace

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key)
{
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    // A missing entry is the one error treated as no value, so a first run with nothing stored
    // does not fail.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw AppError(failureOf(*job));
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
        throw AppError(failureOf(*job));
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key)
{
    // Checked before the lookup, so a missing key throws too, as a locked keyring would.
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
