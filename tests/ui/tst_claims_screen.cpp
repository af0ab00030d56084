/*
 * Exercises the claims list screen and the dialogs it opens, signed in as an administrator or an
 * officer. Tests drive the table, the filters, the row menus and the dialogs by mouse, keyboard
 * and accessibility calls. Members, facilities and claims are added through the fixture before the
 * screen opens. Some tests change the database while the screen is showing, to check that the list
 * and an open dialog follow. Results are checked on screen through the table model's columns and
 * roles, and in storage by reading claims back. The submit tests keep the dialog's order: look up
 * a member, validate, then submit.
 */
#include "claims_fixture.h"
#include "core/claims/claim_rules.h"
#include "core/claims/claims_state.h"
#include "core/facilities/facility_queries.h"
#include "screens.h"
#include "ui/claims/claim_decision_dialogs.h"
#include "ui/claims/claims_screen.h"
#include "ui/claims/claims_table_model.h"
#include "ui/claims/submit_claim_dialog.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"
#include "ui/components/info_bar.h"
#include "ui/shell/app_shell.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>

using namespace kavu;
using namespace kavu::test;

namespace {

constexpr qint64 kDay = 86400;

// Signs in, routes to the claims list and returns the screen once its body has left "loading". A
// failed sign-in, another screen type or a load over 5 seconds gives nullptr.
ClaimsScreen* openScreen(UiFixture& fx, const QString& user)
{
    if (!signIn(fx, user))
        return nullptr;
    fx.window().go("/claims");
    auto* screen = qobject_cast<ClaimsScreen*>(fx.window().shell()->screen());
    if (!screen || !QTest::qWaitFor([screen] { return screen->bodyState() != "loading"; }, 5000))
        return nullptr;
    return screen;
}

// Reads the display text of every row in one column, top to bottom, so row order can be compared
// as a single list.
QStringList column(const QAbstractItemModel* model, int col)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->index(r, col).data().toString();
    return out;
}

// If `text` is not among the entries, findText gives -1 and setCurrentIndex(-1) leaves the box
// with no selection.
void choose(QComboBox* box, const QString& text)
{
    // What picking the entry from the open list does.
    box->setCurrentIndex(box->findText(text));
}

void click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton);
}

// The rect is taken in viewport coordinates, so the click goes to the table's viewport at the
// rect's centre.
void clickCell(QTableView* table, const QRect& r)
{
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, r.center());
}

// Collects the text of every label named resultLine, in findChildren order.
QStringList resultLines(QWidget* dialog)
{
    QStringList lines;
    for (QLabel* l : dialog->findChildren<QLabel*>("resultLine"))
        lines << l->text();
    return lines;
}

// Looks the member up in the open dialog the way an officer does.
bool lookUp(SubmitClaimDialog* dialog, const QString& typed)
{
    // Cleared first, so the typed identifier replaces any earlier one.
    auto* box = child<AppTextBox>(dialog, "memberId");
    box->clear();
    QTest::keyClicks(box, typed);
    // The spy exists before the click, and checking its count first covers a look-up that finishes
    // during the click itself; wait only catches signals that come after it starts.
    QSignalSpy done(dialog, &SubmitClaimDialog::lookedUp);
    click(child<QPushButton>(dialog, "lookUp"));
    return done.count() > 0 || done.wait(5000);
}

bool validate(SubmitClaimDialog* dialog)
{
    // Same pattern as lookUp: the count covers a result emitted during the click, and the wait
    // covers one that comes later.
    QSignalSpy done(dialog, &SubmitClaimDialog::validated);
    click(child<QPushButton>(dialog, "validate"));
    return done.count() > 0 || done.wait(5000);
}

}  // namespace

// Claims list tests; each private slot runs as one test, with rows from its _data slot where one
// exists.
class TstClaimsScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The row buttons through the keyboard and a screen reader: the menu key
    // on the current row opens a menu of the row's buttons by name, and
    // pressing an item through the accessibility tree does what the button does.
    void rowActionsByKeyboardAndScreenReader()
    {
        UiFixture fx;
        const QDateTime now = fx.state->clock()->now();
        const qint64 m = addMember(fx, "KAVU-2026-0001", "ACTIVE", now.addDays(-200));
        addClaim(fx, claimRow("CLM-2026-00001", m, "OPD", "PENDING", 45000, now.addDays(-2)));
        const qint64 decided =
            addClaim(fx, claimRow("CLM-2026-00002", m, "OPD", "APPROVED", 45000, now.addDays(-1))
                             .set("amount_approved", 45000.0));
        ClaimsScreen* screen = openScreen(fx, "admin");
        QVERIFY(screen);
        QTableView* table = screen->table();
        // The table gets focus so the context-menu request below arrives as it would for the
        // focused widget.
        table->setFocus();
        const auto menuFor = [&](int row) -> QMenu* {
            // The test expects the menu to follow the current row set here, not the fixed point in
            // the event.
            table->setCurrentIndex(screen->model()->index(row, 0));
            // The platform turns the menu key into this request to the focused
            // widget; the offscreen platform has no keyboard map, so the test
            // hands it over itself.
            QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(2, 2), QPoint(2, 2));
            QApplication::sendEvent(table, &request);
            QMenu* menu = nullptr;
            // Menus from earlier calls can remain children of the screen, so the loop keeps the
            // last visible one named claimMenu.
            QTest::qWaitFor([&] {
                for (QMenu* m : screen->findChildren<QMenu*>("claimMenu"))
                    menu = m->isVisible() ? m : menu;
                return menu != nullptr;
            });
            return menu;
        };
        // Returns the names a screen reader would announce: the accessible name of each child of
        // the menu's interface, or an empty list if the menu has none.
        const auto spokenItems = [](QMenu* menu) {
            QStringList names;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
            for (int i = 0; iface && i < iface->childCount(); ++i)
                names << iface->child(i)->text(QAccessible::Name);
            return names;
        };
        // Presses the first item with a matching name and an action interface, as assistive
        // technology would; returns false if none matches.
        const auto press = [](QMenu* menu, const QString& name) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
            for (int i = 0; i < iface->childCount(); ++i) {
                QAccessibleInterface* item = iface->child(i);
                if (item->text(QAccessible::Name) == name && item->actionInterface()) {
                    item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                    return true;
                }
            }
            return false;
        };

        // The decided claim (the newest, first) offers only "View".
        QMenu* menu = menuFor(0);
        QVERIFY(menu);
        QCOMPARE(spokenItems(menu), QStringList({"View"}));
        // Closed so that the next lookup finds only the new menu visible.
        menu->close();
        // The pending one offers "View" and "OK"; "OK" opens the decision.
        menu = menuFor(1);
        QVERIFY(menu);
        QCOMPARE(spokenItems(menu), QStringList({"View", "OK"}));
        // For an administrator on a pending row, pressing OK is expected to open the approval
        // dialog.
        QVERIFY(press(menu, "OK"));
        QTRY_VERIFY(screen->findChild<ApproveClaimDialog*>());
        // reject() closes the dialog without approving, so the claims stay as they were.
        screen->findChild<ApproveClaimDialog*>()->reject();
        // "View" opens the claim.
        menu = menuFor(0);
        QVERIFY(menu);
        QVERIFY(press(menu, "View"));
        // QTRY because the route may change after the press returns.
        QTRY_COMPARE(fx.window().location(), QStringLiteral("/claims/detail/%1").arg(decided));
    }

    // Every heading shows in full at the widths an office desktop has.
    void headingsShowInFull_data()
    {
        // Three desktop widths, each row named by its number.
        QTest::addColumn<int>("width");
        for (int width : {1280, 1366, 1440})
            QTest::newRow(qPrintable(QString::number(width))) << width;
    }
    void headingsShowInFull()
    {
        QFETCH(int, width);
        UiFixture fx;
        ClaimsScreen* screen = openScreen(fx, "admin");
        QVERIFY(screen);
        // The height stays at 768; only the width varies.
        fx.window().resize(width, 768);
        // Lets the resize and the layout run before section widths are read.
        QCoreApplication::processEvents();
        QHeaderView* header = screen->table()->horizontalHeader();
        const QFontMetrics metrics(header->font());
        for (int c = 0; c < screen->model()->columnCount(); ++c) {
            const QString heading =
                screen->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            // Each section needs at least the heading's text width plus 8 pixels; a heading 60
            // pixels wide needs a section of 68 or more. On failure the heading is printed.
            QVERIFY2(header->sectionSize(c) >= metrics.horizontalAdvance(heading) + 8,
                     qPrintable(heading));
        }
    }

    // The status buttons and the type drop-down narrow the list; the header
    // counts every claim; rows of an unknown status or type are listed and
    // offer no decision; the filters outlive the screen.
    void filtersByStatusAndType()
    {
        UiFixture fx;
        const QDateTime now = fx.state->clock()->now();
        const qint64 m = addMember(fx, "KAVU-2026-0001", "ACTIVE", now.addDays(-200));
        // Six claims one day apart, from six days back to one, so the newest-first list starts
        // with CLM-2026-00004.
        addClaim(fx, claimRow("CLM-2026-00001", m, "OPD", "PENDING", 45000, now.addDays(-6)));
        addClaim(fx,
                 claimRow("BRV-2026-00001", m, "BEREAVEMENT", "PENDING", 500000, now.addDays(-5)));
        addClaim(fx,
                 claimRow("BRV-2026-00002", m, "BEREAVEMENT", "APPROVED", 500000, now.addDays(-4))
                     .set("amount_approved", 500000.0));
        addClaim(fx, claimRow("CLM-2026-00002", m, "IPD", "QUERIED", 900000, now.addDays(-3)));
        // Rows that arrive from elsewhere with codes this program does not know.
        addClaim(fx, claimRow("CLM-2026-00003", m, "OPD", "ESCALATED", 1000, now.addDays(-2)));
        addClaim(fx, claimRow("CLM-2026-00004", m, "OPDD", "PENDING", 2000, now.addDays(-1)));
        ClaimsScreen* screen = openScreen(fx, "admin");
        QVERIFY(screen);
        // The tester watches the model through every filter change and reports any inconsistency
        // as a QtTest failure.
        QAbstractItemModelTester tester(screen->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QAbstractItemModel* model = screen->model();
        // The subtitle counts all six stored claims, unknown codes included, and stays the same
        // under the filters, as checked again below.
        QCOMPARE(screen->subtitle(), QStringLiteral("6 claims"));
        // The headings a screen reader reads are the ones shown, as written.
        QCOMPARE(spokenHeadings(screen->table()),
                 QStringList({"Claim Ref", "Member", "Type", "Diagnosis", "Claimed", "Approved",
                              "Date", "Status", ""}));
        QCOMPARE(column(model, ClaimsTableModel::RefCol),
                 QStringList({"CLM-2026-00004", "CLM-2026-00003", "CLM-2026-00002",
                              "BRV-2026-00002", "BRV-2026-00001", "CLM-2026-00001"}));
        // Both unknown rows are listed; only real PENDING rows offer a decision
        // (the misspelt type is still pending, so it may be decided).
        const auto decides = [&](int row) {
            return model->index(row, ClaimsTableModel::ActionsCol)
                .data(ClaimsTableModel::DecisionRole)
                .toBool();
        };
        QVERIFY(!decides(1));  // ESCALATED
        QVERIFY(!decides(2));  // QUERIED
        QVERIFY(!decides(3));  // APPROVED
        QVERIFY(decides(4));
        // Row 3 is the APPROVED bereavement claim, whose amount is shown with separators; row 4 is
        // pending and shows an em dash.
        QCOMPARE(model->index(3, ClaimsTableModel::ApprovedCol).data().toString(),
                 QStringLiteral("UGX 500,000"));
        QCOMPARE(model->index(4, ClaimsTableModel::ApprovedCol).data().toString(),
                 QStringLiteral("\u2014"));
        // QTRY because the member cell may fill in after the list first appears.
        QTRY_COMPARE(model->index(0, ClaimsTableModel::MemberCol).data().toString(),
                     QStringLiteral("KAVU-2026-0001"));
        // The identifier's tooltip names the member; other cells carry none.
        QCOMPARE(model->index(0, ClaimsTableModel::MemberCol).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Akiiki Mugisa"));
        QVERIFY(model->index(0, ClaimsTableModel::RefCol).data(Qt::ToolTipRole).isNull());
        saveScreen(&fx.window(), "claims_screen");

        // PENDING keeps the three pending rows, misspelt type included; the ESCALATED and QUERIED
        // rows drop out.
        click(screen->statusButton("PENDING"));
        QCOMPARE(column(model, ClaimsTableModel::RefCol),
                 QStringList({"CLM-2026-00004", "BRV-2026-00001", "CLM-2026-00001"}));
        QVERIFY(screen->statusButton("PENDING")->isChecked());
        QVERIFY(!screen->statusButton("ALL")->isChecked());
        // Status and type combine: pending plus bereavement leaves only BRV-2026-00001.
        choose(screen->typeFilter(), "BEREAVEMENT");
        QCOMPARE(column(model, ClaimsTableModel::RefCol), QStringList({"BRV-2026-00001"}));
        QCOMPARE(screen->subtitle(), QStringLiteral("6 claims"));
        click(screen->statusButton("QUERIED"));
        // QUERIED with bereavement matches nothing, so the body switches to its empty state.
        QCOMPARE(screen->bodyState(), QStringLiteral("empty"));
        QCOMPARE(child<QLabel>(screen, "emptyMessage")->text(), QStringLiteral("No claims found."));
        click(screen->statusButton("APPROVED"));
        QCOMPARE(column(model, ClaimsTableModel::RefCol), QStringList({"BRV-2026-00002"}));

        // Leaving and coming back keeps both filters.
        fx.window().go("/members");
        fx.window().go("/claims");
        screen = qobject_cast<ClaimsScreen*>(fx.window().shell()->screen());
        QVERIFY(screen);
        QVERIFY(QTest::qWaitFor([screen] { return screen->bodyState() != "loading"; }));
        QCOMPARE(screen->typeFilter()->currentText(), QStringLiteral("BEREAVEMENT"));
        QVERIFY(screen->statusButton("APPROVED")->isChecked());
        QCOMPARE(column(screen->model(), ClaimsTableModel::RefCol),
                 QStringList({"BRV-2026-00002"}));

        // A claim decided elsewhere moves into the filtered list by itself.
        fx.db([](AppDatabase& db) {
            db.updateWhere(ChangeSet(Claim::table())
                               .set("status", "APPROVED")
                               .set("amount_approved", 500000.0),
                           "claim_ref = ?", {"BRV-2026-00001"});
        });
        // BRV-2026-00002, four days back, stays above the newly approved BRV-2026-00001, five days
        // back, because the list stays newest first.
        QTRY_COMPARE(column(screen->model(), ClaimsTableModel::RefCol),
                     QStringList({"BRV-2026-00002", "BRV-2026-00001"}));
        // Clearing both filters brings back all six rows.
        choose(screen->typeFilter(), "ALL");
        click(screen->statusButton("ALL"));
        QCOMPARE(screen->model()->rowCount(), 6);
    }

    // "View" and Enter lead to the claim's detail screen.
    void viewOpensTheDetail()
    {
        UiFixture fx;
        const QDateTime now = fx.state->clock()->now();
        const qint64 m = addMember(fx, "KAVU-2026-0001", "ACTIVE", now.addDays(-200));
        const qint64 first =
            addClaim(fx, claimRow("CLM-2026-00001", m, "OPD", "PENDING", 45000, now.addDays(-2)));
        const qint64 second =
            addClaim(fx, claimRow("CLM-2026-00002", m, "OPD", "PENDING", 5000, now.addDays(-1)));
        // An officer can open a claim even though the officer cannot decide it.
        ClaimsScreen* screen = openScreen(fx, "officer");
        QVERIFY(screen);
        // The list is newest first, so row 1 is the older claim and its View button leads to
        // `first`.
        clickCell(screen->table(), screen->viewButtonAt(1));
        QCOMPARE(fx.window().location(), QStringLiteral("/claims/detail/%1").arg(first));
        fx.window().go("/claims");
        screen = qobject_cast<ClaimsScreen*>(fx.window().shell()->screen());
        // Waits for the table state in particular, since the Enter below needs rows.
        QVERIFY(QTest::qWaitFor([screen] { return screen->bodyState() == "table"; }));
        screen->table()->setFocus();
        screen->table()->setCurrentIndex(screen->model()->index(0, 0));
        // Enter opens the current row, row 0, which is the newer claim, `second`.
        QTest::keyClick(screen->table(), Qt::Key_Return);
        QCOMPARE(fx.window().location(), QStringLiteral("/claims/detail/%1").arg(second));
    }

    // "OK" exists only for an administrator and only on pending rows; an
    // officer's list has none.
    void approvalFromTheList_data()
    {
        // `approved` is the amount expected in storage after approval; -1 marks the officer row,
        // where no approval may happen.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("approved");  // -1: no "OK" at all
        QTest::newRow("officer: no OK") << "officer"
                                        << "" << -1.0;
        // An empty box approves the full 45000 claimed.
        QTest::newRow("admin, empty box: the claim") << "admin"
                                                     << "" << 45000.0;
        QTest::newRow("admin, separators: as typed") << "admin"
                                                     << "30,000" << 30000.0;
        QTest::newRow("admin, lower amount") << "admin"
                                             << "30000" << 30000.0;
        // Zero is accepted as an approved amount.
        QTest::newRow("admin, zero") << "admin"
                                     << "0" << 0.0;
    }
    void approvalFromTheList()
    {
        QFETCH(QString, user);
        QFETCH(QString, typed);
        QFETCH(double, approved);
        UiFixture fx;
        const QDateTime now = fx.state->clock()->now();
        const qint64 m = addMember(fx, "KAVU-2026-0001", "ACTIVE", now.addDays(-200));
        const qint64 id =
            addClaim(fx, claimRow("CLM-2026-00001", m, "OPD", "PENDING", 45000, now.addDays(-1)));
        ClaimsScreen* screen = openScreen(fx, user);
        QVERIFY(screen);
        // For the officer, no dialog may appear after this click.
        clickCell(screen->table(), screen->approveButtonAt(0));
        auto* dialog = screen->findChild<ApproveClaimDialog*>();
        if (approved < 0) {
            QVERIFY(!dialog);
            // The screen's own opener returns null for an officer as well, and the claim stays
            // PENDING.
            QVERIFY(!screen->openApproveDialog(0));
            QCOMPARE(storedClaim(fx, id).status, QStringLiteral("PENDING"));
            return;
        }
        QVERIFY(dialog);
        auto* box = child<AppTextBox>(dialog, "approvedAmount");
        // The box starts with the claimed amount, written without separators.
        QCOMPARE(box->text(), QStringLiteral("45000"));
        // Select all and Backspace empty the box the way a user would before typing.
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, typed);
        // The QPointer becomes null if the dialog is deleted after approving, so the wait accepts
        // either deletion or hiding.
        QPointer<ApproveClaimDialog> open(dialog);
        click(child<QPushButton>(dialog, "approve"));
        QTRY_VERIFY(!open || !open->isVisible());
        const Claim c = storedClaim(fx, id);
        QCOMPARE(c.status, QStringLiteral("APPROVED"));
        QCOMPARE(c.amountApproved, std::optional<double>(approved));
        // processed_by is the administrator's display name.
        QCOMPARE(c.processedBy, std::optional<QString>("System Administrator"));
        // The list follows by itself; the row no longer offers a decision.
        QTRY_COMPARE(screen->model()->index(0, ClaimsTableModel::StatusCol).data().toString(),
                     QStringLiteral("APPROVED"));
        QVERIFY(!screen->model()->index(0, 0).data(ClaimsTableModel::DecisionRole).toBool());
    }

    // A negative or not finite amount is refused in the dialog and nothing is
    // written; an amount above the claim is taken, with a warning line; a claim
    // decided meanwhile elsewhere is refused with the controller's words.
    void approvalAmountsAndRefusals()
    {
        UiFixture fx;
        const QDateTime now = fx.state->clock()->now();
        const qint64 m = addMember(fx, "KAVU-2026-0001", "ACTIVE", now.addDays(-200));
        const qint64 id =
            addClaim(fx, claimRow("CLM-2026-00001", m, "OPD", "PENDING", 45000, now.addDays(-1)));
        ClaimsScreen* screen = openScreen(fx, "admin");
        QVERIFY(screen);
        ApproveClaimDialog* dialog = screen->openApproveDialog(0);
        QVERIFY(dialog);
        auto* box = child<AppTextBox>(dialog, "approvedAmount");
        QVERIFY(!dialog->warningShown());
        // "-5" is negative, "nan" is not a number and "1e999" is beyond double range. Each is
        // refused with the same message and leaves the claim PENDING.
        for (const char* bad : {"-5", "nan", "1e999"}) {
            box->clear();
            QTest::keyClicks(box, bad);
            click(child<QPushButton>(dialog, "approve"));
            QCOMPARE(dialog->errorMessage(), QStringLiteral("Enter a valid approved amount."));
            QCOMPARE(storedClaim(fx, id).status, QStringLiteral("PENDING"));
        }
        box->clear();
        // 50000 is above the 45000 claimed, so the warning shows while approval stays possible.
        QTest::keyClicks(box, "50000");
        QVERIFY(dialog->warningShown());
        // Decided on another desktop while the dialog was open.
        fx.db([id](AppDatabase& db) {
            // Written straight to storage, as if another desktop had rejected the claim.
            db.updateWhere(ChangeSet(Claim::table()).set("status", "REJECTED"), "id = ?", {id});
        });
        click(child<QPushButton>(dialog, "approve"));
        // 50000 is a valid amount, so this refusal is the controller's, about the status, not the
        // dialog's.
        QTRY_COMPARE(dialog->errorMessage(), QStringLiteral("This claim is no longer pending."));
        QVERIFY(dialog->isVisible());
        // After the refusal the dialog stays open and Approve is enabled again.
        QVERIFY(child<QPushButton>(dialog, "approve")->isEnabled());
        QCOMPARE(storedClaim(fx, id).status, QStringLiteral("REJECTED"));
        // No approved amount is written next to the other desktop's rejection.
        QVERIFY(!storedClaim(fx, id).amountApproved);
    }

    // Validate, then submit: "Submit Claim" follows a passing result only, and
    // changing what was validated takes it away.
    void validateThenSubmit()
    {
        UiFixture fx;
        const QDateTime now = fx.state->clock()->now();
        // Both members joined 60 days back: one ACTIVE, one still PENDING.
        addMember(fx, "KAVU-2026-0001", "ACTIVE", now.addDays(-60), "Kemigisa Ruth");
        addMember(fx, "KAVU-2026-0002", "PENDING", now.addDays(-60), "Birungi Ann");
        addFacility(fx, "FAC-901", "Fort Portal Regional Referral");
        addFacility(fx, "FAC-902", "Kagote Health Centre III");
        // The trailing false gives a facility that must not appear in the dialog's list.
        addFacility(fx, "FAC-903", "Closed Clinic", false);
        ClaimsScreen* screen = openScreen(fx, "officer");
        QVERIFY(screen);
        click(child<QPushButton>(&fx.window(), "submitClaim"));
        auto* dialog = screen->findChild<SubmitClaimDialog*>();
        QVERIFY(dialog);
        // Facilities load after the dialog opens, so the test waits for them before reading the
        // list.
        QTRY_VERIFY(dialog->facilitiesLoaded());
        auto* submit = child<BusyButton>(dialog, "submitClaim");
        auto* facility = child<QComboBox>(dialog, "facility");
        // Active facilities only, in table order, after the "none" entry.
        const std::vector<Facility> active =
            fx.db([](AppDatabase& db) { return getActiveFacilities(db); });
        QCOMPARE(facility->count(), int(active.size()) + 1);
        QCOMPARE(facility->itemText(0), QStringLiteral("Select facility..."));
        // The last entry is the last active facility in table order, so the inactive one added
        // after it is skipped.
        QCOMPARE(facility->itemText(facility->count() - 1),
                 QStringLiteral("Kagote Health Centre III"));
        QCOMPARE(facility->findText("Closed Clinic"), -1);
        QCOMPARE(child<QComboBox>(dialog, "diagnosis")->currentText(), QStringLiteral("Malaria"));
        // Submit stays disabled until a validation has passed.
        QVERIFY(!submit->isEnabled());

        // Validating before any look-up names the missing step.
        click(child<QPushButton>(dialog, "validate"));
        QCOMPARE(dialog->errorMessage(), QStringLiteral("Look up a member first."));
        // The look-up is case-sensitive, so the lower-case identifier finds no member.
        QVERIFY(lookUp(dialog, "kavu-2026-0001"));  // the case must match
        QCOMPARE(dialog->errorMessage(), QStringLiteral("Member not found."));
        QVERIFY(!dialog->member());

        // A pending member fails with its one message.
        QVERIFY(lookUp(dialog, "  KAVU-2026-0002 "));
        // Spaces around the typed identifier are ignored, unlike letter case.
        QVERIFY(dialog->member());
        QCOMPARE(child<QLabel>(dialog, "memberFound")->text(),
                 QStringLiteral("Birungi Ann \u00B7 KAVU-2026-0002 \u00B7 PENDING"));
        QTest::keyClicks(child<AppTextBox>(dialog, "amount"), "45000");
        QVERIFY(validate(dialog));
        QCOMPARE(child<QLabel>(dialog, "resultTitle")->text(),
                 QStringLiteral("\u2716  Validation failed"));
        // A single failing line, whose text begins with the cover message.
        QCOMPARE(resultLines(dialog).size(), 1);
        QVERIFY(resultLines(dialog).at(0).startsWith(
            "\u2022 Member cover is not yet active. Full annual contribution of UGX"));
        QVERIFY(!submit->isEnabled());
        saveScreen(dialog, "submit_claim_failed");
        // Clicking a disabled button delivers nothing, so storage stays empty.
        click(submit);  // disabled: nothing happens
        QCOMPARE(fx.db([](AppDatabase& db) { return db.select<Claim>().size(); }), size_t(0));

        // An active member past the 30 days, a claim above the OPD limit.
        QVERIFY(lookUp(dialog, "KAVU-2026-0001"));
        // A new look-up drops the earlier result.
        QVERIFY(!dialog->result());
        auto* amount = child<AppTextBox>(dialog, "amount");
        amount->clear();
        QTest::keyClicks(amount, "800000");
        // The facility is chosen before validating so that a later change has a result to take
        // away.
        choose(facility, "Kagote Health Centre III");
        QVERIFY(validate(dialog));
        QCOMPARE(child<QLabel>(dialog, "resultTitle")->text(),
                 QStringLiteral("\u2714  Claim passed all validations"));
        // A passing result can carry warnings: 800000 against the 750000 limit gives one warning
        // line, and Submit is still enabled.
        QCOMPARE(resultLines(dialog),
                 QStringList({"\u26A0 Amount exceeds OPD limit of UGX 750000."}));
        QVERIFY(submit->isEnabled());
        saveScreen(dialog, "submit_claim_passed");

        // The facility and the diagnosis take the result away; the amount does not.
        choose(facility, "Fort Portal Regional Referral");
        QVERIFY(!submit->isEnabled());
        QVERIFY(validate(dialog));
        QVERIFY(submit->isEnabled());
        choose(child<QComboBox>(dialog, "diagnosis"), "Typhoid");
        QVERIFY(!submit->isEnabled());
        QVERIFY(validate(dialog));
        // Backspace turns "800000" into "80000" and the result stays; typing "0" below brings back
        // the 800000 that is stored.
        QTest::keyClick(amount, Qt::Key_Backspace);
        QVERIFY(submit->isEnabled());  // an amount edit keeps the result
        QTest::keyClicks(amount, "0");
        QVERIFY(validate(dialog));
        QVERIFY(submit->isEnabled());
        // A stray key in the identifier box keeps the member found, its card
        // and the result: only a look-up changes the member.
        auto* memberId = child<AppTextBox>(dialog, "memberId");
        // The stray key goes at the end of the identifier, which is typed but not looked up.
        QTest::keyClick(memberId, Qt::Key_End);
        QTest::keyClicks(memberId, "x");
        QVERIFY(dialog->member());
        QVERIFY(child<QLabel>(dialog, "memberFound")->isVisible());
        QVERIFY(submit->isEnabled());

        // The dialog may be deleted once the claim is submitted, so a QPointer tracks it.
        QPointer<SubmitClaimDialog> open(dialog);
        click(submit);
        QTRY_VERIFY(!open || !open->isVisible());
        const std::vector<Claim> stored = fx.db([](AppDatabase& db) { return db.select<Claim>(); });
        QCOMPARE(stored.size(), size_t(1));
        // The first claim stored gets the reference ending in 00001; submittedBy is the officer's
        // display name.
        QCOMPARE(stored[0].claimRef, QStringLiteral("CLM-2026-00001"));
        QCOMPARE(stored[0].amountClaimed, 800000.0);
        QCOMPARE(stored[0].diagnosis, std::optional<QString>("Typhoid"));
        QCOMPARE(stored[0].submittedBy, QStringLiteral("Scheme Officer"));
        // The shell's info bar reports the new reference, and then the member and claim type.
        InfoBar* bar = fx.window().shell()->infoBar();
        QCOMPARE(bar->title(), QStringLiteral("Claim submitted: CLM-2026-00001"));
        QCOMPARE(bar->message(),
                 QStringLiteral("Kemigisa Ruth \u2014 OPD \u00B7 Pending admin approval"));
        // The subtitle follows the new row; the wording keeps the plural even for one claim.
        QTRY_COMPARE(screen->subtitle(), QStringLiteral("1 claims"));
    }

    // An empty amount validates as 0 and is refused when submitting; a
    // bereavement hides the medical fields and applies the six-month wait.
    void amountsAndBereavementInTheSubmitDialog()
    {
        UiFixture fx;
        const QDateTime now = fx.state->clock()->now();
        // Joined 60 days back, so it is still inside the bereavement wait checked below.
        addMember(fx, "KAVU-2026-0001", "ACTIVE", now.addDays(-60));
        ClaimsScreen* screen = openScreen(fx, "officer");
        QVERIFY(screen);
        SubmitClaimDialog* dialog = screen->openSubmitDialog();
        QVERIFY(lookUp(dialog, "KAVU-2026-0001"));
        QVERIFY(validate(dialog));
        // Validation passes with no warning, so only submission catches the empty amount.
        QVERIFY(dialog->result() && dialog->result()->isValid);
        QVERIFY(dialog->result()->warnings.isEmpty());
        click(child<QPushButton>(dialog, "submitClaim"));
        QCOMPARE(dialog->errorMessage(), QStringLiteral("Enter a valid amount."));
        QCOMPARE(fx.db([](AppDatabase& db) { return db.select<Claim>().size(); }), size_t(0));

        auto* medical = child<QComboBox>(dialog, "diagnosis");
        QVERIFY(medical->isVisibleTo(dialog));
        // Changing the claim type drops the previous result.
        choose(child<QComboBox>(dialog, "claimType"), "BEREAVEMENT");
        QVERIFY(!dialog->result());
        // isVisibleTo judges against the dialog, so the check holds whatever the dialog's own
        // visibility.
        QVERIFY(!medical->isVisibleTo(dialog));
        QVERIFY(!child<QComboBox>(dialog, "facility")->isVisibleTo(dialog));
        QVERIFY(validate(dialog));
        QVERIFY(!dialog->result()->isValid);
        // With the member added 60 days back, the message reports 120 days remaining.
        QVERIFY(resultLines(dialog).at(0).startsWith(
            "\u2022 Bereavement 6-month waiting period not cleared. 120 days remaining"));
        // Closes the dialog without submitting.
        dialog->reject();
    }
};

// QTEST_MAIN supplies main(), which runs each private slot of the class as a test.
QTEST_MAIN(TstClaimsScreen)
#include "tst_claims_screen.moc"
