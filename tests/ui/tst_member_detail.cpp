/*
 * Opens the member detail screen for rows written straight into the database, then checks what its
 * cards, labels and buttons show. openDetail signs in as the officer, routes to
 * /members/detail/<id> and waits for the body to leave "loading". labelText reads a label by
 * object name, and hasRow looks for a label by exact text inside one card. Cases cover a missing
 * member, progress against the tier amount, which cards appear, long names, paying from the page,
 * waiting periods, the two print previews through an injected dialog runner, print errors and
 * renewal.
 */
#include "core/app_error.h"
#include "core/auth/sign_in.h"
#include "core/contributions/contribution_queries.h"
#include "core/format/formats.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_queries.h"
#include "core/scheme_config/scheme_config.h"
#include "member_row.h"
#include "screens.h"
#include "ui/components/app_page_header.h"
#include "ui/components/app_text_box.h"
#include "ui/components/elided_label.h"
#include "ui/components/info_bar.h"
#include "ui/contributions/payment_dialog.h"
#include "ui/members/member_detail_screen.h"
#include "ui/shell/app_shell.h"
#include "ui_fixture.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace kavu;
using namespace kavu::test;

namespace {

// Seconds in a day, used to place a cover start a given number of days before the fixture clock's
// now.
constexpr qint64 kDay = 86400;

// Returns null if the sign-in is refused, if the routed screen is not a member detail screen, or
// if it stays loading past five seconds. Callers stop at QVERIFY(screen).
MemberDetailScreen* openDetail(UiFixture& fx, qint64 rowId)
{
    const SignInResult r = QCoro::waitFor(handleLogin(*fx.state, "officer", kOfficerPass));
    if (!r.signedIn)
        return nullptr;
    fx.window().go(QStringLiteral("/members/detail/%1").arg(rowId));
    auto* screen = qobject_cast<MemberDetailScreen*>(fx.window().shell()->screen());
    if (!screen || !QTest::qWaitFor([screen] { return screen->bodyState() != "loading"; }, 5000))
        return nullptr;
    return screen;
}

QString labelText(QWidget* screen, const char* name)
{
    auto* l = screen->findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<none>");
}

// Card titles and values are both labels, so this is true when any label in the card, of either
// kind, has exactly this text.
bool hasRow(QWidget* card, const QString& label)
{
    for (QLabel* l : card->findChildren<QLabel*>()) {
        if (l->text() == label)
            return true;
    }
    return false;
}

}  // namespace

class TstMemberDetail : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A numeric id with no row and a path segment that is not a number must both end in the
    // "missing" state.
    void aMissingMemberSaysSo_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("no such row") << "/members/detail/999";
        QTest::newRow("not a number") << "/members/detail/abc";
    }
    void aMissingMemberSaysSo()
    {
        QFETCH(QString, path);
        UiFixture fx;
        QVERIFY(QCoro::waitFor(handleLogin(*fx.state, "officer", kOfficerPass)).signedIn);
        fx.window().go(path);
        auto* screen = qobject_cast<MemberDetailScreen*>(fx.window().shell()->screen());
        QVERIFY(screen);
        QVERIFY(QTest::qWaitFor([screen] { return screen->bodyState() != "loading"; }));
        QCOMPARE(screen->bodyState(), QStringLiteral("missing"));
        QCOMPARE(labelText(screen, "detailMessage"), QStringLiteral("Member not found."));
        // With no member the print button is disabled and the header is hidden; the message is the
        // only content.
        QVERIFY(!screen->findChild<QPushButton*>("printWelcomeCard")->isEnabled());
        // Only the message: no page header over it.
        QVERIFY(!screen->findChild<AppPageHeader*>()->isVisible());
        QVERIFY(screen->findChild<QLabel*>("detailMessage")->isVisible());
    }

    // A PLUS_1 member owes 211,500 a year, and progress is measured against that tier amount
    // rather than the stored annual_contribution. Paying 100,000 leaves 211,500 - 100,000 =
    // 111,500. A stale stored 135,000, with 135,000 paid, still shows 211,500 - 135,000 = 76,500.
    // Paying 211,500 reads "Fully Paid" and shows no balance label.
    void progressIsMeasuredAgainstTheTier_data()
    {
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("storedAnnual");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("balance");
        QTest::newRow("part paid") << 100000.0 << 211500.0 << "UGX 100,000 of UGX 211,500"
                                   << "Balance remaining: UGX 111,500";
        QTest::newRow("stale stored amount") << 135000.0 << 135000.0 << "UGX 135,000 of UGX 211,500"
                                             << "Balance remaining: UGX 76,500";
        QTest::newRow("fully paid") << 211500.0 << 211500.0 << "Fully Paid"
                                    << "<none>";
    }
    void progressIsMeasuredAgainstTheTier()
    {
        QFETCH(double, paid);
        QFETCH(double, storedAnnual);
        QFETCH(QString, progress);
        QFETCH(QString, balance);
        UiFixture fx;
        const qint64 id = fx.db([&](AppDatabase& db) {
            return db.insert(memberRow("KAVU-2026-0001")
                                 .set("tier", "PLUS_1")
                                 .set("total_paid", paid)
                                 .set("annual_contribution", storedAnnual));
        });
        MemberDetailScreen* screen = openDetail(fx, id);
        QVERIFY(screen);
        QCOMPARE(labelText(screen, "contributionProgress"), progress);
        QCOMPARE(labelText(screen, "balanceRemaining"), balance);
    }

    // Cards are found by their title text, counts included, so a missing card means the title
    // differs or the card was not built.
    void cardsFollowTheMember()
    {
        UiFixture fx;
        const qint64 bare =
            fx.db([](AppDatabase& db) { return db.insert(memberRow("KAVU-2026-0001")); });
        const qint64 family = fx.db([](AppDatabase& db) {
            const qint64 id = db.insert(
                memberRow("KAVU-2026-0002").set("tier", "PLUS_2").set("group_id", "grp-x"));
            for (const char* name : {"Kato Brian", "Nakato Grace"})
                db.insert(ChangeSet(Dependant::table())
                              .set("member_id", id)
                              .set("full_name", name)
                              .set("relationship", "CHILD"));
            return id;
        });
        MemberDetailScreen* screen = openDetail(fx, bare);
        QVERIFY(screen);
        // With no dependants there is no dependants card at all, not even one with a zero count.
        QVERIFY(!screen->card("Dependants (0)"));
        QVERIFY(!hasRow(screen->card("Personal Information"), "Group / SACCO"));
        QVERIFY(hasRow(screen->card("Personal Information"), "Not provided"));  // no phone, no NIN
        QVERIFY(hasRow(screen->card("Contribution History (0)"), "No payments recorded yet."));
        QVERIFY(hasRow(screen->card("Claims History (0)"), "No claims submitted yet."));
        // The covered-conditions card is shown with 28 conditions.
        QVERIFY(screen->card("Covered Conditions (28)"));

        // Routing to another member may build a new screen, so the screen is looked up again and
        // the test waits until it reaches "detail".
        fx.window().go(QStringLiteral("/members/detail/%1").arg(family));
        screen = qobject_cast<MemberDetailScreen*>(fx.window().shell()->screen());
        QVERIFY(QTest::qWaitFor([screen] { return screen->bodyState() == "detail"; }));
        QVERIFY(screen->card("Dependants (2)"));
        QVERIFY(hasRow(screen->card("Dependants (2)"), "Nakato Grace"));
        // A group id that the configuration does not know shows no group row.
        QVERIFY(!hasRow(screen->card("Personal Information"), "Group / SACCO"));
    }

    // A long name shortens in the page header, with the whole name in its
    // tooltip and for screen readers; the window keeps its width, and every
    // header action stays inside it, here and on the next screen.
    void aLongNameNeitherWidensNorHides_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("45 characters") << 45;
        QTest::newRow("68 characters") << 68;
        QTest::newRow("75 characters") << 75;
    }
    void aLongNameNeitherWidensNorHides()
    {
        QFETCH(int, length);
        // Cutting the name at 45, 68 or 75 characters gives three lengths; trimmed drops any blank
        // left at the cut.
        const QString name =
            QStringLiteral("Nakawunde Kobusingye Tumuhaise Akankwasa Byaruhanga Mugisa Atwooki "
                           "Kemigisa")
                .left(length)
                .trimmed();
        UiFixture fx;
        const qint64 id = fx.db([name](AppDatabase& db) {
            return db.insert(memberRow("KAVU-2026-0001").set("full_name", name));
        });
        // The window is resized before the screen opens, so the long title lays out at 1024 pixels
        // and the width can be checked afterwards.
        fx.window().resize(1024, 700);
        MemberDetailScreen* screen = openDetail(fx, id);
        QVERIFY(screen);
        QTRY_COMPARE(screen->bodyState(), QStringLiteral("detail"));
        QCoreApplication::processEvents();
        QCOMPARE(fx.window().width(), 1024);
        auto* header = screen->findChild<AppPageHeader*>();
        auto* title = header->findChild<ElidedLabel*>("appPageHeaderTitle");
        QCOMPARE(title->fullText(), name);
        QCOMPARE(title->accessibleName(), name);
        // The tooltip holds the full name only when the title is actually elided; otherwise it is
        // empty.
        QCOMPARE(title->toolTip(), title->isElided() ? name : QString());
        for (QWidget* action : header->actions()) {
            if (!action->isVisible())
                continue;
            // Each visible action's top-left corner is mapped into window coordinates, and its
            // whole rectangle must lie inside the window.
            const QRect in(action->mapTo(&fx.window(), QPoint(0, 0)), action->size());
            QVERIFY2(fx.window().rect().contains(in), qPrintable(action->objectName()));
        }
        // Leaving for the members list must keep the same width, so the long title leaves no wider
        // layout behind.
        fx.window().go(QStringLiteral("/members"));
        QCoreApplication::processEvents();
        QCOMPARE(fx.window().width(), 1024);
    }

    // "Record Payment" on the member's page opens the payment dialog with the
    // member already looked up; the payment shows in the bar with its receipt
    // and on the page once saved.
    void recordPaymentFromTheDetail()
    {
        UiFixture fx;
        const qint64 id = fx.db([](AppDatabase& db) {
            return db.insert(memberRow("KAVU-2026-0001").set("tier", "PLUS_1"));
        });
        MemberDetailScreen* screen = openDetail(fx, id);
        QVERIFY(screen);
        QTRY_COMPARE(screen->bodyState(), QStringLiteral("detail"));
        auto* pay = screen->findChild<QPushButton*>("recordPayment");
        QVERIFY(pay && pay->isEnabled());
        QTest::mouseClick(pay, Qt::LeftButton);
        QPointer<PaymentDialog> dialog = screen->findChild<PaymentDialog*>();
        QVERIFY(dialog);
        // The dialog looks up the member asynchronously, so the test polls until the member is set
        // before typing an amount.
        QTRY_VERIFY(dialog->member().has_value());
        QCOMPARE(dialog->member()->memberId, QStringLiteral("KAVU-2026-0001"));
        auto* amount = dialog->findChild<AppTextBox*>("amount");
        amount->setText(QStringLiteral("5000"));
        // Enter in the amount box submits the payment; the QPointer allows the dialog to be either
        // hidden or deleted afterwards.
        QTest::keyClick(amount, Qt::Key_Return);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        InfoBar* bar = fx.window().shell()->infoBar();
        QTRY_VERIFY(bar->isVisible());
        // Only the receipt prefix is checked, because the number after it depends on the receipts
        // already issued.
        QVERIFY(bar->title().startsWith(QStringLiteral("Payment recorded \u2014 RCP-2026-")));
        QCOMPARE(bar->actionButton()->text(), QStringLiteral("Print Receipt"));
        // Once the payment is saved, the page reloads its history and the card title's count goes
        // from 0 to 1.
        QTRY_VERIFY(screen->card("Contribution History (1)"));
    }

    // The first page opened after sign-in, before anything else read the stored
    // configuration, names the member's group: the page waits for that read
    // instead of building from the defaults, which have no groups.
    void theGroupShowsOnTheFirstOpening()
    {
        UiFixture fx;
        const qint64 id = fx.db([](AppDatabase& db) {
            // The stored configuration gains one group before anyone signs in, and the member row
            // refers to that group's id.
            SchemeConfig config = SchemeConfig::defaults();
            config.groups << MemberGroup{"grp-boda", "Kabarole Boda SACCO", std::nullopt, true};
            saveSchemeConfig(db, kSchemeConfigKey, config.toJson());
            return db.insert(memberRow("KAVU-2026-0001").set("group_id", "grp-boda"));
        });
        MemberDetailScreen* screen = openDetail(fx, id);
        QVERIFY(screen);
        // QCOMPARE is used rather than QTRY: openDetail has already waited out loading, so the
        // group row must be present in the first build.
        QCOMPARE(screen->bodyState(), QStringLiteral("detail"));
        QVERIFY(hasRow(screen->card("Personal Information"), "Group / SACCO"));
        QVERIFY(hasRow(screen->card("Personal Information"), "Kabarole Boda SACCO"));
    }

    // The illness note clears between 11 and 31 days, and the bereavement note between 31 and 181
    // days. At 400 days the cover end date has passed and is drawn in red.
    void waitingPeriodsAndCoverEnd_data()
    {
        QTest::addColumn<qint64>("daysSinceStart");
        QTest::addColumn<QString>("illness");
        QTest::addColumn<QString>("bereavement");
        QTest::addColumn<bool>("endRed");
        QTest::newRow("11 days") << 11LL << "(Waiting period not yet cleared)"
                                 << "(Waiting period not yet cleared)" << false;
        QTest::newRow("31 days") << 31LL << "(Cleared)"
                                 << "(Waiting period not yet cleared)" << false;
        QTest::newRow("181 days") << 181LL << "(Cleared)"
                                  << "(Cleared)" << false;
        QTest::newRow("past the end") << 400LL << "(Cleared)"
                                      << "(Cleared)" << true;
    }
    void waitingPeriodsAndCoverEnd()
    {
        QFETCH(qint64, daysSinceStart);
        QFETCH(QString, illness);
        QFETCH(QString, bereavement);
        QFETCH(bool, endRed);
        UiFixture fx;
        // The cover start is placed daysSinceStart days before the fixture clock's now, and
        // coverEndFor gives the matching end.
        const QDateTime start = fx.state->clock()->now().addSecs(-daysSinceStart * kDay);
        // Stored status ACTIVE even when the cover has ended: the colour follows the date.
        const qint64 id = fx.db([&](AppDatabase& db) {
            return db.insert(memberRow("KAVU-2026-0001", start)
                                 .set("status", MemberStatus::Active)
                                 .set("cover_end_date", coverEndFor(start)));
        });
        MemberDetailScreen* screen = openDetail(fx, id);
        QVERIFY(screen);
        QCOMPARE(labelText(screen, "illnessNote"), illness);
        QCOMPARE(labelText(screen, "bereavementNote"), bereavement);
        // Red is detected by the colour value in the label's style sheet.
        QCOMPARE(screen->findChild<QLabel*>("coverEnd")->styleSheet().contains("#ef5350"), endRed);
    }

    void printWelcomeCardOpensThePreview()
    {
        UiFixture fx;
        const qint64 id = fx.db([](AppDatabase& db) {
            const qint64 id = db.insert(memberRow("KAVU-2026-0001").set("tier", "PLUS_1"));
            db.insert(ChangeSet(Dependant::table())
                          .set("member_id", id)
                          .set("full_name", "Kato")
                          .set("relationship", "CHILD"));
            // Deactivating one facility lets the welcome-card check show that inactive facilities
            // are left out.
            db.updateWhere(ChangeSet(Facility::table()).set("is_active", false),
                           "facility_code = ?", {"FAC-002"});
            return id;
        });
        MemberDetailScreen* screen = openDetail(fx, id);
        QVERIFY(screen);
        int previews = 0;
        // The runner receives the preview dialog in place of the screen showing it, so the test
        // can count previews and check the title.
        screen->setDialogRunner([&](QDialog& preview) {
            ++previews;
            QCOMPARE(preview.windowTitle().isEmpty(), false);
        });
        QTest::mouseClick(screen->findChild<QPushButton*>("printWelcomeCard"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return previews == 1; }));
        QVERIFY(!screen->errorBar()->isVisible());

        // What the card is given: active facilities only, "Not provided" for what is missing.
        const auto [member, facilities] = fx.db([id](AppDatabase& db) {
            return std::make_pair(*getMemberById(db, id), db.select<Facility>("ORDER BY id"));
        });
        // welcomeCardInputsFor is called directly with the stored member, every facility and a
        // fixed date, to check what the card is given.
        const WelcomeCardInputs in =
            welcomeCardInputsFor(member, {}, facilities, QDate(2026, 3, 5));
        // One facility was deactivated, so the card gets all facilities minus one.
        QCOMPARE(in.facilities.size(), qsizetype(facilities.size() - 1));
        QCOMPARE(in.nationalId, QStringLiteral("Not provided"));
        QCOMPARE(in.village, QString());
        // PLUS_1's annual amount, 211,500, as formatted for the card.
        QCOMPARE(in.annualContribution, QStringLiteral("UGX 211,500"));
        QCOMPARE(in.illnessClaimsFrom, QStringLiteral("31 Jan 2026"));
    }

    // The statement, from the button after the specified ones: the member's
    // payments oldest first with their receipts and balances, claims, totals.
    void printStatementOpensThePreview()
    {
        UiFixture fx;
        const qint64 id = fx.db([](AppDatabase& db) {
            const qint64 id = db.insert(memberRow("KAVU-2026-0001").set("tier", "PLUS_1"));
            // Two payments on the two days before now: 50,000 first, then 20,000. Each stores the
            // balance it left.
            recordPayment(db, id, 50000, db.now().addDays(-2), "CASH", std::nullopt, "Officer");
            recordPayment(db, id, 20000, db.now().addDays(-1), "CASH", std::nullopt, "Officer");
            return id;
        });
        MemberDetailScreen* screen = openDetail(fx, id);
        QVERIFY(screen);
        auto* button = screen->findChild<QPushButton*>("printStatement");
        // The button is clicked only once it is enabled, so the click is not lost while the screen
        // is still loading.
        QVERIFY(QTest::qWaitFor([&] { return button->isEnabled(); }));
        QCOMPARE(button->text(), QStringLiteral("Print Statement"));
        QString title;
        screen->setDialogRunner([&](QDialog& preview) { title = preview.windowTitle(); });
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !title.isEmpty(); }));
        QVERIFY(!screen->errorBar()->isVisible());

        const auto [member, contributions] = fx.db([id](AppDatabase& db) {
            return std::make_pair(*getMemberById(db, id), getContributionsForMember(db, id));
        });
        // A claim built in memory goes straight to statementInputsFor. Its 45,000 claimed and
        // 30,000 approved become the claim row and the totals.
        Claim claim;
        claim.claimRef = "CLM-2026-0001";
        claim.claimType = "OPD";
        claim.serviceDate = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
        claim.status = "APPROVED";
        claim.amountClaimed = 45000;
        claim.amountApproved = 30000;
        const StatementInputs in =
            statementInputsFor(member, contributions, {claim}, QDate(2026, 3, 5));
        // Payments come oldest first, 50,000 then 20,000, and they total 50,000 + 20,000 = 70,000.
        QCOMPARE(in.payments.size(), 2);
        QCOMPARE(in.payments[0].amount, QStringLiteral("UGX 50,000"));
        QCOMPARE(in.payments[1].amount, QStringLiteral("UGX 20,000"));
        // The balance each payment left, as stored with it.
        const auto later = std::max_element(
            contributions.begin(), contributions.end(),
            [](const Contribution& a, const Contribution& b) { return a.paidAt < b.paidAt; });
        QCOMPARE(in.payments[1].balanceAfter, formatUGX(later->balanceAfter));
        QVERIFY(in.payments[0].balanceAfter != in.payments[1].balanceAfter);
        QCOMPARE(in.totalPaid, QStringLiteral("UGX 70,000"));
        QCOMPARE(in.claims[0].approved, QStringLiteral("UGX 30,000"));
        QCOMPARE(in.totalClaimed, QStringLiteral("UGX 45,000"));
    }

    void aFailedPrintIsShown()
    {
        UiFixture fx;
        const qint64 id =
            fx.db([](AppDatabase& db) { return db.insert(memberRow("KAVU-2026-0001")); });
        MemberDetailScreen* screen = openDetail(fx, id);
        QVERIFY(screen);
        // The runner throws AppError in place of showing the preview; the screen must put the
        // error's text in its error bar.
        screen->setDialogRunner([](QDialog&) { throw AppError("The printer is out of paper."); });
        QTest::mouseClick(screen->findChild<QPushButton*>("printWelcomeCard"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return screen->errorBar()->isVisible(); }));
        QCOMPARE(screen->errorBar()->message(), QStringLiteral("The printer is out of paper."));
    }

    void renewalFromTheDetailScreen()
    {
        UiFixture fx;
        const QDateTime start =
            fx.state->clock()->now().addDays(-380);  // ended 15 days ago: in grace
        const qint64 id = fx.db([&](AppDatabase& db) {
            return db.insert(memberRow("KAVU-2026-0001", start)
                                 .set("status", MemberStatus::Grace)
                                 .set("cover_activated", true)
                                 .set("total_paid", 135000.0)
                                 .set("cover_end_date", coverEndFor(start)));
        });
        MemberDetailScreen* screen = openDetail(fx, id);
        QVERIFY(screen);
        auto* renew = screen->findChild<QPushButton*>("startRenewal");
        QVERIFY(renew);
        QTest::mouseClick(renew, Qt::LeftButton);
        // After renewal the progress restarts at nothing paid against 135,000, and the renewal
        // button is gone.
        QVERIFY(QTest::qWaitFor(
            [&] { return labelText(screen, "contributionProgress") == "UGX 0 of UGX 135,000"; }));
        QVERIFY(!screen->findChild<QPushButton*>("startRenewal"));
        // The new year follows on from the old cover end.
        QCOMPARE(fx.db([id](AppDatabase& db) { return getMemberById(db, id)->coverStartDate; }),
                 coverEndFor(start));
    }

    void screenshotWithHistory()
    {
        UiFixture fx;
        const qint64 id = fx.db([](AppDatabase& db) {
            const qint64 id = db.insert(memberRow("KAVU-2026-0007")
                                            .set("full_name", "Kemigisa Ruth")
                                            .set("tier", "PLUS_2")
                                            .set("status", MemberStatus::Active)
                                            .set("total_paid", 282000.0)
                                            .set("cover_activated", true)
                                            .set("phone", "0772 123456")
                                            .set("beneficiary_name", "Mugisa John")
                                            .set("beneficiary_relation", "SPOUSE"));
            for (const char* name : {"Kato Brian", "Nakato Grace"})
                db.insert(ChangeSet(Dependant::table())
                              .set("member_id", id)
                              .set("full_name", name)
                              .set("relationship", "CHILD"));
            // Two receipts 20 days apart, with only the second marked as having activated cover.
            // Its history row must read "Cover activated".
            const char* receipts[] = {"RCP-2026-00003", "RCP-2026-00011"};
            for (int i = 0; i < 2; ++i)
                db.insert(ChangeSet(Contribution::table())
                              .set("member_id", id)
                              .set("amount", 141000.0)
                              .set("paid_at", db.now().addDays(-40 + i * 20))
                              .set("receipt_number", receipts[i])
                              .set("period_covered", "2026-2027")
                              .set("cover_from", db.now())
                              .set("cover_to", db.now())
                              .set("recorded_by", "Scheme Officer")
                              .set("activated_cover", i == 1));
            db.insert(ChangeSet(Claim::table())
                          .set("claim_ref", "CLM-2026-00002")
                          .set("member_id", id)
                          .set("claim_type", "OPD")
                          .set("diagnosis", "Malaria")
                          .set("amount_claimed", 85000.0)
                          .set("status", "APPROVED")
                          .set("submitted_by", "Scheme Officer")
                          .set("service_date", db.now()));
            return id;
        });
        MemberDetailScreen* screen = openDetail(fx, id);
        QVERIFY(screen);
        QVERIFY(screen->card("Contribution History (2)"));
        QVERIFY(hasRow(screen->card("Contribution History (2)"), "Cover activated"));
        // A claim row's label joins the claim type and the diagnosis with " - ".
        QVERIFY(hasRow(screen->card("Claims History (1)"), "OPD - Malaria"));
        // The screenshot is taken at 1366x768 after the window is exposed, so the captured layout
        // is at that size.
        fx.window().resize(1366, 768);
        QVERIFY(QTest::qWaitForWindowExposed(&fx.window()));
        saveScreen(&fx.window(), "member_detail");
    }
};

QTEST_MAIN(TstMemberDetail)
#include "tst_member_detail.moc"
