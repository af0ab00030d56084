#pragma once

#include "core/observable.h"
#include "core/scheme_config/scheme_config.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace kavu {

class DbWorker;

// The controller behind the scheme configuration holder. Its state holds the
// built-in defaults from the start, so readers never wait for the database;
// load() replaces them with the stored configuration when there is a readable one.
class SchemeConfigNotifier : public QObject {
    Q_OBJECT
public:
    explicit SchemeConfigNotifier(DbWorker& db, QObject* parent = nullptr);

    Observable<SchemeConfig>& state() { return m_state; }

    // Reads the stored configuration. Without a row the state is left as it is;
    // a failed read or an unreadable text puts the defaults back. It never throws
    // and never writes, so a text it cannot read stays stored as it was.
    QCoro::Task<> load();
    // Makes `config` the state at once, then stores it. A failed write is thrown
    // to the caller; the state keeps `config`.
    QCoro::Task<> save(SchemeConfig config);

private:
    DbWorker& m_db;
    Observable<SchemeConfig> m_state;
};

}  // namespace kavu
