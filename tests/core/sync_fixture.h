#pragma once

// The backup server process and office desktops around it, for tests of the
// sync: each desktop has its own database file, preferences, key store,
// database worker and exchange, and its own pinned clock.
#include "backup_server.h"
#include "core/database/db_worker.h"
#include "core/database/records.h"
#include "core/sync/credential_store.h"
#include "core/sync/sync_config.h"
#include "core/sync/sync_exchange.h"
#include "core/sync/sync_notifier.h"
#include "core/sync/sync_queries.h"
#include "db_fixture.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QUuid>

#include <functional>
#include <memory>
#include <type_traits>

namespace kavu::test {

// One office desktop: its own database file, preferences and key store.
struct Desktop {
    DbFixture db;
    QString prefsPath = db.dir.path() + QStringLiteral("/prefs.ini");
    std::shared_ptr<QSettings> prefs = std::make_shared<QSettings>(prefsPath, QSettings::IniFormat);
    std::shared_ptr<MemoryCredentialStore> keys = std::make_shared<MemoryCredentialStore>();
    std::unique_ptr<DbWorker> worker;
    std::unique_ptr<SyncNotifier> notifier;
    SyncExchange* exchange = nullptr;

    explicit Desktop(const QString& deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        worker = std::make_unique<DbWorker>(db.dbPath(), db.options());
        this->deviceId = deviceId;
    }
    ~Desktop()
    {
        notifier.reset();
        worker->close();
    }
    QString deviceId;
    QString m_baseUrl;

    // Saves settings and makes the controller with the real exchange plugged in.
    void connect(const QString& baseUrl, const QString& key = kKey,
                 const SyncTimeouts& timeouts = {})
    {
        m_baseUrl = baseUrl;
        QCoro::waitFor(SyncConfig{baseUrl, key, deviceId}.save(*prefs, *keys));
        notifier = std::make_unique<SyncNotifier>(*worker, prefs, keys);
        notifier->setClock(db.clock);
        exchange = new SyncExchange(*worker, prefs, db.clock, notifier.get());
        exchange->setTimeouts(timeouts);
        exchange->attachTo(*notifier);
        QCoro::waitFor(notifier->init());
    }
    // Stops the desktop as a person closing the program would, runs
    // `whileClosed` (to put files back, say), and starts it again.
    void reopen(const std::function<void()>& whileClosed)
    {
        notifier.reset();
        worker->close();
        whileClosed();
        worker = std::make_unique<DbWorker>(db.dbPath(), db.options());
        connect(m_baseUrl);
    }
    // The full download; whether it succeeded.
    bool restore()
    {
        return QCoro::waitFor([this]() -> QCoro::Task<bool> {
            try {
                auto restoring = notifier->fullRestore();
                co_await restoring;
            } catch (...) {
                co_return false;
            }
            co_return true;
        }());
    }
    SyncState sync()
    {
        QCoro::waitFor(notifier->syncNow());
        return notifier->state().get();
    }
    template <typename F> auto onDb(F work)
    {
        auto future = worker->run(work);
        future.waitForFinished();
        if constexpr (!std::is_void_v<std::invoke_result_t<F, AppDatabase&>>)
            return future.result();
    }
    qint64 addFacility(const QString& code, const QString& name)
    {
        return onDb([code, name](AppDatabase& d) {
            return d.insert(ChangeSet(Facility::table())
                                .set(QStringLiteral("facility_code"), code)
                                .set(QStringLiteral("name"), name)
                                .set(QStringLiteral("district"), QStringLiteral("Kasese"))
                                .set(QStringLiteral("facility_type"), QStringLiteral("CLINIC")));
        });
    }
    QString facilityName(qint64 id)
    {
        return db.inspect()
            ->scalar(QStringLiteral("SELECT name FROM facilities WHERE id = ?"), {id})
            .toString();
    }
    QString watermark() const
    {
        return QSettings(prefsPath, QSettings::IniFormat)
            .value(QLatin1String(kLastPulledAtKey))
            .toString();
    }
};

}  // namespace kavu::test
