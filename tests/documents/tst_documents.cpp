// The welcome card and the receipt, written as real PDF files and read back
// with poppler-utils: page size and count, the printed texts, and where every
// word sits on its page.
#include "core/app_error.h"
#include "documents/pdf_service.h"
#include "pdf_probe.h"

#include <QFile>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace kavu;
using namespace kavu::test;

namespace {

// Card fixture that every welcome-card test starts from. The tier code PLUS_3 is expected to print
// as "Member + 3 Dependants", and generatedOn 2026-03-05 as "5/3/2026" (day/month/year, no zero
// padding). There are three dependants and two facilities, so the numbered lists checked later run
// 1 to 3 and 1 to 2.
WelcomeCardInputs sampleCard()
{
    WelcomeCardInputs in;
    in.memberId = QStringLiteral("KAVU-2026-0007");
    in.fullName = QStringLiteral("Akiiki Mugisha");
    in.nationalId = QStringLiteral("CM900121000XYZ");
    in.district = QStringLiteral("Kabarole");
    in.village = QStringLiteral("Karambi");
    in.tier = QStringLiteral("PLUS_3");
    in.coverStart = QStringLiteral("5 Mar 2026");
    in.coverEnd = QStringLiteral("5 Mar 2027");
    in.illnessClaimsFrom = QStringLiteral("4 Apr 2026");
    in.bereavementCoverFrom = QStringLiteral("1 Sep 2026");
    in.annualContribution = QStringLiteral("UGX 313,500");
    in.beneficiaryName = QStringLiteral("Kemigisa Mugisha");
    in.beneficiaryPhone = QStringLiteral("0772 123456");
    in.beneficiaryRelationship = QStringLiteral("SPOUSE");
    in.dependants = {QStringLiteral("Kemigisa Mugisha (SPOUSE)"),
                     QStringLiteral("Amooti Mugisha (CHILD)"),
                     QStringLiteral("Abwooli Mugisha (CHILD)")};
    in.facilities = {QStringLiteral("Fort Portal Regional Referral Hospital (Kabarole)"),
                     QStringLiteral("Kagote Health Centre III (Kabarole)")};
    in.generatedOn = QDate(2026, 3, 5);
    return in;
}

// Receipt fixture. PLUS_1 is expected to print as "Member + 1 Dependant" in the singular. The
// amount "UGX 50,000" is unique, so its printed count can be checked. generatedOn 2026-03-12
// appears in the footer as "12/3/2026".
ReceiptInputs sampleReceipt()
{
    ReceiptInputs in;
    in.amount = QStringLiteral("UGX 50,000");
    in.coverFrom = QStringLiteral("5 Mar 2026");
    in.coverTo = QStringLiteral("5 Mar 2027");
    in.datePaid = QStringLiteral("12 Mar 2026");
    in.memberId = QStringLiteral("KAVU-2026-0007");
    in.memberName = QStringLiteral("Akiiki Mugisha");
    in.paymentMethod = QStringLiteral("MOBILE MONEY");
    in.periodCovered = QStringLiteral("2026/2027");
    in.receiptNumber = QStringLiteral("RCP-2026-00042");
    in.recordedBy = QStringLiteral("Scheme Officer");
    in.tier = QStringLiteral("PLUS_1");
    in.generatedOn = QDate(2026, 3, 12);
    return in;
}

// Builds a statement with the given number of payment and claim rows. nationalId is left unset,
// and the statement is expected to print "Not provided" for it. The totals are fixed strings that
// are not computed from the rows.
StatementInputs sampleStatement(int payments, int claims)
{
    StatementInputs in;
    in.memberId = QStringLiteral("KAVU-2026-0007");
    in.fullName = QStringLiteral("Akiiki Mugisha");
    in.district = QStringLiteral("Kabarole");
    in.tier = QStringLiteral("PLUS_1");
    in.status = QStringLiteral("ACTIVE");
    in.coverStart = QStringLiteral("5 Mar 2026");
    in.coverEnd = QStringLiteral("5 Mar 2027");
    in.annualContribution = QStringLiteral("UGX 222,000");
    // Payment i gets date (i % 28 + 1) and a receipt number zero-padded to five digits. For i = 1
    // that is "2 Mar 2026", "RCP-2026-00001", "UGX 1,000", balance "UGX 199,500". For i = 28 the
    // day wraps to 1. Equal-width numbers mean no receipt number is a substring of another, so
    // finding a row's line by its receipt number hits only that row.
    for (int i = 1; i <= payments; ++i)
        in.payments << StatementPayment{QStringLiteral("%1 Mar 2026").arg(i % 28 + 1),
                                        QStringLiteral("RCP-2026-%1").arg(i, 5, 10, QChar('0')),
                                        QStringLiteral("UGX %1,000").arg(i),
                                        QStringLiteral("UGX %1,500").arg(200 - i)};
    // Claim references are padded to four digits for the same unique-line lookup. Odd i gives
    // APPROVED with "UGX 30,000". Even i gives PENDING with "-". So i = 2 prints "CLM-2026-0002
    // OPD 9 Apr 2026 PENDING -".
    for (int i = 1; i <= claims; ++i)
        in.claims << StatementClaim{QStringLiteral("CLM-2026-%1").arg(i, 4, 10, QChar('0')),
                                    QStringLiteral("OPD"), QStringLiteral("9 Apr 2026"),
                                    i % 2 ? QStringLiteral("APPROVED") : QStringLiteral("PENDING"),
                                    i % 2 ? QStringLiteral("UGX 30,000") : QStringLiteral("-")};
    // These totals match no sum of the generated rows. For example, three payments add up to UGX
    // 6,000. A check that finds "UGX 98,765" therefore shows the total is printed as given.
    in.totalPaid = QStringLiteral("UGX 98,765");
    in.balanceDue = QStringLiteral("UGX 123,235");
    in.totalClaimed = QStringLiteral("UGX 90,000");
    in.totalApproved = QStringLiteral("UGX 30,000");
    in.generatedOn = QDate(2026, 4, 10);
    return in;
}

// pdftotext -layout separates columns with runs of spaces; compare words only.
QString words(const QString& text)
{
    // simplified() also turns line breaks and form feeds into single spaces and trims the ends. A
    // phrase that wrapped onto two lines, or across a page break, still matches in the flattened
    // text.
    return text.simplified();
}

bool isA4(const QSizeF& size)
{
    // A4 is 210 x 297 mm, which at 72 points per inch is about 595.3 x 841.9 points. The 1.5-point
    // tolerance absorbs rounding in the size pdfinfo reports. Portrait orientation is required,
    // because width and height are not swapped.
    return qAbs(size.width() - 595.3) < 1.5 && qAbs(size.height() - 841.9) < 1.5;
}

bool isA5(const QSizeF& size)
{
    // A5 is 148 x 210 mm, about 419.5 x 595.3 points in portrait, with the same 1.5-point
    // tolerance.
    return qAbs(size.width() - 419.5) < 1.5 && qAbs(size.height() - 595.3) < 1.5;
}

QString longText(const QString& word, int times)
{
    // Repeats word with single spaces between copies. ("Kyaligonza", 4) gives 4 * 10 + 3 = 43
    // characters; times 0 gives an empty string.
    QStringList parts;
    for (int i = 0; i < times; ++i)
        parts << word;
    return parts.join(QLatin1Char(' '));
}

}  // namespace

// Writes real PDFs into one temporary directory that lasts for the whole run, then reads them back
// through the pdf_probe helpers. Most checks compare flattened text, which makes them independent
// of column spacing. A final layoutFault call must return an empty string; a non-empty result is
// printed as the failure message.
class TstDocuments : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts files written so far. Because newPath pre-increments it, the first file is doc1.pdf.
    // It is never reset between test functions, so writeCard and writeReceipt always get a name no
    // earlier call used.
    int m_files = 0;

    QString newPath() { return m_dir.filePath(QStringLiteral("doc%1.pdf").arg(++m_files)); }

    QString writeCard(const WelcomeCardInputs& in)
    {
        // Returns the path so a caller can pass it straight on to the probe functions, as in
        // pdfText(writeCard(in)).
        const QString path = newPath();
        writeWelcomeCardPdf(path, in);
        return path;
    }

    QString writeReceipt(const ReceiptInputs& in)
    {
        const QString path = newPath();
        writeReceiptPdf(path, in);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Stops the run at once if the temporary directory could not be created, because every
        // later file lives there.
        QVERIFY(m_dir.isValid());
        // Runs "pdfinfo -v" and looks for the tool's name in the error field of the result, where
        // the version banner is expected. Without poppler-utils, every later probe would fail with
        // a less helpful message.
        QVERIFY2(runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-v")})
                     .error.contains(QStringLiteral("pdfinfo")),
                 "pdfinfo is missing: install poppler-utils");
    }

    void welcomeCardPrintsEverySectionInOrder()
    {
        const QString path = writeCard(sampleCard());
        // Every page, not just the first, must be A4. The failure message gives the measured width
        // and height.
        const QList<QSizeF> pages = pdfPageSizes(path);
        QVERIFY(!pages.isEmpty());
        for (const QSizeF& page : pages)
            QVERIFY2(isA4(page),
                     qPrintable(QStringLiteral("%1 x %2").arg(page.width()).arg(page.height())));

        const QString text = pdfText(path);
        const QString flat = words(text);
        const QStringList order = {
            QStringLiteral("OLMERA"),
            QStringLiteral("Medical & Bereavement Scheme \u2014 Member Policy Document"),
            QStringLiteral("MEMBER DETAILS"),
            QStringLiteral("COVER PERIOD"),
            QStringLiteral("COVERED DEPENDANTS"),
            QStringLiteral("BEREAVEMENT BENEFICIARY"),
            QStringLiteral("SCHEME BENEFITS SUMMARY"),
            QStringLiteral("CONDITIONS COVERED (TOP 28)"),
            QStringLiteral("APPROVED HEALTH FACILITIES"),
            QStringLiteral("IMPORTANT NOTES"),
            QStringLiteral("Powered by KAVU \u2014 OLMERA Ltd"),
        };
        // Starting at -1 lets the first heading sit at index 0. A piece that is missing gives -1,
        // which is never greater than at, so it fails.
        qsizetype at = -1;
        for (const QString& piece : order) {
            // The search always starts from the beginning of the text, so the first occurrence of
            // each piece must come after the first occurrence of the one before it.
            const qsizetype found = flat.indexOf(piece);
            QVERIFY2(found > at, qPrintable(piece + QStringLiteral(" missing or out of order")));
            at = found;
        }

        // Each row pairs its label with its value on one line.
        const QList<std::pair<QString, QString>> rows = {
            {QStringLiteral("Full Name"), QStringLiteral("Akiiki Mugisha")},
            {QStringLiteral("National ID"), QStringLiteral("CM900121000XYZ")},
            {QStringLiteral("Member ID"), QStringLiteral("KAVU-2026-0007")},
            {QStringLiteral("District"), QStringLiteral("Kabarole")},
            {QStringLiteral("Village / Sub-county"), QStringLiteral("Karambi")},
            {QStringLiteral("Cover Tier"), QStringLiteral("Member + 3 Dependants")},
            {QStringLiteral("Cover Start Date"), QStringLiteral("5 Mar 2026")},
            {QStringLiteral("Cover End Date"), QStringLiteral("5 Mar 2027")},
            {QStringLiteral("Annual Contribution"), QStringLiteral("UGX 313,500")},
            {QStringLiteral("Illness Claims Active From"), QStringLiteral("4 Apr 2026")},
            {QStringLiteral("Bereavement Cover Active From"), QStringLiteral("1 Sep 2026")},
            {QStringLiteral("Beneficiary Name"), QStringLiteral("Kemigisa Mugisha")},
            {QStringLiteral("Relationship"), QStringLiteral("SPOUSE")},
            {QStringLiteral("Phone Number"), QStringLiteral("0772 123456")},
            {QStringLiteral("Payout Amount"), QStringLiteral("UGX 500,000")},
            {QStringLiteral("Outpatient Treatment (OPD)"),
             QStringLiteral("UGX 750,000 per person / UGX 1,500,000 family")},
            {QStringLiteral("Hospitalisation (IPD)"),
             QStringLiteral("UGX 2,500,000 per person / UGX 5,000,000 family")},
            {QStringLiteral("Antenatal Care"), QStringLiteral("UGX 300,000")},
            {QStringLiteral("Bereavement Payout"),
             QStringLiteral("UGX 500,000 (member) / UGX 1,000,000 (family)")},
            {QStringLiteral("Powered by KAVU"), QStringLiteral("Document generated: 5/3/2026")},
        };
        // lineWith picks the raw pdftotext line that holds the label, and the value must be on
        // that same line. A value that wrapped away from its label, or drifted to a neighbouring
        // row, fails here. The "Powered by KAVU" row uses the same check to tie the footer to its
        // generation date.
        for (const auto& [label, value] : rows) {
            const QString line = words(lineWith(text, label));
            QVERIFY2(line.contains(value), qPrintable(label + QStringLiteral(": ") + line));
        }
        // Waiting-period notes for illness and bereavement cover, checked anywhere in the card.
        QVERIFY(flat.contains(QStringLiteral("(30-day waiting period)")));
        QVERIFY(flat.contains(QStringLiteral("(6-month waiting period)")));

        QVERIFY(flat.contains(QStringLiteral("1. Kemigisa Mugisha (SPOUSE)")));
        QVERIFY(flat.contains(QStringLiteral("2. Amooti Mugisha (CHILD)")));
        QVERIFY(flat.contains(QStringLiteral("3. Abwooli Mugisha (CHILD)")));
        // The three dependants must be numbered 1 to 3, with no fourth item.
        QVERIFY(!flat.contains(QStringLiteral("4. ")));
        QVERIFY(
            flat.contains(QStringLiteral("1. Fort Portal Regional Referral Hospital (Kabarole)")));
        QVERIFY(flat.contains(QStringLiteral("2. Kagote Health Centre III (Kabarole)")));

        const QStringList conditions = {"Malaria",
                                        "Typhoid",
                                        "Pneumonia",
                                        "Hypertension",
                                        "Diabetes Mellitus",
                                        "Asthma",
                                        "UTI",
                                        "Gastroenteritis",
                                        "Acute Watery Diarrhoea",
                                        "Upper Respiratory Infection",
                                        "Lower Respiratory Tract Infection",
                                        "Antenatal Screening",
                                        "Peptic Ulcer Disease",
                                        "Arthritis",
                                        "Burns & Scalds",
                                        "Conjunctivitis",
                                        "Brucellosis",
                                        "Wounds",
                                        "Soft Tissue Injury",
                                        "Tonsillitis/Sore Throat",
                                        "Otitis Media",
                                        "Constipation",
                                        "Bacteraemia",
                                        "Bacterial Vaginosis",
                                        "Pelvic Inflammatory Disease",
                                        "Urethral Discharge Syndrome",
                                        "Vaginal Candidiasis",
                                        "Tineasis"};
        // Keeps the expected list in step with the "TOP 28" heading. Adding or removing an entry
        // fails here before the order check runs.
        QCOMPARE(conditions.size(), 28);
        const qsizetype tagsFrom = flat.indexOf(QStringLiteral("CONDITIONS COVERED"));
        const qsizetype tagsTo = flat.indexOf(QStringLiteral("APPROVED HEALTH FACILITIES"));
        // Limits the search to the text between the two headings. A condition name that also
        // appears elsewhere on the card cannot satisfy the check.
        const QString tags = flat.mid(tagsFrom, tagsTo - tagsFrom);
        // Each condition is searched for from the end of the previous match. This enforces the
        // listed order and stops one match from being reused. A missing name gives -1, which is
        // below last, so it fails.
        qsizetype last = 0;
        for (const QString& condition : conditions) {
            const qsizetype found = tags.indexOf(condition, last);
            QVERIFY2(found >= last,
                     qPrintable(condition + QStringLiteral(" missing or out of order")));
            last = found + condition.size();
        }

        const QStringList notes = {
            "Treatment must be received at an KAVU-approved facility.",
            "Claims must be submitted within 30 days of treatment.",
            "Illness claims are not valid during the first 30 days of cover.",
            "Bereavement claims are not valid in the first 6 months of cover.",
            "Cover lapses if annual contribution is not renewed by the cover end date.",
            "Excluded: fertility treatment, hereditary conditions, organ transplants, nutritional "
            "supplements."};
        // Each note must be printed as a "- " bullet with its exact wording.
        for (const QString& note : notes)
            QVERIFY2(flat.contains(QStringLiteral("- ") + note), qPrintable(note));

        // The card pages are checked with 32; the A5 receipt checks elsewhere use 24.
        const QString fault = layoutFault(pdfWords(path), 32);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void welcomeCardOptionalSections_data()
    {
        // These three rows cover the combinations that leave at least one list empty. The card
        // with both lists present is covered by welcomeCardPrintsEverySectionInOrder.
        QTest::addColumn<bool>("withDependants");
        QTest::addColumn<bool>("withFacilities");
        QTest::newRow("neither") << false << false;
        QTest::newRow("dependants only") << true << false;
        QTest::newRow("facilities only") << false << true;
    }
    void welcomeCardOptionalSections()
    {
        QFETCH(bool, withDependants);
        QFETCH(bool, withFacilities);
        WelcomeCardInputs in = sampleCard();
        // Clearing a list must remove both its heading and its items, not leave an empty heading
        // behind.
        if (!withDependants)
            in.dependants.clear();
        if (!withFacilities)
            in.facilities.clear();
        const QString path = writeCard(in);
        const QString flat = words(pdfText(path));
        QCOMPARE(flat.contains(QStringLiteral("COVERED DEPENDANTS")), withDependants);
        QCOMPARE(flat.contains(QStringLiteral("1. Kemigisa Mugisha (SPOUSE)")), withDependants);
        QCOMPARE(flat.contains(QStringLiteral("APPROVED HEALTH FACILITIES")), withFacilities);
        QCOMPARE(flat.contains(QStringLiteral("Kagote Health Centre III")), withFacilities);
        // The sections around them are still there.
        QVERIFY(flat.contains(QStringLiteral("BEREAVEMENT BENEFICIARY")));
        QVERIFY(flat.contains(QStringLiteral("IMPORTANT NOTES")));
        // The single-page expectation is asserted only when both optional lists are empty.
        if (!withDependants && !withFacilities)
            QCOMPARE(pdfPageSizes(path).size(), 1);  // a plain card fits on one page
    }

    // What a row prints for inputs that are empty or outside the vocabulary.
    void welcomeCardFallbacks_data()
    {
        // Selects which card input is replaced; welcomeCardFallbacks dispatches on this string.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("printed");
        // An empty or whitespace-only village prints "-", while an empty national ID prints "Not
        // provided". Known tier codes print as a phrase, and an unknown code prints exactly as
        // stored.
        QTest::newRow("empty village") << "village"
                                       << ""
                                       << "Village / Sub-county"
                                       << "-";
        QTest::newRow("blank village") << "village"
                                       << "   "
                                       << "Village / Sub-county"
                                       << "-";
        QTest::newRow("empty national ID") << "nationalId"
                                           << ""
                                           << "National ID"
                                           << "Not provided";
        QTest::newRow("member only tier") << "tier"
                                          << "MEMBER_ONLY"
                                          << "Cover Tier"
                                          << "Member Only";
        QTest::newRow("plus two tier") << "tier"
                                       << "PLUS_2"
                                       << "Cover Tier"
                                       << "Member + 2 Dependants";
        QTest::newRow("unknown tier code") << "tier"
                                           << "GOLD_FAMILY"
                                           << "Cover Tier"
                                           << "GOLD_FAMILY";
        // The stored value as given: an empty phone (the edit form stores "")
        // prints blank, and the caller's "Not provided" for a missing one as it is.
        QTest::newRow("empty beneficiary phone") << "beneficiaryPhone"
                                                 << ""
                                                 << "Phone Number"
                                                 << "";
        QTest::newRow("empty beneficiary name") << "beneficiaryName"
                                                << ""
                                                << "Beneficiary Name"
                                                << "";
        QTest::newRow("empty relationship") << "beneficiaryRelationship"
                                            << ""
                                            << "Relationship"
                                            << "";
        QTest::newRow("missing beneficiary phone") << "beneficiaryPhone"
                                                   << "Not provided"
                                                   << "Phone Number"
                                                   << "Not provided";
    }
    void welcomeCardFallbacks()
    {
        QFETCH(QString, field);
        QFETCH(QString, input);
        QFETCH(QString, label);
        QFETCH(QString, printed);
        WelcomeCardInputs in = sampleCard();
        // A field name that matches no branch leaves the sample card unchanged, so the row would
        // compare against the sample value.
        if (field == QLatin1String("village"))
            in.village = input;
        else if (field == QLatin1String("nationalId"))
            in.nationalId = input;
        else if (field == QLatin1String("tier"))
            in.tier = input;
        else if (field == QLatin1String("beneficiaryPhone"))
            in.beneficiaryPhone = input;
        else if (field == QLatin1String("beneficiaryName"))
            in.beneficiaryName = input;
        else if (field == QLatin1String("beneficiaryRelationship"))
            in.beneficiaryRelationship = input;
        // This is an exact comparison of the whole flattened line, so nothing else may share the
        // label's line. An empty expected value means the line is the bare label, for example
        // "Phone Number". Otherwise it is the label, one space, then the value, for example
        // "National ID Not provided".
        const QString line = words(lineWith(pdfText(writeCard(in)), label));
        QCOMPARE(line, printed.isEmpty() ? label : label + QLatin1Char(' ') + printed);
    }

    void welcomeCardFlowsOntoMorePages()
    {
        WelcomeCardInputs in = sampleCard();
        // Adds dependants 4 to 12 to the sample's three, giving twelve. The last one is checked as
        // "12. Dependant Number 12 (CHILD)".
        for (int i = 4; i <= 12; ++i)
            in.dependants << QStringLiteral("Dependant Number %1 (CHILD)").arg(i);
        // More facilities than one page holds: the list itself breaks across pages.
        in.facilities.clear();
        // Replaces the two sample facilities with 120.
        for (int i = 1; i <= 120; ++i)
            in.facilities << QStringLiteral("Community Health Centre %1 (Kasese)").arg(i);
        const QString path = writeCard(in);

        const QList<QSizeF> pages = pdfPageSizes(path);
        // At least three pages are expected. The failure message reports the actual page count.
        QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
        for (const QSizeF& page : pages)
            QVERIFY(isA4(page));

        const QString text = pdfText(path);
        // pdftotext puts a form feed after each page, so splitting on it gives at least one piece
        // per page. The piece at index pages.size() - 1 is the last page.
        const QStringList pageTexts = text.split(QLatin1Char('\f'));
        QVERIFY(pageTexts.size() >= pages.size());
        const QString flat = words(text);
        for (int i = 1; i <= 120; ++i) {
            // arg replaces both %1 markers with the same number. For i = 7 this gives "7.
            // Community Health Centre 7 (Kasese)", so the list's numbering must match each item's
            // own number.
            const QString line = QStringLiteral("%1. Community Health Centre %1 (Kasese)").arg(i);
            QVERIFY2(flat.contains(line), qPrintable(line));
        }
        QVERIFY(flat.contains(QStringLiteral("12. Dependant Number 12 (CHILD)")));

        // A heading never ends a page: the page that has it also has its first line.
        for (const QString& page : pageTexts) {
            if (page.contains(QStringLiteral("APPROVED HEALTH FACILITIES")))
                QVERIFY(words(page).contains(QStringLiteral("1. Community Health Centre 1 ")));
        }
        // The footer closes the last page only.
        QCOMPARE(text.count(QStringLiteral("Document generated: 5/3/2026")), 1);
        // The footer date must be on the last page.
        QVERIFY(pageTexts[pages.size() - 1].contains(QStringLiteral("Document generated:")));

        const QString fault = layoutFault(pdfWords(path), 32);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The member statement: the member, the cover, every payment and claim in
    // their columns, the totals; a long history runs over pages in order.
    void statementPrintsEveryPaymentAndClaim_data()
    {
        QTest::addColumn<int>("payments");
        QTest::addColumn<int>("claims");
        // 90 payments plus 40 claims gives 130 rows, past the 60-row threshold below that requires
        // more than one page.
        QTest::newRow("none yet") << 0 << 0;
        QTest::newRow("a year") << 3 << 2;
        QTest::newRow("years of history") << 90 << 40;
    }
    void statementPrintsEveryPaymentAndClaim()
    {
        QFETCH(int, payments);
        QFETCH(int, claims);
        const StatementInputs in = sampleStatement(payments, claims);
        const QString path = newPath();
        writeMemberStatementPdf(path, in);

        const QList<QSizeF> pages = pdfPageSizes(path);
        QVERIFY(!pages.isEmpty());
        for (const QSizeF& page : pages)
            QVERIFY(isA4(page));
        if (payments + claims > 60)
            QVERIFY(pages.size() > 1);
        const QString text = pdfText(path);
        const QString flat = words(text);
        // The six headings must all appear, and the three section headings must come in the order
        // payments, claims, totals.
        for (const char* heading :
             {"MEMBER STATEMENT", "MEMBER DETAILS", "COVER PERIOD", "PAYMENTS", "CLAIMS", "TOTALS"})
            QVERIFY2(flat.contains(QLatin1String(heading)), heading);
        QVERIFY(flat.indexOf("PAYMENTS") < flat.indexOf("CLAIMS"));
        QVERIFY(flat.indexOf("CLAIMS") < flat.indexOf("TOTALS"));
        // PLUS_1 is expected to print the singular "Dependant".
        QVERIFY(flat.contains("Cover Tier Member + 1 Dependant"));
        QVERIFY(flat.contains("National ID Not provided"));
        // Each payment on one line, in order, with its balance after.
        int last = -1;
        for (const StatementPayment& p : in.payments) {
            const QString line = words(lineWith(text, p.receipt));
            // Exact comparison of the flattened row, in the order date, receipt, amount, balance
            // after, with nothing else on the line. For payment 3 that is "4 Mar 2026
            // RCP-2026-00003 UGX 3,000 UGX 197,500".
            QCOMPARE(line, QStringList({p.date, p.receipt, p.amount, p.balanceAfter}).join(' '));
            const int at = int(flat.indexOf(p.receipt));
            QVERIFY(at > last);
            last = at;
        }
        for (const StatementClaim& c : in.claims)
            QCOMPARE(words(lineWith(text, c.reference)),
                     QStringList({c.reference, c.type, c.date, c.status, c.approved}).join(' '));
        // The empty-list message must appear exactly when its list is empty: present for zero
        // rows, absent otherwise.
        QCOMPARE(flat.contains("No payments recorded."), payments == 0);
        QCOMPARE(flat.contains("No claims submitted."), claims == 0);
        QVERIFY(flat.contains("Total Paid UGX 98,765"));
        QVERIFY(flat.contains("Total Approved UGX 30,000"));
        // The footer appears once in the whole statement, even when it runs over several pages.
        QCOMPARE(text.count(QStringLiteral("Statement generated: 10/4/2026")), 1);
        const QString fault = layoutFault(pdfWords(path), 32);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void receiptPrintsOnOneA5Page()
    {
        const QString path = writeReceipt(sampleReceipt());
        const QList<QSizeF> pages = pdfPageSizes(path);
        // Exactly one page is expected, not merely at least one.
        QCOMPARE(pages.size(), 1);
        QVERIFY2(
            isA5(pages[0]),
            qPrintable(QStringLiteral("%1 x %2").arg(pages[0].width()).arg(pages[0].height())));

        const QString text = pdfText(path);
        const QString flat = words(text);
        const QStringList order = {
            QStringLiteral("KAVU MEDICAL & BEREAVEMENT SCHEME"),
            QStringLiteral("CONTRIBUTION RECEIPT"),
            QStringLiteral("Receipt No."),
            QStringLiteral("RCP-2026-00042"),
            QStringLiteral("MEMBER"),
            QStringLiteral("PAYMENT DETAILS"),
            QStringLiteral("TOTAL PAID"),
            QStringLiteral("This receipt confirms that the above payment has been received and "
                           "recorded. Please retain this document as proof of payment."),
            QStringLiteral("Powered by KAVU"),
        };
        // Unlike the card check, each search starts just after the previous match. A piece that
        // also occurs earlier, such as the receipt number, is matched at its next occurrence after
        // the preceding piece.
        qsizetype at = -1;
        for (const QString& piece : order) {
            const qsizetype found = flat.indexOf(piece, at + 1);
            QVERIFY2(found > at, qPrintable(piece + QStringLiteral(" missing or out of order")));
            at = found;
        }
        const QList<std::pair<QString, QString>> rows = {
            {QStringLiteral("Name"), QStringLiteral("Akiiki Mugisha")},
            {QStringLiteral("Member ID"), QStringLiteral("KAVU-2026-0007")},
            {QStringLiteral("Cover Tier"), QStringLiteral("Member + 1 Dependant")},
            {QStringLiteral("Amount Paid"), QStringLiteral("UGX 50,000")},
            {QStringLiteral("Payment Method"), QStringLiteral("MOBILE MONEY")},
            {QStringLiteral("Date Paid"), QStringLiteral("12 Mar 2026")},
            {QStringLiteral("Period Covered"), QStringLiteral("2026/2027")},
            {QStringLiteral("Cover From"), QStringLiteral("5 Mar 2026")},
            {QStringLiteral("Cover To"), QStringLiteral("5 Mar 2027")},
            {QStringLiteral("Recorded By"), QStringLiteral("Scheme Officer")},
            {QStringLiteral("TOTAL PAID"), QStringLiteral("UGX 50,000")},
            {QStringLiteral("Powered by KAVU"), QStringLiteral("12/3/2026")},
        };
        for (const auto& [label, value] : rows) {
            const QString line = words(lineWith(text, label));
            QVERIFY2(line.contains(value), qPrintable(label + QStringLiteral(": ") + line));
        }
        // This payment's amount, once as a row and once in the total bar.
        QCOMPARE(flat.count(QStringLiteral("UGX 50,000")), 2);

        const QString fault = layoutFault(pdfWords(path), 24);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void receiptStaysOnOnePage_data()
    {
        QTest::addColumn<QString>("value");
        // "Nyakahuma" repeated 40 times is 399 characters of short words. 400 'W's form one word
        // with no place to break. Four copies of "Kyaligonza" make 43 characters, meant to need
        // two lines.
        QTest::newRow("long words") << longText(QStringLiteral("Nyakahuma"), 40);
        QTest::newRow("one unbroken word") << QString(400, QLatin1Char('W'));
        QTest::newRow("two lines") << longText(QStringLiteral("Kyaligonza"), 4);
    }
    void receiptStaysOnOnePage()
    {
        QFETCH(QString, value);
        ReceiptInputs in = sampleReceipt();
        // The same value goes into every text field at once, so all rows grow together and must
        // still fit on one A5 page.
        in.memberName = value;
        in.memberId = value;
        in.paymentMethod = value;
        in.periodCovered = value;
        in.recordedBy = value;
        in.datePaid = value;
        in.coverFrom = value;
        in.coverTo = value;
        in.tier = value;
        in.receiptNumber = value;
        // The amount is far wider than its column, and it is placed in the total bar too.
        in.amount = QStringLiteral("UGX 1,000,000,000,000,000,000,000,000,000,000");
        const QString path = writeReceipt(in);
        QCOMPARE(pdfPageSizes(path).size(), 1);
        const QString text = pdfText(path);
        // The total bar and the footer must not be pushed off the page by the oversized rows.
        QVERIFY(text.contains(QStringLiteral("TOTAL PAID")));
        QVERIFY(text.contains(QStringLiteral("Powered by KAVU")));
        const QString fault = layoutFault(pdfWords(path), 24);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // A name that needs two lines gets them; the other rows stay as they were.
    void receiptWrapsALongName()
    {
        ReceiptInputs in = sampleReceipt();
        // Six copies of "Kyaligonza" make 65 characters.
        in.memberName = longText(QStringLiteral("Kyaligonza"), 6);
        const QString path = writeReceipt(in);
        QCOMPARE(pdfPageSizes(path).size(), 1);
        const QString flat = words(pdfText(path));
        // In the flattened text the whole name must sit between the "Name" label and the next
        // row's "Member ID" label. Because words() joins the two printed lines with a space, this
        // checks that the name wrapped intact and did not overlap the following row.
        QVERIFY2(
            flat.contains(QStringLiteral("Name ") + in.memberName + QStringLiteral(" Member ID")),
            qPrintable(flat));
        // No ellipsis character may appear, so the name must not be shortened.
        QVERIFY(!flat.contains(QStringLiteral("\u2026")));
        const QString fault = layoutFault(pdfWords(path), 24);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void longWelcomeCardValuesStayInTheirColumn()
    {
        WelcomeCardInputs in = sampleCard();
        // 30 copies of "Byaruhanga" make 329 characters, 300 'K's make one unbroken word, and 80
        // nines fill the member ID. Together these press on the value column in several rows at
        // once.
        in.fullName = longText(QStringLiteral("Byaruhanga"), 30);
        in.village = QString(300, QLatin1Char('K'));
        in.memberId = QString(80, QLatin1Char('9'));
        in.dependants = {longText(QStringLiteral("Kaahwa"), 60) + QStringLiteral(" (CHILD)")};
        in.facilities = {longText(QStringLiteral("Rwimi"), 70) + QStringLiteral(" (Kasese)")};
        const QString path = writeCard(in);
        const QString flat = words(pdfText(path));
        // The start of each long value must still be printed next to its label or list number.
        QVERIFY(flat.contains(QStringLiteral("Full Name Byaruhanga Byaruhanga")));
        QVERIFY(flat.contains(QStringLiteral("1. Kaahwa Kaahwa")));
        // Too long to print whole: the value is shortened with an ellipsis.
        QVERIFY(flat.contains(QStringLiteral("\u2026")));
        const QString fault = layoutFault(pdfWords(path), 32);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // Whatever a name holds is printed as typed: markup is not interpreted,
    // quotes and ampersands survive, a line break becomes a space.
    void inputsPrintAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("printed");
        // The emoji row expects "Tumusiime" as printed and "Joy" as alsoPrinted. An empty
        // alsoPrinted skips that check.
        QTest::addColumn<QString>("alsoPrinted");  // after a glyph that text extraction splits at
        QTest::newRow("markup") << "<b>Akiiki</b> & Co"
                                << "<b>Akiiki</b> & Co"
                                << "";
        QTest::newRow("entity") << "Mugisha &amp; Sons"
                                << "Mugisha &amp; Sons"
                                << "";
        QTest::newRow("quotes") << "Nakato \"Mama\" O'Brien"
                                << "Nakato \"Mama\" O'Brien"
                                << "";
        QTest::newRow("emoji") << QString::fromUtf8("Tumusiime \xF0\x9F\x98\x80 Joy") << "Tumusiime"
                               << "Joy";
        // The typed line break must print as a single space, so the name stays on one row.
        QTest::newRow("line break") << "Kato\nBirungi"
                                    << "Kato Birungi"
                                    << "";
        // The percent markers must survive literally in the printed name.
        QTest::newRow("percent signs") << "Amooti %1 %2"
                                       << "Amooti %1 %2"
                                       << "";
    }
    void inputsPrintAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, printed);
        QFETCH(QString, alsoPrinted);

        WelcomeCardInputs card = sampleCard();
        card.fullName = typed;
        // The typed text also goes into a dependant entry, so it is checked both in a label/value
        // row and in a numbered list item.
        card.dependants = {typed + QStringLiteral(" (CHILD)")};
        const QString cardPath = writeCard(card);
        const QString cardText = pdfText(cardPath);
        QVERIFY2(words(lineWith(cardText, QStringLiteral("Full Name"))).contains(printed),
                 qPrintable(lineWith(cardText, QStringLiteral("Full Name"))));
        QVERIFY(words(cardText).contains(QStringLiteral("1. ") + printed));
        // The footer must still be printed after the unusual input.
        QVERIFY(words(cardText).contains(QStringLiteral("Document generated: 5/3/2026")));
        if (!alsoPrinted.isEmpty())
            QVERIFY(cardText.count(alsoPrinted) >= 2);  // the name and the dependant line
        QString fault = layoutFault(pdfWords(cardPath), 32);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        ReceiptInputs receipt = sampleReceipt();
        // On the receipt, the typed text goes into both the member name and the recorded-by row.
        receipt.memberName = typed;
        receipt.recordedBy = typed;
        const QString receiptPath = writeReceipt(receipt);
        const QString receiptText = pdfText(receiptPath);
        QVERIFY(words(lineWith(receiptText, QStringLiteral("Name"))).contains(printed));
        QVERIFY(words(lineWith(receiptText, QStringLiteral("Recorded By"))).contains(printed));
        if (!alsoPrinted.isEmpty())
            QVERIFY(receiptText.count(alsoPrinted) >= 2);  // name and recorded-by
        QCOMPARE(pdfPageSizes(receiptPath).size(), 1);
        fault = layoutFault(pdfWords(receiptPath), 24);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void unwritablePathFailsWithItsName()
    {
        // The parent folders do not exist, so opening the output file must fail.
        const QString path = m_dir.filePath(QStringLiteral("no/such/folder/receipt.pdf"));
        try {
            writeReceiptPdf(path, sampleReceipt());
            // Reached only if writeReceiptPdf returned normally.
            QFAIL("writing into a missing folder succeeded");
        } catch (const AppError& e) {
            // The error message must include the full path, so the person reading it can tell
            // which file failed.
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
        // Nothing may be left at the target path after the failure.
        QVERIFY(!QFile::exists(path));
    }

    // A document that fails half-way leaves the file it was to replace as it was.
    void failedPaintingKeepsTheOldFile()
    {
        // Writes a good receipt first and keeps its bytes, so the failed write below has an
        // existing file to replace.
        const QString path = writeReceipt(sampleReceipt());
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray original = before.readAll();
        before.close();

        // The painter draws a complete receipt and then throws. writePdf must let the AppError
        // propagate rather than swallow it.
        QVERIFY_THROWS_EXCEPTION(AppError, writePdf(path, [](QPagedPaintDevice& device) {
                                     paintReceipt(device, sampleReceipt());
                                     throw AppError(QStringLiteral("stopped half-way"));
                                 }));
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // The file must be byte-for-byte identical to the good receipt, so none of the
        // half-painted output reached the path.
        QCOMPARE(after.readAll(), original);
    }

    // A device that cannot be painted on is reported, not ignored.
    void deviceThatCannotPaintFails()
    {
        // The writer's target folder does not exist, so a painter cannot begin on it.
        QPdfWriter writer(m_dir.filePath(QStringLiteral("no/such/folder/x.pdf")));
        // One expected warning for each of the two paint calls below. Each call is expected to
        // produce "QPainter::begin(): Returned false" once.
        QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
        QTest::ignoreMessage(QtWarningMsg, "QPainter::begin(): Returned false");
        // Both paint functions must throw AppError when the painter cannot begin, rather than
        // returning quietly.
        QVERIFY_THROWS_EXCEPTION(AppError, paintReceipt(writer, sampleReceipt()));
        QVERIFY_THROWS_EXCEPTION(AppError, paintWelcomeCard(writer, sampleCard()));
    }

    // Pages for review by eye in build/screens/.
    void renderForReview()
    {
        // KAVU_SCREENS_DIR must be defined as a string by the build, or this line does not
        // compile.
        const QString dir = QStringLiteral(KAVU_SCREENS_DIR);
        WelcomeCardInputs many = sampleCard();
        // Adds facilities 3 to 30 to the sample's two, giving 30, so the long card runs past its
        // first page.
        for (int i = 3; i <= 30; ++i)
            many.facilities << QStringLiteral("Health Centre IV Number %1 (Bundibugyo)").arg(i);
        // Pairs each output name with a freshly written PDF. There is no statement helper like
        // writeCard, so the statement entry uses a lambda that is called at once.
        const QList<std::pair<QString, QString>> documents = {
            {QStringLiteral("welcome_card"), writeCard(sampleCard())},
            {QStringLiteral("welcome_card_long"), writeCard(many)},
            {QStringLiteral("receipt"), writeReceipt(sampleReceipt())},
            {QStringLiteral("statement"),
             [&] {
                 const QString path = newPath();
                 // 30 payments and 12 claims.
                 writeMemberStatementPdf(path, sampleStatement(30, 12));
                 return path;
             }()},
        };
        for (const auto& [name, pdf] : documents) {
            // renderPages must succeed, and at least one PNG named "<name>-*.png" must then be in
            // the directory.
            QVERIFY(renderPages(pdf, dir, name));
            QVERIFY(!QDir(dir).entryList({name + QStringLiteral("-*.png")}).isEmpty());
        }
    }
};

// QTEST_MAIN supplies main(). Including the generated .moc file is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TstDocuments)
#include "tst_documents.moc"
