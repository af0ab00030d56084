#pragma once

#include <QString>
#include <QStringList>

namespace kavu {

class AppDatabase;

// A text column of business numbers "<prefix><number>", such as member
// identifiers ("KAVU-2026-0042") or receipt numbers ("RCP-2026-00042"). Every
// prefix looked up in one column has the same length, so two partial indexes
// over that length find the highest number of a prefix in a few probes instead
// of a read of the whole table: one orders the plain numbers by length and
// value, the other holds the rare odd values (a bare prefix, letters, extra
// dashes). Without the indexes the same statements scan and give the same
// answer.
struct SequenceColumn {
    QString table;
    QString column;
    int prefixLength;
    QString plainIndex;
    QString oddIndex;
    // Where the highest number in use is found some other way (a column whose
    // numbers of every prefix count), that way; next() then asks it alone.
    qint64 (*localNext)(AppDatabase& db, const QString& prefix) = nullptr;

    // The statements that make the two indexes (IF NOT EXISTS).
    QStringList indexSql() const;

    // One above the highest number of `prefix` in use, or 1 when there is none.
    // A value's number is its last piece after a "-"; a piece that is not a
    // number, or one too large for 64 bits, counts as 0 and does not hide the
    // others. Throws when the highest number leaves no next one.
    qint64 next(AppDatabase& db, const QString& prefix) const;
};

// "KAVU-<year>-" in members.member_id.
const SequenceColumn& memberIdSequence();
// "RCP-<year>-" in contributions.receipt_number.
const SequenceColumn& receiptNumberSequence();
// "CLM-<year>-" and "BRV-<year>-" in claims.claim_ref.
const SequenceColumn& claimRefSequence();
// Every column above, for the opening that makes their indexes.
QList<const SequenceColumn*> sequenceColumns();

// The prefix and the number, left-padded with "0" to at least `minDigits`.
QString sequenceText(const QString& prefix, qint64 number, int minDigits);

}  // namespace kavu
