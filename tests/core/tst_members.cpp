/*
 * Tests member identifiers, tier figures, registration, editing and validation on a fixture
 * database. generateMemberId takes the highest numeric suffix among the current year's
 * `KAVU-<year>-` ids and adds one, and registerMember writes the member, its dependants and one
 * audit entry. saveMemberEdit rewrites the details but keeps status, payments and identity. The
 * validation cases run registerMember and saveMemberEdit on the same details and compare a digest
 * of the database file, so a refusal must leave every byte as it was.
 */
#include "core/members/cover_lifecycle.h"
#include "core/members/member_queries.h"
#include "core/members/member_validation.h"
#include "core/members/member_vocabulary.h"
#include "db_fixture.h"
#include "member_row.h"
#include "tz_scope.h"

using namespace kavu;
using namespace kavu::test;

namespace {

void addMemberWithId(AppDatabase& db, const QString& memberId)
{
    // The member is stamped with the database clock's now.
    db.insert(memberRow(memberId, db.now()));
}

// A full set of valid details; the cover start is in the afternoon, 15 March 2026 at 14:30.
MemberDetails details(const QString& name = "Akiiki Mugisa")
{
    MemberDetails d;
    d.fullName = name;
    d.district = "Kabarole";
    d.tier = "PLUS_2";
    d.beneficiaryName = "Kato";
    d.beneficiaryRelation = "SPOUSE";
    d.coverStartDate = QDateTime(QDate(2026, 3, 15), QTime(14, 30));
    return d;
}

}  // namespace

class TstMembers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nextIdentifier_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<int>("year");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList() << 2026 << "KAVU-2026-0001";
        QTest::newRow("highest of this year")
            << QStringList{"KAVU-2026-0001", "KAVU-2026-0007", "KAVU-2025-0042"} << 2026
            << "KAVU-2026-0008";
        // The year comes from the clock, so 2027 starts again at 0001 whatever 2026 reached.
        QTest::newRow("new year restarts")
            << QStringList{"KAVU-2026-0001", "KAVU-2026-0900"} << 2027 << "KAVU-2027-0001";
        QTest::newRow("not a number counts as 0")
            << QStringList{"KAVU-2026-ABCD"} << 2026 << "KAVU-2026-0001";
        // The expected 0013 shows that the id ending in `-X-0012` counts as 12.
        QTest::newRow("odd ones beside plain ones")
            << QStringList{"KAVU-2026-0003", "KAVU-2026-X-0012", "KAVU-2026-00x9"} << 2026
            << "KAVU-2026-0013";
        QTest::newRow("grows past four digits")
            << QStringList{"KAVU-2026-9999"} << 2026 << "KAVU-2026-10000";
        // As text "10004" sorts before "9999", so the comparison must be numeric: 10004 + 1 =
        // 10005.
        QTest::newRow("five digits sort before 9999")
            << QStringList{"KAVU-2026-9999", "KAVU-2026-10004"} << 2026 << "KAVU-2026-10005";
        // 00012 is 12, below 9998, so the next id is 9999.
        QTest::newRow("leading zeros are still numbers")
            << QStringList{"KAVU-2026-9998", "KAVU-2026-00012"} << 2026 << "KAVU-2026-9999";
        QTest::newRow("longer with zeros wins when larger")
            << QStringList{"KAVU-2026-0005", "KAVU-2026-00012"} << 2026 << "KAVU-2026-0013";
        // Numbers too large for 64 bits count as 0 and must not hide the shorter ones.
        QTest::newRow("huge number beside a small one")
            << QStringList{"KAVU-2026-0050", "KAVU-2026-12345678901234567890"} << 2026
            << "KAVU-2026-0051";
        QTest::newRow("huge number beside two small ones")
            << QStringList{"KAVU-2026-0001", "KAVU-2026-0002", "KAVU-2026-98765432109876543210"}
            << 2026 << "KAVU-2026-0003";
        // 9999999999999999999 is above the int64 maximum of 9223372036854775807 and counts as 0.
        // 0000000000000000123 is 123, above 50, so the result is 123 + 1 = 0124.
        QTest::newRow("19 digits: the readable one counts")
            << QStringList{"KAVU-2026-0000000000000000123", "KAVU-2026-9999999999999999999",
                           "KAVU-2026-0050"}
            << 2026 << "KAVU-2026-0124";
        QTest::newRow("bare prefix counts as 0")
            << QStringList{"KAVU-2026-"} << 2026 << "KAVU-2026-0001";
        // A five-digit year, a lower-case prefix and a prefix with no trailing dash all fall
        // outside `KAVU-2026-`.
        QTest::newRow("other prefixes ignored")
            << QStringList{"KAVU-20260-0099", "kavu-2026-0050", "KAVU-2026"} << 2026
            << "KAVU-2026-0001";
    }
    void nextIdentifier()
    {
        QFETCH(QStringList, existing);
        QFETCH(int, year);
        QFETCH(QString, expected);
        DbFixture fx;
        auto db = fx.openDb();
        for (const QString& id : existing)
            addMemberWithId(*db, id);
        // Fixed to 1 June of the row's year; generateMemberId reads the year from the clock.
        fx.clock->setFixed(QDateTime(QDate(year, 6, 1), QTime(9, 0)));
        QCOMPARE(generateMemberId(*db), expected);
    }

    void tierTable()
    {
        QCOMPARE(tierAnnualContribution("PLUS_2"), 275250.0);
        QCOMPARE(tierAnnualContribution("PLUS_4"), 358125.0);
        QCOMPARE(tierAnnualContribution("GOLD"), 135000.0);
        QCOMPARE(tierDependantLimit("PLUS_3"), 3);
        QCOMPARE(tierDependantLimit("GOLD"), 0);
        QCOMPARE(tierLabel("PLUS_1"), QStringLiteral("Member + 1 Dependant"));
        QCOMPARE(tierShortLabel("PLUS_4"), QStringLiteral("Member + 4"));
        // GOLD has no label of its own, so tierLabel returns the code itself.
        QCOMPARE(tierLabel("GOLD"), QStringLiteral("GOLD"));
    }

    void registrationWritesMemberDependantsAndAudit()
    {
        DbFixture fx;
        auto db = fx.openDb();
        // An existing 0002 makes the new member 0003.
        addMemberWithId(*db, "KAVU-2026-0002");
        MemberDetails d = details();
        // A dependant with an empty relationship is stored as CHILD.
        d.dependants = {{"Child One", ""}, {"Spouse Two", "SPOUSE"}};
        const QString memberId = registerMember(*db, d);
        QCOMPARE(memberId, QStringLiteral("KAVU-2026-0003"));

        const Member m = *getMemberByMemberId(*db, memberId);
        QCOMPARE(m.annualContribution, 275250.0);
        QCOMPARE(m.status, QStringLiteral("PENDING"));
        QCOMPARE(m.totalPaid, 0.0);
        QVERIFY(!m.coverActivated);
        QCOMPARE(m.coverStartDate, d.coverStartDate);
        // A 14:30 start still ends at midnight, on the same date a year on.
        QCOMPARE(m.coverEndDate, QDateTime(QDate(2027, 3, 15), QTime(0, 0)));
        QCOMPARE(m.enrolledAt.toSecsSinceEpoch(), fx.nowSecs());
        // Empty optional texts are NULL, not empty text.
        QVERIFY(!m.phone && !m.nationalId && !m.village && !m.beneficiaryPhone && !m.groupId &&
                !m.registeredBy);
        QCOMPARE(m.beneficiaryName, std::optional<QString>("Kato"));

        const auto deps = getDependantsForMember(*db, m.id);
        QCOMPARE(deps.size(), size_t(2));
        QCOMPARE(deps[0].fullName, QStringLiteral("Child One"));
        QCOMPARE(deps[0].relationship, QStringLiteral("CHILD"));
        QCOMPARE(deps[1].relationship, QStringLiteral("SPOUSE"));

        const auto audit = db->select<AuditLog>();
        QCOMPARE(audit.size(), size_t(1));
        // With no registering user given, the audit entry is made under `system`.
        QCOMPARE(audit[0].userId, QStringLiteral("system"));
        QCOMPARE(audit[0].action, QStringLiteral("CREATE"));
        QCOMPARE(audit[0].module, QStringLiteral("MEMBERS"));
        QCOMPARE(audit[0].description,
                 QString::fromUtf8("Registered new member: KAVU-2026-0003 - Akiiki Mugisa (PENDING "
                                   "\u2014 awaiting contribution)"));
    }

    void coverEndDates_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::newRow("ordinary") << QByteArray("Africa/Kampala") << QDate(2026, 3, 15)
                                  << QDate(2027, 3, 15);
        QTest::newRow("leap day") << QByteArray("Africa/Kampala") << QDate(2028, 2, 29)
                                  << QDate(2029, 3, 1);
        QTest::newRow("leap day, daylight saving zone")
            << QByteArray("America/New_York") << QDate(2028, 2, 29) << QDate(2029, 3, 1);
        // 8 March 2026 is the day New York's clocks go forward.
        QTest::newRow("across a clock change")
            << QByteArray("America/New_York") << QDate(2026, 3, 8) << QDate(2027, 3, 8);
    }
    void coverEndDates()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        // The zone is set before the fixture opens, so registration runs in it.
        const TzScope inZone(zone);
        DbFixture fx;
        auto db = fx.openDb();
        MemberDetails d = details();
        // 23:30 local is a different date in UTC for New York, 04:30 the next day, so the end must
        // come from the local date.
        d.coverStartDate = QDateTime(start, QTime(23, 30));
        const Member m = *getMemberByMemberId(*db, registerMember(*db, d));
        const QDateTime localEnd = m.coverEndDate.toLocalTime();
        QCOMPARE(localEnd.date(), end);
        QCOMPARE(localEnd.time(), QTime(0, 0));
    }

    void editRewritesTheRowAndKeepsTheStatus()
    {
        DbFixture fx;
        auto db = fx.openDb();
        MemberDetails d = details();
        d.tier = "MEMBER_ONLY";
        const Member before = *getMemberByMemberId(*db, registerMember(*db, d));
        // Status, payment and sync fields are set directly, so the edit can be shown to keep them.
        db->updateWhere(ChangeSet(Member::table())
                            .set("status", "ACTIVE")
                            .set("total_paid", 135000.0)
                            .set("cover_activated", true)
                            .set("synced_at", fx.clock->now()),
                        "id = ?", {before.id});
        // Ten minutes on, so updated_at from the edit is distinct from the registration time.
        fx.clock->advanceSecs(600);

        MemberDetails edit = d;
        edit.fullName = "  Akiiki M. Mugisa ";
        edit.phone = " 0772 000000 ";
        // Blank here becomes empty text, unlike registration, where an empty optional text is
        // stored as NULL.
        edit.beneficiaryPhone = "  ";
        edit.tier = "PLUS_1";
        edit.coverStartDate = QDateTime(QDate(2026, 4, 1), QTime(0, 0));
        // A dependant with a blank name is dropped; only the trimmed `Keep Me` remains.
        edit.dependants = {{"  Keep Me ", "SPOUSE"}, {"   ", "CHILD"}};
        const Member after = saveMemberEdit(*db, before.id, edit);

        QCOMPARE(after.fullName, QStringLiteral("Akiiki M. Mugisa"));
        QCOMPARE(after.phone, std::optional<QString>("0772 000000"));
        QCOMPARE(after.beneficiaryPhone, std::optional<QString>(""));  // empty text, not NULL
        QCOMPARE(after.annualContribution, 211500.0);
        QCOMPARE(after.status, QStringLiteral("ACTIVE"));
        QCOMPARE(after.totalPaid, 135000.0);
        QVERIFY(after.coverActivated);
        QCOMPARE(after.memberId, before.memberId);
        QCOMPARE(after.enrolledAt, before.enrolledAt);
        // Cover end is worked out again from the new start: 1 April 2027 at midnight.
        QCOMPARE(after.coverEndDate, QDateTime(QDate(2027, 4, 1), QTime(0, 0)));
        QCOMPARE(after.updatedAt.toSecsSinceEpoch(), fx.nowSecs());
        const auto deps = getDependantsForMember(*db, before.id);
        QCOMPARE(deps.size(), size_t(1));
        QCOMPARE(deps[0].fullName, QStringLiteral("Keep Me"));
        QCOMPARE(fx.count("audit_logs"), 1);  // editing writes no entry

        // There is no member row 999, so the edit throws AppError.
        QVERIFY_THROWS_EXCEPTION(AppError, saveMemberEdit(*db, 999, edit));
    }

    void awkwardNamesAreStoredAndFoundExactly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("quotes") << QString::fromUtf8("O'Brien \"Bob\"");
        QTest::newRow("sql") << QString::fromUtf8("x'); DROP TABLE members; --");
        QTest::newRow("non-latin") << QString::fromUtf8("Ньютон 李小龍 Nakato");
        QTest::newRow("emoji") << QString::fromUtf8("Joy 😀 Kemigisa");
    }
    void awkwardNamesAreStoredAndFoundExactly()
    {
        QFETCH(QString, name);
        DbFixture fx;
        auto db = fx.openDb();
        MemberDetails d = details(name);
        d.dependants = {{name, "CHILD"}};
        const Member m = *getMemberByMemberId(*db, registerMember(*db, d));
        QCOMPARE(m.fullName, name);
        QCOMPARE(getDependantsForMember(*db, m.id).front().fullName, name);
        // members still exists and holds exactly one row after the SQL-looking name.
        QCOMPARE(fx.count("members"), 1);
    }

    // Registration and editing keep the member rules themselves, whoever calls
    // them: a refused call writes nothing at all (the file is byte for byte the same).
    void memberRulesRefuseBeforeAnyWrite_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dated");
        QTest::addColumn<QString>("beneficiary");
        QTest::addColumn<QString>("field");  // empty: the details are fine
        QTest::addColumn<QString>("error");
        // Checks run in a fixed order, name, then cover date, then beneficiary, so only the first
        // failing field is reported.
        QTest::newRow("all missing: the name first") << "" << false << ""
                                                     << "fullName"
                                                     << "Full name is required.";
        QTest::newRow("blank name") << "" << true << "Kato"
                                    << "fullName"
                                    << "Full name is required.";
        QTest::newRow("name of spaces") << "   " << true << "Kato"
                                        << "fullName"
                                        << "Full name is required.";
        // Tab, no-break space, newline and em space all count as blank.
        QTest::newRow("name of tabs, newlines, no-break spaces")
            << QString::fromUtf8("\t\u00A0\n \u2003") << true << "Kato"
            << "fullName"
            << "Full name is required.";
        QTest::newRow("no date before no beneficiary") << "Akiiki" << false << ""
                                                       << "coverStartDate"
                                                       << "Cover start date is required.";
        QTest::newRow("no date") << "Akiiki" << false << "Kato"
                                 << "coverStartDate"
                                 << "Cover start date is required.";
        QTest::newRow("blank beneficiary") << "Akiiki" << true << ""
                                           << "beneficiaryName"
                                           << "Beneficiary name is required.";
        QTest::newRow("beneficiary of spaces") << "Akiiki" << true << " \t "
                                               << "beneficiaryName"
                                               << "Beneficiary name is required.";
        QTest::newRow("padded but present") << "  Akiiki  " << true << " Kato "
                                            << ""
                                            << "";
        QTest::newRow("one letter each") << "A" << true << "K"
                                         << ""
                                         << "";
    }
    void memberRulesRefuseBeforeAnyWrite()
    {
        QFETCH(QString, name);
        QFETCH(bool, dated);
        QFETCH(QString, beneficiary);
        QFETCH(QString, field);
        QFETCH(QString, error);
        DbFixture fx;
        auto db = fx.openDb();
        // A stored member gives saveMemberEdit a real row to target; it is registered with no
        // dependants.
        const QString storedId = registerMember(*db, details("Stored Member"));
        const qint64 storedRow = getMemberByMemberId(*db, storedId)->id;

        MemberDetails d = details(name);
        d.beneficiaryName = beneficiary;
        if (!dated)
            d.coverStartDate = QDateTime();
        d.dependants = {{"Child One", "CHILD"}, {"Spouse Two", "SPOUSE"}};

        // Both operations get the same details, so the rules must hold whichever one is called.
        const QList<std::pair<const char*, std::function<void()>>> operations = {
            {"registerMember", [&] { registerMember(*db, d); }},
            {"saveMemberEdit", [&] { saveMemberEdit(*db, storedRow, d); }},
        };
        for (const auto& [what, operation] : operations) {
            // The digest is taken per operation, because an accepted registerMember changes the
            // file before saveMemberEdit runs.
            const QByteArray before = fileDigest(fx.dbPath());
            if (field.isEmpty()) {
                operation();
                // Accepted details must change the file on disk.
                QVERIFY2(fileDigest(fx.dbPath()) != before, what);
                continue;
            }
            try {
                operation();
                QFAIL(QByteArray(what) + " accepted details the rules refuse");
            } catch (const ValidationError& e) {
                QCOMPARE(e.field(), field);
                QCOMPARE(e.reason(), error);
                // The message is the reason alone, without the field name.
                QCOMPARE(e.message(), error);  // the sentence alone, as the form shows it
            }
            QVERIFY2(fileDigest(fx.dbPath()) == before, what);
        }
        if (field.isEmpty())
            return;
        QCOMPARE(fx.count("members"), 1);
        // Neither refused call added a dependant, and the stored member had none.
        QCOMPARE(fx.count("dependants"), 0);
        QCOMPARE(getMemberById(*db, storedRow)->fullName, QStringLiteral("Stored Member"));
        // The check itself, as the form calls it before saving.
        QVERIFY_THROWS_EXCEPTION(ValidationError, validateMemberDetails(d));
    }
};

QTEST_GUILESS_MAIN(TstMembers)
#include "tst_members.moc"
