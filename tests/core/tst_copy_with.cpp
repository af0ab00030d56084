/*
 * Checks copyWith on scheme, member-group and sync-state records. Compile-time checks settle which
 * sets of fields copyWith accepts. Two runtime tests then check that the named fields take their
 * new values while every other field, and the source record, keep theirs. For optional fields,
 * giving std::nullopt empties the field, while leaving the field out keeps its value.
 */
#include "core/copy_with.h"
#include "core/scheme_config/scheme_config.h"
#include "core/sync/sync_state.h"

#include <QTest>

using namespace kavu;

namespace {

// Whether R::copyWith takes these fields. Misuse is refused when the program is
// compiled, so these refusals are checked here by the compiler.
template <class R, auto... Fields>
constexpr bool accepts = requires(const R& r, const Change<Fields>&... c)
{
    // The requires-expression is true only when this call compiles, so a refused call yields false
    // instead of a build error, and static_assert can check both outcomes.
    r.copyWith(c...);
};

static_assert(accepts<Scheme, &Scheme::coveredConditions, &Scheme::name>);  // in any order
static_assert(accepts<SchemeConfig>);  // nothing given: a plain copy
// A Change on an id field is refused, whether it is given alone or among other fields, as the next
// line checks.
static_assert(!accepts<Scheme, &Scheme::id>, "an id never changes");
static_assert(!accepts<MemberGroup, &MemberGroup::name, &MemberGroup::id>, "an id never changes");
// A member pointer into a different record type does not match Scheme, even though the field has
// the same name.
static_assert(!accepts<Scheme, &MemberGroup::name>, "a field of another record");
static_assert(!accepts<Scheme, &Scheme::name, &Scheme::isActive, &Scheme::name>,
              "a field named twice");

const QDateTime kLastSync(QDate(2026, 3, 2), QTime(9, 30));

// Every optional field is set, so each test can tell whether a field was kept, replaced or
// emptied.
SyncState failedState()
{
    SyncState s;
    s.status = SyncStatus::error;
    s.lastSyncAt = kLastSync;
    s.lastError = QStringLiteral("Connection refused");
    s.pendingCount = 4;
    return s;
}

}  // namespace

class TstCopyWith : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void givenFieldsChangeAndTheRestKeepTheirValues()
    {
        const Scheme opd = SchemeConfig::defaults().schemes[0];
        const Scheme changed =
            opd.copyWith(with<&Scheme::isActive>(false),
                         with<&Scheme::perPersonLimit>(800000));  // an int, stored as double

        // The int 800000 is converted on the way in, so the stored value compares equal to
        // 800000.0.
        QCOMPARE(changed.perPersonLimit, 800000.0);
        QCOMPARE(changed.isActive, false);
        QCOMPARE(changed.id, opd.id);
        QCOMPARE(changed.name, opd.name);
        QCOMPARE(changed.familyLimit, opd.familyLimit);
        QCOMPARE(changed.coveredConditions, opd.coveredConditions);
        // copyWith returned a new value, so opd still holds its default of true.
        QCOMPARE(opd.isActive, true);  // the original is a value of its own
        // With no changes given, the copy compares equal to its source.
        QCOMPARE(opd.copyWith(), opd);
    }

    // An optional field is emptied by giving it nothing, which is not the same
    // as leaving it out.
    void optionalFieldEmptiedOrLeftAlone()
    {
        const SyncState failed = failedState();

        const SyncState offline = failed.copyWith(with<&SyncState::status>(SyncStatus::offline));
        QCOMPARE(offline.lastError, std::optional<QString>(QStringLiteral("Connection refused")));
        QCOMPARE(offline.lastSyncAt, std::optional<QDateTime>(kLastSync));
        QCOMPARE(offline.pendingCount, 4);

        // Passing std::nullopt counts as a change, unlike the offline copy above, which left
        // lastError out and kept it.
        const SyncState cleared = failed.copyWith(with<&SyncState::lastError>(std::nullopt));
        QVERIFY(!cleared.lastError.has_value());
        QCOMPARE(cleared.lastSyncAt, std::optional<QDateTime>(kLastSync));
        QCOMPARE(cleared.status, SyncStatus::error);

        const SyncState replaced =
            failed.copyWith(with<&SyncState::lastError>(QStringLiteral("Timed out")),
                            with<&SyncState::lastSyncAt>(std::nullopt));
        QCOMPARE(replaced.lastError, std::optional<QString>(QStringLiteral("Timed out")));
        QVERIFY(!replaced.lastSyncAt.has_value());

        const MemberGroup riders{"g1", "Boda riders", QStringLiteral("Fort Portal stage"), true};
        QCOMPARE(riders.copyWith(with<&MemberGroup::isActive>(false)).description,
                 riders.description);
        QVERIFY(!riders.copyWith(with<&MemberGroup::description>(std::nullopt))
                     .description.has_value());
        // The reverse case: a description that starts empty is filled when a value is given.
        const MemberGroup described = MemberGroup{"g2", "Teachers", std::nullopt, true}.copyWith(
            with<&MemberGroup::description>(QStringLiteral("Primary schools")));
        QCOMPARE(described.description, std::optional<QString>(QStringLiteral("Primary schools")));
    }
};

QTEST_GUILESS_MAIN(TstCopyWith)
#include "tst_copy_with.moc"
