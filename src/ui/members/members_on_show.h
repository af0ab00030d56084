#pragma once

#include "core/database/records.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>

class QTimer;

namespace kavu {

class DbWorker;
class WatchHandle;

// The members of the rows a table shows (payments, claims). A member is read
// only when a cell asks for it, in one batch per turn of the event loop, so a
// list of 300,000 rows never reads every member. A member that does not exist
// is not asked for again; a change to the members table forgets them all, so
// the next paint reads them afresh.
class MembersOnShow : public QObject {
    Q_OBJECT
public:
    MembersOnShow(DbWorker& db, QObject* parent = nullptr);
    ~MembersOnShow() override;

    // The member, once read; none (and a read is asked for) until then.
    const Member* get(qint64 memberRowId) const;
    int reads() const { return m_reads; }  // batches read
    int known() const { return int(m_members.size()); }

Q_SIGNALS:
    // Members arrived or were forgotten: cells that show them change.
    void changed();

private:
    void readWanted();

    DbWorker& m_db;
    QHash<qint64, Member> m_members;
    mutable QSet<qint64> m_wanted;
    QSet<qint64> m_pending;
    QSet<qint64> m_missing;
    QTimer* m_batch;
    int m_reads = 0;
    std::unique_ptr<WatchHandle> m_memberChanges;
};

}  // namespace kavu
