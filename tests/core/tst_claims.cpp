// Claims: the validation rules, claim references, submission, decisions (and
// who may make them), the amount readings the dialogs use, and the claims list.
#include "core/app_error.h"
#include "core/app_state.h"
#include "core/auth/user_role.h"
#include "core/claims/claim_list.h"
#include "core/claims/claim_queries.h"
#include "core/claims/claim_rules.h"
#include "core/claims/claim_validation.h"
#include "core/claims/claims_notifier.h"
#include "core/claims/claims_state.h"
#include "core/contributions/contribution_queries.h"
#include "core/contributions/renewal.h"
#include "core/database/db_worker.h"
#include "core/database/sequence_numbers.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_queries.h"
#include "db_fixture.h"
#include "member_row.h"
#include "tz_scope.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <sqlite3.h>

#include <cmath>
#include <limits>

using namespace kavu;
using namespace kavu::test;

namespace {

// The user names written as submitter, decider and audit user id in the tests below.
const QString kOfficer = QStringLiteral("Scheme Officer");
const QString kAdmin = QStringLiteral("System Administrator");
// Seconds in a day and in an hour, the units in which the validation table places cover starts and
// ends before the fixture's now.
constexpr qint64 kDay = 24 * 60 * 60;
constexpr qint64 kHour = 60 * 60;
// "The cover end one year after the start", in the validation table.
constexpr qint64 kUsualEnd = std::numeric_limits<qint64>::min();
// A marker in the validation table meaning that std::nullopt is passed as the diagnosis. An empty
// string, by contrast, is passed as a real value.
const QString kNoDiagnosis = QStringLiteral("(none)");

// Builds the row through memberRow with the given cover start, then overrides the status and both
// money columns. The defaults give a fully paid member at 135000 a year.
qint64 addMember(AppDatabase& db, const QString& memberId, const QString& status,
                 const QDateTime& coverStart, const QDateTime& coverEnd = {}, double paid = 135000,
                 double annual = 135000)
{
    ChangeSet row = memberRow(memberId, coverStart)
                        .set("status", status)
                        .set("total_paid", paid)
                        .set("annual_contribution", annual);
    // The cover end is written only when a valid one is given; otherwise the value from memberRow
    // stays.
    if (coverEnd.isValid())
        row.set("cover_end_date", coverEnd);
    return db.insert(row);
}

// is_active decides whether the facility counts as empaneled. The validation table uses an
// inactive one to get the not-empaneled message.
qint64 addFacility(AppDatabase& db, const QString& code, bool active)
{
    return db.insert(ChangeSet(Facility::table())
                         .set("facility_code", code)
                         .set("name", "Facility " + code)
                         .set("district", "Kasese")
                         .set("facility_type", "CLINIC")
                         .set("is_active", active));
}

// A claims row written directly, for the rows no operation of ours makes.
qint64 addClaim(AppDatabase& db, const QString& ref, const QString& type = "OPD",
                const QString& status = "PENDING", const QDateTime& submittedAt = {})
{
    // Always member row 1 and 45000 claimed, with the service date taken from the database clock.
    // Nothing here checks the claim against the rules, so tests can store statuses and types that
    // submission would refuse.
    ChangeSet row(Claim::table());
    row.set("claim_ref", ref)
        .set("member_id", qint64(1))
        .set("claim_type", type)
        .set("amount_claimed", 45000.0)
        .set("status", status)
        .set("submitted_by", kOfficer)
        .set("service_date", db.now());
    // submitted_at is written only when given. The list test uses it to set the order of rows.
    if (submittedAt.isValid())
        row.set("submitted_at", submittedAt);
    return db.insert(row);
}

// Only CLAIMS entries, in insertion order by id, so back() is the newest entry.
std::vector<AuditLog> auditOf(AppDatabase& db)
{
    return db.select<AuditLog>(QStringLiteral("WHERE module = 'CLAIMS' ORDER BY id"));
}

// The message of the AppError that `work` throws, or an empty text.
template <typename F> QString refusal(F&& work)
{
    // Only AppError is caught, so any other exception fails the test. A call that returns normally
    // gives an empty string, which the tests compare against QString() to mean success.
    try {
        work();
    } catch (const AppError& e) {
        return e.message();
    }
    return {};
}

// The coroutine counterpart of refusal for the notifier's tasks. It awaits the task and yields the
// AppError message, or an empty string when the task completes.
template <typename T> QCoro::Task<QString> failureOf(QCoro::Task<T> task)
{
    try {
        co_await task;
    } catch (const AppError& e) {
        co_return e.message();
    }
    co_return QString();
}

// Hooks an SQLite statement trace onto the database's own connection for the length of work. It
// collects each distinct SQL text once, in the order first run, so a statement stepped many times
// appears once.
QStringList statementsRunBy(AppDatabase& db, const std::function<void()>& work)
{
    QStringList seen;
    sqlite3* handle = db.connection().handle();
    sqlite3_trace_v2(
        handle, SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* stmt, void*) -> int {
            // context is the address of seen, which lives until the trace is removed below.
            auto* list = static_cast<QStringList*>(context);
            const QString sql = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
            if (!list->contains(sql))
                list->append(sql);
            return 0;
        },
        &seen);
    work();
    // Unhooks before seen goes out of scope, because the callback still holds a pointer to it.
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    return seen;
}

// Runs EXPLAIN QUERY PLAN on the statement and keeps column 3, the detail text such as a SEARCH or
// SCAN line naming the table and index.
QStringList planOf(AppDatabase& db, const QString& sql)
{
    SqliteStatement st(db.connection().handle(), QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    QStringList lines;
    while (st.step())
        lines << st.text(3);
    return lines;
}

// Blocks on the future and returns its result, unless T is void.
template <typename T> T await(QFuture<T> f)
{
    f.waitForFinished();
    if constexpr (!std::is_void_v<T>)
        return f.result();
}

// Lets the worker finish and its deliveries arrive.
void settle(DbWorker& worker)
{
    // An empty job queued on the worker finishes only after the work queued before it. Sending
    // posted events then delivers what that work posted to this thread, and the second round
    // covers anything that delivery queued in turn.
    for (int i = 0; i < 2; ++i) {
        await(worker.run([](AppDatabase&) {}));
        QCoreApplication::sendPostedEvents();
    }
}

}  // namespace

// One database file is opened in initTestCase, with one active and one inactive facility, and is
// shared by the table-driven validation and claimRef cases. Every other test makes its own
// DbFixture.
class TestClaims : public QObject {
    Q_OBJECT

    // One file for the table-driven cases, which each bring their own rows:
    // making a file per case would take most of the test's time.
    std::unique_ptr<DbFixture> m_fx;
    // The open connection to m_fx's file, reset before m_fx in cleanupTestCase.
    std::unique_ptr<AppDatabase> m_db;
    // Row ids returned when the two facilities are inserted, looked up by the validation table's
    // "active" and "inactive" values.
    qint64 m_activeFacility = 0;
    qint64 m_inactiveFacility = 0;
    // Numbers the members that validation adds, so each case's member number differs within the
    // shared file.
    int m_members = 0;

private Q_SLOTS:
    void initTestCase()
    {
        m_fx = std::make_unique<DbFixture>();
        m_db = m_fx->openDb();
        m_activeFacility = addFacility(*m_db, "FAC-901", true);
        m_inactiveFacility = addFacility(*m_db, "FAC-902", false);
    }

    // The connection goes first because the fixture owns the directory the file lives in.
    void cleanupTestCase()
    {
        m_db.reset();
        m_fx.reset();
    }

    // ---- validation ------------------------------------------------------------------

    // The fixture's clock reads 5 Mar 2026 10:00 (Kampala). The member's cover
    // starts `startAgo` seconds before that; its end is one year later unless
    // `endAgo` places it.
    void validation_data()
    {
        // One row per case: the member's status, cover placement and payment, the claim's type,
        // amount, facility and diagnosis, and the exact messages expected.
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("startAgo");
        QTest::addColumn<qint64>("endAgo");
        QTest::addColumn<double>("paid");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("facility");  // none, active, inactive, missing
        QTest::addColumn<QString>("diagnosis");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QStringList>("warnings");

        // Two hundred days in, past both the 30-day and the 180-day waits, so these rows test only
        // what they name.
        const qint64 cleared = 200 * kDay;
        // %1 is the amount paid and %2 the balance still owed. 50000 paid leaves 85000, and 140000
        // paid is expected to show a balance of 0, not a negative one.
        const QString pendingMessage =
            "Member cover is not yet active. Full annual contribution of UGX 135000 must be paid "
            "before claims can be made. Paid so far: UGX %1. Balance: UGX %2.";
        const QString grace =
            "Member is in the 30-day grace period. Cover has expired and no new claims can be "
            "submitted during this period. Member must renew their contribution to reinstate "
            "cover.";
        const QString lapsed = "Member cover has lapsed. The 30-day grace period has also passed. "
                               "Member must pay the full annual contribution to reinstate cover.";
        const QString suspended = "Member account has been suspended by the administrator.";
        const QString notEmpaneled = "Selected facility is not empaneled under this scheme.";
        const QString opdWarning = "Amount exceeds OPD limit of UGX 750000.";

        // Each status: a status message ends validation alone, whatever else is wrong.
        QTest::newRow("pending: balance")
            << "PENDING" << 10 * kDay << kUsualEnd << 50000.0 << "OPD" << 900000.0 << "inactive"
            << "malaria" << QStringList{pendingMessage.arg("50000", "85000")} << QStringList{};
        // Overpaid yet still PENDING, with an amount and facility that would pass: the status
        // message still stands alone.
        QTest::newRow("pending: overpaid balance 0")
            << "PENDING" << cleared << kUsualEnd << 140000.0 << "OPD" << 1000.0 << "none"
            << "Malaria" << QStringList{pendingMessage.arg("140000", "0")} << QStringList{};
        // A GRACE member gets only the grace message, even with a facility id that does not exist
        // and an amount over the OPD limit.
        QTest::newRow("grace") << "GRACE" << 10 * kDay << kUsualEnd << 135000.0 << "OPD" << 800000.0
                               << "missing"
                               << "malaria" << QStringList{grace} << QStringList{};
        // Cover started 400 days ago and ended 35 days ago, yet only the LAPSED message appears;
        // the cover-end message is not added.
        QTest::newRow("lapsed") << "LAPSED" << 400 * kDay << 35 * kDay << 135000.0 << "OPD"
                                << 800000.0 << "none"
                                << "Malaria" << QStringList{lapsed} << QStringList{};
        QTest::newRow("suspended")
            << "SUSPENDED" << cleared << kUsualEnd << 135000.0 << "IPD" << 3000000.0 << "none"
            << "Malaria" << QStringList{suspended} << QStringList{};
        QTest::newRow("active, all clear")
            << "ACTIVE" << cleared << kUsualEnd << 135000.0 << "OPD" << 45000.0 << "active"
            << "Malaria" << QStringList{} << QStringList{};
        // A status that matches none of the checks above adds no message, and the other checks
        // still run.
        QTest::newRow("unknown status passes")
            << "DECEASED" << cleared << kUsualEnd << 135000.0 << "OPD" << 45000.0 << "none"
            << "Malaria" << QStringList{} << QStringList{};

        // Waiting periods, to the second.
        QTest::newRow("30 days: 240 hours in")
            << "ACTIVE" << 240 * kHour << kUsualEnd << 135000.0 << "OPD" << 1000.0 << "none"
            << "Malaria"
            << QStringList{"30-day waiting period not cleared. "
                           "20 days remaining (clears on 25 "
                           "Mar 2026)."}
            << QStringList{};
        // Now is 5 Mar 2026 10:00. At 240 hours in, the start was 23 Feb 10:00, the wait clears on
        // 25 Mar, and 20 days remain (the row above). One more hour in leaves 19 days and 23
        // hours, shown as 19, so remaining days are counted down to whole days.
        QTest::newRow("30 days: 241 hours in")
            << "ACTIVE" << 241 * kHour << kUsualEnd << 135000.0 << "IPD" << 1000.0 << "none"
            << "Malaria"
            << QStringList{"30-day waiting period not cleared. "
                           "19 days remaining (clears on 25 "
                           "Mar 2026)."}
            << QStringList{};
        // One second short: 0 whole days remain, and the clearing date is today.
        QTest::newRow("30 days less a second")
            << "ACTIVE" << 30 * kDay - 1 << kUsualEnd << 135000.0 << "ANTENATAL" << 1000.0 << "none"
            << "Malaria"
            << QStringList{"30-day waiting period not cleared. 0 days remaining (clears on 5 Mar "
                           "2026)."}
            << QStringList{};
        // An elapsed time equal to the period clears it.
        QTest::newRow("30 days exactly")
            << "ACTIVE" << 30 * kDay << kUsualEnd << 135000.0 << "OPD" << 1000.0 << "none"
            << "Malaria" << QStringList{} << QStringList{};
        // 180 − 35 = 145 days remain, and 5 Mar plus 145 days is 28 Jul.
        QTest::newRow("180 days: 35 days in")
            << "ACTIVE" << 35 * kDay << kUsualEnd << 135000.0 << "BEREAVEMENT" << 500000.0 << "none"
            << kNoDiagnosis
            << QStringList{"Bereavement 6-month waiting period not cleared. 145 days remaining "
                           "(clears on 28 Jul 2026)."}
            << QStringList{};
        // Twenty-three hours remain, so 0 days are shown, and the clearing date moves to 6 Mar
        // because 10:00 plus 23 hours falls on the next day.
        QTest::newRow("180 days: 179 days 1 hour in")
            << "ACTIVE" << 179 * kDay + kHour << kUsualEnd << 135000.0 << "BEREAVEMENT" << 500000.0
            << "none" << kNoDiagnosis
            << QStringList{"Bereavement 6-month waiting period not cleared. 0 days remaining "
                           "(clears on 6 Mar 2026)."}
            << QStringList{};
        QTest::newRow("180 days less a second")
            << "ACTIVE" << 180 * kDay - 1 << kUsualEnd << 135000.0 << "BEREAVEMENT" << 500000.0
            << "none" << kNoDiagnosis
            << QStringList{"Bereavement 6-month waiting period not cleared. 0 days remaining "
                           "(clears on 5 Mar 2026)."}
            << QStringList{};
        QTest::newRow("180 days exactly")
            << "ACTIVE" << 180 * kDay << kUsualEnd << 135000.0 << "BEREAVEMENT" << 500000.0
            << "none" << kNoDiagnosis << QStringList{} << QStringList{};
        // The same elapsed time fails the bereavement wait but passes OPD's: the claim type picks
        // the period.
        QTest::newRow("179 days passes the 30-day rule")
            << "ACTIVE" << 179 * kDay + kHour << kUsualEnd << 135000.0 << "OPD" << 1000.0 << "none"
            << "Malaria" << QStringList{} << QStringList{};

        // The cover end.
        QTest::newRow("cover ended 35 days ago")
            << "ACTIVE" << 400 * kDay << 35 * kDay << 135000.0 << "OPD" << 1000.0 << "none"
            << "Malaria" << QStringList{"Member cover expired on 29 Jan 2026."} << QStringList{};
        // An end equal to now is not expired, while one second earlier is, so cover counts as
        // expired only when its end lies before now. In the row above, 35 days before 5 Mar is 29
        // Jan.
        QTest::newRow("cover ends this second")
            << "ACTIVE" << 365 * kDay << qint64(0) << 135000.0 << "OPD" << 1000.0 << "none"
            << "Malaria" << QStringList{} << QStringList{};
        QTest::newRow("cover ended a second ago")
            << "ACTIVE" << 365 * kDay << qint64(1) << 135000.0 << "OPD" << 1000.0 << "none"
            << "Malaria" << QStringList{"Member cover expired on 5 Mar 2026."} << QStringList{};
        // A start one day ahead means a wait of 31 days that clears on 5 Apr. The end a day back
        // adds the expiry message after it, so both errors appear in step order.
        QTest::newRow("start in the future, end in the past")
            << "ACTIVE" << -kDay << kDay << 135000.0 << "OPD" << 1000.0 << "none"
            << "Malaria"
            << QStringList{"30-day waiting period not cleared. 31 days remaining (clears on 5 Apr "
                           "2026).",
                           "Member cover expired on 4 Mar 2026."}
            << QStringList{};

        // Facilities.
        QTest::newRow("inactive facility")
            << "ACTIVE" << cleared << kUsualEnd << 135000.0 << "OPD" << 1000.0 << "inactive"
            << "Malaria" << QStringList{notEmpaneled} << QStringList{};
        // A facility id with no row gets the same message as an inactive one.
        QTest::newRow("missing facility")
            << "ACTIVE" << cleared << kUsualEnd << 135000.0 << "IPD" << 1000.0 << "missing"
            << "Malaria" << QStringList{notEmpaneled} << QStringList{};
        // Bereavement claims pass with an inactive facility, so the facility check is not applied
        // to them.
        QTest::newRow("inactive facility, bereavement")
            << "ACTIVE" << cleared << kUsualEnd << 135000.0 << "BEREAVEMENT" << 500000.0
            << "inactive" << kNoDiagnosis << QStringList{} << QStringList{};

        // Diagnoses.
        QTest::newRow("diagnosis in another case")
            << "ACTIVE" << cleared << kUsualEnd << 135000.0 << "OPD" << 1000.0 << "none"
            << "malaria" << QStringList{"\"malaria\" is not in the list of covered conditions."}
            << QStringList{};
        // The diagnosis is quoted into the message exactly as given, markup and inner quotes
        // included.
        QTest::newRow("diagnosis with markup and quotes")
            << "ACTIVE" << cleared << kUsualEnd << 135000.0 << "OPD" << 1000.0 << "none"
            << "<b>\"Typhoid\"</b>"
            << QStringList{"\"<b>\"Typhoid\"</b>\" is not in the list of covered conditions."}
            << QStringList{};
        // Wounds is accepted, and the row above shows that the match depends on letter case.
        QTest::newRow("last covered condition")
            << "ACTIVE" << cleared << kUsualEnd << 135000.0 << "OPD" << 1000.0 << "none"
            << "Wounds" << QStringList{} << QStringList{};
        // An empty diagnosis passes, the same as no diagnosis at all.
        QTest::newRow("empty diagnosis")
            << "ACTIVE" << cleared << kUsualEnd << 135000.0 << "OPD" << 1000.0 << "none"
            << "" << QStringList{} << QStringList{};
        QTest::newRow("no diagnosis")
            << "ACTIVE" << cleared << kUsualEnd << 135000.0 << "OPD" << 1000.0 << "none"
            << kNoDiagnosis << QStringList{} << QStringList{};
        // Any text passes for bereavement, so the covered-conditions check is not applied to that
        // type.
        QTest::newRow("any diagnosis, bereavement")
            << "ACTIVE" << cleared << kUsualEnd << 135000.0 << "BEREAVEMENT" << 500000.0 << "none"
            << "Broken heart" << QStringList{} << QStringList{};

        // Amount limits: a warning, never an error.
        const struct {
            const char* type;
            double limit;
            const char* warning;
        } limits[] = {
            {"OPD", 750000, "Amount exceeds OPD limit of UGX 750000."},
            {"IPD", 2500000, "Amount exceeds IPD limit of UGX 2500000."},
            {"ANTENATAL", 300000, "Amount exceeds antenatal limit of UGX 300000."},
        };
        // Four rows per claim type, at limit − 1, at the limit, at limit + 0.5 and at limit + 1,
        // which makes twelve rows. Only amounts strictly above the limit warn, fractions included.
        for (const auto& l : limits) {
            const struct {
                const char* name;
                double amount;
                bool warns;
            } around[] = {{"under", l.limit - 1, false},
                          {"at", l.limit, false},
                          {"half over", l.limit + 0.5, true},
                          {"one over", l.limit + 1, true}};
            for (const auto& a : around)
                QTest::addRow("%s %s the limit", l.type, a.name)
                    << "ACTIVE" << cleared << kUsualEnd << 135000.0 << l.type << a.amount << "none"
                    << "Malaria" << QStringList{}
                    << (a.warns ? QStringList{l.warning} : QStringList{});
        }
        // Even 1e12 gives no warning for bereavement, which has no limit in the table above.
        QTest::newRow("bereavement has no limit")
            << "ACTIVE" << cleared << kUsualEnd << 135000.0 << "BEREAVEMENT" << 1e12 << "none"
            << kNoDiagnosis << QStringList{} << QStringList{};
        QTest::newRow("1e9 warns")
            << "ACTIVE" << cleared << kUsualEnd << 135000.0 << "OPD" << 1e9 << "none"
            << "Malaria" << QStringList{} << QStringList{opdWarning};
        // An amount of 0 gives neither an error nor a warning here, while submitClaim refuses 0
        // (see submitRefusals).
        QTest::newRow("zero is not examined")
            << "ACTIVE" << cleared << kUsualEnd << 135000.0 << "OPD" << 0.0 << "none"
            << "Malaria" << QStringList{} << QStringList{};

        // Steps 3 to 7 accumulate, in their order; a warning does not make it valid.
        QTest::newRow("everything at once")
            << "ACTIVE" << 10 * kDay << kDay << 135000.0 << "OPD" << 800000.0 << "inactive"
            << "Flu"
            << QStringList{"30-day waiting period not cleared. 20 days remaining (clears on 25 "
                           "Mar 2026).",
                           "Member cover expired on 4 Mar 2026.", notEmpaneled,
                           "\"Flu\" is not in the list of covered conditions."}
            << QStringList{opdWarning};
    }

    // Each case adds a new member to the shared file and validates against the fixed facilities,
    // comparing both lists exactly, in order.
    void validation()
    {
        QFETCH(QString, status);
        QFETCH(qint64, startAgo);
        QFETCH(qint64, endAgo);
        QFETCH(double, paid);
        QFETCH(QString, type);
        QFETCH(double, amount);
        QFETCH(QString, facility);
        QFETCH(QString, diagnosis);
        QFETCH(QStringList, errors);
        QFETCH(QStringList, warnings);

        AppDatabase& db = *m_db;
        // The fixture's pinned clock, the same instant that validateClaim compares against.
        const QDateTime now = m_fx->clock->now();
        const QDateTime start = now.addSecs(-startAgo);
        // kUsualEnd selects an end one calendar year after the start. Any other value places the
        // end that many seconds before now. The annual contribution keeps addMember's default of
        // 135000.
        const qint64 member = addMember(
            db, QStringLiteral("KAVU-2026-%1").arg(++m_members, 4, 10, QLatin1Char('0')), status,
            start, endAgo == kUsualEnd ? start.addYears(1) : now.addSecs(-endAgo), paid);
        // "none" leaves the facility empty. 9999 is an id that none of the rows in this file has,
        // since initTestCase adds only two facilities.
        std::optional<qint64> facilityId;
        if (facility == "active")
            facilityId = m_activeFacility;
        else if (facility == "inactive")
            facilityId = m_inactiveFacility;
        else if (facility == "missing")
            facilityId = 9999;
        // kNoDiagnosis becomes nullopt. Every other text, the empty one included, is passed as
        // given.
        const std::optional<QString> given =
            diagnosis == kNoDiagnosis ? std::nullopt : std::optional<QString>(diagnosis);

        const ClaimValidationResult r = validateClaim(db, member, type, amount, facilityId, given);
        QCOMPARE(r.errors, errors);
        QCOMPARE(r.warnings, warnings);
        // isValid depends only on the errors; warnings never make a claim invalid.
        QCOMPARE(r.isValid, errors.isEmpty());
    }

    // A member id that does not exist gets only "Member not found.", even with a missing facility,
    // an over-limit amount and an uncovered diagnosis.
    void validationOfAMissingMemberOrAmount()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const ClaimValidationResult missing =
            validateClaim(*db, 4242, "OPD", 900000, 9999, QStringLiteral("flu"));
        QCOMPARE(missing, (ClaimValidationResult{false, {"Member not found."}, {}}));

        const qint64 member =
            addMember(*db, "KAVU-2026-0001", MemberStatus::Active, fx.clock->now().addDays(-200));
        // A non-finite amount is not reported in the result's errors: validateClaim throws an
        // AppError instead.
        for (double amount : {std::nan(""), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()})
            QCOMPARE(refusal([&] { validateClaim(*db, member, "OPD", amount, {}, {}); }),
                     QStringLiteral("Enter a valid amount."));
    }

    // Waiting periods are durations in seconds: across a change to summer
    // time, 180 calendar days are an hour short of the period.
    void waitingPeriodAcrossDaylightSaving()
    {
        // Measured in New York time, the period from 2 Jan to 1 Jul crosses the start of summer
        // time. So 180 calendar days at noon are 180 × 86400 − 3600 seconds, as the QCOMPARE below
        // confirms.
        TzScope zone("America/New_York");
        DbFixture fx;
        fx.clock->setFixed(QDateTime(QDate(2026, 7, 1), QTime(12, 0)));
        auto db = fx.openDb();
        const QDateTime start(QDate(2026, 1, 2), QTime(12, 0));  // 180 calendar days before
        QCOMPARE(start.secsTo(fx.clock->now()), kBereavementWaitSeconds - kHour);
        const qint64 member = addMember(*db, "KAVU-2026-0001", MemberStatus::Active, start);
        const ClaimValidationResult r = validateClaim(*db, member, "BEREAVEMENT", 500000, {}, {});
        // One hour short gives 0 days remaining and a clearing date of 1 Jul.
        QCOMPARE(r.errors, QStringList{"Bereavement 6-month waiting period not cleared. 0 days "
                                       "remaining (clears on 1 Jul 2026)."});
        // One hour later the period is cleared, and OPD's 30-day wait has long passed.
        QVERIFY(!waitingPeriodCleared(start, "BEREAVEMENT", fx.clock->now()));
        QVERIFY(waitingPeriodCleared(start, "BEREAVEMENT", fx.clock->now().addSecs(kHour)));
        QVERIFY(waitingPeriodCleared(start, "OPD", fx.clock->now()));
    }

    // A renewed member waits again, from its new cover start.
    void aRenewedMemberWaitsFromItsNewCoverStart()
    {
        DbFixture fx;
        auto db = fx.openDb();
        // A lapsed member whose cover began on 1 Jan 2025.
        const qint64 member = addMember(*db, "KAVU-2025-0001", MemberStatus::Lapsed,
                                        QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
        // One error before renewal.
        QCOMPARE(validateClaim(*db, member, "OPD", 1000, {}, {}).errors.size(), 1);
        // renewCover and then a payment of the full annual contribution together make the member
        // ACTIVE again.
        const Member renewed = renewCover(*db, member, kOfficer);
        recordPayment(*db, member, renewed.annualContribution, fx.clock->now(), PaymentMethod::Cash,
                      std::nullopt, kOfficer);
        QCOMPARE(getMemberById(*db, member)->status, MemberStatus::Active);
        // The clearing dates of 4 Apr and 1 Sep are 30 and 180 days after a start in early March
        // 2026, not after the 2025 start.
        QCOMPARE(validateClaim(*db, member, "OPD", 1000, {}, {}).errors,
                 QStringList{"30-day waiting period not cleared. 29 days remaining (clears on 4 "
                             "Apr 2026)."});
        QCOMPARE(validateClaim(*db, member, "BEREAVEMENT", 500000, {}, {}).errors,
                 QStringList{"Bereavement 6-month waiting period not cleared. 179 days remaining "
                             "(clears on 1 Sep 2026)."});
    }

    // ---- amounts as the dialogs read them -----------------------------------------------

    void amountReadings_data()
    {
        // Each text is run through both parsers. A number is written in its shortest form, and
        // "refused" stands for the parser's own validation message.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("claimed");   // parseClaimAmount, or "refused"
        QTest::addColumn<QString>("approved");  // parseApprovedAmount for a claim of 45000

        QTest::newRow("plain") << "30000"
                               << "30000"
                               << "30000";
        QTest::newRow("spaces around") << "  30000 "
                                       << "30000"
                                       << "30000";
        QTest::newRow("decimal") << "30000.5"
                                 << "30000.5"
                                 << "30000.5";
        // Empty text reads as 0 for a claim, while the approve parser falls back to the claimed
        // amount, 45000.
        QTest::newRow("empty") << ""
                               << "0"
                               << "45000";
        QTest::newRow("blank") << "   "
                               << "0"
                               << "45000";
        // The claim parser does not read thousands separators and gives 0, not a refusal; the
        // approve parser reads them.
        QTest::newRow("thousands separators") << "30,000"
                                              << "0"
                                              << "30000";
        QTest::newRow("millions with cents") << "1,250,000.50"
                                             << "0"
                                             << "1250000.5";
        // Groups that are not three digits make the approve parser refuse, while the claim parser
        // still gives 0.
        QTest::newRow("odd groups") << "30,00"
                                    << "0"
                                    << "refused";
        QTest::newRow("a group of four") << "3,0000"
                                         << "0"
                                         << "refused";
        QTest::newRow("words") << "abc"
                               << "0"
                               << "refused";
        // A space inside the digits is not read as a separator by either parser.
        QTest::newRow("space inside") << "30 000"
                                      << "0"
                                      << "refused";
        QTest::newRow("exponent") << "1e9"
                                  << "1000000000"
                                  << "1000000000";
        // Sixteen digits still come back exactly.
        QTest::newRow("sixteen digits") << "1234567890123456"
                                        << "1234567890123456"
                                        << "1234567890123456";
        QTest::newRow("zero") << "0"
                              << "0"
                              << "0";
        // "-0" comes back without its sign. reading prints the sign by signbit, so a negative zero
        // would show as "-0".
        QTest::newRow("minus zero") << "-0"
                                    << "0"
                                    << "0";
        // The claim parser returns −5, which submission then refuses, while the approve parser
        // refuses it at once.
        QTest::newRow("negative") << "-5"
                                  << "-5"
                                  << "refused";
        QTest::newRow("plus sign") << "+25"
                                   << "25"
                                   << "25";
        // An exponent too small for a double reads as 0 in both.
        QTest::newRow("tiny exponent") << "1e-999"
                                       << "0"
                                       << "0";
        // NaN and infinities are refused by both parsers, whatever their spelling.
        QTest::newRow("nan") << "nan"
                             << "refused"
                             << "refused";
        QTest::newRow("NaN") << "NaN"
                             << "refused"
                             << "refused";
        QTest::newRow("inf") << "inf"
                             << "refused"
                             << "refused";
        QTest::newRow("-Infinity") << "-Infinity"
                                   << "refused"
                                   << "refused";
        // Values too large for a double are refused, whether written with an exponent or as 400
        // digits.
        QTest::newRow("huge exponent") << "1e999"
                                       << "refused"
                                       << "refused";
        QTest::newRow("400 digits") << QString(400, QLatin1Char('9')) << "refused"
                                    << "refused";
    }

    void amountReadings()
    {
        QFETCH(QString, text);
        QFETCH(QString, claimed);
        QFETCH(QString, approved);
        // Precision −128 asks QString::number for the shortest exact form, so 30000.5 and
        // 1000000000 print as written. A refusal with the expected message becomes "refused"; any
        // other message is returned as it is, so the failure shows it.
        const auto reading = [](const std::function<double()>& read, const QString& refusedText) {
            try {
                const double v = read();
                return std::signbit(v) ? QStringLiteral("-") + QString::number(-v, 'f', -128)
                                       : QString::number(v, 'f', -128);
            } catch (const ValidationError& e) {
                return e.message() == refusedText ? QStringLiteral("refused") : e.message();
            }
        };
        QCOMPARE(reading([&] { return parseClaimAmount(text); }, "Enter a valid amount."), claimed);
        QCOMPARE(reading([&] { return parseApprovedAmount(text, 45000); },
                         "Enter a valid approved amount."),
                 approved);
    }

    // The line under an amount box says what will be stored as it is typed:
    // a claim's box reads plain numbers only (submission refuses the rest),
    // an approve box also reads thousands separators.
    void amountEchoes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("claimBox");
        QTest::addColumn<QString>("approveBox");
        // The text the line under the box shows when the reader returns nothing.
        const QString no = QStringLiteral("Not a number");
        QTest::newRow("plain") << "30000"
                               << "30000"
                               << "30000";
        // The claim box echoes "Not a number" for separators, which the approve box accepts.
        QTest::newRow("separators") << "30,000" << no << "30000";
        QTest::newRow("millions and cents") << "1,250,000.50" << no << "1250000.5";
        QTest::newRow("odd groups") << "30,00" << no << no;
        QTest::newRow("words") << "abc" << no << no;
        QTest::newRow("not finite") << "1e999" << no << no;
        // The echo shows −5 in both boxes, since the sign is checked only when the form is
        // submitted.
        QTest::newRow("negative") << "-5"
                                  << "-5"
                                  << "-5";  // refused on pressing, named here
    }
    void amountEchoes()
    {
        QFETCH(QString, text);
        QFETCH(QString, claimBox);
        QFETCH(QString, approveBox);
        // The same shortest form as amountReadings uses, or the fallback text when nothing was
        // read.
        const auto shown = [](std::optional<double> v) {
            return v ? QString::number(*v, 'f', -128) : QStringLiteral("Not a number");
        };
        QCOMPARE(shown(readClaimAmountText(text)), claimBox);
        QCOMPARE(shown(readApprovedAmountText(text)), approveBox);
    }

    // ---- claim references ------------------------------------------------------------------

    void claimRef_data()
    {
        // stored is the set of refs already in the table before the next one is asked for; now
        // pins the clock that gives the year.
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected");
        // The fixed day every case uses, except the one that tests the year change.
        const QDateTime march(QDate(2026, 3, 5), QTime(10, 0));
        // One claim in each series, so each case shows which series a type counts in.
        const QStringList mixed{"CLM-2026-00041", "BRV-2026-00003"};

        QTest::newRow("first of the year") << QStringList{} << march << "OPD"
                                           << "CLM-2026-00001";
        QTest::newRow("first bereavement") << QStringList{} << march << "BEREAVEMENT"
                                           << "BRV-2026-00001";
        // OPD, IPD and ANTENATAL all take the CLM series and continue from 41; only bereavement
        // starts from BRV's 3.
        QTest::newRow("OPD after 41") << mixed << march << "OPD"
                                      << "CLM-2026-00042";
        QTest::newRow("IPD shares the series") << mixed << march << "IPD"
                                               << "CLM-2026-00042";
        QTest::newRow("ANTENATAL shares the series") << mixed << march << "ANTENATAL"
                                                     << "CLM-2026-00042";
        QTest::newRow("BRV has its own") << mixed << march << "BEREAVEMENT"
                                         << "BRV-2026-00004";
        // Refs from 2025 and 2027 are ignored in March 2026, even larger ones.
        QTest::newRow("other years do not count")
            << QStringList{"CLM-2025-00120", "CLM-2027-00500"} << march << "OPD"
            << "CLM-2026-00001";
        // At 00:30 local time on 1 Jan 2027 the 2027 series starts at 1, so the year comes from
        // the local date.
        QTest::newRow("the local year, just after midnight")
            << QStringList{"CLM-2026-00120"} << QDateTime(QDate(2027, 1, 1), QTime(0, 30)) << "OPD"
            << "CLM-2027-00001";
        // Tails that are not numbers, or are empty, count as 0.
        QTest::newRow("not a number counts 0")
            << QStringList{"CLM-2026-0004A", "CLM-2026-"} << march << "OPD"
            << "CLM-2026-00001";
        // Only the piece after the last dash is read: CLM-2026-X-00100 counts as 100, so the next
        // ref is 101.
        QTest::newRow("the last piece is the number")
            << QStringList{"CLM-2026-00002", "CLM-2026-X-00100"} << march << "OPD"
            << "CLM-2026-00101";
        // After 99999 comes 100000: the five-digit padding is a minimum, and the numbers are not
        // wrapped or cut off.
        QTest::newRow("99999 then 100000")
            << QStringList{"CLM-2026-99999", "CLM-2026-00005"} << march << "OPD"
            << "CLM-2026-100000";
        QTest::newRow("100000 then 100001")
            << QStringList{"CLM-2026-99999", "CLM-2026-100000", "CLM-2026-00005"} << march << "OPD"
            << "CLM-2026-100001";
        // The comparison is numeric: 10 beats 9, although "9" sorts after "00010" as text.
        QTest::newRow("numeric, not text, maximum")
            << QStringList{"CLM-2026-9", "CLM-2026-00010"} << march << "OPD"
            << "CLM-2026-00011";
        // A lower-case prefix is not counted, so the series starts at 1.
        QTest::newRow("case counts") << QStringList{"clm-2026-00050"} << march << "OPD"
                                     << "CLM-2026-00001";
    }

    // The same answers with the indexes and, on a file made without them, by a scan.
    void claimRef()
    {
        QFETCH(QStringList, stored);
        QFETCH(QDateTime, now);
        QFETCH(QString, type);
        QFETCH(QString, expected);
        AppDatabase& db = *m_db;
        // Saved so the shared clock goes back after this case; the validation rows depend on it.
        const QDateTime before = m_fx->clock->now();
        m_fx->clock->setFixed(now);
        // Empties the shared table, since each row brings its own refs.
        db.deleteWhere(Claim::table(), "1");
        // Recreates the two indexes, because the previous case dropped them.
        for (const QString& sql : claimRefSequence().indexSql())
            db.execRaw(sql);
        for (const QString& ref : stored)
            addClaim(db, ref);
        QCOMPARE(generateClaimRef(db, type), expected);
        // Dropping both indexes makes the same question run against a file without them, and it
        // must give the same answer.
        db.execRaw("DROP INDEX claims_plain_refs");
        db.execRaw("DROP INDEX claims_odd_refs");
        QCOMPARE(generateClaimRef(db, type), expected);
        m_fx->clock->setFixed(before);
    }

    // The next reference, the claims list and a member's claims are read
    // through their indexes, never by sorting or reading the whole table.
    void readsComeFromIndexes()
    {
        DbFixture fx;
        auto db = fx.openDb();
        // An ordinary ref, a non-numeric tail, a tail too long for an integer and a bereavement
        // ref, so both indexes hold entries.
        for (const char* ref :
             {"CLM-2026-00001", "CLM-2026-X", "CLM-2026-12345678901234567890", "BRV-2026-00002"})
            addClaim(*db, ref);
        // For each query, the indexes its plan may name, and whether a full walk in index order is
        // allowed, as it is for the whole list.
        const struct {
            std::function<void()> work;
            QStringList indexes;
            bool wholeList;
        } cases[] = {
            {[&] { generateClaimRef(*db, "OPD"); },
             {"claims_plain_refs", "claims_odd_refs"},
             false},
            {[&] { getClaimListRows(*db); }, {"claims_submitted_at"}, true},
            {[&] { getClaimsForMember(*db, 1); }, {"claims_by_member"}, false},
        };
        for (const auto& c : cases) {
            const QStringList statements = statementsRunBy(*db, c.work);
            QVERIFY(!statements.isEmpty());
            for (const QString& sql : statements) {
                for (const QString& line : planOf(*db, sql)) {
                    const QString where = sql + QStringLiteral("\n  ") + line;
                    // A TEMP B-TREE line means SQLite sorts or groups in memory, which no query
                    // here may need.
                    QVERIFY2(!line.contains(QLatin1String("TEMP B-TREE")), qPrintable(where));
                    // Only plan lines that touch the claims table are checked.
                    if (!line.contains(QLatin1String("claims")))
                        continue;
                    const bool probes = line.startsWith(QLatin1String("SEARCH"));
                    const bool walks = c.wholeList && line.startsWith(QLatin1String("SCAN"));
                    bool ours = false;
                    for (const QString& index : c.indexes)
                        ours = ours || line.contains(QStringLiteral("INDEX ") + index);
                    // A claims line must be either an index SEARCH or, for the whole list only, a
                    // SCAN, and either way it must name one of the case's own indexes.
                    QVERIFY2((probes || walks) && ours, qPrintable(where));
                }
            }
        }
    }

    // ---- submission ------------------------------------------------------------------------

    void submitStoresAPendingClaimWithItsAudit()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 member =
            addMember(*db, "KAVU-2026-0001", MemberStatus::Active, fx.clock->now().addDays(-200));
        const qint64 facility = addFacility(*db, "FAC-901", true);
        const QDateTime service(QDate(2026, 3, 1), QTime(8, 15));
        // Markup, an ampersand and both kinds of quote, to show that the diagnosis is stored
        // exactly as typed.
        const QString diagnosis = "<i>Malaria</i> & \"fever\" 'x'";

        QCOMPARE(submitClaim(*db, "OPD", member, service, kOfficer, 45000, facility, diagnosis),
                 QStringLiteral("CLM-2026-00001"));
        // Moves the clock so the two submissions have different times; submittedAt is checked
        // against now − 60 below.
        fx.clock->advanceSecs(60);
        // Bereavement starts its own series at 1, even after an OPD claim.
        QCOMPARE(submitClaim(*db, "BEREAVEMENT", member, service, kOfficer, 500000),
                 QStringLiteral("BRV-2026-00001"));

        const std::vector<Claim> claims = getClaimsForMember(*db, member);
        QCOMPARE(claims.size(), size_t(2));
        const Claim& opd = claims[0];
        QCOMPARE(opd.claimRef, QStringLiteral("CLM-2026-00001"));
        QCOMPARE(opd.claimType, QStringLiteral("OPD"));
        QCOMPARE(opd.status, QStringLiteral("PENDING"));
        QCOMPARE(opd.facilityId, std::optional<qint64>(facility));
        QCOMPARE(opd.diagnosis, std::optional<QString>(diagnosis));
        QCOMPARE(opd.amountClaimed, 45000.0);
        QCOMPARE(opd.serviceDate, service);
        QCOMPARE(opd.submittedBy, kOfficer);
        QCOMPARE(opd.submittedAt, fx.clock->now().addSecs(-60));
        // A new claim has updatedAt equal to submittedAt, and every decision and optional column
        // is empty.
        QCOMPARE(opd.updatedAt, opd.submittedAt);
        QVERIFY(!opd.amountApproved && !opd.processedBy && !opd.processedAt &&
                !opd.rejectionReason && !opd.notes && !opd.dependantId && !opd.syncedAt);
        QVERIFY(!claims[1].facilityId && !claims[1].diagnosis);

        // One CREATE entry per submission, naming the ref and the member's row id.
        const std::vector<AuditLog> audit = auditOf(*db);
        QCOMPARE(audit.size(), size_t(2));
        QCOMPARE(audit[0].action, QStringLiteral("CREATE"));
        QCOMPARE(audit[0].userId, kOfficer);
        QCOMPARE(audit[0].description,
                 QStringLiteral("Submitted claim CLM-2026-00001 for member ID %1").arg(member));
        QCOMPARE(audit[1].description,
                 QStringLiteral("Submitted claim BRV-2026-00001 for member ID %1").arg(member));
    }

    void submitRefusals_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("member");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("message");
        // 0, which validation does not examine, is refused by submission.
        QTest::newRow("zero") << "OPD" << qint64(1) << 0.0 << "Enter a valid amount.";
        QTest::newRow("negative") << "OPD" << qint64(1) << -5.0 << "Enter a valid amount.";
        QTest::newRow("nan") << "OPD" << qint64(1) << double(NAN) << "Enter a valid amount.";
        QTest::newRow("inf") << "IPD" << qint64(1) << double(INFINITY) << "Enter a valid amount.";
        QTest::newRow("no such member") << "OPD" << qint64(77) << 1000.0 << "Member not found.";
        // Claim types must match exactly: lower-case "opd" is refused.
        QTest::newRow("unknown type") << "opd" << qint64(1) << 1000.0 << "Choose a claim type.";
    }

    void submitRefusals()
    {
        QFETCH(QString, type);
        QFETCH(qint64, member);
        QFETCH(double, amount);
        QFETCH(QString, message);
        DbFixture fx;
        auto db = fx.openDb();
        addMember(*db, "KAVU-2026-0001", MemberStatus::Active, fx.clock->now().addDays(-200));
        // Counted first, because opening the fixture may already write audit entries; a refusal
        // must add none.
        const qint64 auditBefore = fx.count("audit_logs");
        QCOMPARE(
            refusal([&] { submitClaim(*db, type, member, fx.clock->now(), kOfficer, amount); }),
            message);
        QCOMPARE(fx.count("claims"), qint64(0));
        QCOMPARE(fx.count("audit_logs"), auditBefore);
    }

    // The row and its audit entry are one unit: an audit entry that cannot be
    // written leaves no claim (nor a decision) behind.
    void writesAreWholeOrAbsent()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 member =
            addMember(*db, "KAVU-2026-0001", MemberStatus::Active, fx.clock->now().addDays(-200));
        const QString ref = submitClaim(*db, "OPD", member, fx.clock->now(), kOfficer, 45000);
        const Claim before = *getClaimById(*db, 1);
        // Aborts every insert into audit_logs, so each write's audit step fails.
        db->execRaw("CREATE TRIGGER no_audit BEFORE INSERT ON audit_logs "
                    "BEGIN SELECT RAISE(ABORT, 'audit refused'); END");

        // The error text is the trigger's own RAISE message, passed through AppError.
        QCOMPARE(refusal([&] { submitClaim(*db, "OPD", member, fx.clock->now(), kOfficer, 1000); }),
                 QStringLiteral("audit refused"));
        // Still only the first claim: the new row went with the failed audit entry.
        QCOMPARE(fx.count("claims"), qint64(1));
        QCOMPARE(refusal([&] { approveClaim(*db, 1, kAdmin, 30000); }),
                 QStringLiteral("audit refused"));
        QCOMPARE(refusal([&] { rejectClaim(*db, 1, kAdmin, "Duplicate"); }),
                 QStringLiteral("audit refused"));
        // Neither the failed approval nor the failed rejection changed the row.
        QCOMPARE(*getClaimById(*db, 1), before);
        db->execRaw("DROP TRIGGER no_audit");
        // The failed submission's number was never taken.
        QCOMPARE(generateClaimRef(*db, "OPD"), QStringLiteral("CLM-2026-00002"));
        QCOMPARE(ref, QStringLiteral("CLM-2026-00001"));
    }

    // ---- decisions ---------------------------------------------------------------------------

    void approveWritesItsColumnsAndAudit()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 member =
            addMember(*db, "KAVU-2026-0001", MemberStatus::Active, fx.clock->now().addDays(-200));
        submitClaim(*db, "OPD", member, fx.clock->now(), kOfficer, 45000);
        const Claim submitted = *getClaimById(*db, 1);
        // An hour on, so processedAt and updatedAt differ from submittedAt.
        fx.clock->advanceSecs(3600);

        approveClaim(*db, 1, kAdmin, 30000);
        // A copy of the stored row with only the columns the approval writes changed; any other
        // difference fails the comparison.
        Claim expected = submitted;
        expected.status = "APPROVED";
        expected.amountApproved = 30000;
        expected.processedBy = kAdmin;
        expected.processedAt = fx.clock->now();
        expected.updatedAt = fx.clock->now();
        QCOMPARE(*getClaimById(*db, 1), expected);
        const AuditLog entry = auditOf(*db).back();
        QCOMPARE(entry.action, QStringLiteral("APPROVE"));
        QCOMPARE(entry.userId, kAdmin);
        // The audit writes the amount with one decimal place, 30000 as "30000.0".
        QCOMPARE(entry.description,
                 QStringLiteral("Approved claim CLM-2026-00001 \u2014 UGX 30000.0"));
    }

    void rejectWritesItsColumnsAndAudit()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 member =
            addMember(*db, "KAVU-2026-0001", MemberStatus::Active, fx.clock->now().addDays(-200));
        submitClaim(*db, "BEREAVEMENT", member, fx.clock->now(), kOfficer, 500000);
        const Claim submitted = *getClaimById(*db, 1);
        // Sixty seconds on, so the decision's times differ from submission's.
        fx.clock->advanceSecs(60);

        rejectClaim(*db, 1, kAdmin, "Duplicate claim");
        Claim expected = submitted;
        expected.status = "REJECTED";
        expected.rejectionReason = "Duplicate claim";
        expected.processedBy = kAdmin;
        expected.processedAt = fx.clock->now();
        expected.updatedAt = fx.clock->now();
        QCOMPARE(*getClaimById(*db, 1), expected);
        const AuditLog entry = auditOf(*db).back();
        QCOMPARE(entry.action, QStringLiteral("REJECT"));
        QCOMPARE(entry.description,
                 QStringLiteral("Rejected claim BRV-2026-00001 \u2014 Duplicate claim"));
    }

    void approvedAmounts_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("written");  // in the audit entry; empty when refused
        // Zero, an amount above the claim and a fraction are all accepted. Only negative and
        // non-finite amounts are refused.
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("above the claim") << 60000.0 << "60000.0";
        QTest::newRow("a fraction") << 30000.5 << "30000.5";
        QTest::newRow("negative") << -1.0 << "";
        QTest::newRow("nan") << double(NAN) << "";
        QTest::newRow("inf") << double(INFINITY) << "";
    }

    void approvedAmounts()
    {
        QFETCH(double, amount);
        QFETCH(QString, written);
        DbFixture fx;
        auto db = fx.openDb();
        // The claim is written directly, with no member row, since approving does not need one.
        addClaim(*db, "CLM-2026-00007");
        const Claim before = *getClaimById(*db, 1);
        const QString refused = refusal([&] { approveClaim(*db, 1, kAdmin, amount); });
        // A refusal leaves the row unchanged and writes no audit entry at all.
        if (written.isEmpty()) {
            QCOMPARE(refused, QStringLiteral("Enter a valid approved amount."));
            QCOMPARE(*getClaimById(*db, 1), before);
            QVERIFY(auditOf(*db).empty());
            return;
        }
        QCOMPARE(refused, QString());
        QCOMPARE(getClaimById(*db, 1)->amountApproved, std::optional<double>(amount));
        QCOMPARE(auditOf(*db).back().description,
                 "Approved claim CLM-2026-00007 \u2014 UGX " + written);
    }

    // A decision is made once: a second one (approve or reject), a decision on
    // a row in another status and one on a row that is gone are refused and
    // write nothing.
    void onlyAPendingClaimIsDecided()
    {
        DbFixture fx;
        auto db = fx.openDb();
        addClaim(*db, "CLM-2026-00001");
        // A claim stored as QUERIED, which no decision may touch until it is answered.
        addClaim(*db, "CLM-2026-00002", "OPD", "QUERIED");
        approveClaim(*db, 1, kAdmin, 30000);
        const Claim approved = *getClaimById(*db, 1);
        const Claim queried = *getClaimById(*db, 2);
        const size_t entries = auditOf(*db).size();
        // Moves the clock so any write would change the timestamps and show in the comparisons
        // below.
        fx.clock->advanceSecs(60);

        const QString notPending = QStringLiteral("This claim is no longer pending.");
        QCOMPARE(refusal([&] { approveClaim(*db, 1, "Another Admin", 45000); }), notPending);
        QCOMPARE(refusal([&] { rejectClaim(*db, 1, "Another Admin", "Duplicate"); }), notPending);
        QCOMPARE(refusal([&] { approveClaim(*db, 2, kAdmin, 45000); }), notPending);
        QCOMPARE(refusal([&] { rejectClaim(*db, 2, kAdmin, "No"); }), notPending);
        // A missing id gets its own message, for both decisions.
        QCOMPARE(refusal([&] { approveClaim(*db, 99, kAdmin, 45000); }),
                 QStringLiteral("Claim not found."));
        QCOMPARE(refusal([&] { rejectClaim(*db, 99, kAdmin, "No"); }),
                 QStringLiteral("Claim not found."));
        QCOMPARE(*getClaimById(*db, 1), approved);
        QCOMPARE(*getClaimById(*db, 2), queried);
        QCOMPARE(auditOf(*db).size(), entries);
    }

    void aBlankReasonIsRefused()
    {
        DbFixture fx;
        auto db = fx.openDb();
        addClaim(*db, "CLM-2026-00001");
        // A reason of spaces only is refused, and the claim stays PENDING.
        QCOMPARE(refusal([&] { rejectClaim(*db, 1, kAdmin, "   "); }),
                 QStringLiteral("Please enter a reason."));
        QCOMPARE(getClaimById(*db, 1)->status, QStringLiteral("PENDING"));
        rejectClaim(*db, 1, kAdmin, " Duplicate ");  // stored as given; the dialog trims
        QCOMPARE(getClaimById(*db, 1)->rejectionReason, std::optional<QString>(" Duplicate "));
    }

    // A change that reached the row after the screen read it (notes pulled from
    // another desktop) survives the decision.
    void aDecisionKeepsAConcurrentChange()
    {
        DbFixture fx;
        auto db = fx.openDb();
        addClaim(*db, "CLM-2026-00001");
        addClaim(*db, "CLM-2026-00002");
        // The snapshot a screen would hold, taken before the other change reaches the rows.
        const Claim shown = *getClaimById(*db, 1);
        QVERIFY(!shown.notes);
        // Notes and diagnosis change on both rows after the snapshot. The decisions below must not
        // write back the older values.
        db->updateWhere(ChangeSet(Claim::table())
                            .set("notes", QStringLiteral("Referred from Kagote HC III"))
                            .set("diagnosis", QStringLiteral("Typhoid")),
                        "id IN (1, 2)");
        approveClaim(*db, 1, kAdmin, 30000);
        rejectClaim(*db, 2, kAdmin, "Duplicate");
        for (qint64 id : {1, 2}) {
            const Claim stored = *getClaimById(*db, id);
            QCOMPARE(stored.notes, std::optional<QString>("Referred from Kagote HC III"));
            QCOMPARE(stored.diagnosis, std::optional<QString>("Typhoid"));
        }
    }

    // ---- the controller ------------------------------------------------------------------------

    // The decisions check the signed-in role themselves; submission and
    // validation are open to any signed-in user, and only submission moves the state.
    void theNotifierChecksTheRole()
    {
        DbFixture fx;
        // Creates the database file, closing the connection at once; AppState then opens it
        // itself.
        fx.openDb();
        AppState::Config config;
        config.databasePath = fx.dbPath();
        config.installationSettingsPath = fx.settingsPath();
        // Cheap hashing parameters, so building AppState stays fast.
        config.hashParams = Argon2Params::cheapForTests();
        AppState state(config);
        // Pins the app's clock to the fixture's, so waiting periods are measured from the same
        // instant.
        state.clock()->setFixed(fx.clock->now());
        {
            // Written on AppState's own database worker, the connection the notifier uses.
            const qint64 member = await(state.databaseProvider().run([&](AppDatabase& db) {
                return addMember(db, "KAVU-2026-0001", MemberStatus::Active,
                                 fx.clock->now().addDays(-200));
            }));
            QCOMPARE(member, qint64(1));
        }
        ClaimsNotifier& notifier = state.claims().claimsNotifier();
        // Repeated calls give the same notifier, so the connection below sees every later change
        // of state.
        QCOMPARE(&notifier, &state.claims().claimsNotifier());
        QList<ControllerState::Kind> seen;
        connect(&notifier.state(), &ObservableBase::changed,
                [&] { seen << notifier.state().get().kind; });

        state.currentUserRoleProvider.set(UserRole::Officer);
        // Validation returns the over-limit warning and changes no state, so seen stays empty.
        const ClaimValidationResult checked =
            QCoro::waitFor(notifier.validateClaim(1, "OPD", 800000, std::nullopt, "Malaria"));
        QCOMPARE(checked,
                 (ClaimValidationResult{true, {}, {"Amount exceeds OPD limit of UGX 750000."}}));
        QCOMPARE(seen, QList<ControllerState::Kind>());
        const QString ref = QCoro::waitFor(notifier.submitClaim(
            "OPD", 1, fx.clock->now(), kOfficer, 45000, std::nullopt, QStringLiteral("Malaria")));
        QCOMPARE(ref, QStringLiteral("CLM-2026-00001"));
        // A successful submission goes Busy and then Idle.
        QCOMPARE(seen, (QList{ControllerState::Kind::Busy, ControllerState::Kind::Idle}));
        seen.clear();
        QCOMPARE(
            QCoro::waitFor(failureOf(notifier.submitClaim("OPD", 1, fx.clock->now(), kOfficer, 0))),
            QStringLiteral("Enter a valid amount."));
        // A refused submission goes Busy and then Failed, and keeps the message in the state.
        QCOMPARE(seen, (QList{ControllerState::Kind::Busy, ControllerState::Kind::Failed}));
        QCOMPARE(notifier.state().get().error, QStringLiteral("Enter a valid amount."));

        const QString onlyAdmin = QStringLiteral("Only an administrator can do this.");
        // An officer and a user with no role are both refused both decisions.
        for (const QString& role : {UserRole::Officer, QString()}) {
            state.currentUserRoleProvider.set(role);
            QCOMPARE(QCoro::waitFor(failureOf(notifier.approveClaim(1, kOfficer, 45000))),
                     onlyAdmin);
            QCOMPARE(QCoro::waitFor(failureOf(notifier.rejectClaim(1, kOfficer, "No"))), onlyAdmin);
        }
        std::optional<Claim> stored = QCoro::waitFor(notifier.loadClaim(1));
        QVERIFY(stored);
        QCOMPARE(stored->status, QStringLiteral("PENDING"));
        // No decision reached the file: the claim is still PENDING and there is no APPROVE or
        // REJECT entry.
        QCOMPARE(fx.count("audit_logs WHERE action IN ('APPROVE', 'REJECT')"), qint64(0));

        state.currentUserRoleProvider.set(UserRole::Admin);
        // As admin the approval succeeds, and a rejection after it is refused because the claim is
        // no longer pending.
        QCOMPARE(QCoro::waitFor(failureOf(notifier.approveClaim(1, kAdmin, 30000))), QString());
        QCOMPARE(QCoro::waitFor(failureOf(notifier.rejectClaim(1, kAdmin, "Late"))),
                 QStringLiteral("This claim is no longer pending."));
        stored = QCoro::waitFor(notifier.loadClaim(1));
        QCOMPARE(stored->status, QStringLiteral("APPROVED"));
        // loadClaim returns nothing for an id with no row.
        QVERIFY(!QCoro::waitFor(notifier.loadClaim(2)));
    }

    // ---- the query loop -------------------------------------------------------------------------

    // A question moves the claim to QUERIED without touching the decision
    // columns; the answer, given after the member lapsed, corrects the amount
    // and the diagnosis and returns the claim to PENDING, where it can be
    // decided. Both are in the claim's history, read by its row id.
    void aQueryAndItsAnswer()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 member =
            addMember(*db, "KAVU-2026-0001", MemberStatus::Active, fx.clock->now().addDays(-200));
        submitClaim(*db, "OPD", member, fx.clock->now(), kOfficer, 45000, std::nullopt,
                    QStringLiteral("Malaria"));
        fx.clock->advanceSecs(kHour);
        // The padding around the question is dropped from the audit description, which begins with
        // the claim's row-id tag.
        queryClaim(*db, 1, kAdmin, "  Please send the lab report.  ");
        Claim stored = *getClaimById(*db, 1);
        QCOMPARE(stored.status, QStringLiteral("QUERIED"));
        QVERIFY(!stored.processedAt);
        QVERIFY(!stored.processedBy);
        QCOMPARE(auditOf(*db).back().action, QStringLiteral("CLAIM_QUERIED"));
        QCOMPARE(auditOf(*db).back().description,
                 QStringLiteral("[claim:1] Queried claim CLM-2026-00001 \u2014 Please send the lab "
                                "report."));

        // The member lapses before the answer, and answering still succeeds.
        db->updateWhere(ChangeSet(Member::table()).set("status", MemberStatus::Lapsed), "id = 1");
        fx.clock->advanceSecs(kDay);
        answerClaimQuery(*db, 1, kOfficer, "Report attached; the test showed typhoid.",
                         {30000.0, QStringLiteral("Typhoid")});
        stored = *getClaimById(*db, 1);
        QCOMPARE(stored.status, QStringLiteral("PENDING"));
        QCOMPARE(stored.amountClaimed, 30000.0);
        QCOMPARE(stored.diagnosis, std::optional<QString>("Typhoid"));
        QVERIFY(!stored.processedAt);
        // The answer records each corrected value as old → new, amounts with one decimal place,
        // before the answer text.
        QCOMPARE(auditOf(*db).back().description,
                 QStringLiteral("[claim:1] Answered query on claim CLM-2026-00001 (amount UGX "
                                "45000.0 \u2192 UGX 30000.0; diagnosis Malaria \u2192 "
                                "Typhoid) \u2014 Report attached; the test showed typhoid."));

        // The history has the question and the answer, in order, with the row-id tag removed from
        // the text.
        const std::vector<ClaimQueryEntry> history = claimQueryHistory(*db, 1);
        QCOMPARE(history.size(), size_t(2));
        QCOMPARE(history[0].isAnswer, false);
        QCOMPARE(history[0].by, kAdmin);
        QCOMPARE(history[0].at, fx.clock->now().addSecs(-kDay));
        QCOMPARE(history[0].text,
                 QStringLiteral("Queried claim CLM-2026-00001 \u2014 Please send the lab report."));
        QCOMPARE(history[1].isAnswer, true);
        QCOMPARE(history[1].by, kOfficer);

        // An answer that corrects nothing names no correction.
        queryClaim(*db, 1, kAdmin, "Which ward?");
        // The same values as already stored count as no correction, so the description has no
        // brackets.
        answerClaimQuery(*db, 1, kOfficer, "Ward 3", {30000.0, QStringLiteral("Typhoid")});
        QCOMPARE(claimQueryHistory(*db, 1).back().text,
                 QStringLiteral("Answered query on claim CLM-2026-00001 \u2014 Ward 3"));
        // The answered claim is PENDING again, and can be approved.
        approveClaim(*db, 1, kAdmin, 30000);
        QCOMPARE(getClaimById(*db, 1)->status, QStringLiteral("APPROVED"));
    }

    // Each refusal writes nothing: the claim and the trail stay as they were.
    void queryRefusals_data()
    {
        QTest::addColumn<QString>("claimStatus");
        QTest::addColumn<QString>("claimType");
        QTest::addColumn<bool>("answering");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("amount");  // 0: no corrected amount
        QTest::addColumn<QString>("diagnosis");
        QTest::addColumn<qint64>("claimId");
        QTest::addColumn<QString>("message");
        // The empty text, meaning no corrected diagnosis.
        const QString none;
        QTest::newRow("blank question")
            << "PENDING"
            << "OPD" << false << "   " << 0.0 << none << qint64(1) << "Please enter a question.";
        // Only a PENDING claim can be queried; a decided one and one already QUERIED are refused.
        QTest::newRow("decided claim") << "APPROVED"
                                       << "OPD" << false << "Why?" << 0.0 << none << qint64(1)
                                       << "This claim is no longer pending.";
        QTest::newRow("queried twice") << "QUERIED"
                                       << "OPD" << false << "Why?" << 0.0 << none << qint64(1)
                                       << "This claim is no longer pending.";
        QTest::newRow("no such claim")
            << "PENDING"
            << "OPD" << false << "Why?" << 0.0 << none << qint64(9) << "Claim not found.";
        QTest::newRow("blank answer")
            << "QUERIED"
            << "OPD" << true << "" << 0.0 << none << qint64(1) << "Please enter an answer.";
        // Answering needs a QUERIED claim.
        QTest::newRow("not queried") << "PENDING"
                                     << "OPD" << true << "Done" << 0.0 << none << qint64(1)
                                     << "This claim is not waiting for an answer.";
        QTest::newRow("answer, no claim")
            << "QUERIED"
            << "OPD" << true << "Done" << 0.0 << none << qint64(9) << "Claim not found.";
        QTest::newRow("negative amount")
            << "QUERIED"
            << "OPD" << true << "Done" << -5.0 << none << qint64(1) << "Enter a valid amount.";
        QTest::newRow("not finite")
            << "QUERIED"
            << "IPD" << true << "Done" << std::numeric_limits<double>::infinity() << none
            << qint64(1) << "Enter a valid amount.";
        QTest::newRow("uncovered diagnosis")
            << "QUERIED"
            << "OPD" << true << "Done" << 0.0 << "malaria" << qint64(1)
            << "\"malaria\" is not in the list of covered conditions.";
        // A bereavement claim refuses any corrected amount.
        QTest::newRow("bereavement amount")
            << "QUERIED"
            << "BEREAVEMENT" << true << "Done" << 400000.0 << none << qint64(1)
            << "A bereavement claim takes no corrections.";
    }

    void queryRefusals()
    {
        QFETCH(QString, claimStatus);
        QFETCH(QString, claimType);
        QFETCH(bool, answering);
        QFETCH(QString, text);
        QFETCH(double, amount);
        QFETCH(QString, diagnosis);
        QFETCH(qint64, claimId);
        QFETCH(QString, message);
        DbFixture fx;
        auto db = fx.openDb();
        addClaim(*db, "CLM-2026-00001", claimType, claimStatus);
        const Claim before = *getClaimById(*db, 1);
        const size_t entries = auditOf(*db).size();
        // Each field of the correction is filled only when the row gives one, so an empty
        // correction means no change.
        ClaimCorrection correction;
        if (amount != 0)
            correction.amountClaimed = amount;
        if (!diagnosis.isEmpty())
            correction.diagnosis = diagnosis;
        QCOMPARE(refusal([&] {
                     if (answering)
                         answerClaimQuery(*db, claimId, kOfficer, text, correction);
                     else
                         queryClaim(*db, claimId, kAdmin, text);
                 }),
                 message);
        // Row and audit trail exactly as before the refusal.
        QCOMPARE(*getClaimById(*db, 1), before);
        QCOMPARE(auditOf(*db).size(), entries);
    }

    // The history belongs to the row id: claim 1 does not read claim 12's
    // entries, and a claim renumbered by a clash keeps its own. A file without
    // our index (made elsewhere) reads the same; ours reads through it.
    void theHistoryFollowsTheRowId()
    {
        DbFixture fx;
        auto db = fx.openDb();
        // Twelve claims, so that claim 1's tag is a prefix of claim 12's and reading one must not
        // pick up the other.
        for (int i = 1; i <= 12; ++i)
            addClaim(*db, QStringLiteral("CLM-2026-%1").arg(i, 5, 10, QLatin1Char('0')));
        queryClaim(*db, 12, kAdmin, "For twelve");
        queryClaim(*db, 1, kAdmin, "For one");
        // A CLAIM_QUERIED entry without a row-id tag does not show in any claim's history.
        db->logAction(kAdmin, "CLAIM_QUERIED", "CLAIMS", "Queried claim 1 without a tag");
        // The claim's ref changes before the answer. The answer names the new ref, and the history
        // still follows row id 1.
        db->updateWhere(ChangeSet(Claim::table()).set("claim_ref", "CLM-2026-00013"), "id = 1");
        answerClaimQuery(*db, 1, kOfficer, "Answer for one");
        const auto texts = [&](qint64 id) {
            QStringList out;
            for (const ClaimQueryEntry& e : claimQueryHistory(*db, id))
                out << e.text;
            return out;
        };
        const QStringList one{"Queried claim CLM-2026-00001 \u2014 For one",
                              "Answered query on claim CLM-2026-00013 \u2014 Answer for one"};
        QCOMPARE(texts(1), one);
        QCOMPARE(texts(12), QStringList{"Queried claim CLM-2026-00012 \u2014 For twelve"});
        QVERIFY(texts(2).isEmpty());

        // The history is one statement, and its plan names the index; after the index is dropped,
        // the answer is the same.
        const QStringList statements = statementsRunBy(*db, [&] { claimQueryHistory(*db, 1); });
        QCOMPARE(statements.size(), 1);
        QVERIFY2(planOf(*db, statements.first()).join('\n').contains("audit_logs_by_action"),
                 qPrintable(planOf(*db, statements.first()).join('\n')));
        db->execRaw("DROP INDEX audit_logs_by_action");
        QCOMPARE(texts(1), one);
    }

    // Only an administrator queries; anyone signed in answers.
    void theNotifierChecksWhoAsksAndAnswers()
    {
        DbFixture fx;
        fx.openDb();
        AppState::Config config;
        config.databasePath = fx.dbPath();
        config.installationSettingsPath = fx.settingsPath();
        config.hashParams = Argon2Params::cheapForTests();
        AppState state(config);
        state.clock()->setFixed(fx.clock->now());
        await(
            state.databaseProvider().run([](AppDatabase& db) { addClaim(db, "CLM-2026-00001"); }));
        ClaimsNotifier& notifier = state.claims().claimsNotifier();

        state.currentUserRoleProvider.set(UserRole::Officer);
        QCOMPARE(QCoro::waitFor(failureOf(notifier.queryClaim(1, kOfficer, "Why?"))),
                 QStringLiteral("Only an administrator can do this."));
        state.currentUserRoleProvider.set(UserRole::Admin);
        QCOMPARE(QCoro::waitFor(failureOf(notifier.queryClaim(1, kAdmin, "Why?"))), QString());
        // With no role, answering is refused with a sign-in message, and the claim stays QUERIED.
        state.currentUserRoleProvider.set(QString());
        QCOMPARE(QCoro::waitFor(failureOf(notifier.answerClaimQuery(1, kOfficer, "Because", {}))),
                 QStringLiteral("Please sign in."));
        QCOMPARE(QCoro::waitFor(notifier.loadClaim(1))->status, QStringLiteral("QUERIED"));
        // An officer may answer, which returns the claim to PENDING.
        state.currentUserRoleProvider.set(UserRole::Officer);
        QCOMPARE(QCoro::waitFor(failureOf(notifier.answerClaimQuery(1, kOfficer, "Because", {}))),
                 QString());
        QCOMPARE(QCoro::waitFor(notifier.loadClaim(1))->status, QStringLiteral("PENDING"));
    }

    // ---- the claims list ----------------------------------------------------------------------

    // Newest first; a row in a status or type we do not know is listed and
    // offers no decision; a submission and a decision move only their rows.
    void theClaimsList()
    {
        DbFixture fx;
        {
            // The direct connection closes at the end of this block, before the worker opens the
            // file.
            auto db = fx.openDb();
            addMember(*db, "KAVU-2026-0001", MemberStatus::Active, fx.clock->now().addDays(-200));
            const QDateTime t(QDate(2026, 3, 1), QTime(9, 0));
            addClaim(*db, "CLM-2026-00001", "OPD", "PENDING", t);
            // A type and a status that no other claim here has, to show that such rows are still
            // listed.
            addClaim(*db, "CLM-2026-00002", "OPDD", "QUERIED", t.addDays(2));
            addClaim(*db, "CLM-2026-00003", "IPD", "APPROVED", t);  // same time: higher id first
        }
        DbWorker worker(fx.dbPath(), fx.options());
        // The list loads through the worker; the wait below covers every page.
        ClaimList list(worker, claimListSource(), &claimListBefore);
        QVERIFY(QTest::qWaitFor([&] { return list.isComplete(); }));
        const auto refs = [&] {
            QStringList r;
            for (const ClaimListRow& row : list.rows())
                r << row.claimRef;
            return r;
        };
        // The newest submitted_at comes first; the two claims with the same time follow in
        // descending id order.
        QCOMPARE(refs(), (QStringList{"CLM-2026-00002", "CLM-2026-00003", "CLM-2026-00001"}));
        const ClaimListRow& odd = list.at(0);
        QCOMPARE(odd.status, QStringLiteral("QUERIED"));
        QCOMPARE(odd.claimType, QStringLiteral("OPDD"));
        // QUERIED offers no decision, while PENDING does.
        QVERIFY(!claimOffersDecision(odd.status));
        QVERIFY(claimOffersDecision(list.at(2).status));

        int resets = 0;
        QStringList changes;
        connect(&list, &RowListBase::wasReset, [&] { ++resets; });
        connect(&list, &RowListBase::rowsInserted,
                [&](int first, int) { changes << QStringLiteral("insert %1").arg(first); });
        connect(&list, &RowListBase::rowChanged,
                [&](int row) { changes << QStringLiteral("change %1").arg(row); });

        // The submission and the approval each run on the worker, then settle lets their change
        // notices reach the list.
        await(worker.run([&](AppDatabase& db) {
            submitClaim(db, "BEREAVEMENT", 1, db.now(), kOfficer, 500000);
        }));
        settle(worker);
        // Claim 1, the oldest, sits at index 3 once the new claim is inserted at the top.
        await(worker.run([](AppDatabase& db) { approveClaim(db, 1, kAdmin, 40000); }));
        settle(worker);
        QCOMPARE(resets, 0);
        // Exactly one insert at the top and one change on the approved row, and no reset of the
        // whole list.
        QCOMPARE(changes, (QStringList{"insert 0", "change 3"}));
        QCOMPARE(list.at(0).claimRef, QStringLiteral("BRV-2026-00001"));
        QCOMPARE(list.at(3).status, QStringLiteral("APPROVED"));
        QCOMPARE(list.at(3).amountApproved, std::optional<double>(40000));
        // After the changes, the list equals a fresh read of the file.
        QCOMPARE(list.rows(), getClaimListRows(*fx.openDb()));
    }

    void filtersAndBereavementFigures()
    {
        const auto row = [](qint64 id, const QString& type, const QString& status,
                            std::optional<double> approved = std::nullopt) {
            ClaimListRow r;
            r.id = id;
            r.claimType = type;
            r.status = status;
            r.amountApproved = approved;
            return r;
        };
        const std::vector<ClaimListRow> rows = {
            row(1, "BEREAVEMENT", "APPROVED", 500000),
            row(2, "BEREAVEMENT", "APPROVED", 500000),
            row(3, "BEREAVEMENT", "PENDING"),
            row(4, "OPD", "APPROVED", 45000),
            row(5, "BEREAVEMENT", "QUERIED"),
            row(6, "BEREAVEMENT", "APPROVED"),
            row(7, "OPD", "PENDING"),
        };
        // The expected figures 5 and 1000000 match the five BEREAVEMENT rows and the approved
        // amounts of rows 1 and 2. Row 6, approved with no amount, adds nothing to that sum.
        QCOMPARE(bereavementFigures(rows), (BereavementFigures{5, 1000000, 1}));
        QCOMPARE(bereavementFigures({}), (BereavementFigures{0, 0, 0}));

        const auto passing = [&](const QString& status, const QString& type) {
            QList<qint64> ids;
            for (const ClaimListRow& r : rows)
                if (claimPassesFilters(r, status, type))
                    ids << r.id;
            return ids;
        };
        // "ALL" matches every status or every type, and the two filters combine.
        QCOMPARE(passing("ALL", "ALL"), (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));
        QCOMPARE(passing("PENDING", "BEREAVEMENT"), (QList<qint64>{3}));
        QCOMPARE(passing("QUERIED", "ALL"), (QList<qint64>{5}));
        QCOMPARE(passing("ALL", "OPD"), (QList<qint64>{4, 7}));
        // Each filter list starts with "ALL", followed by the stored values in this order.
        QCOMPARE(claimStatusFilterValues(),
                 (QStringList{"ALL", "PENDING", "APPROVED", "REJECTED", "QUERIED"}));
        QCOMPARE(claimTypeFilterValues(),
                 (QStringList{"ALL", "OPD", "IPD", "ANTENATAL", "BEREAVEMENT"}));
    }
};

// Runs the tests without a GUI; qWaitFor and the posted-event delivery still work.
QTEST_GUILESS_MAIN(TestClaims)
#include "tst_claims.moc"
