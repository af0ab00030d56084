#include "core/database/sequence_numbers.h"

#include "core/app_error.h"
#include "core/database/app_database.h"

#include <limits>

namespace kavu {

namespace {

// Every 18-digit number fits in 64 bits; longer ones may not.
constexpr qsizetype kSafeDigits = 18;

// The number of a value, by its last piece after a "-"; 0 when that piece is
// not a number or is too large to read.
qint64 numberOf(const QString& value)
{
    bool ok = false;
    const qint64 n = value.section(QLatin1Char('-'), -1).toLongLong(&ok);
    return ok ? n : 0;
}

// The two conditions of the indexes, written once so that the statements
// below repeat them word for word: SQLite uses a partial index only for a
// statement whose WHERE clause contains the index's own terms.
QString plainCondition(const SequenceColumn& s)
{
    return QStringLiteral("length(%1) > %2 AND rtrim(substr(%1, %3), '0123456789') = ''")
        .arg(s.column)
        .arg(s.prefixLength)
        .arg(s.prefixLength + 1);
}

QString oddCondition(const SequenceColumn& s)
{
    return QStringLiteral("(length(%1) <= %2 OR rtrim(substr(%1, %3), '0123456789') <> '')")
        .arg(s.column)
        .arg(s.prefixLength)
        .arg(s.prefixLength + 1);
}

QString prefixOf(const SequenceColumn& s)
{
    return QStringLiteral("substr(%1, 1, %2)").arg(s.column).arg(s.prefixLength);
}

}  // namespace

QStringList SequenceColumn::indexSql() const
{
    return {
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3, length(%4), %4) WHERE %5")
            .arg(plainIndex, table, prefixOf(*this), column, plainCondition(*this)),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3) WHERE %4")
            .arg(oddIndex, table, column, oddCondition(*this)),
    };
}

qint64 SequenceColumn::next(AppDatabase& db, const QString& prefix) const
{
    if (localNext)
        return localNext(db, prefix);
    if (prefix.size() != prefixLength)  // the indexes and statements fit one length only
        throw AppError(QStringLiteral("%1 is not a prefix of %2.%3.").arg(prefix, table, column));
    qint64 highest = 0;
    SqliteStatement plain(db.connection().handle(),
                          QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1 AND %4 AND length(%1) < "
                                         "?2 ORDER BY length(%1) DESC, %1 DESC LIMIT 1")
                              .arg(column, table, prefixOf(*this), plainCondition(*this)));
    SqliteStatement sameLength(
        db.connection().handle(),
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1 AND %4 AND length(%1) = ?2")
            .arg(column, table, prefixOf(*this), plainCondition(*this)));
    // Plain numbers of one length order as text, so the last one of the
    // longest length is the largest. Shorter lengths are looked at while they
    // could still hold a larger number: after leading zeros, or after longer
    // numbers too large to read, which count as 0.
    qint64 below = std::numeric_limits<int>::max();
    while (true) {
        plain.reset();
        plain.bindAll({prefix, below});
        if (!plain.step())
            break;
        const QString value = plain.text(0);
        const qsizetype digits = value.size() - prefix.size();
        if (digits > kSafeDigits) {
            // Rare and maybe unreadable: weigh every one of this length.
            sameLength.reset();
            sameLength.bindAll({prefix, value.size()});
            while (sameLength.step())
                highest = std::max(highest, numberOf(sameLength.text(0)));
        } else {
            highest = std::max(highest, numberOf(value));
        }
        below = value.size();
        const qsizetype shorterDigits = digits - 1;
        if (shorterDigits <= 0)
            break;
        if (shorterDigits <= kSafeDigits) {
            qint64 largestShorter = 1;
            for (qsizetype k = 0; k < shorterDigits; ++k)
                largestShorter *= 10;
            if (largestShorter - 1 <= highest)
                break;
        }
    }
    // The odd values of this prefix: every value from the prefix up to (not
    // including) the prefix with its last character raised by one.
    QString to = prefix;
    to.back() = QChar(to.back().unicode() + 1);
    SqliteStatement odd(db.connection().handle(),
                        QStringLiteral("SELECT %1 FROM %2 WHERE %3 AND %1 >= ?1 AND %1 < ?2")
                            .arg(column, table, oddCondition(*this)));
    odd.bindAll({prefix, to});
    while (odd.step())
        highest = std::max(highest, numberOf(odd.text(0)));
    if (highest == std::numeric_limits<qint64>::max())
        throw AppError(QStringLiteral("No number is left for %1.")
                           .arg(prefix.endsWith(QLatin1Char('-')) ? prefix.chopped(1) : prefix));
    return highest + 1;
}

const SequenceColumn& memberIdSequence()
{
    static const SequenceColumn s{QStringLiteral("members"), QStringLiteral("member_id"), 10,
                                  QStringLiteral("members_plain_ids"),
                                  QStringLiteral("members_odd_ids")};
    return s;
}

const SequenceColumn& receiptNumberSequence()
{
    static const SequenceColumn s{QStringLiteral("contributions"), QStringLiteral("receipt_number"),
                                  9, QStringLiteral("contributions_plain_receipts"),
                                  QStringLiteral("contributions_odd_receipts")};
    return s;
}

const SequenceColumn& claimRefSequence()
{
    static const SequenceColumn s{QStringLiteral("claims"), QStringLiteral("claim_ref"), 9,
                                  QStringLiteral("claims_plain_refs"),
                                  QStringLiteral("claims_odd_refs")};
    return s;
}

QList<const SequenceColumn*> sequenceColumns()
{
    return {&memberIdSequence(), &receiptNumberSequence(), &claimRefSequence()};
}

QString sequenceText(const QString& prefix, qint64 number, int minDigits)
{
    return prefix + QStringLiteral("%1").arg(number, minDigits, 10, QLatin1Char('0'));
}

}  // namespace kavu
