// A busy office's rows, written straight into a database file.
#include "bench_fill.h"

#include "core/database/sqlite.h"

#include <QDateTime>

namespace kavu::bench {

// Every row goes through one Transaction and is committed only by tx.commit() at the end. The
// function reuses four prepared statements, resetting each one before it binds the next row.
// n.members is the divisor for the payment, claim and audit member ids, so it must be positive
// whenever any of those counts is.
void fill(const QString& path, const FillCounts& n)
{
    SqliteConnection c;
    c.open(path);
    Transaction tx(c);
    // Eleven placeholders are bound per row. Phone, village, tier, beneficiary and annual
    // contribution are literals, so every filled member shares one phone number.
    SqliteStatement st(
        c.handle(),
        "INSERT INTO members (member_id, full_name, phone, district, village, tier, status, "
        "beneficiary_name, enrolled_at, cover_start_date, cover_end_date, total_paid, "
        "annual_contribution, cover_activated, created_at, updated_at) "
        "VALUES (?, ?, '0772000000', ?, 'Kagote', 'PLUS_1', ?, 'Grace', ?, ?, ?, ?, 211500.0, ?, "
        "?, ?)");
    // There are 15 first names and 10 last names, giving 150 pairs. The row index appended as a
    // third word keeps every full name distinct.
    const char* first[] = {"Akiiki",      "Bwambale", "Kemigisa", "Tusiime",    "Nakato",
                           "Mbabazi",     "Kato",     "Asiimwe",  "Byaruhanga", "Kobusinge",
                           "Ahimbisibwe", "Muhindo",  "Biira",    "Masika",     "Kabugo"};
    const char* last[] = {"Mugisa", "Joseph", "Ruth",   "Allan", "Grace",
                          "Joan",   "Brian",  "Doreen", "Paul",  "Annet"};
    const char* districts[] = {"Kabarole", "Bunyangabo", "Bundibugyo", "Kasese", "Other"};
    // ACTIVE fills three of the six slots, so i % 6 of 0, 4 or 5 gives half the members ACTIVE.
    const char* statuses[] = {"ACTIVE", "PENDING", "GRACE", "LAPSED", "ACTIVE", "ACTIVE"};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < n.members; ++i) {
        st.reset();
        // For example, i = 16 picks first[1] and last[(16 / 15) % 10] = last[1], giving "Bwambale
        // Joseph 16".
        const QString name =
            QStringLiteral("%1 %2 %3")
                .arg(QLatin1String(first[i % 15]), QLatin1String(last[(i / 15) % 10]))
                .arg(i);
        // The member id is unique per row: i = 7 gives year 2024 + 7 % 3 = 2025 and number 7 / 3 +
        // 1 = 3, so "KAVU-2025-0003". Cover starts i % 400 days back and ends 365 days after it,
        // so starts more than 365 days back already have a past end. total_paid stays in
        // 0..211499. cover_activated is 1 only when i % 6 == 0.
        st.bindAll(
            {QStringLiteral("KAVU-%1-%2").arg(2024 + i % 3).arg(i / 3 + 1, 4, 10, QLatin1Char('0')),
             name, QString::fromLatin1(districts[i % 5]), QString::fromLatin1(statuses[i % 6]), now,
             now - 86400 * (i % 400), now + 86400 * (365 - i % 400), double((i * 7919) % 211500),
             i % 6 == 0 ? 1 : 0, now, now});
        st.step();
    }
    // Member row ids cycle i % n.members + 1 over 1..n.members, so three times as many payments as
    // members gives each id three. paid_at steps back one second per payment. Receipts run
    // RCP-2026-00001 upward.
    SqliteStatement pay(
        c.handle(),
        "INSERT INTO contributions (member_id, amount, balance_before, balance_after, paid_at, "
        "receipt_number, period_covered, cover_from, cover_to, payment_method, recorded_by) "
        "VALUES (?, 50000.0, 0.0, 0.0, ?, ?, '2026', ?, ?, 'CASH', 'Bench')");
    for (int i = 0; i < n.contributions; ++i) {
        pay.reset();
        pay.bindAll({qint64(i % n.members + 1), now - i,
                     QStringLiteral("RCP-2026-%1").arg(i + 1, 5, 10, QLatin1Char('0')), now,
                     now + 365 * 86400});
        pay.step();
    }
    // Two claims a member: OPD, IPD and ANTENATAL in the CLM series, every
    // fifth a bereavement in the BRV series; most decided, some pending.
    SqliteStatement claim(
        c.handle(),
        "INSERT INTO claims (claim_ref, member_id, claim_type, diagnosis, amount_claimed, "
        "amount_approved, status, submitted_by, service_date, submitted_at, created_at, "
        "updated_at, facility_id, processed_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'Bench', ?, ?, ?, ?, "
        "?, ?)");
    const char* types[] = {"OPD", "IPD", "ANTENATAL", "OPD", "BEREAVEMENT"};
    const char* claimStatuses[] = {"APPROVED", "PENDING", "REJECTED", "APPROVED"};
    // Separate counters number each series from 1 without gaps. i = 0..3 give CLM 00001 to 00004,
    // i = 4 gives BRV-2026-00001, and i = 5 gives CLM-2026-00005.
    int clm = 0, brv = 0;
    for (int i = 0; i < n.claims; ++i) {
        claim.reset();
        const bool bereavement = i % 5 == 4;
        const QString ref = bereavement
                                ? QStringLiteral("BRV-2026-%1").arg(++brv, 5, 10, QLatin1Char('0'))
                                : QStringLiteral("CLM-2026-%1").arg(++clm, 5, 10, QLatin1Char('0'));
        const QString status = QString::fromLatin1(claimStatuses[i % 4]);
        // types[4] is BEREAVEMENT, the same i % 5 == 4 that picks the BRV series. Bereavements get
        // no diagnosis, no facility and a fixed 500000 claimed. Other claims use facility 1..5. An
        // approved amount is set only for APPROVED, and processed_at stays null only for PENDING.
        // i % 4 gives APPROVED for 0 and 3, PENDING for 1 and REJECTED for 2.
        claim.bindAll({ref, qint64(i % n.members + 1), QString::fromLatin1(types[i % 5]),
                       bereavement ? QVariant() : QVariant(QStringLiteral("Malaria")),
                       bereavement ? 500000.0 : double(10000 + (i * 131) % 700000),
                       status == "APPROVED" ? QVariant(40000.0) : QVariant(), status, now - i,
                       now - i, now - i, now - i,
                       bereavement ? QVariant() : QVariant(qint64(1 + i % 5)),
                       status == "PENDING" ? QVariant() : QVariant(now - i / 2)});
        claim.step();
    }
    // The audit trail of a busy office: ten entries a member.
    SqliteStatement audit(c.handle(),
                          "INSERT INTO audit_logs (user_id, action, module, description, "
                          "created_at, updated_at) VALUES ('Bench Officer', ?, ?, ?, ?, ?)");
    const char* actions[] = {"CREATE", "UPDATE", "PAYMENT", "APPROVE", "LOGIN"};
    const char* modules[] = {"MEMBERS", "MEMBERS", "CONTRIBUTIONS", "CLAIMS", "AUTH"};
    // created_at rises one second per entry, from now - n.audit up to now - 1, so id order and
    // time order agree. The member number in the description is i % n.members, unpadded.
    for (int i = 0; i < n.audit; ++i) {
        audit.reset();
        audit.bindAll(
            {QString::fromLatin1(actions[i % 5]), QString::fromLatin1(modules[i % 5]),
             QStringLiteral("Recorded entry %1 for member KAVU-2026-%2").arg(i).arg(i % n.members),
             now - n.audit + i, now - n.audit + i});
        audit.step();
    }
    tx.commit();
}

}  // namespace kavu::bench
