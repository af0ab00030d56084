/*
 * Keeps the members that on-screen table rows refer to and reads them lazily in batches. `get`
 * answers from the cache or notes the id in `m_wanted` and starts a zero-interval single-shot
 * timer, so every miss during one turn of the event loop lands in one `readWanted` call.
 * `readWanted` moves those ids to `m_pending` and reads them on the database worker in a detached
 * coroutine. The coroutine then caches what came back, marks absent ids as missing and emits
 * `changed`. A watch on the members table clears the cached and missing members so later paints
 * read them again.
 */
#include "ui/members/members_on_show.h"

#include "core/database/db_worker.h"
#include "core/detach.h"
#include "core/members/member_queries.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QTimer>

namespace kavu {

MembersOnShow::MembersOnShow(DbWorker& db, QObject* parent)
    : QObject(parent), m_db(db), m_batch(new QTimer(this))
{
    m_batch->setSingleShot(true);
    m_batch->setInterval(0);
    connect(m_batch, &QTimer::timeout, this, &MembersOnShow::readWanted);
    // A member edited or renewed while the table is open is read again when shown.
    m_memberChanges = m_db.watch<int>(
        {QStringLiteral("members")}, [](AppDatabase&) { return 0; },
        [this](const int&) {
            // With nothing cached or marked missing there is nothing to forget, so no `changed`
            // and no repaint.
            if (m_members.isEmpty() && m_missing.isEmpty())
                return;
            m_members.clear();
            m_missing.clear();
            Q_EMIT changed();
        });
}

MembersOnShow::~MembersOnShow() = default;

const Member* MembersOnShow::get(qint64 memberRowId) const
{
    const auto it = m_members.constFind(memberRowId);
    if (it != m_members.constEnd())
        return &*it;
    // An id already being read, or known not to exist, is not queued again, so repeated paints of
    // the same cell cause no extra reads.
    if (!m_pending.contains(memberRowId) && !m_missing.contains(memberRowId)) {
        m_wanted.insert(memberRowId);
        // Starting only an idle timer keeps every miss in this turn in the same batch.
        if (!m_batch->isActive())
            m_batch->start();
    }
    return nullptr;
}

void MembersOnShow::readWanted()
{
    const QList<qint64> ids = m_wanted.values();
    m_wanted.clear();
    if (ids.isEmpty())
        return;
    for (qint64 id : ids)
        m_pending.insert(id);
    ++m_reads;
    // State travels as coroutine arguments, which live in the coroutine frame, and `QPointer`
    // reveals whether this object was destroyed while the read was in flight.
    auto task = [](QPointer<MembersOnShow> self, DbWorker& db, QList<qint64> ids) -> QCoro::Task<> {
        auto reading = db.run([ids](AppDatabase& d) { return getMembersByIds(d, ids); });
        std::vector<Member> members;
        try {
            members = co_await reading;
        } catch (...) {
            // The cells keep "..." and a later paint asks again.
            if (self) {
                for (qint64 id : ids)
                    self->m_pending.remove(id);
            }
            // The ids are released before rethrowing so a later `get` can queue them again.
            throw;
        }
        if (!self)
            co_return;
        for (Member& m : members)
            self->m_members.insert(m.id, std::move(m));
        for (qint64 id : ids) {
            self->m_pending.remove(id);
            // For example, ids {4, 9} with only member 4 returned: 9 goes to `m_missing` and is
            // never read again until the members table changes.
            if (!self->m_members.contains(id))
                self->m_missing.insert(id);  // an orphaned row: "..." stays, no endless reads
        }
        Q_EMIT self->changed();
    }(QPointer<MembersOnShow>(this), m_db, ids);
    detach(std::move(task), "Reading the members of the rows on show");
}

}  // namespace kavu
