/*
 * Lets screens run member operations on the database worker as coroutines. Each method packs its
 * arguments into a job for DbWorker::run and awaits the result. Registration and editing also set
 * the notifier's state to busy, then to idle, or to failed with the error text. The duplicate
 * marks first check the current role with requireAdmin.
 */
#include "core/members/member_notifier.h"

#include "core/auth/user_role.h"
#include "core/database/db_worker.h"
#include "core/members/member_list.h"

#include <QCoro/QCoroFuture>

namespace kavu {

MemberNotifier::MemberNotifier(DbWorker& db, const Observable<QString>& currentUserRole,
                               QObject* parent)
    : QObject(parent), m_db(db), m_role(currentUserRole)
{
}

QCoro::Task<QSet<QString>> MemberNotifier::dismissedDuplicateGroups()
{
    // The role is checked before the job is queued, so a refused call reads nothing.
    requireAdmin(m_role.get());
    auto reading = m_db.run([](AppDatabase& db) { return kavu::dismissedDuplicateGroups(db); });
    co_return co_await reading;
}

QCoro::Task<> MemberNotifier::markNotDuplicates(DuplicateGroup group, QString markedBy)
{
    requireAdmin(m_role.get());
    std::vector<qint64> rowIds;
    QStringList memberIds;
    for (const DuplicateCandidate& m : group.members) {
        rowIds.push_back(m.rowId);
        memberIds << m.memberId;
    }
    // The job captures copies of the ids and the marker's name, so it holds no references into
    // this coroutine.
    auto marking = m_db.run([rowIds, memberIds, markedBy](AppDatabase& db) {
        kavu::markNotDuplicates(db, rowIds, memberIds, markedBy);
    });
    co_await marking;
}

QCoro::Task<QString> MemberNotifier::generateMemberId()
{
    // This only shows the next identifier. registerMember takes its own inside its transaction, so
    // the saved identifier can differ if another registration comes first.
    auto generating = m_db.run([](AppDatabase& db) { return kavu::generateMemberId(db); });
    co_return co_await generating;
}

QCoro::Task<QString> MemberNotifier::registerMember(MemberDetails details)
{
    m_state.set(ControllerState::busy());
    try {
        auto registering =
            m_db.run([details](AppDatabase& db) { return kavu::registerMember(db, details); });
        const QString memberId = co_await registering;
        m_state.set(ControllerState::idle());
        co_return memberId;
    } catch (const std::exception& e) {
        m_state.set(ControllerState::failed(QString::fromUtf8(e.what())));
        throw;
    }
}

QCoro::Task<Member> MemberNotifier::updateMember(qint64 memberRowId, MemberDetails details)
{
    m_state.set(ControllerState::busy());
    try {
        auto saving = m_db.run([memberRowId, details](AppDatabase& db) {
            return saveMemberEdit(db, memberRowId, details);
        });
        Member updated = co_await saving;
        m_state.set(ControllerState::idle());
        co_return updated;
    } catch (const std::exception& e) {
        m_state.set(ControllerState::failed(QString::fromUtf8(e.what())));
        throw;
    }
}

QCoro::Task<std::optional<std::pair<Member, std::vector<Dependant>>>>
MemberNotifier::loadMember(qint64 memberRowId)
{
    // The member and its dependants are read in one job, one after the other on the worker.
    auto loading = m_db.run(
        [memberRowId](AppDatabase& db) -> std::optional<std::pair<Member, std::vector<Dependant>>> {
            std::optional<Member> member = getMemberById(db, memberRowId);
            if (!member)
                return std::nullopt;
            return std::make_pair(*member, getDependantsForMember(db, memberRowId));
        });
    co_return co_await loading;
}

}  // namespace kavu
