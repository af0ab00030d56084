/*
 * Encodes C++ values into the forms the database stores and declares one record struct per table.
 * Each KAVU_*_COLUMNS list is expanded through KAVU_DECLARE_FIELD inside KAVU_DECLARE_RECORD,
 * giving a struct whose fields follow the list's order. Each struct also declares its TableDef, a
 * row reader and a conversion to ChangeSet. A ChangeSet keeps one optional slot per column of its
 * TableDef. set() passes each value through the matching toStorage overload, so callers hand over
 * plain C++ values and the slot holds the stored encoding.
 */
#pragma once

#include "core/database/schema.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <concepts>
#include <optional>
#include <vector>

namespace kavu {

// Only named by const reference in fromStatement, so a declaration is enough here.
class SqliteStatement;

// ---- storage encodings --------------------------------------------------------------
inline QVariant toStorage(const QVariant& v)
{
    // Passes an already encoded value through unchanged, so a raw stored value can also go through
    // set().
    return v;
}
inline QVariant toStorage(const QString& v)
{
    return v;
}
inline QVariant toStorage(const char* v)
{
    // Without this overload a string literal would pick toStorage(bool), because pointer-to-bool
    // is a standard conversion and beats the user-defined conversion to QString.
    return QString::fromUtf8(v);
}
inline QVariant toStorage(double v)
{
    // Kept as a double, matching REAL columns such as total_paid and amount_claimed.
    return v;
}
inline QVariant toStorage(bool v)
{
    // Stored as integer 0 or 1, the only values accepted by the CHECK that
    // ColumnDef::definitionSql adds to Bool columns.
    return qint64(v ? 1 : 0);
}
// Whole seconds: a fraction of a second is dropped, so stored times compare exactly.
inline QVariant toStorage(const QDateTime& v)
{
    // An invalid date-time, such as a default-constructed field, becomes a null QVariant, which a
    // ChangeSet writes as NULL.
    return v.isValid() ? QVariant(v.toSecsSinceEpoch()) : QVariant();
}
// bool is excluded here and goes to its own overload. Every other integral type, char included, is
// converted to qint64, so int 42 becomes qint64 42, while a quint64 above the qint64 maximum wraps
// to a negative number.
template <std::integral T>
requires(!std::same_as<T, bool>) inline QVariant toStorage(T v)
{
    return qint64(v);
}
template <typename T> inline QVariant toStorage(const std::optional<T>& v)
{
    // An empty optional becomes NULL, and a present one is encoded by the overload for T. So
    // std::optional<bool>(true) stores qint64 1, and an optional holding an invalid QDateTime
    // still stores NULL.
    return v ? toStorage(*v) : QVariant();
}

// Reads a stored date-time: whole Unix seconds as an integer, or the text of one.
std::optional<qint64> decodeSeconds(const QVariant& stored);
std::optional<QDateTime> decodeDateTime(const QVariant& stored);

// ---- change sets ----------------------------------------------------------------
// One slot per column of a table; a slot is absent or holds a stored value
// (a null QVariant writes NULL).
class ChangeSet {
public:
    explicit ChangeSet(const TableDef& table);

    // Dereferences the stored pointer, so the TableDef given to the constructor must outlive the
    // change set.
    const TableDef& table() const { return *m_table; }

    // Encodes value with toStorage before storing it. For example, set(column, true) holds qint64
    // 1, and set(column, std::optional<QString>()) holds a null QVariant, which writes NULL rather
    // than leaving the slot absent.
    template <typename T> ChangeSet& set(const QString& column, const T& value)
    {
        return setStored(column, toStorage(value));
    }
    // Stores the value as is with no encoding, so the caller must already pass the database form,
    // such as whole seconds or 0/1.
    ChangeSet& setStored(const QString& column, const QVariant& stored);
    // An absent slot differs from one holding a null QVariant, which writes NULL.
    ChangeSet& unset(const QString& column);

    bool has(const QString& column) const;
    QVariant value(const QString& column) const;
    // Indexes the vector without a bounds check, so i must lie between 0 and the table's column
    // count minus 1, in the TableDef's column order.
    bool hasIndex(int i) const { return m_slots[size_t(i)].has_value(); }
    // An absent slot and a slot holding NULL both read as a null QVariant here; call hasIndex
    // first to tell them apart.
    QVariant valueAt(int i) const { return m_slots[size_t(i)].value_or(QVariant()); }

private:
    int checkedIndex(const QString& column) const;

    // Non-owning pointer to the table given at construction.
    const TableDef* m_table;
    // Slot i belongs to column i of the table. std::nullopt marks an absent slot, and a present
    // null QVariant is an explicit NULL.
    std::vector<std::optional<QVariant>> m_slots;
};

// ---- records --------------------------------------------------------------------
// Each table is listed once, column by column, as field, SQL name, C++ type,
// default and rule. The record, the table definition, reading a row and making
// a change set are all generated from that one list.
#define KAVU_USER_COLUMNS(C)                                                                       \
    C(id, "id", qint64, nullptr, "PRIMARY KEY AUTOINCREMENT")                                      \
    C(username, "username", QString, nullptr, "")                                                  \
    C(passwordHash, "password_hash", QString, nullptr, "")                                         \
    C(role, "role", QString, nullptr, "")                                                          \
    C(fullName, "full_name", QString, nullptr, "")                                                 \
    C(isActive, "is_active", bool, "1", "")                                                        \
    C(createdAt, "created_at", QDateTime, kDefaultNow, "")                                         \
    C(lastLoginAt, "last_login_at", std::optional<QDateTime>, nullptr, "")                         \
    C(updatedAt, "updated_at", QDateTime, kDefaultNow, "")                                         \
    C(syncedAt, "synced_at", std::optional<QDateTime>, nullptr, "")

// Defaults are SQL text that ColumnDef::definitionSql copies verbatim after DEFAULT, so 'PENDING'
// keeps its quotes and 135000.0 is a numeric default. A nullptr default becomes an empty
// defaultSql in ColumnDef::make, meaning no default. Non-optional columns without a default, other
// than id, are required() on insert, for example full_name, district, tier, cover_start_date and
// cover_end_date. member_id values follow memberIdSequence.
#define KAVU_MEMBER_COLUMNS(C)                                                                     \
    C(id, "id", qint64, nullptr, "PRIMARY KEY AUTOINCREMENT")                                      \
    C(memberId, "member_id", QString, nullptr, "UNIQUE")                                           \
    C(fullName, "full_name", QString, nullptr, "")                                                 \
    C(phone, "phone", std::optional<QString>, nullptr, "")                                         \
    C(nationalId, "national_id", std::optional<QString>, nullptr, "")                              \
    C(district, "district", QString, nullptr, "")                                                  \
    C(village, "village", std::optional<QString>, nullptr, "")                                     \
    C(tier, "tier", QString, nullptr, "")                                                          \
    C(status, "status", QString, "'PENDING'", "")                                                  \
    C(beneficiaryName, "beneficiary_name", std::optional<QString>, nullptr, "")                    \
    C(beneficiaryPhone, "beneficiary_phone", std::optional<QString>, nullptr, "")                  \
    C(beneficiaryRelation, "beneficiary_relation", std::optional<QString>, nullptr, "")            \
    C(enrolledAt, "enrolled_at", QDateTime, kDefaultNow, "")                                       \
    C(coverStartDate, "cover_start_date", QDateTime, nullptr, "")                                  \
    C(coverEndDate, "cover_end_date", QDateTime, nullptr, "")                                      \
    C(totalPaid, "total_paid", double, "0.0", "")                                                  \
    C(annualContribution, "annual_contribution", double, "135000.0", "")                           \
    C(coverActivated, "cover_activated", bool, "0", "")                                            \
    C(registeredBy, "registered_by", std::optional<QString>, nullptr, "")                          \
    C(groupId, "group_id", std::optional<QString>, nullptr, "")                                    \
    C(createdAt, "created_at", QDateTime, kDefaultNow, "")                                         \
    C(updatedAt, "updated_at", QDateTime, kDefaultNow, "")                                         \
    C(syncedAt, "synced_at", std::optional<QDateTime>, nullptr, "")

// memberId here is a qint64 referencing members (id), the row id, not Member's text member_id.
// Optional types make nullable columns, so dob and gender may be NULL.
#define KAVU_DEPENDANT_COLUMNS(C)                                                                  \
    C(id, "id", qint64, nullptr, "PRIMARY KEY AUTOINCREMENT")                                      \
    C(memberId, "member_id", qint64, nullptr, "REFERENCES members (id)")                           \
    C(fullName, "full_name", QString, nullptr, "")                                                 \
    C(relationship, "relationship", QString, nullptr, "")                                          \
    C(dob, "dob", std::optional<QDateTime>, nullptr, "")                                           \
    C(gender, "gender", std::optional<QString>, nullptr, "")                                       \
    C(createdAt, "created_at", QDateTime, kDefaultNow, "")                                         \
    C(updatedAt, "updated_at", QDateTime, kDefaultNow, "")                                         \
    C(syncedAt, "synced_at", std::optional<QDateTime>, nullptr, "")

// receipt_number values come from receiptNumberSequence, and its UNIQUE rule rejects a duplicate.
// member_id, amount, paid_at, receipt_number, period_covered, cover_from, cover_to and recorded_by
// are NOT NULL without defaults, so each insert must supply them.
#define KAVU_CONTRIBUTION_COLUMNS(C)                                                               \
    C(id, "id", qint64, nullptr, "PRIMARY KEY AUTOINCREMENT")                                      \
    C(memberId, "member_id", qint64, nullptr, "REFERENCES members (id)")                           \
    C(amount, "amount", double, nullptr, "")                                                       \
    C(balanceBefore, "balance_before", double, "0.0", "")                                          \
    C(balanceAfter, "balance_after", double, "0.0", "")                                            \
    C(activatedCover, "activated_cover", bool, "0", "")                                            \
    C(paidAt, "paid_at", QDateTime, nullptr, "")                                                   \
    C(receiptNumber, "receipt_number", QString, nullptr, "UNIQUE")                                 \
    C(periodCovered, "period_covered", QString, nullptr, "")                                       \
    C(coverFrom, "cover_from", QDateTime, nullptr, "")                                             \
    C(coverTo, "cover_to", QDateTime, nullptr, "")                                                 \
    C(paymentMethod, "payment_method", QString, "'CASH'", "")                                      \
    C(recordedBy, "recorded_by", QString, nullptr, "")                                             \
    C(notes, "notes", std::optional<QString>, nullptr, "")                                         \
    C(createdAt, "created_at", QDateTime, kDefaultNow, "")                                         \
    C(updatedAt, "updated_at", QDateTime, kDefaultNow, "")                                         \
    C(syncedAt, "synced_at", std::optional<QDateTime>, nullptr, "")

// facility_code is UNIQUE. is_active defaults to 1 and, being Bool, also gets the 0/1 CHECK.
#define KAVU_FACILITY_COLUMNS(C)                                                                   \
    C(id, "id", qint64, nullptr, "PRIMARY KEY AUTOINCREMENT")                                      \
    C(facilityCode, "facility_code", QString, nullptr, "UNIQUE")                                   \
    C(name, "name", QString, nullptr, "")                                                          \
    C(district, "district", QString, nullptr, "")                                                  \
    C(address, "address", std::optional<QString>, nullptr, "")                                     \
    C(phone, "phone", std::optional<QString>, nullptr, "")                                         \
    C(facilityType, "facility_type", QString, nullptr, "")                                         \
    C(isActive, "is_active", bool, "1", "")                                                        \
    C(createdAt, "created_at", QDateTime, kDefaultNow, "")                                         \
    C(updatedAt, "updated_at", QDateTime, kDefaultNow, "")                                         \
    C(syncedAt, "synced_at", std::optional<QDateTime>, nullptr, "")

// facility_id is optional and carries a REFERENCES rule, giving a nullable foreign key where NULL
// means no facility. dependant_id is nullable too but has no REFERENCES rule. claim_ref values
// come from claimRefSequence.
#define KAVU_CLAIM_COLUMNS(C)                                                                      \
    C(id, "id", qint64, nullptr, "PRIMARY KEY AUTOINCREMENT")                                      \
    C(claimRef, "claim_ref", QString, nullptr, "UNIQUE")                                           \
    C(memberId, "member_id", qint64, nullptr, "REFERENCES members (id)")                           \
    C(dependantId, "dependant_id", std::optional<qint64>, nullptr, "")                             \
    C(claimType, "claim_type", QString, nullptr, "")                                               \
    C(facilityId, "facility_id", std::optional<qint64>, nullptr, "REFERENCES facilities (id)")     \
    C(diagnosis, "diagnosis", std::optional<QString>, nullptr, "")                                 \
    C(amountClaimed, "amount_claimed", double, nullptr, "")                                        \
    C(amountApproved, "amount_approved", std::optional<double>, nullptr, "")                       \
    C(status, "status", QString, "'PENDING'", "")                                                  \
    C(rejectionReason, "rejection_reason", std::optional<QString>, nullptr, "")                    \
    C(submittedBy, "submitted_by", QString, nullptr, "")                                           \
    C(processedBy, "processed_by", std::optional<QString>, nullptr, "")                            \
    C(serviceDate, "service_date", QDateTime, nullptr, "")                                         \
    C(submittedAt, "submitted_at", QDateTime, kDefaultNow, "")                                     \
    C(processedAt, "processed_at", std::optional<QDateTime>, nullptr, "")                          \
    C(notes, "notes", std::optional<QString>, nullptr, "")                                         \
    C(createdAt, "created_at", QDateTime, kDefaultNow, "")                                         \
    C(updatedAt, "updated_at", QDateTime, kDefaultNow, "")                                         \
    C(syncedAt, "synced_at", std::optional<QDateTime>, nullptr, "")

// user_id is text with no REFERENCES rule, so the schema does not tie it to users (id).
#define KAVU_AUDIT_LOG_COLUMNS(C)                                                                  \
    C(id, "id", qint64, nullptr, "PRIMARY KEY AUTOINCREMENT")                                      \
    C(userId, "user_id", QString, nullptr, "")                                                     \
    C(action, "action", QString, nullptr, "")                                                      \
    C(module, "module", QString, nullptr, "")                                                      \
    C(description, "description", QString, nullptr, "")                                            \
    C(createdAt, "created_at", QDateTime, kDefaultNow, "")                                         \
    C(updatedAt, "updated_at", QDateTime, kDefaultNow, "")                                         \
    C(syncedAt, "synced_at", std::optional<QDateTime>, nullptr, "")

// Unlike the other lists, this one has only created_at as a time column, with no updated_at or
// synced_at.
#define KAVU_BACKUP_LOG_COLUMNS(C)                                                                 \
    C(id, "id", qint64, nullptr, "PRIMARY KEY AUTOINCREMENT")                                      \
    C(backupType, "backup_type", QString, nullptr, "")                                             \
    C(filePath, "file_path", std::optional<QString>, nullptr, "")                                  \
    C(status, "status", QString, nullptr, "")                                                      \
    C(notes, "notes", std::optional<QString>, nullptr, "")                                         \
    C(createdAt, "created_at", QDateTime, kDefaultNow, "")

// The only list without an id column. None of its rules is set, so no column here is
// AUTOINCREMENT, and key and value are both required().
#define KAVU_SCHEME_SETTING_COLUMNS(C)                                                             \
    C(key, "key", QString, nullptr, "")                                                            \
    C(value, "value", QString, nullptr, "")                                                        \
    C(updatedAt, "updated_at", QDateTime, kDefaultNow, "")                                         \
    C(syncedAt, "synced_at", std::optional<QDateTime>, nullptr, "")

// The {} initialiser value-initialises each field: numbers become 0, bool false, QString empty,
// QDateTime invalid and std::optional empty.
#define KAVU_DECLARE_FIELD(field, column, Type, def, rule) Type field{};

// The defaulted operator== compares every field in list order. Because fromStatement can start at
// any column, a joined row can carry one record's columns after another's.
#define KAVU_DECLARE_RECORD(Name, COLUMNS)                                                         \
    struct Name {                                                                                  \
        COLUMNS(KAVU_DECLARE_FIELD)                                                                \
        bool operator==(const Name&) const = default;                                              \
        static const TableDef& table();                                                            \
        /* Reads the row whose columns, in table order, start at column `first`. */                \
        static Name fromStatement(const SqliteStatement& st, int first = 0);                       \
        ChangeSet toChangeSet() const;                                                             \
    };

// Each line defines one struct; for example, Member gets the fields id through syncedAt.
KAVU_DECLARE_RECORD(User, KAVU_USER_COLUMNS)
KAVU_DECLARE_RECORD(Member, KAVU_MEMBER_COLUMNS)
KAVU_DECLARE_RECORD(Dependant, KAVU_DEPENDANT_COLUMNS)
KAVU_DECLARE_RECORD(Contribution, KAVU_CONTRIBUTION_COLUMNS)
KAVU_DECLARE_RECORD(Facility, KAVU_FACILITY_COLUMNS)
KAVU_DECLARE_RECORD(Claim, KAVU_CLAIM_COLUMNS)
KAVU_DECLARE_RECORD(AuditLog, KAVU_AUDIT_LOG_COLUMNS)
KAVU_DECLARE_RECORD(BackupLog, KAVU_BACKUP_LOG_COLUMNS)
KAVU_DECLARE_RECORD(SchemeSetting, KAVU_SCHEME_SETTING_COLUMNS)

// The nine tables in the order in which a new file creates them.
const QList<const TableDef*>& allTables();
const TableDef* findTable(const QString& name);

}  // namespace kavu
