#pragma once

#include "core/database/records.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kavu {

class AppDatabase;

namespace PaymentMethod {
inline const QString Cash = QStringLiteral("CASH");
inline const QString MobileMoney = QStringLiteral("MOBILE MONEY");
inline const QString Bank = QStringLiteral("BANK");
}  // namespace PaymentMethod

// CASH, MOBILE MONEY, BANK: the order the payment dialog offers them.
const QStringList& paymentMethods();

// What recordInstalment did.
struct InstalmentOutcome {
    bool coverActivated = false;
    QString receiptNumber;
    qint64 contributionId = 0;  // the new contributions row
};

// What recording a payment tells the officer.
struct InstalmentResult {
    QString receiptNumber;
    bool coverActivated = false;
    // Still due after this payment: never below zero nor above the annual contribution.
    double balanceRemaining = 0;
    // The payment as stored, for its receipt (cover dates, period, paid date).
    Contribution contribution;
};

// "RCP-<year>-<number>": one above the highest number of this year, at least
// five digits; a last piece that is not a number counts as 0.
QString generateReceiptNumber(AppDatabase& db);

// Records one payment towards a member's annual contribution: a new receipt
// number, the contributions row, the member's new total, activation and status,
// and the audit entry, all in one transaction, so a failure leaves none of
// them. The payment activates the cover when the cover was never activated and
// the new total reaches the annual contribution. Amounts are not limited here
// (the payment dialog keeps them to the balance due), but an amount that is not
// above zero, or not a number, is refused. Blank notes are stored as NULL.
InstalmentOutcome recordInstalment(AppDatabase& db, qint64 memberRowId, double amount,
                                   const QDateTime& paidAt, const QString& paymentMethod,
                                   const std::optional<QString>& notes, const QString& recordedBy);

// recordInstalment together with the balance the member still owes after it.
InstalmentResult recordPayment(AppDatabase& db, qint64 memberRowId, double amount,
                               const QDateTime& paidAt, const QString& paymentMethod,
                               const std::optional<QString>& notes, const QString& recordedBy);

// annual − total paid, limited to the range 0 to annual.
double balanceDue(double totalPaid, double annualContribution);

// A member's payments, newest paid_at first (the later recorded first on a tie).
std::vector<Contribution> getContributionsForMember(AppDatabase& db, qint64 memberRowId);

// What the payments list shows of a payment: only the payment's own columns,
// dates as Unix seconds. The screen reads the member of the rows it shows.
struct ContributionListRow {
    qint64 id = 0;
    qint64 memberRowId = 0;
    QString receiptNumber;
    double amount = 0;
    double balanceAfter = 0;
    QString paymentMethod;
    qint64 paidAtSecs = 0;
    bool activatedCover = false;
    qint64 coverFromSecs = 0;
    qint64 coverToSecs = 0;
    QString periodCovered;
    QString recordedBy;

    bool operator==(const ContributionListRow&) const = default;
};

}  // namespace kavu
