/*
 * Drives the claim detail screen through the application window as a signed-in user would. It then
 * checks each card, banner, timeline entry and button against claims added through the fixture
 * helpers. Helpers sign in and route to a claim, read a row's value or style from a card by
 * accessible name, and wait for the screen's loaded signal around an action. Each test builds its
 * own UiFixture, so stored rows and the signed-in user never carry over between tests. Decisions
 * go through the real dialogs, and the stored claim is read back afterwards to confirm what was
 * written.
 */
#include "claims_fixture.h"
#include "screens.h"
#include "ui/claims/claim_decision_dialogs.h"
#include "ui/claims/claim_detail_screen.h"
#include "ui/claims/claim_query_dialogs.h"
#include "ui/components/app_page_header.h"
#include "ui/components/app_text_box.h"
#include "ui/components/detail_card.h"
#include "ui/shell/app_shell.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using namespace kavu;
using namespace kavu::test;

namespace {

// Signs in as `user`, routes the window to the claim's detail path and returns the screen once its
// body has left "loading". A failed sign-in, a shell screen of another type, or a body still
// loading after 5 seconds all give nullptr, which every caller checks with QVERIFY.
ClaimDetailScreen* openDetail(UiFixture& fx, const QString& user, qint64 id)
{
    if (!signIn(fx, user))
        return nullptr;
    fx.window().go(QStringLiteral("/claims/detail/%1").arg(id));
    auto* screen = qobject_cast<ClaimDetailScreen*>(fx.window().shell()->screen());
    if (!screen || !QTest::qWaitFor([screen] { return screen->bodyState() != "loading"; }, 5000))
        return nullptr;
    return screen;
}

// The value shown beside `label` in `card`, or a null text when there is no such row.
QString rowValue(QWidget* card, const QString& label)
{
    // A card the screen did not build gives a null QString, the same as an absent row, so tests
    // compare against QString() either way.
    if (!card)
        return {};
    // A label counts only if it has both the row's accessible name and mouse-selectable text; the
    // first match in findChildren order is taken.
    for (QLabel* l : card->findChildren<QLabel*>()) {
        if (l->accessibleName() == label && l->textInteractionFlags() & Qt::TextSelectableByMouse)
            return l->text();
    }
    return {};
}

// Uses the same match as rowValue but returns the label's style sheet, so tests can check how a
// value is coloured; unlike rowValue, `card` must not be null here.
QString rowStyle(QWidget* card, const QString& label)
{
    for (QLabel* l : card->findChildren<QLabel*>()) {
        if (l->accessibleName() == label && l->textInteractionFlags() & Qt::TextSelectableByMouse)
            return l->styleSheet();
    }
    return {};
}

// An active member's pending OPD claim of UGX 45,000, CLM-2026-00001.
qint64 addPendingClaim(UiFixture& fx)
{
    // The member is added 200 days before the fixture clock's now; the claim is submitted at now.
    const QDateTime now = fx.state->clock()->now();
    const qint64 m = addMember(fx, "KAVU-2026-0001", "ACTIVE", now.addDays(-200));
    return addClaim(fx, claimRow("CLM-2026-00001", m, "OPD", "PENDING", 45000, now));
}

// Runs `action` with a spy already listening for the screen's loaded signal and reports whether a
// reload arrived within 5 seconds; the tests use it to wait for the page to show a decision.
bool reloaded(ClaimDetailScreen* screen, const std::function<void()>& action)
{
    QSignalSpy spy(screen, &ClaimDetailScreen::loaded);
    action();
    return spy.wait(5000);
}

}  // namespace

// Detail screen tests; each private slot runs as one test, and a slot ending in _data supplies the
// rows for the slot of the same name.
class TstClaimDetail : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The banner, the money rows and the timeline follow the stored status.
    void statusBannerAndTimeline_data()
    {
        // Each row fixes what is stored on the claim and what the banner, timeline and buttons
        // must then show; a null `approved` and an empty `reason` leave those columns unset.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QVariant>("approved");  // null: none stored
        QTest::addColumn<QString>("reason");     // empty: none stored
        QTest::addColumn<bool>("processed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("timeline");
        QTest::newRow("pending") << "PENDING" << QVariant() << "" << false
                                 << "This claim is pending review by the administrator."
                                 << QStringList{"Submitted", "Pending Review"};
        // Stores 30000.0 approved and expects the banner to print it with a thousands separator,
        // "UGX 30,000".
        QTest::newRow("approved") << "APPROVED" << QVariant(30000.0) << "" << true
                                  << "This claim has been approved. Amount: UGX 30,000"
                                  << QStringList{"Submitted", "Approved"};
        QTest::newRow("rejected without a reason")
            << "REJECTED" << QVariant() << "" << true << "This claim was rejected."
            << QStringList{"Submitted", "Rejected"};
        // The expected banner message is the stored reason character for character, markup
        // included.
        QTest::newRow("rejected with a reason")
            << "REJECTED" << QVariant() << "Duplicate <b>claim</b>" << true
            << "Duplicate <b>claim</b>" << QStringList{"Submitted", "Rejected"};
        QTest::newRow("queried, processed")
            << "QUERIED" << QVariant() << "" << true
            << "This claim has been queried and needs additional information."
            << QStringList{"Submitted", "Queried"};
        // A status the screen does not know still appears as the banner title, gets the pending
        // message, stops the timeline at Submitted and offers no decision buttons.
        QTest::newRow("unknown status")
            << "ESCALATED" << QVariant() << "" << false
            << "This claim is pending review by the administrator." << QStringList{"Submitted"};
    }
    void statusBannerAndTimeline()
    {
        QFETCH(QString, status);
        QFETCH(QVariant, approved);
        QFETCH(QString, reason);
        QFETCH(bool, processed);
        QFETCH(QString, message);
        QFETCH(QStringList, timeline);
        UiFixture fx;
        const QDateTime now = fx.state->clock()->now();
        const qint64 m = addMember(fx, "KAVU-2026-0001", "ACTIVE", now.addDays(-200));
        // Every row starts from the same OPD claim of 45000 submitted three days back with a
        // diagnosis; optional columns are set only when the data row asks for them.
        ChangeSet row = claimRow("CLM-2026-00007", m, "OPD", status, 45000, now.addDays(-3))
                            .set("diagnosis", "Malaria");
        if (!approved.isNull())
            row.set("amount_approved", approved.toDouble());
        if (!reason.isEmpty())
            row.set("rejection_reason", reason);
        // processed_at one day back and processed_by are set together; without them the Processed
        // By and Processed On rows are expected to be absent.
        if (processed)
            row.set("processed_at", now.addDays(-1)).set("processed_by", "System Administrator");
        const qint64 id = addClaim(fx, row);
        ClaimDetailScreen* screen = openDetail(fx, "admin", id);
        QVERIFY(screen);
        // "detail" is the body state for a claim that was found, as against the "loading" and
        // "missing" states used elsewhere.
        QCOMPARE(screen->bodyState(), QStringLiteral("detail"));
        QCOMPARE(screen->bannerTitle(), status);
        QCOMPARE(screen->bannerMessage(), message);
        QCOMPARE(screen->timelineTitles(), timeline);
        QWidget* money = screen->card("Financial Details");
        QCOMPARE(rowValue(money, "Amount Claimed"), QStringLiteral("UGX 45,000"));
        // With no approved amount the row shows an em dash instead of vanishing, unlike Processed
        // By and Rejection Reason, which drop out.
        QCOMPARE(rowValue(money, "Amount Approved"),
                 approved.isNull() ? QStringLiteral("\u2014") : QStringLiteral("UGX 30,000"));
        // The style carries one colour when no approved amount is stored and another when one is,
        // so the expected colour follows `approved`.
        QVERIFY(
            rowStyle(money, "Amount Approved").contains(approved.isNull() ? "#9aa5b4" : "#4caf50"));
        QCOMPARE(rowValue(money, "Processed By").isNull(), !processed);
        QCOMPARE(rowValue(money, "Processed On"),
                 processed ? QStringLiteral("4 Mar 2026") : QString());
        // The expected value encodes the rule: the row appears only for a REJECTED claim with a
        // non-empty reason.
        QCOMPARE(rowValue(money, "Rejection Reason"),
                 status == "REJECTED" && !reason.isEmpty() ? reason : QString());
        // Decisions only on a pending claim.
        QCOMPARE(screen->approveButton()->isVisible(), status == "PENDING");
        QCOMPARE(screen->rejectButton()->isVisible(), status == "PENDING");
        if (status == "APPROVED")
            saveScreen(&fx.window(), "claim_detail_approved");
    }

    // The member, the claim and the facility cards; a deactivated facility
    // says so, a missing one is "Not applicable".
    void cardsAndFacility()
    {
        // One fixture holds all three claims, so each later check navigates within the same
        // signed-in window.
        UiFixture fx;
        const QDateTime now = fx.state->clock()->now();
        const qint64 m = addMember(fx, "KAVU-2026-0001", "ACTIVE", now.addDays(-200));
        // The trailing false gives a facility that the card is expected to report as Inactive.
        const qint64 closed = addFacility(fx, "FAC-901", "Kagote Health Centre III", false);
        // The facility is set and the notes are blank, so this claim tests the facility card and
        // that blank notes add no row.
        const qint64 withFacility =
            addClaim(fx, claimRow("CLM-2026-00001", m, "IPD", "PENDING", 900000, now.addDays(-2))
                             .set("facility_id", closed)
                             .set("notes", ""));
        // No facility_id at all, plus real notes: the facility card should fall back to its
        // "noFacility" label and Notes should get a row.
        const qint64 bereavement =
            addClaim(fx, claimRow("BRV-2026-00001", m, "BEREAVEMENT", "PENDING", 500000, now)
                             .set("notes", "Burial on Friday"));
        // Member 999 and facility 77 are never added, so this claim points at rows that do not
        // exist.
        const qint64 orphan = addClaim(
            fx,
            claimRow("CLM-2026-00002", 999, "OPD", "PENDING", 1000, now).set("facility_id", 77));

        ClaimDetailScreen* screen = openDetail(fx, "admin", withFacility);
        QVERIFY(screen);
        QWidget* facility = screen->card("Health Facility");
        QCOMPARE(rowValue(facility, "Facility Name"), QStringLiteral("Kagote Health Centre III"));
        QCOMPARE(rowValue(facility, "Status"), QStringLiteral("Inactive"));
        // The facility was added without a phone, so that row shows an em dash.
        QCOMPARE(rowValue(facility, "Phone"), QStringLiteral("\u2014"));
        QWidget* details = screen->card("Claim Details");
        // No diagnosis was stored on this claim, so the row shows an em dash instead of vanishing.
        QCOMPARE(rowValue(details, "Diagnosis"), QStringLiteral("\u2014"));
        QVERIFY(rowValue(details, "Notes").isNull());  // empty notes add no row
        QCOMPARE(rowValue(screen->card("Member Details"), "Member ID"),
                 QStringLiteral("KAVU-2026-0001"));
        saveScreen(&fx.window(), "claim_detail_pending");

        // Each go() puts a new screen in the shell, so the pointer is fetched again after every
        // navigation rather than reusing the old one.
        fx.window().go(QStringLiteral("/claims/detail/%1").arg(bereavement));
        screen = qobject_cast<ClaimDetailScreen*>(fx.window().shell()->screen());
        // qWaitFor's default limit of 5 seconds applies here.
        QVERIFY(QTest::qWaitFor([screen] { return screen->bodyState() == "detail"; }));
        QVERIFY(child<QLabel>(screen->card("Health Facility"), "noFacility"));
        QCOMPARE(rowValue(screen->card("Claim Details"), "Notes"),
                 QStringLiteral("Burial on Friday"));

        fx.window().go(QStringLiteral("/claims/detail/%1").arg(orphan));
        screen = qobject_cast<ClaimDetailScreen*>(fx.window().shell()->screen());
        QVERIFY(QTest::qWaitFor([screen] { return screen->bodyState() == "detail"; }));
        QVERIFY(child<QLabel>(screen->card("Health Facility"), "noFacility"));
        // With the member missing, every member row shows "..." instead of being left out.
        for (const char* label : {"Member ID", "Full Name", "District", "Cover Status"})
            QCOMPARE(rowValue(screen->card("Member Details"), label), QStringLiteral("..."));

        // A non-numeric id in the route is expected to end in the "missing" state with one
        // message.
        fx.window().go("/claims/detail/abc");
        screen = qobject_cast<ClaimDetailScreen*>(fx.window().shell()->screen());
        // Waits only for loading to end, then compares, so any other final state fails the test.
        QVERIFY(QTest::qWaitFor([screen] { return screen->bodyState() != "loading"; }));
        QCOMPARE(screen->bodyState(), QStringLiteral("missing"));
        QCOMPARE(child<QLabel>(screen, "detailMessage")->text(),
                 QStringLiteral("Claim not found."));
        // Only the message: no page header over it.
        QVERIFY(!screen->findChild<AppPageHeader*>()->isVisible());
        QVERIFY(child<QLabel>(screen, "detailMessage")->isVisible());
    }

    // An officer sees only "Back to Claims"; the decisions themselves are
    // refused to an officer even if asked for.
    void officerGetsNoDecisions()
    {
        UiFixture fx;
        const QDateTime now = fx.state->clock()->now();
        const qint64 m = addMember(fx, "KAVU-2026-0001", "ACTIVE", now.addDays(-200));
        const qint64 id = addClaim(fx, claimRow("CLM-2026-00001", m, "OPD", "PENDING", 45000, now));
        // Same pending claim as elsewhere, but signed in as an officer.
        ClaimDetailScreen* screen = openDetail(fx, "officer", id);
        QVERIFY(screen);
        QVERIFY(!screen->approveButton()->isVisible());
        QVERIFY(!screen->rejectButton()->isVisible());
        QVERIFY(child<QPushButton>(&fx.window(), "backToClaims")->isVisible());
        // The screen's own openers return null for an officer, so no dialog is made through them.
        QVERIFY(!screen->openApproveDialog());
        QVERIFY(!screen->openRejectDialog());
        // A dialog made all the same (a stale screen) is refused by the controller.
        ApproveClaimDialog dialog(*fx.state, DecisionTarget{id, "CLM-2026-00001", "OPD", 45000},
                                  ApproveClaimDialog::Form::Detail);
        QTest::mouseClick(child<QPushButton>(&dialog, "approve"), Qt::LeftButton);
        // QTRY because the refusal may come back after the click returns; the check after it
        // confirms nothing was written.
        QTRY_COMPARE(dialog.errorMessage(), QStringLiteral("Only an administrator can do this."));
        QCOMPARE(storedClaim(fx, id).status, QStringLiteral("PENDING"));
    }

    // Reject: a blank reason is asked for again; the reason is stored trimmed
    // and the page shows the decision at once.
    void rejectWithAReason()
    {
        UiFixture fx;
        const qint64 id = addPendingClaim(fx);
        ClaimDetailScreen* screen = openDetail(fx, "admin", id);
        QVERIFY(screen);
        // The dialog opens as a child of the screen, which is how findChild reaches it.
        QTest::mouseClick(screen->rejectButton(), Qt::LeftButton);
        auto* dialog = screen->findChild<RejectClaimDialog*>();
        QVERIFY(dialog);
        auto* reason = child<AppTextBox>(dialog, "reason");
        // Three spaces count as blank, so the error shows and the dialog stays open.
        QTest::keyClicks(reason, "   ");
        QTest::mouseClick(child<QPushButton>(dialog, "rejectClaim"), Qt::LeftButton);
        QCOMPARE(dialog->errorMessage(), QStringLiteral("Please enter a reason."));
        QVERIFY(dialog->isVisible());
        // Cleared first, because keyClicks appends to whatever the box holds.
        reason->clear();
        QTest::keyClicks(reason, "  Duplicate  ");
        QVERIFY(reloaded(screen, [&] {
            QTest::mouseClick(child<QPushButton>(dialog, "rejectClaim"), Qt::LeftButton);
        }));
        const Claim c = storedClaim(fx, id);
        QCOMPARE(c.status, QStringLiteral("REJECTED"));
        // "  Duplicate  " is stored as "Duplicate", with spaces trimmed at both ends.
        QCOMPARE(c.rejectionReason, std::optional<QString>("Duplicate"));
        // The banner and timeline come from the reload that reloaded() waited for, with no second
        // navigation.
        QCOMPARE(screen->bannerMessage(), QStringLiteral("Duplicate"));
        QCOMPARE(screen->timelineTitles(), QStringList({"Submitted", "Rejected"}));
        QVERIFY(!screen->approveButton()->isVisible());
    }

    // Approve from the detail screen: the long form, the warning above the
    // claim, and the decision shown at once.
    void approveAboveTheClaim()
    {
        UiFixture fx;
        const qint64 id = addPendingClaim(fx);
        ClaimDetailScreen* screen = openDetail(fx, "admin", id);
        QVERIFY(screen);
        // openApproveDialog returns the dialog directly instead of going through a button click.
        ApproveClaimDialog* dialog = screen->openApproveDialog();
        QVERIFY(dialog);
        // This line prints the claimed amount without a thousands separator, while the banner
        // after approval uses one, "UGX 46,000".
        QCOMPARE(child<QLabel>(dialog, "typeLine")->text(),
                 QStringLiteral("Type: OPD \u00B7 Claimed: UGX 45000"));
        QVERIFY(child<QLabel>(dialog, "approveHint"));
        auto* box = child<AppTextBox>(dialog, "approvedAmount");
        // The box starts filled, so it is cleared before the new amount is typed.
        box->clear();
        QTest::keyClicks(box, "46000");
        // 46000 is above the 45000 claimed, which raises the warning without blocking approval.
        QVERIFY(dialog->warningShown());
        QVERIFY(reloaded(screen, [&] {
            QTest::mouseClick(child<QPushButton>(dialog, "approve"), Qt::LeftButton);
        }));
        QCOMPARE(storedClaim(fx, id).amountApproved, std::optional<double>(46000.0));
        QCOMPARE(screen->bannerMessage(),
                 QStringLiteral("This claim has been approved. Amount: UGX 46,000"));
        QVERIFY(!screen->approveButton()->isVisible());
    }

    // The amount approved is the amount typed: separators read as a number,
    // other text is refused and stores nothing, and an empty box says it will
    // approve the claim. Enter in the box approves.
    void theAmountApprovedIsTheAmountTyped()
    {
        UiFixture fx;
        const qint64 id = addPendingClaim(fx);
        ClaimDetailScreen* screen = openDetail(fx, "admin", id);
        QVERIFY(screen);
        ApproveClaimDialog* dialog = screen->openApproveDialog();
        auto* box = child<AppTextBox>(dialog, "approvedAmount");
        auto* echo = child<QLabel>(dialog, "approvedAmountEcho");
        // The echo shows the amount that will be approved, with separators; an empty box still
        // echoes the claimed 45,000.
        QCOMPARE(echo->text(), QStringLiteral("= UGX 45,000"));
        box->clear();
        QCOMPARE(echo->text(), QStringLiteral("= UGX 45,000"));
        QTest::keyClicks(box, "thirty");
        QCOMPARE(echo->text(), QStringLiteral("Not a number"));
        // Enter submits from the box, but an amount that does not parse is refused before anything
        // is written.
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(dialog->errorMessage(), QStringLiteral("Enter a valid approved amount."));
        QCOMPARE(storedClaim(fx, id).status, QStringLiteral("PENDING"));
        box->clear();
        // "30,000" reads as 30000, and that number is what gets stored.
        QTest::keyClicks(box, "30,000");
        QCOMPARE(echo->text(), QStringLiteral("= UGX 30,000"));
        QVERIFY(reloaded(screen, [&] { QTest::keyClick(box, Qt::Key_Return); }));
        QCOMPARE(storedClaim(fx, id).amountApproved, std::optional<double>(30000.0));
    }

    // The query loop through the screens: the administrator's Query comes
    // after the specified decisions and needs a question; the claim waits as
    // QUERIED with the question on it; the officer's answer corrects the
    // amount and diagnosis and hands the claim back for a decision.
    void theQueryLoop()
    {
        UiFixture fx;
        const QDateTime now = fx.state->clock()->now();
        const qint64 m = addMember(fx, "KAVU-2026-0001", "ACTIVE", now.addDays(-200));
        // Malaria is stored as the diagnosis so the officer's answer can show the change to
        // Typhoid.
        const qint64 id = addClaim(fx, claimRow("CLM-2026-00001", m, "OPD", "PENDING", 45000, now)
                                           .set("diagnosis", "Malaria"));
        ClaimDetailScreen* screen = openDetail(fx, "admin", id);
        QVERIFY(screen);
        QVERIFY(screen->queryButton()->isVisible());
        QVERIFY(!screen->answerButton()->isVisible());
        // After Reject and Approve in the header's order.
        QList<QPushButton*> shown;
        // Collects the visible buttons that share the Query button's parent, then orders them left
        // to right by x.
        for (QPushButton* b : screen->findChildren<QPushButton*>())
            if (b->isVisible() && b->parentWidget() == screen->queryButton()->parentWidget())
                shown << b;
        std::sort(shown.begin(), shown.end(),
                  [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        // Query is the rightmost button and Approve sits just before it.
        QCOMPARE(shown.back(), screen->queryButton());
        QCOMPARE(shown.at(shown.size() - 2), screen->approveButton());

        QTest::mouseClick(screen->queryButton(), Qt::LeftButton);
        auto* ask = screen->findChild<QueryClaimDialog*>();
        QVERIFY(ask);
        auto* question = child<AppTextBox>(ask, "question");
        // The question box gets focus when the dialog opens, so key presses go straight to it.
        QTRY_COMPARE(QApplication::focusWidget(), question);
        // Enter with an empty question is refused, and the claim stays PENDING.
        QTest::keyClick(question, Qt::Key_Return);
        QCOMPARE(ask->errorMessage(), QStringLiteral("Please enter a question."));
        QCOMPARE(storedClaim(fx, id).status, QStringLiteral("PENDING"));
        QTest::keyClicks(question, "Please send the lab report");
        QVERIFY(reloaded(screen, [&] { QTest::keyClick(question, Qt::Key_Return); }));
        Claim c = storedClaim(fx, id);
        QCOMPARE(c.status, QStringLiteral("QUERIED"));
        // A query is not a decision, so processed_at stays unset.
        QVERIFY(!c.processedAt);
        QCOMPARE(screen->bannerTitle(), QStringLiteral("QUERIED"));
        QCOMPARE(rowValue(screen->card("Query"), "Question"),
                 QStringLiteral("Please send the lab report"));
        QCOMPARE(rowValue(screen->card("Query"), "Asked By"),
                 QStringLiteral("System Administrator"));
        QCOMPARE(screen->timelineTitles(), QStringList({"Submitted", "Queried"}));
        // While the claim is QUERIED, the administrator is offered neither Approve nor another
        // Query.
        QVERIFY(!screen->approveButton()->isVisible());
        QVERIFY(!screen->queryButton()->isVisible());

        // openDetail signs in again, so the same claim is now seen as the officer.
        screen = openDetail(fx, "officer", id);
        QVERIFY(screen);
        QVERIFY(screen->answerButton()->isVisible());
        QVERIFY(!screen->queryButton()->isVisible());
        AnswerQueryDialog* answer = screen->openAnswerDialog();
        QVERIFY(answer);
        QCOMPARE(child<QLabel>(answer, "questionLine")->text(),
                 QStringLiteral("Question: Please send the lab report"));
        auto* amount = child<AppTextBox>(answer, "correctedAmount");
        // 800000 is above the 750000 OPD limit named in the warning; the warning is advisory and
        // sends nothing.
        QTest::keyClicks(amount, "800000");
        QCOMPARE(answer->warningText(), QStringLiteral("Amount exceeds OPD limit of UGX 750000."));
        amount->clear();
        // A corrected amount of zero is refused on sending, and the claim stays QUERIED.
        QTest::keyClicks(amount, "0");
        QTest::keyClicks(child<AppTextBox>(answer, "answer"), "Report attached");
        QTest::mouseClick(child<QPushButton>(answer, "sendAnswer"), Qt::LeftButton);
        QCOMPARE(answer->errorMessage(), QStringLiteral("Enter a valid amount."));
        QCOMPARE(storedClaim(fx, id).status, QStringLiteral("QUERIED"));
        amount->clear();
        QTest::keyClicks(amount, "30000");
        // 30000 is within the limit, so the warning clears.
        QVERIFY(answer->warningText().isEmpty());
        child<QComboBox>(answer, "correctedDiagnosis")->setCurrentText("Typhoid");
        QVERIFY(reloaded(screen, [&] {
            QTest::mouseClick(child<QPushButton>(answer, "sendAnswer"), Qt::LeftButton);
        }));
        c = storedClaim(fx, id);
        // Answering hands the claim back as PENDING, with the claimed amount replaced by the
        // corrected 30000 and the diagnosis by Typhoid.
        QCOMPARE(c.status, QStringLiteral("PENDING"));
        QCOMPARE(c.amountClaimed, 30000.0);
        QCOMPARE(c.diagnosis, std::optional<QString>("Typhoid"));
        QCOMPARE(screen->timelineTitles(),
                 QStringList({"Submitted", "Queried", "Query Answered", "Pending Review"}));
        QStringList said;
        // The timelineText labels hold the text under each entry: the question under Queried and
        // the answer under Query Answered.
        for (QLabel* l : screen->card("Claim Timeline")->findChildren<QLabel*>("timelineText"))
            said << l->text();
        // The correction line gives old and new values with one decimal; 45000 to 30000 prints as
        // "UGX 45000.0 → UGX 30000.0".
        QCOMPARE(said, QStringList({"Please send the lab report",
                                    "Report attached\nCorrected: amount UGX 45000.0 \u2192 UGX "
                                    "30000.0; diagnosis Malaria \u2192 Typhoid"}));
        // card() returns null for a card the screen did not build, and once the query is answered
        // there is no Query card.
        QVERIFY(!screen->card("Query"));
        QVERIFY(!screen->answerButton()->isVisible());

        // The administrator can decide it again.
        screen = openDetail(fx, "admin", id);
        QVERIFY(screen);
        QVERIFY(screen->approveButton()->isVisible());
    }
};

// QTEST_MAIN supplies main(), which runs every private slot of the class as a test, each fed by
// its _data rows where one exists.
QTEST_MAIN(TstClaimDetail)
#include "tst_claim_detail.moc"
