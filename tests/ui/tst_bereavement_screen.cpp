/*
 * Tests the bereavement screen and its claim dialog against members and claims written straight
 * into the table by the fixture. Each slot builds its own UiFixture, signs in as admin or officer,
 * and opens /bereavement through openScreen, which waits until the screen leaves its loading
 * state. Checks read the stat cards, the table model's cells and roles, the dialog's named child
 * widgets and the stored claims, and the fixture clock is moved to test the six-month wait.
 */
#include "claims_fixture.h"
#include "screens.h"
#include "ui/bereavement/bereavement_claim_dialog.h"
#include "ui/bereavement/bereavement_screen.h"
#include "ui/claims/claims_table_model.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"
#include "ui/components/info_bar.h"
#include "ui/components/stat_card.h"
#include "ui/shell/app_shell.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

using namespace kavu;
using namespace kavu::test;

namespace {

// Gives null if sign-in fails, the shell shows some other screen, or the body is still "loading"
// after 5000 ms, so one QVERIFY on the result covers all three cases.
BereavementScreen* openScreen(UiFixture& fx, const QString& user)
{
    if (!signIn(fx, user))
        return nullptr;
    fx.window().go("/bereavement");
    auto* screen = qobject_cast<BereavementScreen*>(fx.window().shell()->screen());
    if (!screen || !QTest::qWaitFor([screen] { return screen->bodyState() != "loading"; }, 5000))
        return nullptr;
    return screen;
}

// The card values in screen order, which the tests read as claim count, approved total and pending
// count: four claims with two approved at 500000 each and two pending read {"4", "UGX 1,000,000",
// "2"}.
QStringList figureValues(BereavementScreen* screen)
{
    QStringList values;
    for (StatCard* card : screen->figures())
        values << card->value();
    return values;
}

// Display text of one cell of the screen's model, as a string.
QString cell(BereavementScreen* screen, int row, int col)
{
    return screen->model()->index(row, col).data().toString();
}

// Clears the box before typing so the new identifier replaces the last one. The spy exists before
// the click and its count is checked first, so a lookedUp emitted during the click itself still
// counts; otherwise it waits up to 5 s.
bool lookUp(BereavementClaimDialog* dialog, const QString& typed)
{
    auto* box = child<AppTextBox>(dialog, "memberId");
    box->clear();
    QTest::keyClicks(box, typed);
    QSignalSpy done(dialog, &BereavementClaimDialog::lookedUp);
    QTest::mouseClick(child<QPushButton>(dialog, "lookUp"), Qt::LeftButton);
    return done.count() > 0 || done.wait(5000);
}

// Same pattern as lookUp for the checked signal: spy before the click, then the count or a wait of
// up to 5 s.
bool checkEligibility(BereavementClaimDialog* dialog)
{
    QSignalSpy done(dialog, &BereavementClaimDialog::checked);
    QTest::mouseClick(child<QPushButton>(dialog, "checkEligibility"), Qt::LeftButton);
    return done.count() > 0 || done.wait(5000);
}

// Every label named resultLine anywhere under the dialog, which the tests treat as the eligibility
// result's error lines.
QStringList resultLines(QWidget* dialog)
{
    QStringList lines;
    for (QLabel* l : dialog->findChildren<QLabel*>("resultLine"))
        lines << l->text();
    return lines;
}

}  // namespace

class TstBereavementScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The only claim is an approved OPD one, so the screen counts nothing and shows its empty
    // state with zero figures.
    void noClaimsYet()
    {
        UiFixture fx;
        const qint64 m =
            addMember(fx, "KAVU-2026-0001", "ACTIVE", fx.state->clock()->now().addDays(-300));
        // Claims of other types are not counted.
        addClaim(fx,
                 claimRow("CLM-2026-00001", m, "OPD", "APPROVED", 45000, fx.state->clock()->now())
                     .set("amount_approved", 45000.0));
        BereavementScreen* screen = openScreen(fx, "officer");
        QVERIFY(screen);
        QCOMPARE(screen->bodyState(), QStringLiteral("empty"));
        QCOMPARE(figureValues(screen), QStringList({"0", "UGX 0", "0"}));
        QCOMPARE(child<QLabel>(screen, "emptyMessage")->text(),
                 QStringLiteral("No bereavement claims yet."));
    }

    // The figures follow decisions made anywhere; the wait mark and the
    // one-click approval follow the member's cover start.
    void totalsWaitAndOneClickApproval()
    {
        UiFixture fx;
        const QDateTime now = fx.state->clock()->now();
        const qint64 old = addMember(fx, "KAVU-2025-0001", "ACTIVE", now.addDays(-400));
        const qint64 recent = addMember(fx, "KAVU-2026-0002", "ACTIVE", now.addDays(-150));
        // Exactly 180 days in seconds, the edge of the wait: this member's claim reads Cleared and
        // can be approved, while the member at 150 days cannot.
        const qint64 due = addMember(fx, "KAVU-2026-0003", "ACTIVE", now.addSecs(-180 * 86400));
        // Only the oldest member gets a stored beneficiary, so its claims show the name with
        // SPOUSE as sub-text and the other rows show a dash.
        fx.db([=](AppDatabase& db) {
            db.updateWhere(ChangeSet(Member::table())
                               .set("beneficiary_name", "Atwooki Peter")
                               .set("beneficiary_relation", "SPOUSE"),
                           "id = ?", {old});
        });
        addClaim(fx,
                 claimRow("BRV-2026-00001", old, "BEREAVEMENT", "APPROVED", 500000, now.addDays(-9))
                     .set("amount_approved", 500000.0));
        addClaim(fx,
                 claimRow("BRV-2026-00002", old, "BEREAVEMENT", "APPROVED", 500000, now.addDays(-8))
                     .set("amount_approved", 500000.0));
        addClaim(fx, claimRow("BRV-2026-00003", recent, "BEREAVEMENT", "PENDING", 500000,
                              now.addDays(-2)));
        // Submitted through the claims dialog with another amount.
        const qint64 other = addClaim(
            fx, claimRow("BRV-2026-00004", due, "BEREAVEMENT", "PENDING", 120000, now.addDays(-1)));
        // Four bereavement claims, two approved at 500000 (UGX 1,000,000) and two pending, give
        // the first expected figures.
        BereavementScreen* screen = openScreen(fx, "admin");
        QVERIFY(screen);
        // The tester watches the model from here on and fails the test through QtTest if the
        // approval below leaves the model inconsistent.
        QAbstractItemModelTester tester(screen->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(figureValues(screen), QStringList({"4", "UGX 1,000,000", "2"}));
        QCOMPARE(screen->model()->columnCount(), int(ClaimsTableModel::BereavementColumnCount));
        QCOMPARE(spokenHeadings(screen->table()),
                 QStringList({"Claim Ref", "Member ID", "Beneficiary", "Submitted", "6-Month Wait",
                              "Status", "Action"}));
        // Rows run newest first: row 0 is the claim from one day ago, row 1 from two days ago,
        // rows 2 and 3 the oldest member's claims from eight and nine days ago.
        QTRY_COMPARE(cell(screen, 0, ClaimsTableModel::BMemberCol),
                     QStringLiteral("KAVU-2026-0003"));
        QCOMPARE(cell(screen, 0, ClaimsTableModel::WaitCol), QStringLiteral("Cleared"));
        QCOMPARE(cell(screen, 1, ClaimsTableModel::WaitCol), QStringLiteral("Not cleared"));
        QCOMPARE(cell(screen, 3, ClaimsTableModel::BeneficiaryCol),
                 QStringLiteral("Atwooki Peter"));
        QCOMPARE(screen->model()
                     ->index(3, ClaimsTableModel::BeneficiaryCol)
                     .data(ClaimsTableModel::SubTextRole)
                     .toString(),
                 QStringLiteral("SPOUSE"));
        QCOMPARE(cell(screen, 1, ClaimsTableModel::BeneficiaryCol), QStringLiteral("\u2014"));
        // DecisionRole on column 0 is true here only for a pending claim whose member has cleared
        // the wait, seen as admin.
        const auto approvable = [&](int row) {
            return screen->model()->index(row, 0).data(ClaimsTableModel::DecisionRole).toBool();
        };
        QVERIFY(approvable(0));
        QVERIFY(!approvable(1));  // 150 days: not yet
        QVERIFY(!approvable(2));  // approved already
        saveScreen(&fx.window(), "bereavement_screen");

        // A click on a row without the button does nothing.
        QTest::mouseClick(screen->table()->viewport(), Qt::LeftButton, {},
                          screen->approveButtonAt(1).center());
        // Approving row 0 pays a fixed 500000, not the 120000 claimed: the approved total goes
        // from 1,000,000 to 1,500,000 and the pending count from 2 to 1.
        QTest::mouseClick(screen->table()->viewport(), Qt::LeftButton, {},
                          screen->approveButtonAt(0).center());
        QTRY_COMPARE(figureValues(screen), QStringList({"4", "UGX 1,500,000", "1"}));
        const Claim c = storedClaim(fx, other);
        QCOMPARE(c.status, QStringLiteral("APPROVED"));
        QCOMPARE(c.amountApproved, std::optional<double>(500000.0));
        // other - 1 is the recent member's claim, inserted just before, so this relies on
        // consecutive ids and confirms that the click on row 1 approved nothing.
        QCOMPARE(storedClaim(fx, other - 1).status, QStringLiteral("PENDING"));

        // 30 days on, the other member's wait is over too.
        fx.state->clock()->advanceSecs(30 * 86400);
        // Leaving and coming back lets openScreen show the table afresh under the moved clock: the
        // member once at 150 days is now at 180, the same edge row 0 was already on.
        fx.window().go("/dashboard");
        screen = openScreen(fx, "admin");
        QVERIFY(screen);
        QTRY_COMPARE(cell(screen, 1, ClaimsTableModel::WaitCol), QStringLiteral("Cleared"));
        QVERIFY(screen->model()->index(1, 0).data(ClaimsTableModel::DecisionRole).toBool());
    }

    // An officer's table has no action column at all.
    void officerHasNoActionColumn()
    {
        UiFixture fx;
        const QDateTime now = fx.state->clock()->now();
        const qint64 m = addMember(fx, "KAVU-2025-0001", "ACTIVE", now.addDays(-400));
        addClaim(fx, claimRow("BRV-2026-00001", m, "BEREAVEMENT", "PENDING", 500000, now));
        BereavementScreen* screen = openScreen(fx, "officer");
        QVERIFY(screen);
        // For an officer the model has one column fewer than BereavementColumnCount.
        QCOMPARE(screen->model()->columnCount(), int(ClaimsTableModel::BereavementColumnCount) - 1);
        // The wait is over, so only the role keeps the approval away.
        QTRY_COMPARE(cell(screen, 0, ClaimsTableModel::WaitCol), QStringLiteral("Cleared"));
        QVERIFY(!screen->model()->index(0, 0).data(ClaimsTableModel::DecisionRole).toBool());
        QVERIFY(screen->approveButtonAt(0).isNull());
    }

    // The eligibility check as the member's status and cover start decide it.
    void eligibilityCheck_data()
    {
        // Each row sets the member's status and how many days ago cover started; 120 days leaves
        // 180 − 120 = 60 days of the wait, and an eligible row has no error line, so its firstLine
        // goes unused.
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("daysCovered");
        QTest::addColumn<bool>("eligible");
        QTest::addColumn<QString>("firstLine");  // the start of the only error line
        QTest::newRow("active, four months") << "ACTIVE" << 120 << false
                                             << "\u2022 Bereavement 6-month waiting period not "
                                                "cleared. 60 days remaining";
        QTest::newRow("lapsed") << "LAPSED" << 400 << false << "\u2022 Member cover has lapsed.";
        QTest::newRow("active, seven months") << "ACTIVE" << 210 << true << "";
    }
    // Walks the dialog in order: the check stays disabled until a look-up finds a member, an
    // unknown identifier keeps it disabled and shows an error, then the check result decides
    // whether submit is enabled. Ineligible rows stop after saving a picture; the eligible row
    // goes on to submit and inspects what was stored.
    void eligibilityCheck()
    {
        QFETCH(QString, status);
        QFETCH(int, daysCovered);
        QFETCH(bool, eligible);
        QFETCH(QString, firstLine);
        UiFixture fx;
        const QDateTime now = fx.state->clock()->now();
        // addMember sets no beneficiary or phone, which the member card then shows as Not set.
        addMember(fx, "KAVU-2026-0001", status, now.addDays(-daysCovered), "Kemigisa Ruth");
        BereavementScreen* screen = openScreen(fx, "officer");
        QVERIFY(screen);
        QTest::mouseClick(child<QPushButton>(&fx.window(), "newBereavementClaim"), Qt::LeftButton);
        auto* dialog = screen->findChild<BereavementClaimDialog*>();
        QVERIFY(dialog);
        auto* check = child<QPushButton>(dialog, "checkEligibility");
        auto* submit = child<BusyButton>(dialog, "submitClaim");
        QVERIFY(!check->isEnabled());
        QVERIFY(lookUp(dialog, "KAVU-2026-9999"));
        QCOMPARE(dialog->errorMessage(), QStringLiteral("Member not found."));
        QVERIFY(!check->isEnabled());
        QVERIFY(lookUp(dialog, "KAVU-2026-0001"));
        QVERIFY(check->isEnabled());
        // No beneficiary stored.
        QCOMPARE(child<QLabel>(dialog, "beneficiaryLine")->text(),
                 QStringLiteral("Beneficiary: Not set ()"));
        QCOMPARE(child<QLabel>(dialog, "phoneLine")->text(), QStringLiteral("Phone: Not set"));
        QVERIFY(checkEligibility(dialog));
        QCOMPARE(child<QLabel>(dialog, "resultTitle")->text(),
                 eligible ? QStringLiteral("\u2713 Eligible for bereavement payout")
                          : QStringLiteral("\u2717 Not eligible"));
        const QStringList lines = resultLines(dialog);
        // An ineligible member gets exactly one error line, and only the start of that line is
        // compared.
        QCOMPARE(lines.size(), eligible ? 0 : 1);
        if (!eligible)
            QVERIFY2(lines.at(0).startsWith(firstLine), qPrintable(lines.at(0)));
        QCOMPARE(submit->isEnabled(), eligible);
        if (!eligible) {
            saveScreen(dialog, "bereavement_dialog_not_eligible");
            return;
        }
        // A stray key in the identifier box forgets nothing: only a look-up
        // changes the member, so its card, the check and its result stay.
        QTest::keyClick(child<AppTextBox>(dialog, "memberId"), Qt::Key_End);
        QTest::keyClicks(child<AppTextBox>(dialog, "memberId"), "7");
        QVERIFY(dialog->findChild<QWidget*>("memberCard")->isVisible());
        QVERIFY(check->isEnabled());
        QVERIFY(submit->isEnabled());
        QVERIFY(lookUp(dialog, "KAVU-2026-0001"));
        QVERIFY(checkEligibility(dialog));
        QVERIFY(submit->isEnabled());
        saveScreen(dialog, "bereavement_dialog_eligible");
        // Submitting may close or delete the dialog; the QPointer turns null on deletion, so the
        // wait accepts either outcome.
        QPointer<BereavementClaimDialog> open(dialog);
        QTest::mouseClick(submit, Qt::LeftButton);
        QTRY_VERIFY(!open || !open->isVisible());
        // Exactly one claim exists afterwards, and this slot wrote none, so it must be the
        // submitted one: numbered BRV-2026-00001, claimed at 500000, with no facility or
        // diagnosis.
        const std::vector<Claim> stored = fx.db([](AppDatabase& db) { return db.select<Claim>(); });
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored[0].claimRef, QStringLiteral("BRV-2026-00001"));
        QCOMPARE(stored[0].claimType, QStringLiteral("BEREAVEMENT"));
        QCOMPARE(stored[0].amountClaimed, 500000.0);
        QVERIFY(!stored[0].facilityId);
        QVERIFY(!stored[0].diagnosis);
        InfoBar* bar = fx.window().shell()->infoBar();
        QCOMPARE(bar->title(), QStringLiteral("Bereavement claim submitted: BRV-2026-00001"));
        QCOMPARE(bar->message(), QStringLiteral("Member: Kemigisa Ruth"));
        // One claim, nothing approved and one pending: the open screen picks up the new claim
        // without being reopened.
        QTRY_COMPARE(figureValues(screen), QStringList({"1", "UGX 0", "1"}));
    }
};

// QTEST_MAIN supplies main and runs each private slot in turn; the .moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TstBereavementScreen)
#include "tst_bereavement_screen.moc"
