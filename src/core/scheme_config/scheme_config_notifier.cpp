#include "core/scheme_config/scheme_config_notifier.h"

#include "core/database/db_worker.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

namespace kavu {

SchemeConfigNotifier::SchemeConfigNotifier(DbWorker& db, QObject* parent)
    : QObject(parent), m_db(db), m_state(SchemeConfig::defaults())
{
}

QCoro::Task<> SchemeConfigNotifier::load()
{
    QPointer<SchemeConfigNotifier> self(this);
    std::optional<SchemeConfig> stored;
    bool failed = false;
    try {
        // Parsed on the worker as well, so the UI thread only receives the value.
        auto reading = m_db.run([](AppDatabase& db) -> std::optional<SchemeConfig> {
            const std::optional<QString> text = getSchemeConfig(db);
            if (!text)
                return std::nullopt;
            return SchemeConfig::fromJsonText(*text);
        });
        stored = co_await reading;
    } catch (const std::exception&) {
        // A configuration that cannot be read must not stop the application:
        // the built-in one serves until an administrator saves a new one.
        failed = true;
    }
    if (!self)
        co_return;
    if (failed)
        m_state.set(SchemeConfig::defaults());
    else if (stored)
        m_state.set(std::move(*stored));
}

QCoro::Task<> SchemeConfigNotifier::save(SchemeConfig config)
{
    m_state.set(config);
    const QString text = config.toJson();
    auto writing = m_db.run([text](AppDatabase& db) {
        saveSchemeConfig(db, QString::fromLatin1(kSchemeConfigKey), text);
    });
    co_await writing;
}

}  // namespace kavu
