#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <optional>

namespace kavu {

// The platform's protected storage for secrets (the sync API key).
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Absent when nothing is stored under `key`; throws AppError when the store fails.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
};

// What a failure of the system keyring (a QKeychain::Error code) means to the
// person at the desk and what to do about it, instead of the service's own text.
QString keyringFailureText(int code);

// The user's keyring or credential manager, through QtKeychain. Never falls
// back to plain-text storage.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("kavu_scheme"))
        : m_service(std::move(service))
    {
    }
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;

private:
    QString m_service;
};

// Keeps secrets in memory only: for tests, which must not touch a real keyring.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QHash<QString, QString> entries;
    bool failing = false;  // makes every call fail, as a locked keyring would
};

}  // namespace kavu
