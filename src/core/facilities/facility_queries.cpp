#include "core/facilities/facility_queries.h"

#include "core/app_error.h"
#include "core/database/app_database.h"
#include "core/database/sequence_numbers.h"
#include "core/database/sync_bookkeeping.h"
#include "core/facilities/facility_validation.h"

namespace kavu {

namespace {

constexpr int kCodeDigits = 3;
// The five seeded facilities hold FAC-001 to FAC-005; an empty register
// continues after them so that a code never repeats a seeded one.
constexpr qint64 kSeededCount = 5;
// Every 18-digit number fits in 64 bits, and one above it too; longer ones
// may not, and count as 0 like any text that does not read as a number.
constexpr qsizetype kSafeDigits = 18;

// The number of a code: the text after its last "-" when it is all digits and
// fits in 64 bits; 0 otherwise.
qint64 codeNumber(const QString& code)
{
    const QString piece = code.section(QLatin1Char('-'), -1);
    if (piece.isEmpty() || piece.size() > kSafeDigits)
        return 0;
    for (const QChar c : piece) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    return piece.toLongLong();
}

QVariant textOrNull(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QVariant() : QVariant(t);
}

// One above the highest code number of any prefix, or after the seeded ones in
// an empty register. Codes of any prefix count, so no prefix index can answer
// this; the register is small (tens of rows) and the one column is read from
// the unique index of facility_code, never from the rows themselves.
qint64 nextCodeNumber(AppDatabase& db, const QString&)
{
    SqliteStatement st(db.connection().handle(),
                       QStringLiteral("SELECT facility_code FROM facilities"));
    bool any = false;
    qint64 highest = 0;
    while (st.step()) {
        any = true;
        highest = std::max(highest, codeNumber(st.text(0)));
    }
    return (any ? highest : kSeededCount) + 1;
}

const QString kCodePrefix = QStringLiteral("FAC-");

ChangeSet detailColumns(const FacilityDetails& d)
{
    return ChangeSet(Facility::table())
        .set(QStringLiteral("name"), d.name.trimmed())
        .set(QStringLiteral("district"), d.district.trimmed())
        .set(QStringLiteral("facility_type"), d.facilityType)
        .setStored(QStringLiteral("phone"), textOrNull(d.phone))
        .setStored(QStringLiteral("address"), textOrNull(d.address));
}

Facility storedFacility(AppDatabase& db, qint64 id)
{
    std::optional<Facility> f = getFacilityById(db, id);
    if (!f)
        throw AppError(QStringLiteral("Facility not found."));
    return std::move(*f);
}

}  // namespace

// Facility codes carry no year: one series, "FAC-", leased like the others.
const SequenceColumn& facilityCodeSequence()
{
    static const SequenceColumn s{QStringLiteral("facilities"),
                                  QStringLiteral("facility_code"),
                                  4,
                                  QString(),
                                  QString(),
                                  &nextCodeNumber};
    return s;
}

const QStringList& facilityTypes()
{
    static const QStringList types = {QStringLiteral("HOSPITAL"), QStringLiteral("HEALTH_CENTRE"),
                                      QStringLiteral("CLINIC")};
    return types;
}

std::vector<Facility> getAllFacilities(AppDatabase& db)
{
    return db.select<Facility>(QStringLiteral("ORDER BY id"));
}

std::vector<Facility> getActiveFacilities(AppDatabase& db)
{
    return db.select<Facility>(QStringLiteral("WHERE is_active = 1 ORDER BY id"));
}

std::optional<Facility> getFacilityById(AppDatabase& db, qint64 id)
{
    return db.selectOne<Facility>(QStringLiteral("WHERE id = ?"), {id});
}

qint64 insertFacility(AppDatabase& db, const ChangeSet& facility)
{
    return db.insert(facility);
}

bool updateFacility(AppDatabase& db, const Facility& facility)
{
    return db.replace(facility.toChangeSet());
}

QString generateFacilityCode(AppDatabase& db)
{
    return sequenceText(kCodePrefix,
                        peekBusinessNumber(db, facilityCodeSequence(), kCodePrefix).number,
                        kCodeDigits);
}

Facility addFacility(AppDatabase& db, const FacilityDetails& details)
{
    validateFacilityDetails(details);
    // The code and the row are one unit: a failed insert leaves the code free.
    auto tx = db.transaction();
    const qint64 id = insertFacility(
        db, detailColumns(details).set(
                QStringLiteral("facility_code"),
                takeBusinessNumberText(db, facilityCodeSequence(), kCodePrefix, kCodeDigits)));
    Facility stored = storedFacility(db, id);
    tx->commit();
    return stored;
}

Facility editFacility(AppDatabase& db, qint64 id, const FacilityDetails& details)
{
    auto tx = db.transaction();
    const QString storedDistrict =
        db.scalar(QStringLiteral("SELECT district FROM facilities WHERE id = ?"), {id}).toString();
    validateFacilityDetails(details, storedDistrict);
    // Only the dialog's own columns: a change of the active flag (or of
    // anything else) made since the dialog opened is kept.
    const int changed =
        db.updateWhere(detailColumns(details).set(QStringLiteral("updated_at"), db.now()),
                       QStringLiteral("id = ?"), {id});
    if (changed == 0)
        throw AppError(QStringLiteral("Facility not found."));
    Facility stored = storedFacility(db, id);
    tx->commit();
    return stored;
}

Facility setFacilityActive(AppDatabase& db, qint64 id, bool active)
{
    auto tx = db.transaction();
    const int changed = db.updateWhere(ChangeSet(Facility::table())
                                           .set(QStringLiteral("is_active"), active)
                                           .set(QStringLiteral("updated_at"), db.now()),
                                       QStringLiteral("id = ?"), {id});
    if (changed == 0)
        throw AppError(QStringLiteral("Facility not found."));
    Facility stored = storedFacility(db, id);
    tx->commit();
    return stored;
}

}  // namespace kavu
