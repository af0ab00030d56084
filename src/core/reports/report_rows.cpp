/*
 * Builds the SQL reads and display cells behind the reports screen and its CSV export. Six list
 * reports are each described by a Source (table, columns, an optional condition with its binds,
 * and a cell formatter) picked by sourceOf. readReportStart, countReportRows, readReportRows and
 * readReportKeys build their queries from that Source and the same ReportWindow, so every page,
 * count and key pass sees the same rows. The financial summary and facilities reports have no
 * Source and are computed whole in readReportStart. Paged reads take ids above afterId and up to
 * window.maxId, in ascending id order, with a LIMIT.
 */
#include "core/reports/report_rows.h"

#include "core/dashboard/dashboard_stats.h"
#include "core/database/app_database.h"
#include "core/format/formats.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace kavu {

namespace {

constexpr qint64 kDaySecs = 24 * 60 * 60;
// Thirty days is 2,592,000 seconds, added to the report's pinned `now` for the renewals bounds.
constexpr qint64 kRenewalWindowSecs = 30 * kDaySecs;
// Shown for a NULL cell so it differs from an empty text.
const QString kDash = QStringLiteral("\u2014");

// What one report reads: the columns after the id, from which table, which
// rows, and how a row becomes its cells.
struct Source {
    QString table;
    QString columns;
    QString condition;  // empty: every row; otherwise SQL with ?s bound from `conditionBinds`
    // Its values fill the condition's ?s in order; the paging values are appended after them,
    // which works because whereOf always puts the condition before the paging clause.
    QVariantList (*conditionBinds)(const ReportWindow&);
    // `st` holds id in column 0, then `columns`.
    QStringList (*cells)(const SqliteStatement& st, const ReportWindow& window);
};

QString textOrDash(const SqliteStatement& st, int i)
{
    return st.isNull(i) ? kDash : st.text(i);
}

// A date-time column as stored: whole seconds, or the text of them. Anything
// else shows as an empty cell rather than failing the whole report.
QDateTime dateTimeAt(const SqliteStatement& st, int i)
{
    const std::optional<qint64> secs = decodeSeconds(st.value(i));
    return secs ? QDateTime::fromSecsSinceEpoch(*secs) : QDateTime();
}

QString dateAt(const SqliteStatement& st, int i)
{
    return formatNumericDate(dateTimeAt(st, i));
}

// An amount as the C API reads it (NULL as 0, a text as the number it starts
// with), rounded to whole shillings.
QString amountAt(const SqliteStatement& st, int i)
{
    return formatPlainAmount(st.real(i));
}

QVariantList noBinds(const ReportWindow&)
{
    return {};
}

QVariantList renewalBinds(const ReportWindow& w)
{
    // With now = 1,000,000 a member shows only if 1,000,000 < cover_end_date < 3,592,000; both
    // bounds are strict.
    return {w.now, w.now + kRenewalWindowSecs};
}

// Whole days, rounded down, also for a span that is negative.
qint64 wholeDays(qint64 secs)
{
    // C++ division truncates toward zero, so a negative span with a remainder is moved down one:
    // -1 s gives 0, then -1; -86,400 s is exact and stays -1; 90,000 s gives 1.
    qint64 days = secs / kDaySecs;
    if (secs % kDaySecs != 0 && secs < 0)
        --days;
    return days;
}

const Source* sourceOf(ReportKind kind)
{
    // Function-local statics, built once on the first call. In every formatter column 0 is the id,
    // so the first listed column is read at index 1.
    static const Source members{
        QStringLiteral("members"),
        QStringLiteral("member_id, full_name, district, tier, status, cover_end_date"),
        {},
        noBinds,
        [](const SqliteStatement& st, const ReportWindow&) {
            // The tier cell (index 4) shows underscores as spaces.
            return QStringList{st.text(1), st.text(2),
                               st.text(3), st.text(4).replace(QLatin1Char('_'), QLatin1Char(' ')),
                               st.text(5), dateAt(st, 6)};
        }};
    static const Source contributions{
        QStringLiteral("contributions"),
        QStringLiteral("receipt_number, amount, payment_method, period_covered, paid_at, "
                       "recorded_by"),
        {},
        noBinds,
        [](const SqliteStatement& st, const ReportWindow&) {
            // The amount must stay the first listed column: readReportRows sums st.real(2) for the
            // contributions total.
            return QStringList{st.text(1), amountAt(st, 2), st.text(3),
                               st.text(4), dateAt(st, 5),   st.text(6)};
        }};
    static const Source claims{
        QStringLiteral("claims"),
        QStringLiteral("claim_ref, claim_type, diagnosis, amount_claimed, amount_approved, status, "
                       "submitted_at"),
        {},
        noBinds,
        [](const SqliteStatement& st, const ReportWindow&) {
            // A NULL approved amount shows a dash, since amountAt alone would show it as 0.
            return QStringList{st.text(1),
                               st.text(2),
                               textOrDash(st, 3),
                               amountAt(st, 4),
                               st.isNull(5) ? kDash : amountAt(st, 5),
                               st.text(6),
                               dateAt(st, 7)};
        }};
    static const Source bereavement{
        QStringLiteral("claims"),
        QStringLiteral("claim_ref, member_id, amount_claimed, status, submitted_at"),
        QStringLiteral("claim_type = 'BEREAVEMENT'"), noBinds,
        [](const SqliteStatement& st, const ReportWindow&) {
            // The member id is read as an integer, so a non-numeric value shows as 0.
            return QStringList{st.text(1), QString::number(st.int64(2)), amountAt(st, 3),
                               st.text(4), dateAt(st, 5)};
        }};
    static const Source renewals{
        QStringLiteral("members"),
        QStringLiteral("member_id, full_name, district, phone, cover_end_date"),
        QStringLiteral("status = 'ACTIVE' AND cover_end_date > ? AND cover_end_date < ?"),
        renewalBinds, [](const SqliteStatement& st, const ReportWindow& w) {
            // Days left count from window.now, so every page of one opening agrees; the condition
            // keeps cover_end_date above now, so the value is never negative (129,600 s ahead
            // shows 1).
            return QStringList{st.text(1),    st.text(2),
                               st.text(3),    textOrDash(st, 4),
                               dateAt(st, 5), QString::number(wholeDays(st.int64(5) - w.now))};
        }};
    static const Source auditLog{QStringLiteral("audit_logs"),
                                 QStringLiteral("user_id, action, module, description, created_at"),
                                 {},
                                 noBinds,
                                 [](const SqliteStatement& st, const ReportWindow&) {
                                     return QStringList{st.text(1), st.text(2), st.text(3),
                                                        st.text(4),
                                                        formatNumericDateTime(dateTimeAt(st, 5))};
                                 }};
    switch (kind) {
    case ReportKind::Members:
        return &members;
    case ReportKind::Contributions:
        return &contributions;
    case ReportKind::Claims:
        return &claims;
    case ReportKind::Bereavement:
        return &bereavement;
    case ReportKind::Renewals:
        return &renewals;
    case ReportKind::AuditLog:
        return &auditLog;
    case ReportKind::Financial:
    case ReportKind::Facilities:
        break;
    }
    return nullptr;  // computed whole, not read row by row
}

QString whereOf(const Source& s, const QString& more)
{
    // The condition is parenthesised so an OR inside it cannot swallow the paging clause, e.g.
    // "(claim_type = 'BEREAVEMENT') AND id > ? AND id <= ?".
    return QStringLiteral(" WHERE ") +
           (s.condition.isEmpty() ? more : QStringLiteral("(%1) AND %2").arg(s.condition, more));
}

// "Reserve %": the reserve over the contributions (over 1 when there are
// none), one decimal rounded half away from zero like every amount, and no
// "-0.0" for a loss too small to show.
QString reservePercent(double reserve, double contributions)
{
    // Reserve 250 over contributions 1,000 gives 25.0; with no contributions the reserve is
    // divided by 1, so -500 gives -50000.0.
    const double percent = reserve / (contributions > 0 ? contributions : 1.0) * 100.0;
    // round(-0.4) is -0.0, and adding 0.0 makes it +0.0 so it prints "0.0%". Halves round away
    // from zero: 12.25 becomes 122.5, then 123, shown as 12.3.
    const double tenths = std::round(percent * 10.0) + 0.0;
    return QString::number(tenths / 10.0, 'f', 1) + QLatin1Char('%');
}

std::vector<QStringList> financialRows(AppDatabase& db)
{
    const double contributions = totalContributionsThisYear(db);
    const double claimsPaid = totalClaimsPaidThisYear(db);
    const double reserve = contributions - claimsPaid;
    return {
        {QStringLiteral("Total Contributions (YTD)"), formatPlainAmount(contributions)},
        {QStringLiteral("Total Claims Paid (YTD)"), formatPlainAmount(claimsPaid)},
        {QStringLiteral("Reserve Balance"), formatPlainAmount(reserve)},
        {QStringLiteral("Reserve %"), reservePercent(reserve, contributions)},
    };
}

// One grouped pass over the claims, then every facility in facility order.
std::vector<QStringList> facilityRows(AppDatabase& db)
{
    struct Tally {
        qint64 claims = 0;
        double claimed = 0;
    };
    // Keyed by facility id; a facility with no claims has no entry.
    QHash<qint64, Tally> tallies;
    {
        // The block ends this statement before the facilities statement is prepared.
        SqliteStatement st(db.connection().handle(),
                           QStringLiteral("SELECT facility_id, COUNT(*), TOTAL(amount_claimed) "
                                          "FROM claims WHERE facility_id IS NOT NULL "
                                          "GROUP BY facility_id"));
        while (st.step()) {
            // TOTAL comes back NULL only for a NaN sum (+inf and -inf amounts).
            tallies.insert(st.int64(0), {st.int64(1), st.isNull(2) ? std::nan("") : st.real(2)});
        }
    }
    std::vector<QStringList> rows;
    SqliteStatement st(db.connection().handle(),
                       QStringLiteral("SELECT id, name, district FROM facilities ORDER BY id"));
    while (st.step()) {
        // A missing id yields a default Tally, so that facility shows 0 claims and a zero amount.
        const Tally t = tallies.value(st.int64(0));
        rows.push_back(
            {st.text(1), st.text(2), QString::number(t.claims), formatPlainAmount(t.claimed)});
    }
    return rows;
}

}  // namespace

QString reportTitle(ReportKind kind)
{
    switch (kind) {
    case ReportKind::Members:
        return QStringLiteral("Member Register");
    case ReportKind::Contributions:
        return QStringLiteral("Contributions Report");
    case ReportKind::Claims:
        return QStringLiteral("Claims Report");
    case ReportKind::Bereavement:
        return QStringLiteral("Bereavement Report");
    case ReportKind::Renewals:
        return QStringLiteral("Renewals Due (Next 30 Days)");
    case ReportKind::Financial:
        return QStringLiteral("Financial Summary");
    case ReportKind::Facilities:
        return QStringLiteral("Claims by Facility");
    case ReportKind::AuditLog:
        return QStringLiteral("Audit Log");
    }
    // Reached only for a value outside the enum.
    return {};
}

// Each header has as many cells as that report's formatter or summary rows produce.
QStringList reportHeader(ReportKind kind)
{
    switch (kind) {
    case ReportKind::Members:
        return {QStringLiteral("Member ID"), QStringLiteral("Full Name"),
                QStringLiteral("District"),  QStringLiteral("Tier"),
                QStringLiteral("Status"),    QStringLiteral("Cover End")};
    case ReportKind::Contributions:
        return {QStringLiteral("Receipt No."), QStringLiteral("Amount (UGX)"),
                QStringLiteral("Method"),      QStringLiteral("Period"),
                QStringLiteral("Date"),        QStringLiteral("Recorded By")};
    case ReportKind::Claims:
        return {QStringLiteral("Claim Ref"), QStringLiteral("Type"),
                QStringLiteral("Diagnosis"), QStringLiteral("Claimed"),
                QStringLiteral("Approved"),  QStringLiteral("Status"),
                QStringLiteral("Date")};
    case ReportKind::Bereavement:
        return {QStringLiteral("Claim Ref"), QStringLiteral("Member ID"), QStringLiteral("Amount"),
                QStringLiteral("Status"), QStringLiteral("Date Submitted")};
    case ReportKind::Renewals:
        return {QStringLiteral("Member ID"),  QStringLiteral("Full Name"),
                QStringLiteral("District"),   QStringLiteral("Phone"),
                QStringLiteral("Cover Ends"), QStringLiteral("Days Left")};
    case ReportKind::Financial:
        return {QStringLiteral("Category"), QStringLiteral("Amount (UGX)")};
    case ReportKind::Facilities:
        return {QStringLiteral("Facility"), QStringLiteral("District"),
                QStringLiteral("No. of Claims"), QStringLiteral("Total Claimed (UGX)")};
    case ReportKind::AuditLog:
        return {QStringLiteral("User"), QStringLiteral("Action"), QStringLiteral("Module"),
                QStringLiteral("Description"), QStringLiteral("Date")};
    }
    return {};
}

bool reportHasTotalRow(ReportKind kind)
{
    return kind == ReportKind::Contributions;
}

QStringList contributionsTotalRow(double sum)
{
    // Six cells, one for each column of the contributions header.
    return {QString(),
            QString(),
            QString(),
            QString(),
            QStringLiteral("TOTAL:"),
            formatPlainAmount(sum)};
}

// The window is fixed here, then the first page is read; a report that fits in one page comes back
// counted, and a longer one is counted later by countReportRows against the same window.
ReportStart readReportStart(AppDatabase& db, ReportKind kind, int pageSize)
{
    ReportStart start;
    // Pinned once so every later page uses the same renewals bounds and days left.
    start.window.now = db.now().toSecsSinceEpoch();
    const Source* source = sourceOf(kind);
    if (!source) {
        start.whole = true;
        // No Source means one of the two summaries, which are read whole and are already counted.
        start.firstRows = kind == ReportKind::Financial ? financialRows(db) : facilityRows(db);
        start.count = qint64(start.firstRows.size());
        start.counted = true;
        return start;
    }
    // MAX(id) is one probe of the table's b-tree.
    start.window.maxId =
        db.scalar(QStringLiteral("SELECT MAX(id) FROM ") + source->table).toLongLong();
    qint64 lastId = kNoRowsYet;
    double sum = 0;
    // One row more than a page tells whether there is more to count.
    start.firstRows =
        readReportRows(db, kind, start.window, kNoRowsYet, pageSize + 1, &lastId, &sum);
    // With pageSize 100, a 101st row means more exist: it is dropped and count stays 0 and
    // uncounted.
    if (qint64(start.firstRows.size()) > pageSize) {
        start.firstRows.pop_back();
        return start;
    }
    // Every row fits in one page, so the count and, for contributions, the sum over all rows are
    // final.
    start.counted = true;
    start.count = qint64(start.firstRows.size());
    if (reportHasTotalRow(kind))
        start.totalRow = contributionsTotalRow(sum);
    return start;
}

qint64 countReportRows(AppDatabase& db, ReportKind kind, const ReportWindow& window)
{
    const Source* source = sourceOf(kind);
    if (!source)
        return 0;
    QVariantList binds = source->conditionBinds(window);
    // The condition's values come first, then maxId for `id <= ?`.
    binds << window.maxId;
    return db
        .scalar(QStringLiteral("SELECT COUNT(*) FROM ") + source->table +
                    whereOf(*source, QStringLiteral("id <= ?")),
                binds)
        .toLongLong();
}

std::vector<QStringList> readReportRows(AppDatabase& db, ReportKind kind,
                                        const ReportWindow& window, qint64 afterId, int limit,
                                        qint64* lastId, double* amountSum)
{
    const Source* source = sourceOf(kind);
    if (!source)
        return {};
    SqliteStatement st(db.connection().handle(),
                       QStringLiteral("SELECT id, %1 FROM %2").arg(source->columns, source->table) +
                           whereOf(*source, QStringLiteral("id > ? AND id <= ?")) +
                           QStringLiteral(" ORDER BY id LIMIT ?"));
    QVariantList binds = source->conditionBinds(window);
    // Bound in the order of the ?s: condition, afterId, maxId, limit. kNoRowsYet as afterId is the
    // smallest qint64, so the first read starts at the lowest id.
    binds << afterId << window.maxId << limit;
    st.bindAll(binds);
    std::vector<QStringList> rows;
    // A negative limit reserves nothing; SQLite treats a negative LIMIT as no limit.
    rows.reserve(size_t(std::max(limit, 0)));
    // Only contributions are summed, and only when the caller passes somewhere to add to.
    const bool summing = amountSum && reportHasTotalRow(kind);
    while (st.step()) {
        rows.push_back(source->cells(st, window));
        if (summing)
            *amountSum += st.real(2);
        if (lastId)
            *lastId = st.int64(0);
    }
    return rows;
}

// Reads only ids (and amounts for contributions), without building cells, so a long stretch can be
// scanned to find where each page begins.
ReportKeys readReportKeys(AppDatabase& db, ReportKind kind, const ReportWindow& window,
                          qint64 afterId, qint64 position, int pageSize, int limit)
{
    ReportKeys keys;
    const Source* source = sourceOf(kind);
    if (!source)
        return keys;
    const bool summing = reportHasTotalRow(kind);
    SqliteStatement st(
        db.connection().handle(),
        QStringLiteral("SELECT id%1 FROM %2")
                .arg(summing ? QStringLiteral(", amount") : QString(), source->table) +
            whereOf(*source, QStringLiteral("id > ? AND id <= ?")) +
            QStringLiteral(" ORDER BY id LIMIT ?"));
    QVariantList binds = source->conditionBinds(window);
    binds << afterId << window.maxId << limit;
    st.bindAll(binds);
    while (st.step()) {
        const qint64 id = st.int64(0);
        // A row's position is `position` plus the rows already seen: with position 250 and
        // pageSize 100, the 51st row is at 300 and its id starts a page.
        if ((position + keys.rows) % pageSize == 0)
            keys.pageStarts.push_back(id);
        if (summing)
            keys.amountSum += st.real(1);
        keys.lastId = id;
        ++keys.rows;
    }
    return keys;
}

}  // namespace kavu
