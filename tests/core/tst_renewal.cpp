// Renewing a cover that has ended: who may renew, the new cover year, the
// payments carried into it, and the audit entry.
#include "core/contributions/contribution_list.h"
#include "core/contributions/contribution_notifier.h"
#include "core/contributions/contribution_queries.h"
#include "core/contributions/renewal.h"
#include "core/database/db_worker.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_detail.h"
#include "core/members/member_queries.h"
#include "db_fixture.h"
#include "member_row.h"
#include "tz_scope.h"

#include <QCoro/QCoroTask>

using namespace kavu;
using namespace kavu::test;

namespace {

// Seconds in a day. The plan rows add 30 * kDay to a cover end to reach the last second of grace.
constexpr qint64 kDay = 24 * 60 * 60;
const QString kOfficer = QStringLiteral("Scheme Officer");
// The message renewCover raises for a member whose status does not allow a renewal. The notifier
// test expects it both thrown and held in the failed state.
const QString kRefused = QStringLiteral("Only a member whose cover has ended can start a renewal.");

// Builds a local date-time, at midnight unless hour and minute are given, so expected plan dates
// compare directly with the local-midnight results.
QDateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// A MEMBER_ONLY member whose year 1 Mar 2025 to 1 Mar 2026 was paid in full.
qint64 addPaidMember(AppDatabase& db, const QString& status = MemberStatus::Active)
{
    // total_paid equals annual_contribution and cover_activated is set, so the old year counts as
    // paid and activated. With the default Active status, maintenance at the fixture's 5 Mar 2026
    // moves the member into GRACE, four days past the 1 Mar end.
    return db.insert(memberRow("KAVU-2025-0001", at(2025, 3, 1))
                         .set("cover_end_date", at(2026, 3, 1))
                         .set("status", status)
                         .set("total_paid", 135000.0)
                         .set("annual_contribution", 135000.0)
                         .set("cover_activated", true));
}

InstalmentResult pay(AppDatabase& db, qint64 id, double amount, const QDateTime& paidAt)
{
    // Records a cash payment by kOfficer, with std::nullopt for the optional argument. The
    // InstalmentResult tells whether this payment activated the cover.
    return recordPayment(db, id, amount, paidAt, PaymentMethod::Cash, std::nullopt, kOfficer);
}

Member memberWith(const QString& status, bool activated, const QDateTime& coverEnd)
{
    // A Member held only in memory, for renewalPlanFor alone. The start is one year before the
    // end, so the fields describe a whole cover year.
    Member m;
    m.status = status;
    m.coverActivated = activated;
    m.coverStartDate = coverEnd.addYears(-1);
    m.coverEndDate = coverEnd;
    return m;
}

}  // namespace

class TstRenewal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An invalid start means renewalPlanFor must return no plan. GRACE and activated PENDING rows
    // continue from the old end, and LAPSED rows start at local midnight of now. Example: 1 Mar
    // plus 30 days and one second is 31 Mar 00:00:01, so that year runs from 31 Mar 2026 to 31 Mar
    // 2027.
    void plan_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("activated");
        QTest::addColumn<QDateTime>("coverEnd");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("start");  // invalid: no renewal
        QTest::addColumn<QDateTime>("end");
        const QDateTime none;
        QTest::newRow("grace: continues from the old end")
            << "GRACE" << true << at(2026, 3, 1) << at(2026, 3, 11, 15) << at(2026, 3, 1)
            << at(2027, 3, 1);
        QTest::newRow("last second of grace")
            << "GRACE" << true << at(2026, 3, 1) << at(2026, 3, 1).addSecs(30 * kDay)
            << at(2026, 3, 1) << at(2027, 3, 1);
        QTest::newRow("lapsed a second after grace: from today")
            << "LAPSED" << true << at(2026, 3, 1) << at(2026, 3, 1).addSecs(30 * kDay + 1)
            << at(2026, 3, 31) << at(2027, 3, 31);
        QTest::newRow("lapsed long ago: from today")
            << "LAPSED" << true << at(2025, 3, 1) << at(2026, 3, 5, 10) << at(2026, 3, 5)
            << at(2027, 3, 5);
        QTest::newRow("lapsed, never activated")
            << "LAPSED" << false << at(2025, 3, 1) << at(2026, 3, 5, 10) << at(2026, 3, 5)
            << at(2027, 3, 5);
        QTest::newRow("paid after the end, not renewed")
            << "PENDING" << true << at(2026, 3, 1) << at(2026, 3, 5, 10) << at(2026, 3, 1)
            << at(2027, 3, 1);
        // A year counted from 29 February is expected to end on 1 March, not 28 February.
        QTest::newRow("ends on 29 February")
            << "GRACE" << true << at(2028, 2, 29) << at(2028, 3, 10) << at(2028, 2, 29)
            << at(2029, 3, 1);
        QTest::newRow("lapsed, renewed on 29 February")
            << "LAPSED" << true << at(2027, 1, 1) << at(2028, 2, 29, 16) << at(2028, 2, 29)
            << at(2029, 3, 1);
        // ACTIVE is refused even after its end date has passed, so the status decides here, not
        // the date. Never-activated and suspended members are refused too.
        QTest::newRow("active") << "ACTIVE" << true << at(2026, 3, 1) << at(2026, 3, 5) << none
                                << none;
        QTest::newRow("active after its end, before maintenance")
            << "ACTIVE" << true << at(2026, 3, 1) << at(2026, 6, 5) << none << none;
        QTest::newRow("never activated")
            << "PENDING" << false << at(2026, 3, 1) << at(2026, 6, 5) << none << none;
        QTest::newRow("suspended")
            << "SUSPENDED" << true << at(2026, 3, 1) << at(2026, 6, 5) << none << none;
    }
    void plan()
    {
        QFETCH(QString, status);
        QFETCH(bool, activated);
        QFETCH(QDateTime, coverEnd);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        const std::optional<RenewalPlan> plan =
            renewalPlanFor(memberWith(status, activated, coverEnd), now);
        // A plan must exist exactly when the row gives a valid start. Only the two dates are
        // compared.
        QCOMPARE(plan.has_value(), start.isValid());
        if (plan) {
            QCOMPARE(plan->coverStart, start);
            QCOMPARE(plan->coverEnd, end);
        }
    }

    // After the lapse the new year starts at local midnight, also in a zone
    // whose clocks change during the year.
    void planFromTodayInAZoneWithDaylightSaving()
    {
        // In New York, 0:30 on 10 July is summer time. The start must be local midnight of that
        // day, and the end is checked in local time a year later, at 0:00 again.
        const TzScope inZone("America/New_York");
        const QDateTime now(QDate(2026, 7, 10), QTime(0, 30));  // summer time
        const auto plan = renewalPlanFor(
            memberWith("LAPSED", true, QDateTime(QDate(2026, 1, 2), QTime(0, 0))), now);
        QVERIFY(plan);
        QCOMPARE(plan->coverStart, QDateTime(QDate(2026, 7, 10), QTime(0, 0)));
        QCOMPARE(plan->coverEnd.toLocalTime().date(), QDate(2027, 7, 10));
        QCOMPARE(plan->coverEnd.toLocalTime().time(), QTime(0, 0));
    }

    // Grace, then renewal, then the new year's payment: the cover runs on without a gap.
    void renewedInGraceAndPaid()
    {
        // The fixture's clock reads four days past the 1 Mar 2026 end, so maintenance gives GRACE.
        DbFixture fx;  // 5 Mar 2026
        auto db = fx.openDb();
        const qint64 id = addPaidMember(*db);
        runStatusMaintenance(*db);
        QCOMPARE(getMemberById(*db, id)->status, QStringLiteral("GRACE"));
        // The tier changed while the old year ran; the new year costs the new amount.
        db->updateWhere(ChangeSet(Member::table()).set("tier", "PLUS_1"), "id = ?", {id});
        const Member before = *getMemberById(*db, id);
        // Moving the clock on lets the renewal's updatedAt differ from the value read before.
        fx.clock->advanceSecs(60);

        const Member renewed = renewCover(*db, id, kOfficer);
        Member expected = before;
        expected.coverStartDate = at(2026, 3, 1);
        expected.coverEndDate = at(2027, 3, 1);
        // The new year costs 211500 under PLUS_1, not the stored 135000, so the amount follows the
        // tier at renewal time.
        expected.annualContribution = 211500;
        // Nothing was paid after the old end, so the new year starts unpaid, unactivated and
        // pending. Every field not set here must be unchanged.
        expected.totalPaid = 0;
        expected.coverActivated = false;
        expected.status = MemberStatus::Pending;
        expected.updatedAt = fx.clock->now();
        QCOMPARE(renewed, expected);
        QCOMPARE(*getMemberById(*db, id), expected);

        // The newest audit row is the renewal's own entry, and its description names the new cover
        // dates.
        const AuditLog audit = db->select<AuditLog>("ORDER BY id DESC").front();
        QCOMPARE(audit.userId, kOfficer);
        QCOMPARE(audit.action, QStringLiteral("RENEWAL"));
        QCOMPARE(audit.module, QStringLiteral("CONTRIBUTIONS"));
        QCOMPARE(audit.description, QStringLiteral("Renewal started for KAVU-2025-0001 (cover 1 "
                                                   "Mar 2026 to 1 Mar 2027)"));

        // The renewed year is paid like a new one and activates once.
        pay(*db, id, 100000, fx.clock->now());
        // 100000 and then 111500 sum to exactly 211500. Only the second payment activates, and its
        // contribution row records the renewed year's range.
        const InstalmentResult last = pay(*db, id, 111500, fx.clock->now());
        QVERIFY(last.coverActivated);
        QCOMPARE(last.contribution.coverFrom, at(2026, 3, 1));
        QCOMPARE(last.contribution.coverTo, at(2027, 3, 1));
        const Member paid = *getMemberById(*db, id);
        QCOMPARE(paid.status, QStringLiteral("ACTIVE"));
        QVERIFY(paid.coverActivated);
        QCOMPARE(paid.totalPaid, 211500.0);
        // Maintenance leaves a renewed, paid member alone until the new end.
        runStatusMaintenance(*db);
        QCOMPARE(getMemberById(*db, id)->status, QStringLiteral("ACTIVE"));
    }

    void renewedAfterTheLapseStartsToday()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 id = addPaidMember(*db);
        // 20 May 2026 is more than 30 days past the 1 Mar end, so maintenance gives LAPSED. The
        // renewal starts at midnight of that day, and the 16:45 is dropped.
        fx.clock->setFixed(at(2026, 5, 20, 16, 45));
        runStatusMaintenance(*db);
        QCOMPARE(getMemberById(*db, id)->status, QStringLiteral("LAPSED"));
        const Member renewed = renewCover(*db, id, kOfficer);
        QCOMPARE(renewed.coverStartDate, at(2026, 5, 20));
        QCOMPARE(renewed.coverEndDate, at(2027, 5, 20));
        QCOMPARE(renewed.status, QStringLiteral("PENDING"));
        QCOMPARE(db->select<AuditLog>("ORDER BY id DESC").front().description,
                 QStringLiteral("Renewal started for KAVU-2025-0001 (cover 20 May 2026 to 20 May "
                                "2027)"));
    }

    // Payments recorded after the old cover end belong to the new year.
    void paymentsAfterTheEndAreCarriedOver_data()
    {
        // paidAt and amounts run in parallel. carried is the totalPaid the renewal should show,
        // and activeAtOnce tells whether that reaches the 135000 contribution. In the second row
        // the 1 Mar 00:00 payment stays with the old year, so 20000 + 30000 = 50000 carries.
        QTest::addColumn<QList<QDateTime>>("paidAt");
        QTest::addColumn<QList<double>>("amounts");
        QTest::addColumn<double>("carried");
        QTest::addColumn<bool>("activeAtOnce");
        QTest::newRow("none") << QList<QDateTime>() << QList<double>() << 0.0 << false;
        // The one dated at the old end itself paid for the old year.
        QTest::newRow("part of the year")
            << QList<QDateTime>{at(2026, 3, 1), at(2026, 3, 1, 0, 1), at(2026, 3, 3)}
            << QList<double>{7000, 20000, 30000} << 50000.0 << false;
        QTest::newRow("the whole year") << QList<QDateTime>{at(2026, 3, 2), at(2026, 3, 4)}
                                        << QList<double>{100000, 35000} << 135000.0 << true;
        // One unit over the contribution still carries in full, with no surplus trimmed.
        QTest::newRow("more than the year")
            << QList<QDateTime>{at(2026, 3, 2)} << QList<double>{135001} << 135001.0 << true;
    }
    void paymentsAfterTheEndAreCarriedOver()
    {
        QFETCH(QList<QDateTime>, paidAt);
        QFETCH(QList<double>, amounts);
        QFETCH(double, carried);
        QFETCH(bool, activeAtOnce);
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 id = addPaidMember(*db);
        runStatusMaintenance(*db);
        // A payment of the old year, recorded late, and one of another member.
        pay(*db, id, 5000, at(2026, 2, 20));
        // The other member's payment is also dated after the end, so the carry-over must select by
        // member and not by date alone.
        const qint64 other = db->insert(memberRow("KAVU-2026-0002"));
        pay(*db, other, 90000, at(2026, 3, 3));
        for (qsizetype i = 0; i < paidAt.size(); ++i) {
            const InstalmentResult r = pay(*db, id, amounts[i], paidAt[i]);
            // Before a renewal no payment activates, even one whose amounts reach 135000, because
            // the old year was already activated.
            QVERIFY(!r.coverActivated);  // no second activation without a renewal
        }
        const Member renewed = renewCover(*db, id, kOfficer);
        QCOMPARE(renewed.totalPaid, carried);
        QCOMPARE(renewed.coverActivated, activeAtOnce);
        QCOMPARE(renewed.status,
                 activeAtOnce ? QStringLiteral("ACTIVE") : QStringLiteral("PENDING"));
        QCOMPARE(renewed.coverStartDate, at(2026, 3, 1));
    }

    // The payment that completed the old year late paid for the old year only.
    void aLateCompletingPaymentIsNotCarriedOver()
    {
        DbFixture fx;
        auto db = fx.openDb();
        // Starts with 100000 of 135000 paid and the cover not activated. The 35000 on 3 Mar
        // completes the old year and activates it, though it is dated after the old end.
        const qint64 id = db->insert(memberRow("KAVU-2025-0001", at(2025, 3, 1))
                                         .set("cover_end_date", at(2026, 3, 1))
                                         .set("total_paid", 100000.0)
                                         .set("annual_contribution", 135000.0));
        QVERIFY(pay(*db, id, 35000, at(2026, 3, 3)).coverActivated);
        runStatusMaintenance(*db);  // the activated year has ended: grace
        QCOMPARE(getMemberById(*db, id)->status, QStringLiteral("GRACE"));
        const Member renewed = renewCover(*db, id, kOfficer);
        // The completing payment is not carried over despite its date, so the new year starts at
        // 0.
        QCOMPARE(renewed.totalPaid, 0.0);
        QCOMPARE(renewed.status, QStringLiteral("PENDING"));
        QVERIFY(!renewed.coverActivated);
    }

    // Without a renewal a member whose cover ended pays in vain: a full year's
    // payment does not activate it again.
    void noSecondActivationWithoutARenewal()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 id = addPaidMember(*db);
        runStatusMaintenance(*db);
        // The member is GRACE here. The payment goes onto the old year's counter, so totalPaid
        // becomes 135000 + 135000 = 270000, and the status turns PENDING while coverActivated
        // stays set.
        const InstalmentResult r = pay(*db, id, 135000, fx.clock->now());
        QVERIFY(!r.coverActivated);
        QVERIFY(!r.contribution.activatedCover);
        const Member m = *getMemberById(*db, id);
        QCOMPARE(m.status, QStringLiteral("PENDING"));
        QVERIFY(m.coverActivated);
        QCOMPARE(m.totalPaid, 270000.0);
        // The newest audit entry is an ordinary instalment, not an activation.
        QVERIFY(
            db->select<AuditLog>("ORDER BY id DESC").front().description.startsWith("Instalment "));
        // The member is now one a renewal is open to, and it activates at once.
        QVERIFY(renewalPlanFor(m, fx.clock->now()));
        // The 135000 is dated after the old end, so the renewal carries it and the new year is
        // paid in full and ACTIVE at once.
        QCOMPARE(renewCover(*db, id, kOfficer).status, QStringLiteral("ACTIVE"));
    }

    // A renewal that the carried-over payments activate at once counts as a
    // cover activation on the payment that reached the year's contribution,
    // though no stored payment row changes; nothing else does.
    void aRenewalActivatedAtOnceCountsItsPayment_data()
    {
        // activating is the index of the carried payment whose running sum first reaches 135000.
        // For 100000 + 35000 that is index 1, and the later 5000 is not marked.
        QTest::addColumn<QList<double>>("carried");  // paid after the old end, 2 and 3 Mar
        QTest::addColumn<bool>("renew");
        QTest::addColumn<int>("activating");  // index into carried, or -1
        QTest::newRow("activated at once") << QList<double>{100000, 35000, 5000} << true << 1;
        QTest::newRow("one payment") << QList<double>{135000} << true << 0;
        QTest::newRow("part of the year") << QList<double>{50000} << true << -1;
        QTest::newRow("not renewed") << QList<double>{135000} << false << -1;
    }
    void aRenewalActivatedAtOnceCountsItsPayment()
    {
        QFETCH(QList<double>, carried);
        QFETCH(bool, renew);
        QFETCH(int, activating);
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 id = db->insert(memberRow("KAVU-2025-0001", at(2025, 3, 1))
                                         .set("cover_end_date", at(2026, 3, 1))
                                         .set("annual_contribution", 135000.0));
        // The first year's own activating payment. renewalActivations must never list it, since it
        // activated by itself and not through a renewal.
        const qint64 first = pay(*db, id, 135000, at(2025, 3, 2)).contribution.id;  // marked
        runStatusMaintenance(*db);
        QList<qint64> ids;
        for (qsizetype i = 0; i < carried.size(); ++i)
            ids << pay(*db, id, carried[i], at(2026, 3, 2 + int(i))).contribution.id;
        // A snapshot of every contribution row, to prove the renewal rewrites none of them.
        const auto rowsBefore = db->select<Contribution>();
        if (renew)
            renewCover(*db, id, kOfficer);
        QCOMPARE(db->select<Contribution>(), rowsBefore);  // no payment row rewritten

        const std::vector<qint64> renewed = renewalActivations(*db);
        QCOMPARE(renewed,
                 activating < 0 ? std::vector<qint64>{} : std::vector<qint64>{ids[activating]});
        const QSet<qint64> set(renewed.begin(), renewed.end());
        const ContributionFigures f =
            contributionFigures(getContributionListRows(*db), fx.clock->now(), set);
        // The figures count the first year's stored activation plus one for each id in set, so the
        // total is 1 or 2.
        QCOMPARE(f.coverActivations, activating < 0 ? 1 : 2);
        QVERIFY(!set.contains(first));
    }

    // Two renewals in a row that activate at once count once each; a year
    // activated by its own payment after a renewal counts that payment only.
    void consecutiveRenewalsCountEachActivation()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 id = addPaidMember(*db);
        runStatusMaintenance(*db);
        // Dated after the 2026 end, so the first renewal carries it and activates at once.
        const qint64 second = pay(*db, id, 135000, at(2026, 3, 4)).contribution.id;
        QCOMPARE(renewCover(*db, id, kOfficer).status, QStringLiteral("ACTIVE"));
        // The renewed year ran from 1 Mar 2026 to 1 Mar 2027, so on 3 Mar 2027 maintenance puts
        // the member in grace again.
        fx.clock->setFixed(at(2027, 3, 3));
        runStatusMaintenance(*db);
        const qint64 third = pay(*db, id, 135000, at(2027, 3, 3)).contribution.id;
        QCOMPARE(renewCover(*db, id, kOfficer).status, QStringLiteral("ACTIVE"));
        QCOMPARE(renewalActivations(*db), (std::vector<qint64>{second, third}));
        fx.clock->setFixed(at(2028, 3, 3));
        runStatusMaintenance(*db);
        // Nothing was paid after the 2027 end, so the third renewal stays PENDING. Its year is
        // then activated by its own payment, which renewalActivations does not list.
        QCOMPARE(renewCover(*db, id, kOfficer).status, QStringLiteral("PENDING"));
        QVERIFY(pay(*db, id, 135000, at(2028, 3, 4)).coverActivated);
        QCOMPARE(renewalActivations(*db), (std::vector<qint64>{second, third}));
        // The member's page marks the same payments, and the one recorded as activating.
        const qint64 other = db->insert(memberRow("KAVU-2026-0009"));
        pay(*db, other, 1000, at(2028, 3, 4));
        QCOMPARE(renewalActivations(*db, id), (std::vector<qint64>{second, third}));
        QVERIFY(renewalActivations(*db, other).empty());
        // addPaidMember writes no payment row, so the three marked rows are second, third and the
        // 2028 payment.
        int marked = 0;
        for (const Contribution& c : loadMemberDetail(*db, id)->contributions)
            marked += c.activatedCover;
        QCOMPARE(marked, 3);
    }

    void refusedRenewalsWriteNothing_data()
    {
        // Only member row 1 is inserted, so row 7 is not found.
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("activated");
        QTest::addColumn<qint64>("rowId");
        QTest::addColumn<QString>("error");
        QTest::newRow("active") << "ACTIVE" << true << qint64(1) << kRefused;
        QTest::newRow("never activated") << "PENDING" << false << qint64(1) << kRefused;
        QTest::newRow("suspended") << "SUSPENDED" << true << qint64(1) << kRefused;
        QTest::newRow("no such member") << "GRACE" << true << qint64(7) << "Member not found";
    }
    void refusedRenewalsWriteNothing()
    {
        QFETCH(QString, status);
        QFETCH(bool, activated);
        QFETCH(qint64, rowId);
        QFETCH(QString, error);
        DbFixture fx;
        auto db = fx.openDb();
        fx.clock->setFixed(at(2026, 6, 1));  // long after the cover end
        db->insert(memberRow("KAVU-2025-0001", at(2025, 3, 1))
                       .set("status", status)
                       .set("cover_activated", activated));
        // A digest of the whole database file, taken before and after, shows that a refusal writes
        // nothing at all, not even an audit row.
        const QByteArray before = fileDigest(fx.dbPath());
        QString message;
        try {
            renewCover(*db, rowId, kOfficer);
        } catch (const AppError& e) {
            message = e.message();
        }
        QCOMPARE(message, error);
        QCOMPARE(fileDigest(fx.dbPath()), before);
    }

    void aRenewalIsWholeOrAbsent()
    {
        DbFixture fx;
        auto db = fx.openDb();
        const qint64 id = addPaidMember(*db, MemberStatus::Grace);
        const Member before = *getMemberById(*db, id);
        // The trigger makes the audit insert fail. The member's changes must not remain, so the
        // update and its audit entry succeed or fail together.
        fx.inspect()->exec("CREATE TRIGGER fail BEFORE INSERT ON audit_logs BEGIN SELECT "
                           "RAISE(ABORT, 'disk said no'); END");
        QVERIFY_THROWS_EXCEPTION(AppError, renewCover(*db, id, kOfficer));
        QCOMPARE(*getMemberById(*db, id), before);
        QCOMPARE(fx.count("audit_logs"), 0);
    }

    void throughTheNotifier()
    {
        DbFixture fx;
        {
            // The inner scope ends this handle's life before the worker opens the same file.
            addPaidMember(*fx.openDb(), MemberStatus::Lapsed);
        }
        fx.clock->setFixed(at(2026, 6, 1, 9));
        DbWorker worker(fx.dbPath(), fx.options());
        ContributionNotifier notifier(worker);
        // Row id 1 is the member just added. On 1 Jun 2026 the LAPSED member's renewal starts that
        // day.
        const Member renewed = QCoro::waitFor(notifier.renewCover(1, kOfficer));
        QCOMPARE(renewed.coverStartDate, at(2026, 6, 1));
        QCOMPARE(notifier.state().get(), ControllerState::idle());

        // A second renewal is refused: the member is pending a new year now.
        auto again = [&]() -> QCoro::Task<QString> {
            try {
                co_await notifier.renewCover(1, kOfficer);
            } catch (const AppError& e) {
                co_return e.message();
            }
            co_return QString();
        };
        QCOMPARE(QCoro::waitFor(again()), kRefused);
        // After a failed call the notifier's state carries the same message.
        QCOMPARE(notifier.state().get(), ControllerState::failed(kRefused));
    }
};

QTEST_GUILESS_MAIN(TstRenewal)
#include "tst_renewal.moc"
