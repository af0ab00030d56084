#pragma once

#include <QJsonObject>
#include <QString>

#include <vector>

namespace kavu {

class AppDatabase;
struct SequenceColumn;

// The column of a table that holds a business number people see and print
// (member id, receipt number, claim reference, facility code), its series and
// its width; empty for a table without one.
struct BusinessNumber {
    QString column;
    const SequenceColumn* sequence = nullptr;
    int digits = 0;
};
BusinessNumber businessNumberOf(const QString& table);

// A row two desktops disagree on, kept until a person settles it. The sync
// run itself never drops either version.
struct SyncConflict {
    qint64 id = 0;
    QString table;
    qint64 rowId = 0;
    // "overwritten": a pulled row replaced a version changed here and not yet sent.
    // "number_clash": a pulled row carries a business number a row here already has.
    // "deleted": another desktop deleted a row changed here.
    // "overpayment": payments recorded on several desktops took a member's
    //   total past the year's contribution; `local` holds the member with its
    //   "receipts" of the cover year.
    QString kind;
    QJsonObject local;   // this desktop's version (empty when there is none)
    QJsonObject remote;  // the other desktop's version (empty for a delete)
    qint64 detectedAt = 0;

    friend bool operator==(const SyncConflict&, const SyncConflict&) = default;
};

// The conflicts nobody has settled yet, oldest first.
std::vector<SyncConflict> openConflicts(AppDatabase& db);

enum class KeepVersion { thisDesktop, other };

// Settles one conflict by keeping one version, in one transaction with an
// audit entry by `userName`:
// - overwritten: keeping this desktop's version writes it back as a new local
//   change, so it goes up and wins; keeping the other leaves the pulled row.
// - number_clash: both rows are real (two payments, say), so neither is
//   dropped: the row that does not keep the number gets the next free one,
//   named in the audit entry, and the pulled row is stored.
// - deleted: keeping this desktop's version stores it again as a new row (the
//   old id stays deleted everywhere); keeping the other accepts the delete.
// - overpayment: either choice records that a person reviewed it; no payment
//   or total is changed.
// Returns the table of the settled row. Throws AppError when the conflict is
// unknown or already settled.
QString resolveConflict(AppDatabase& db, qint64 conflictId, KeepVersion keep,
                        const QString& userName);

}  // namespace kavu
