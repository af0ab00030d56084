#pragma once

#include "core/controller_state.h"
#include "core/observable.h"
#include "core/scheme_config/scheme_config.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

namespace kavu {

class DbWorker;

// The controller behind the scheme configuration holder. Its state holds the
// built-in defaults from the start, so readers never wait for the database;
// load() replaces them with the stored configuration when there is a readable one.
//
// The editing operations build the next configuration from the current state,
// show it at once and store it. They are an administrator's: the signed-in
// role is read when the call is made, and a refused call changes nothing in
// memory, writes nothing and fails with "Only an administrator can do this.".
// An edit made while load() is still reading waits for it, so it never builds
// on the defaults and overwrites a stored configuration nobody has seen.
class SchemeConfigNotifier : public QObject {
    Q_OBJECT
public:
    // `currentUserRole` is the sign-in state's role; it must outlive the notifier.
    SchemeConfigNotifier(DbWorker& db, const Observable<QString>& currentUserRole,
                         QObject* parent = nullptr);

    Observable<SchemeConfig>& state() { return m_state; }
    // True while load() reads.
    Observable<bool>& loading() { return m_loading; }
    // Why the stored configuration could not be read (the defaults are shown
    // instead); empty when it was read, when nothing is stored, and once a
    // save has replaced the stored text.
    Observable<QString>& loadWarning() { return m_loadWarning; }
    // The writes: busy while one is under way; failed with the error after a
    // write that failed, until a later one succeeds. While failed, the state
    // shows a change that is not stored; the next successful write stores it
    // too, since every write stores the whole configuration.
    Observable<ControllerState>& saveState() { return m_saveState; }

    // Reads the stored configuration. Without a row the state is left as it is;
    // a failed read or an unreadable text puts the defaults back and sets
    // loadWarning. It never throws and never writes, so a text it cannot read
    // stays stored as it was. A save made while it reads wins: the older text
    // read meanwhile is dropped.
    QCoro::Task<> load();
    // Finishes once the first load() has finished (at once after that), for a
    // screen that reads the configuration once and must not read the defaults
    // that stand in until then.
    QCoro::Task<> firstLoad();
    // Makes `config` the state at once, then stores it. A failed write is thrown
    // to the caller; the state keeps `config`. A configuration that cannot be
    // written at all (a limit that is not finite) is refused before it is shown.
    // This is the write underneath the editing operations and checks no role.
    QCoro::Task<> save(SchemeConfig config);

    // ---- schemes ----
    QCoro::Task<> addScheme(Scheme scheme);
    // Replaces every scheme with scheme.id, in place; an unknown id still saves.
    QCoro::Task<> updateScheme(Scheme scheme);
    QCoro::Task<> toggleSchemeActive(QString id);
    // Removes every occurrence when covered, else appends at the end.
    QCoro::Task<> toggleConditionInScheme(QString schemeId, QString condition);
    QString generateSchemeId(const QString& name) const;

    // ---- the master condition list ----
    // A name already listed (exact match) changes nothing and writes nothing.
    QCoro::Task<> addCondition(QString name);
    // Renames in the master list and in every scheme, keeping positions.
    QCoro::Task<> updateCondition(QString oldName, QString newName);
    QCoro::Task<> removeCondition(QString name);

    // ---- groups ----
    QCoro::Task<> addGroup(MemberGroup group);
    QCoro::Task<> updateGroup(MemberGroup group);
    QCoro::Task<> toggleGroupActive(QString id);
    // Removes the group and, in the same transaction as the configuration's
    // write, clears the group of its members (their updated_at becomes now).
    QCoro::Task<> deleteGroup(QString id);
    QString generateGroupId(const QString& name) const;

    // ---- notes ----
    QCoro::Task<> addNote(QString text);
    QCoro::Task<> updateNote(QString oldText, QString newText);
    QCoro::Task<> removeNote(QString text);

    // The default schemes, conditions and notes; the groups stay as they are.
    QCoro::Task<> resetToDefaults();

Q_SIGNALS:
    void loadFinished();

private:
    // Builds the next configuration from the current one (nothing: no change,
    // nothing written) and stores it, `alsoWrite` in the same transaction.
    using Change = std::function<std::optional<SchemeConfig>(const SchemeConfig&)>;
    using ExtraWrite = std::function<void(AppDatabase&)>;
    QCoro::Task<> edit(Change change, ExtraWrite alsoWrite = {});
    QCoro::Task<> store(SchemeConfig config, ExtraWrite alsoWrite);
    void requireAdmin() const;
    void updateSaveState();

    DbWorker& m_db;
    const Observable<QString>& m_role;
    Observable<SchemeConfig> m_state;
    Observable<bool> m_loading{false};
    Observable<QString> m_loadWarning;
    Observable<ControllerState> m_saveState;
    bool m_loadedOnce = false;
    quint64 m_saves = 0;  // saves started, so that a load can tell it was overtaken
    int m_writing = 0;
    QString m_lastFailure;
};

}  // namespace kavu
