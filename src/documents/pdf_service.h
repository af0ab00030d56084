#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QPagedPaintDevice;

namespace kavu {

// What the welcome card prints. The caller formats every text (money in formatUGX,
// dates in formatDate); the card only lays them out.
struct WelcomeCardInputs {
    QString memberId;
    QString fullName;
    QString nationalId;  // empty prints "Not provided"
    QString district;
    QString village;  // empty prints "-"
    QString tier;     // the tier code; printed with tierLabel
    QString coverStart;
    QString coverEnd;
    QString illnessClaimsFrom;     // cover start + 30 days
    QString bereavementCoverFrom;  // cover start + 180 days
    QString annualContribution;
    // Printed as given: a stored empty text prints blank; the caller gives
    // "Not provided" for a value the member never had.
    QString beneficiaryName;
    QString beneficiaryPhone;
    QString beneficiaryRelationship;
    QStringList dependants;  // "Name (RELATIONSHIP)"
    QStringList facilities;  // "Name (District)", active facilities only
    // The day in the "Document generated: " line; an invalid date means today.
    QDate generatedOn;
};

// What a contribution receipt prints, all ready-formatted.
struct ReceiptInputs {
    QString amount;
    QString coverFrom;
    QString coverTo;
    QString datePaid;
    QString memberId;
    QString memberName;
    QString paymentMethod;
    QString periodCovered;
    QString receiptNumber;
    QString recordedBy;
    QString tier;  // the tier code; printed with tierLabel
    // The day in the footer; an invalid date means today.
    QDate generatedOn;
};

// What a member statement prints, all ready-formatted.
struct StatementPayment {
    QString date;
    QString receipt;
    QString amount;
    QString balanceAfter;
};
struct StatementClaim {
    QString reference;
    QString type;
    QString date;
    QString status;
    QString approved;  // "-" while none is
};
struct StatementInputs {
    QString memberId;
    QString fullName;
    QString nationalId;  // empty prints "Not provided"
    QString phone;       // empty prints "Not provided"
    QString district;
    QString tier;  // the tier code; printed with tierLabel
    QString status;
    QString coverStart;
    QString coverEnd;
    QString annualContribution;
    QList<StatementPayment> payments;  // oldest first
    QList<StatementClaim> claims;      // oldest first
    QString totalPaid;
    QString balanceDue;
    QString totalClaimed;
    QString totalApproved;
    // The day in the footer; an invalid date means today.
    QDate generatedOn;
};

using DocumentPainter = std::function<void(QPagedPaintDevice&)>;

// Each document sets its own page size and margins on the device and paints
// itself with one QPainter, so the same code serves a QPdfWriter and a QPrinter.
// Inputs are painted as plain text, never as markup. Fails with AppError when
// the device refuses to paint or to start a new page.
//
// The welcome card: A4 portrait, 32-point margins, as many pages as it needs.
void paintWelcomeCard(QPagedPaintDevice& device, const WelcomeCardInputs& inputs);
// The receipt: one A5 portrait page, 24-point margins, whatever the inputs hold.
void paintReceipt(QPagedPaintDevice& device, const ReceiptInputs& inputs);

// The member statement: A4 portrait, 32-point margins, as many pages as its
// payments and claims need; a table that runs over a page repeats nothing but
// keeps its heading with its first row.
void paintMemberStatement(QPagedPaintDevice& device, const StatementInputs& inputs);

// Writes what `paint` draws to a PDF file at `path`. The file is replaced only
// when the whole document was written; fails with AppError naming the path.
void writePdf(const QString& path, const DocumentPainter& paint);
void writeWelcomeCardPdf(const QString& path, const WelcomeCardInputs& inputs);
void writeReceiptPdf(const QString& path, const ReceiptInputs& inputs);
void writeMemberStatementPdf(const QString& path, const StatementInputs& inputs);

// The print job name of every document.
inline const QString kDocumentJobName = QStringLiteral("Document");

}  // namespace kavu
