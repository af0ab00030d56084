/*
 * Holds the live scheme configuration for the UI and writes its changes through the database
 * worker. load() reads and parses the stored text on the worker and replaces the state unless a
 * save began in the meantime. Each editing method hands edit() a function from the current
 * configuration to the next one. edit() checks the role, waits out a running load, applies the
 * function and passes the result to store(). store() shows the new value at once and then writes
 * it, optionally with one extra database write, in a single transaction, while counting writes in
 * flight so the save state reads busy, failed or idle.
 */
#include "core/scheme_config/scheme_config_notifier.h"

#include "core/app_error.h"
#include "core/auth/user_role.h"
#include "core/database/db_worker.h"
#include "core/error_text.h"
#include "core/scheme_config/scheme_validation.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QPointer>

namespace kavu {

namespace {

// Every entry equal to `from` becomes `to`, in place.
QStringList renamed(QStringList list, const QString& from, const QString& to)
{
    // Every matching entry is renamed, so duplicates all change; a list without `from` comes back
    // equal.
    for (QString& entry : list) {
        if (entry == from)
            entry = to;
    }
    return list;
}

// removeAll drops every copy; an entry that is not there leaves the list unchanged, so removing
// twice changes nothing more.
QStringList without(QStringList list, const QString& entry)
{
    list.removeAll(entry);
    return list;
}

template <typename R> QStringList idsOf(const QList<R>& items)
{
    QStringList ids;
    for (const R& item : items)
        ids << item.id;
    return ids;
}

// Every item whose id is `id` passed through `change`; the others as they are.
template <typename R, typename F> QList<R> mapById(QList<R> items, const QString& id, F change)
{
    for (R& item : items) {
        if (item.id == id)
            item = change(item);
    }
    return items;
}

template <typename R> QList<R> removeById(QList<R> items, const QString& id)
{
    // Drops every item carrying the id, not only the first.
    items.removeIf([&id](const R& item) { return item.id == id; });
    return items;
}
}  // namespace

// The state starts as the built-in configuration, so readers get a usable value before load()
// finishes.
SchemeConfigNotifier::SchemeConfigNotifier(DbWorker& db, const Observable<QString>& currentUserRole,
                                           QObject* parent)
    : QObject(parent), m_db(db), m_role(currentUserRole), m_state(SchemeConfig::defaults())
{
}

QCoro::Task<> SchemeConfigNotifier::load()
{
    // The QPointer goes null if the notifier is destroyed while the coroutine is suspended, so
    // members are touched only after it is checked.
    QPointer<SchemeConfigNotifier> self(this);
    // store() increments m_saves, so a different value after the await means a save started while
    // this read was pending.
    const quint64 savesBefore = m_saves;
    m_loading.set(true);
    std::optional<SchemeConfig> stored;
    QString failure;
    try {
        // Parsed on the worker as well, so the UI thread only receives the value.
        auto reading = m_db.run([](AppDatabase& db) -> std::optional<SchemeConfig> {
            const std::optional<QString> text = getSchemeConfig(db);
            if (!text)
                return std::nullopt;
            // A parse failure throws on the worker and reaches the catch below through co_await.
            return SchemeConfig::fromJsonText(*text);
        });
        stored = co_await reading;
    } catch (...) {
        // A configuration that cannot be read must not stop the application:
        // the built-in one serves until an administrator saves a new one.
        failure = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    // A save handed over while this read was queued is newer than what it read.
    if (m_saves == savesBefore) {
        // Only a failure replaces the state with the defaults and sets a warning; with no stored
        // row the current state stays and the warning is cleared.
        if (!failure.isEmpty()) {
            m_state.set(SchemeConfig::defaults());
            m_loadWarning.set(failure);
        } else {
            m_loadWarning.set(QString());
            if (stored)
                m_state.set(std::move(*stored));
        }
    }
    // These run even when a save overtook the read, so loading always ends and anything waiting on
    // loadFinished wakes.
    m_loading.set(false);
    m_loadedOnce = true;
    Q_EMIT loadFinished();
}

QCoro::Task<> SchemeConfigNotifier::firstLoad()
{
    // The flag avoids waiting for a loadFinished that was already emitted; before the first load
    // ends, this waits for the next emission.
    if (m_loadedOnce)
        co_return;
    auto loaded = qCoro(this, &SchemeConfigNotifier::loadFinished);
    co_await loaded;
}

QCoro::Task<> SchemeConfigNotifier::save(SchemeConfig config)
{
    // Goes straight to store() and skips edit(), so it neither checks the role nor waits for a
    // running load.
    return store(std::move(config), {});
}

QCoro::Task<> SchemeConfigNotifier::store(SchemeConfig config, ExtraWrite alsoWrite)
{
    // Encoded first: a configuration that cannot be written is never shown as if it were.
    const QString text = config.toJson();
    // The counter rises and the state changes before the first suspension, so a load already in
    // flight sees the difference and discards what it read.
    ++m_saves;
    m_state.set(std::move(config));
    // Overlapping saves are counted, e.g. two saves give 2, then 1, then idle, and the state reads
    // busy until the last one ends.
    ++m_writing;
    updateSaveState();
    QPointer<SchemeConfigNotifier> self(this);
    try {
        // text and alsoWrite are copied into the lambda because it runs later on the worker
        // thread.
        auto writing = m_db.run([text, alsoWrite](AppDatabase& db) {
            auto tx = db.transaction();
            saveSchemeConfig(db, QString::fromLatin1(kSchemeConfigKey), text);
            // The extra write, such as clearing members' group ids, goes into the same transaction
            // and is committed only together with the configuration row.
            if (alsoWrite)
                alsoWrite(db);
            tx->commit();
        });
        co_await writing;
    } catch (...) {
        // On failure the shown state keeps the new value; the failure text feeds the save state,
        // and the exception still reaches the caller.
        if (self) {
            --m_writing;
            m_lastFailure = errorText(std::current_exception());
            updateSaveState();
        }
        throw;
    }
    if (!self)
        co_return;
    --m_writing;
    // A success clears an earlier failure, so the save state returns to idle once nothing is in
    // flight.
    m_lastFailure.clear();
    m_loadWarning.set(QString());  // the stored text is now one this notifier wrote
    updateSaveState();
}

void SchemeConfigNotifier::updateSaveState()
{
    // Busy wins over a failure, so a failed write shows only after every overlapping write has
    // ended.
    if (m_writing > 0)
        m_saveState.set(ControllerState::busy());
    else if (!m_lastFailure.isEmpty())
        m_saveState.set(ControllerState::failed(m_lastFailure));
    else
        m_saveState.set(ControllerState::idle());
}

void SchemeConfigNotifier::requireAdmin() const
{
    kavu::requireAdmin(m_role.get());
}

QCoro::Task<> SchemeConfigNotifier::edit(Change change, ExtraWrite alsoWrite)
{
    // Checked when the call is made, before anything is read or shown.
    requireAdmin();
    QPointer<SchemeConfigNotifier> self(this);
    // Waiting lets the change apply to the loaded configuration rather than the placeholder
    // defaults, which would otherwise be stored over the stored text.
    if (m_loading.get()) {
        auto loaded = qCoro(this, &SchemeConfigNotifier::loadFinished);
        co_await loaded;
        if (!self)
            co_return;
    }
    // change sees the state as it is now; nullopt means there is nothing to do and nothing is
    // written, e.g. addCondition with a name already listed.
    std::optional<SchemeConfig> next = change(m_state.get());
    if (!next)
        co_return;
    auto storing = store(std::move(*next), std::move(alsoWrite));
    co_await storing;
}

// ---- schemes --------------------------------------------------------------------------

// The operations that take a whole record check it as the dialog does, after
// the role: a refused caller learns nothing about the record's faults.
QCoro::Task<> SchemeConfigNotifier::addScheme(Scheme scheme)
{
    requireAdmin();
    validateSchemeValues(scheme.name, scheme.perPersonLimit, scheme.familyLimit);
    auto adding = edit([scheme](const SchemeConfig& c) -> std::optional<SchemeConfig> {
        return c.copyWith(with<&SchemeConfig::schemes>(QList<Scheme>(c.schemes) << scheme));
    });
    co_await adding;
}

QCoro::Task<> SchemeConfigNotifier::updateScheme(Scheme scheme)
{
    requireAdmin();
    validateSchemeValues(scheme.name, scheme.perPersonLimit, scheme.familyLimit);
    // Every scheme carrying scheme.id is replaced whole; with no match the list is stored
    // unchanged.
    auto updating = edit([scheme](const SchemeConfig& c) -> std::optional<SchemeConfig> {
        return c.copyWith(with<&SchemeConfig::schemes>(
            mapById(c.schemes, scheme.id, [&scheme](const Scheme&) { return scheme; })));
    });
    co_await updating;
}

QCoro::Task<> SchemeConfigNotifier::toggleSchemeActive(QString id)
{
    // This has no role check of its own; edit() performs it before anything is read.
    return edit([id](const SchemeConfig& c) -> std::optional<SchemeConfig> {
        return c.copyWith(with<&SchemeConfig::schemes>(mapById(c.schemes, id, [](const Scheme& s) {
            return s.copyWith(with<&Scheme::isActive>(!s.isActive));
        })));
    });
}

QCoro::Task<> SchemeConfigNotifier::toggleConditionInScheme(QString schemeId, QString condition)
{
    return edit([schemeId, condition](const SchemeConfig& c) -> std::optional<SchemeConfig> {
        return c.copyWith(with<&SchemeConfig::schemes>(
            mapById(c.schemes, schemeId, [&condition](const Scheme& s) {
                // A covered condition is removed; otherwise it is appended, e.g. ["Typhoid"] with
                // Malaria becomes ["Typhoid","Malaria"]. The condition is not checked against
                // allConditions.
                const QStringList covered = s.coveredConditions.contains(condition)
                                                ? without(s.coveredConditions, condition)
                                                : QStringList(s.coveredConditions) << condition;
                return s.copyWith(with<&Scheme::coveredConditions>(covered));
            })));
    });
}

QString SchemeConfigNotifier::generateSchemeId(const QString& name) const
{
    return generateItemId(name, idsOf(m_state.get().schemes));
}

// ---- conditions -----------------------------------------------------------------------

QCoro::Task<> SchemeConfigNotifier::addCondition(QString name)
{
    return edit([name](const SchemeConfig& c) -> std::optional<SchemeConfig> {
        // The check is exact, so a name differing only in case counts as new.
        if (c.allConditions.contains(name))
            return std::nullopt;
        return c.copyWith(with<&SchemeConfig::allConditions>(QStringList(c.allConditions) << name));
    });
}

QCoro::Task<> SchemeConfigNotifier::updateCondition(QString oldName, QString newName)
{
    // Renames in allConditions and in every scheme's covered list together so that the lists stay
    // in step; if newName is already listed, it ends up there twice.
    return edit([oldName, newName](const SchemeConfig& c) -> std::optional<SchemeConfig> {
        QList<Scheme> schemes = c.schemes;
        for (Scheme& s : schemes)
            s = s.copyWith(
                with<&Scheme::coveredConditions>(renamed(s.coveredConditions, oldName, newName)));
        return c.copyWith(
            with<&SchemeConfig::schemes>(schemes),
            with<&SchemeConfig::allConditions>(renamed(c.allConditions, oldName, newName)));
    });
}

QCoro::Task<> SchemeConfigNotifier::removeCondition(QString name)
{
    // Removes the name from allConditions and from every scheme, so no scheme keeps a condition
    // the list no longer holds.
    return edit([name](const SchemeConfig& c) -> std::optional<SchemeConfig> {
        QList<Scheme> schemes = c.schemes;
        for (Scheme& s : schemes)
            s = s.copyWith(with<&Scheme::coveredConditions>(without(s.coveredConditions, name)));
        return c.copyWith(with<&SchemeConfig::schemes>(schemes),
                          with<&SchemeConfig::allConditions>(without(c.allConditions, name)));
    });
}

// ---- groups ---------------------------------------------------------------------------

QCoro::Task<> SchemeConfigNotifier::addGroup(MemberGroup group)
{
    requireAdmin();
    validateGroupName(group.name);
    auto adding = edit([group](const SchemeConfig& c) -> std::optional<SchemeConfig> {
        return c.copyWith(with<&SchemeConfig::groups>(QList<MemberGroup>(c.groups) << group));
    });
    co_await adding;
}

QCoro::Task<> SchemeConfigNotifier::updateGroup(MemberGroup group)
{
    requireAdmin();
    validateGroupName(group.name);
    auto updating = edit([group](const SchemeConfig& c) -> std::optional<SchemeConfig> {
        return c.copyWith(with<&SchemeConfig::groups>(
            mapById(c.groups, group.id, [&group](const MemberGroup&) { return group; })));
    });
    co_await updating;
}

QCoro::Task<> SchemeConfigNotifier::toggleGroupActive(QString id)
{
    return edit([id](const SchemeConfig& c) -> std::optional<SchemeConfig> {
        return c.copyWith(
            with<&SchemeConfig::groups>(mapById(c.groups, id, [](const MemberGroup& g) {
                return g.copyWith(with<&MemberGroup::isActive>(!g.isActive));
            })));
    });
}

QCoro::Task<> SchemeConfigNotifier::deleteGroup(QString id)
{
    // The second function runs on the worker in the same transaction as the configuration write,
    // so members lose their group_id in the same commit that removes the group.
    return edit(
        [id](const SchemeConfig& c) -> std::optional<SchemeConfig> {
            return c.copyWith(with<&SchemeConfig::groups>(removeById(c.groups, id)));
        },
        [id](AppDatabase& db) {
            // updated_at is set to now, as for any other member edit.
            db.updateWhere(ChangeSet(Member::table())
                               .set(QStringLiteral("group_id"), std::optional<QString>())
                               .set(QStringLiteral("updated_at"), db.now()),
                           QStringLiteral("group_id = ?"), {id});
        });
}

QString SchemeConfigNotifier::generateGroupId(const QString& name) const
{
    return generateItemId(name, idsOf(m_state.get().groups));
}

// ---- notes ----------------------------------------------------------------------------

QCoro::Task<> SchemeConfigNotifier::addNote(QString text)
{
    return edit([text](const SchemeConfig& c) -> std::optional<SchemeConfig> {
        return c.copyWith(
            with<&SchemeConfig::importantNotes>(QStringList(c.importantNotes) << text));
    });
}

QCoro::Task<> SchemeConfigNotifier::updateNote(QString oldText, QString newText)
{
    // Notes are matched by exact text, so identical notes all change together, and removeNote
    // drops every copy.
    return edit([oldText, newText](const SchemeConfig& c) -> std::optional<SchemeConfig> {
        return c.copyWith(
            with<&SchemeConfig::importantNotes>(renamed(c.importantNotes, oldText, newText)));
    });
}

QCoro::Task<> SchemeConfigNotifier::removeNote(QString text)
{
    return edit([text](const SchemeConfig& c) -> std::optional<SchemeConfig> {
        return c.copyWith(with<&SchemeConfig::importantNotes>(without(c.importantNotes, text)));
    });
}

QCoro::Task<> SchemeConfigNotifier::resetToDefaults()
{
    // Schemes, conditions and notes return to the built-in ones, but the current groups are kept,
    // since defaults() has none and members may still refer to them.
    return edit([](const SchemeConfig& c) -> std::optional<SchemeConfig> {
        return SchemeConfig::defaults().copyWith(with<&SchemeConfig::groups>(c.groups));
    });
}

}  // namespace kavu
