/*
 * Inserts member, contribution and claim rows through AppDatabase::insert with a ChangeSet,
 * filling every required column so that a test passes only the values it varies. Each helper keeps
 * its own static counter to give each row a distinct member number, receipt number or claim
 * reference. The counters live for the whole test process, so numbers keep climbing across test
 * cases that share it. Times arrive as seconds since the epoch and go through at().
 */
#pragma once

// Rows of the scheme's tables written straight through the insert form, with
// every required column filled in, for tests of the figures and reports that
// read them. Each helper names only what such tests vary.
#include "core/database/app_database.h"
#include "member_row.h"

#include <QDateTime>
#include <optional>

namespace kavu::test {

// fromSecsSinceEpoch gives a local-time QDateTime, so any date read back from it depends on the
// process time zone.
inline QDateTime at(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs);
}

// coverEndSecs fixes the cover end, and the start is placed 365 days of seconds earlier. For
// example, an end at 31536000 gives a start at 0.
inline qint64 addMemberRow(AppDatabase& db, const QString& status, qint64 coverEndSecs,
                           const QString& fullName = QStringLiteral("Akiiki Mugisa"))
{
    // Counts calls across the whole test binary. The first member gets number 0001 and the second
    // 0002; the four-digit padding is a minimum, so a fifth digit appears after 9999.
    static int n = 0;
    return db.insert(memberRow(QStringLiteral("KAVU-2026-%1").arg(++n, 4, 10, QLatin1Char('0')))
                         .set("full_name", fullName)
                         .set("status", status)
                         .set("cover_start_date", at(coverEndSecs - 365LL * 86400))
                         .set("cover_end_date", at(coverEndSecs)));
}

// The cover runs from paidAtSecs for 365 days of seconds. Receipt numbers pad to five digits from
// this helper's own counter, and the row belongs to row id 1 unless memberRowId says otherwise.
inline qint64 addPaymentRow(AppDatabase& db, qint64 paidAtSecs, double amount,
                            qint64 memberRowId = 1)
{
    static int n = 0;
    return db.insert(
        ChangeSet(Contribution::table())
            .set("member_id", memberRowId)
            .set("amount", amount)
            .set("paid_at", at(paidAtSecs))
            .set("receipt_number", QStringLiteral("RCP-2026-%1").arg(++n, 5, 10, QLatin1Char('0')))
            .set("period_covered", "2026")
            .set("cover_from", at(paidAtSecs))
            .set("cover_to", at(paidAtSecs + 365LL * 86400))
            .set("recorded_by", "Scheme Officer"));
}

// The claim columns a test may vary, with defaults for the rest: a pending OPD claim of 45000 by
// member row 1. An optional left empty is written as an empty optional.
struct ClaimRow {
    QString ref;  // empty: the next of a counter
    QString status = QStringLiteral("PENDING");
    QString type = QStringLiteral("OPD");
    double claimed = 45000;
    std::optional<double> approved;
    qint64 submittedAt = 0;
    std::optional<qint64> processedAt;
    std::optional<qint64> facilityId;
    std::optional<QString> diagnosis;
    qint64 memberRowId = 1;
};

// The counter advances on every call, even when a ref is given. So after two calls with explicit
// refs, a generated ref is CLM-2026-00003, not CLM-2026-00001.
inline qint64 addClaimRow(AppDatabase& db, const ClaimRow& c)
{
    static int n = 0;
    // processed_at gets an empty optional when processedAt is unset, because at() needs a value.
    ChangeSet row(Claim::table());
    ++n;
    row.set("claim_ref", !c.ref.isEmpty()
                             ? c.ref
                             : QStringLiteral("CLM-2026-%1").arg(n, 5, 10, QLatin1Char('0')))
        .set("member_id", c.memberRowId)
        .set("claim_type", c.type)
        .set("amount_claimed", c.claimed)
        .set("amount_approved", c.approved)
        .set("status", c.status)
        .set("submitted_by", "Scheme Officer")
        .set("service_date", at(c.submittedAt))
        .set("submitted_at", at(c.submittedAt))
        .set("processed_at", c.processedAt ? std::optional<QDateTime>(at(*c.processedAt))
                                           : std::optional<QDateTime>())
        .set("facility_id", c.facilityId)
        .set("diagnosis", c.diagnosis);
    return db.insert(row);
}

}  // namespace kavu::test
