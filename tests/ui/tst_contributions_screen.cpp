/*
 * Drives the contributions screen and its payment dialog through the app window: each test seeds
 * rows, signs in as the officer, opens "/contributions" and then checks what the list, figure
 * cards, dialog and info bar show. Helpers in the anonymous namespace seed members and payments
 * through fx.db, return the screen only after it has left its loading state, and open a dialog
 * with a member already looked up. Each slot builds its own UiFixture and seeds only the rows it
 * needs. Reads that finish later are awaited with qWaitFor or the QTRY_ macros.
 */
#include "core/auth/sign_in.h"
#include "core/contributions/contribution_queries.h"
#include "core/members/cover_lifecycle.h"
#include "member_row.h"
#include "screens.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"
#include "ui/components/elided_label.h"
#include "ui/components/info_bar.h"
#include "ui/components/stat_card.h"
#include "ui/contributions/contributions_screen.h"
#include "ui/contributions/payment_dialog.h"
#include "ui/contributions/payments_table_model.h"
#include "ui/shell/app_shell.h"
#include "ui_fixture.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTableView>

using namespace kavu;
using namespace kavu::test;

namespace {

constexpr qint64 kDay = 86400;

// Returns nullptr if the officer sign-in fails, if the shell's current screen is not a
// ContributionsScreen, or if the body is still "loading" after 5 seconds. Callers can then fail on
// QVERIFY(screen) instead of reading an empty model.
ContributionsScreen* openScreen(UiFixture& fx)
{
    if (!QCoro::waitFor(handleLogin(*fx.state, "officer", kOfficerPass)).signedIn)
        return nullptr;
    fx.window().go("/contributions");
    auto* screen = qobject_cast<ContributionsScreen*>(fx.window().shell()->screen());
    if (!screen || !QTest::qWaitFor([screen] { return screen->bodyState() != "loading"; }, 5000))
        return nullptr;
    return screen;
}

// Inserts one member and returns its new row id. The annual contribution comes from the tier and
// the cover end from coverStart, so the balance a test expects is that annual figure minus paid.
// For example, PLUS_1 with 100000 paid gives a balance of 111,500. The defaults give a pending
// member, not activated, whose cover starts on 1 January 2026.
qint64 addMember(UiFixture& fx, const QString& id, const QString& tier, double paid,
                 const QString& status = "PENDING", bool activated = false,
                 const QDateTime& coverStart = QDateTime(QDate(2026, 1, 1), QTime(0, 0)))
{
    return fx.db([=](AppDatabase& db) {
        return db.insert(memberRow(id, coverStart)
                             .set("tier", tier)
                             .set("total_paid", paid)
                             .set("annual_contribution", tierAnnualContribution(tier))
                             .set("status", status)
                             .set("cover_activated", activated)
                             .set("cover_end_date", coverEndFor(coverStart)));
    });
}

// Inserts one contribution row with balance_after equal to the amount and both cover dates set to
// paidAt. Every payment gets the same period and recorder, so tests differ only in member,
// receipt, amount, time and activation flag.
void addPayment(UiFixture& fx, qint64 member, const QString& receipt, double amount,
                const QDateTime& paidAt, bool activated = false)
{
    fx.db([=](AppDatabase& db) {
        db.insert(ChangeSet(Contribution::table())
                      .set("member_id", member)
                      .set("amount", amount)
                      .set("balance_after", amount)
                      .set("paid_at", paidAt)
                      .set("receipt_number", receipt)
                      .set("period_covered", "2026-2027")
                      .set("cover_from", paidAt)
                      .set("cover_to", paidAt)
                      .set("recorded_by", "Scheme Officer")
                      .set("activated_cover", activated));
    });
}

// Finds a child widget by its objectName. It yields nullptr when no child of that name and type
// exists, so a renamed widget shows up as a crash in the test that uses it.
template <typename T> T* child(QWidget* w, const char* name)
{
    return w->findChild<T*>(QString::fromLatin1(name));
}

// Types the ID, clicks Look Up and waits, up to qWaitFor's default timeout, until the dialog holds
// a member or shows an error. A miss therefore still returns the dialog, so callers can check the
// error text. Only a look-up that settles neither way returns nullptr.
PaymentDialog* dialogWithMember(ContributionsScreen* screen, const QString& memberId)
{
    PaymentDialog* dialog = screen->openPaymentDialog();
    child<AppTextBox>(dialog, "memberId")->setText(memberId);
    QTest::mouseClick(child<QPushButton>(dialog, "lookUp"), Qt::LeftButton);
    if (!QTest::qWaitFor(
            [dialog] { return dialog->member() || !dialog->errorMessage().isEmpty(); }))
        return nullptr;
    return dialog;
}

}  // namespace

// Each private slot runs as one test case. The *_data slots supply rows for the slot of the same
// name without the suffix.
class TstContributionsScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listFiguresAndMembersOnShow()
    {
        UiFixture fx;
        // PLUS_1's annual contribution is 211,500, which the running-total cell repeats below as
        // "of UGX 211,500".
        const qint64 a = addMember(fx, "KAVU-2026-0001", "PLUS_1", 211500, "ACTIVE", true);
        const QDateTime now = fx.state->clock()->now();  // 5 March 2026
        addPayment(fx, a, "RCP-2025-00009", 50000, QDateTime(QDate(2025, 12, 31), QTime(12, 0)));
        addPayment(fx, a, "RCP-2026-00001", 100000, now.addDays(-20), true);
        addPayment(fx, a, "RCP-2026-00002", 61500, now.addDays(-1));
        ContributionsScreen* screen = openScreen(fx);
        QVERIFY(screen);
        // The tester lives to the end of the slot. It therefore also checks the row insert that
        // happens later, and reports any inconsistent model signal as a QtTest failure.
        QAbstractItemModelTester tester(screen->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(screen->subtitle(), QStringLiteral("3 payments recorded"));
        const QAbstractItemModel* model = screen->model();
        // Rows run newest first: the payment one day ago is row 0 and the one on 31 December 2025
        // is row 2.
        QCOMPARE(model->index(0, PaymentsTableModel::ReceiptCol).data().toString(),
                 QStringLiteral("RCP-2026-00002"));
        QCOMPARE(model->index(2, PaymentsTableModel::ReceiptCol).data().toString(),
                 QStringLiteral("RCP-2025-00009"));
        // Last year's payment counts in neither the year's total nor the month's count.
        QCOMPARE(screen->figures()[0]->value(), QStringLiteral("UGX 161,500"));
        // Of this year's two payments only the one a day ago falls in the current month. The
        // year's total is 100,000 + 61,500 = 161,500.
        QCOMPARE(screen->figures()[1]->value(), QStringLiteral("1"));  // 13 February is last month
        // Only RCP-2026-00001 was saved with activated set, so the activations card shows 1.
        QCOMPARE(screen->figures()[2]->value(), QStringLiteral("1"));
        // Member cells fill in once the members on show are read.
        QTRY_COMPARE(model->index(0, PaymentsTableModel::MemberCol).data().toString(),
                     QStringLiteral("KAVU-2026-0001"));
        QCOMPARE(model->index(0, PaymentsTableModel::MemberCol).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Akiiki Mugisa"));
        QCOMPARE(model->index(0, PaymentsTableModel::RunningTotalCol)
                     .data(PaymentsTableModel::AnnualTextRole)
                     .toString(),
                 QStringLiteral("of UGX 211,500"));

        // A payment recorded elsewhere reaches the open list at its place, without a reset.
        addPayment(fx, a, "RCP-2026-00003", 1000, now);
        // The new payment is dated now, so it sorts above RCP-2026-00002. The total rises by
        // 1,000, from 161,500 to 162,500.
        QTRY_COMPARE(screen->subtitle(), QStringLiteral("4 payments recorded"));
        QCOMPARE(model->index(0, PaymentsTableModel::ReceiptCol).data().toString(),
                 QStringLiteral("RCP-2026-00003"));
        QCOMPARE(screen->figures()[0]->value(), QStringLiteral("UGX 162,500"));
        // What is painted, not only what is held.
        QCOMPARE(screen->figures()[0]->findChild<QLabel*>("statCardValue")->text(),
                 QStringLiteral("UGX 162,500"));
    }

    // Seeds 300 members with one payment each, all inside a single transaction so the seeding
    // stays one write.
    void onlyTheMembersOnShowAreRead()
    {
        UiFixture fx;
        fx.db([](AppDatabase& db) {
            auto tx = db.transaction();
            for (int i = 1; i <= 300; ++i) {
                const qint64 m = db.insert(
                    memberRow(QStringLiteral("KAVU-2026-%1").arg(i, 4, 10, QLatin1Char('0'))));
                db.insert(ChangeSet(Contribution::table())
                              .set("member_id", m)
                              .set("amount", 1000.0)
                              .set("paid_at", db.now().addSecs(-i))
                              .set("receipt_number",
                                   QStringLiteral("RCP-2026-%1").arg(i, 5, 10, QLatin1Char('0')))
                              .set("period_covered", "2026-2027")
                              .set("cover_from", db.now())
                              .set("cover_to", db.now())
                              .set("recorded_by", "Scheme Officer"));
            }
            tx->commit();
        });
        ContributionsScreen* screen = openScreen(fx);
        QVERIFY(screen);
        QVERIFY(QTest::qWaitForWindowExposed(&fx.window()));
        // Member details load after the rows appear, so the test first waits for any member to be
        // known. Only then does it bound how many are known.
        QTRY_VERIFY(screen->model()->membersKnown() > 0);
        // A screenful of rows, read in one or two batches; never all 300.
        QVERIFY2(screen->model()->membersKnown() < 40,
                 qPrintable(QString::number(screen->model()->membersKnown())));
        // The read count is bounded too. A model that read one member per row would stay under 40
        // members but fail here.
        QVERIFY(screen->model()->memberReads() <= 3);
    }

    // With no payments the body switches from "loading" to "empty", and the subtitle still gives a
    // count of 0.
    void emptyList()
    {
        UiFixture fx;
        ContributionsScreen* screen = openScreen(fx);
        QVERIFY(screen);
        QCOMPARE(screen->bodyState(), QStringLiteral("empty"));
        QCOMPARE(screen->subtitle(), QStringLiteral("0 payments recorded"));
    }

    // The rows show that leading and trailing spaces are ignored. Case and inner spaces are kept,
    // so "kavu-" and a split ID both miss.
    void lookUp_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("found");
        QTest::newRow("exact") << "KAVU-2026-0001" << true;
        QTest::newRow("spaces around") << "  KAVU-2026-0001 " << true;
        QTest::newRow("lower case") << "kavu-2026-0001" << false;
        QTest::newRow("space inside") << "KAVU-2026- 0001" << false;
    }
    void lookUp()
    {
        QFETCH(QString, typed);
        QFETCH(bool, found);
        UiFixture fx;
        addMember(fx, "KAVU-2026-0001", "PLUS_1", 100000);
        ContributionsScreen* screen = openScreen(fx);
        PaymentDialog* dialog = dialogWithMember(screen, typed);
        QCOMPARE(dialog->member().has_value(), found);
        if (found) {
            // The amount is prefilled with the whole balance: 211,500 annual less 100,000 paid is
            // 111,500.
            QCOMPARE(dialog->amountText(), QStringLiteral("111500"));
            QCOMPARE(child<QLabel>(dialog, "balanceLine")->text(),
                     QStringLiteral("Balance: UGX 111,500"));
            QCOMPARE(child<QLabel>(dialog, "memberLine")->text(),
                     QString::fromUtf8("KAVU-2026-0001 \u00B7 Kabarole \u00B7 PLUS 1"));
        } else {
            QCOMPARE(dialog->errorMessage(),
                     QStringLiteral("Member not found. Check the member ID and try again."));
        }
    }

    // An empty error column means the save must succeed and close the dialog. Otherwise the dialog
    // must stay open with exactly that message and store no row.
    void saveChecks_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("error");  // empty: recorded
        const QString invalid = QStringLiteral("Enter a valid payment amount.");
        const QString tooMuch =
            QStringLiteral("Amount exceeds balance due. Maximum payable: UGX 111,500");
        QTest::newRow("balance") << "111500"
                                 << "";
        // The limit accepts 111,501, one shilling above the balance, and rejects 111,502.
        QTest::newRow("one shilling over") << "111501"
                                           << "";
        QTest::newRow("two shillings over") << "111502" << tooMuch;
        QTest::newRow("empty") << "" << invalid;
        QTest::newRow("zero") << "0" << invalid;
        QTest::newRow("negative") << "-5" << invalid;
        QTest::newRow("text") << "abc" << invalid;
        // Only plain digit strings pass. Exponents, thousands separators, signs and a
        // sixteen-digit number are all refused with the same message.
        QTest::newRow("exponent") << "1e9" << invalid;
        QTest::newRow("separator") << "12,000" << invalid;
        QTest::newRow("sixteen digits") << "1234567890123456" << invalid;
    }
    void saveChecks()
    {
        QFETCH(QString, amount);
        QFETCH(QString, error);
        UiFixture fx;
        const qint64 id = addMember(fx, "KAVU-2026-0001", "PLUS_1", 100000);
        ContributionsScreen* screen = openScreen(fx);
        // QPointer becomes null if a successful save deletes the dialog, so the wait below accepts
        // either a closed dialog or a deleted one.
        QPointer<PaymentDialog> dialog = dialogWithMember(screen, "KAVU-2026-0001");
        child<AppTextBox>(dialog, "amount")->setText(amount);
        QTest::mouseClick(child<QPushButton>(dialog, "savePayment"), Qt::LeftButton);
        if (error.isEmpty()) {
            // Success is judged by the stored rows as well, since a hidden dialog alone would not
            // show that anything was written.
            QVERIFY(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }));
            QCOMPARE(
                fx.db([id](AppDatabase& db) { return getContributionsForMember(db, id).size(); }),
                size_t(1));
            return;
        }
        // A refused amount leaves the dialog open and the database untouched for this member.
        QCOMPARE(dialog->errorMessage(), error);
        QVERIFY(dialog->isVisible());
        QCOMPARE(fx.db([id](AppDatabase& db) { return getContributionsForMember(db, id).size(); }),
                 size_t(0));
    }

    // Enter after the member ID looks the member up and opens no calendar;
    // Enter in the amount saves the payment; the line under the amount says
    // what will be stored as it is typed.
    void enterLooksUpThenSaves()
    {
        UiFixture fx;
        const qint64 id = addMember(fx, "KAVU-2026-0001", "PLUS_1", 100000);
        ContributionsScreen* screen = openScreen(fx);
        QPointer<PaymentDialog> dialog = screen->openPaymentDialog();
        auto* memberId = child<AppTextBox>(dialog, "memberId");
        QTest::keyClicks(memberId, "KAVU-2026-0001");
        QTest::keyClick(memberId, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return dialog->member().has_value(); }));
        // The date picker looks up by objectName "datePicker". Its absence shows that Return in
        // the ID field did not fall through to the date control.
        QVERIFY(!dialog->findChild<QDialog*>("datePicker"));
        QCOMPARE(dialog->errorMessage(), QString());
        auto* amount = child<AppTextBox>(dialog, "amount");
        auto* echo = child<QLabel>(dialog, "amountEcho");
        amount->setFocus();
        amount->selectAll();
        // Uses keyClicks rather than setText so the echo line updates as each character is typed.
        QTest::keyClicks(amount, "12,000");
        QCOMPARE(echo->text(), QStringLiteral("Not a number"));
        amount->clear();
        QTest::keyClicks(amount, "5000");
        QCOMPARE(echo->text(), QStringLiteral("= UGX 5,000"));
        // Return in the amount field saves just as the Save button does. The test then counts one
        // stored contribution.
        QTest::keyClick(amount, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }));
        QCOMPARE(fx.db([id](AppDatabase& db) { return getContributionsForMember(db, id).size(); }),
                 size_t(1));
    }

    // A long name fits the dialog's width with "…", whole in its tooltip and
    // for screen readers; the dialog does not grow for it.
    void aLongNameFitsThePaymentDialog()
    {
        UiFixture fx;
        const QString name =
            QStringLiteral("Nakawunde Kobusingye Tumuhaise Akankwasa Byaruhanga Mugisa Atwooki K");
        const qint64 id = addMember(fx, "KAVU-2026-0001", "PLUS_1", 100000);
        // The long name is written after the insert, so memberRow's default name is replaced for
        // this member only.
        fx.db([id, name](AppDatabase& db) {
            db.updateWhere(ChangeSet(Member::table()).set("full_name", name), "id = ?", {id});
        });
        ContributionsScreen* screen = openScreen(fx);
        PaymentDialog* dialog = dialogWithMember(screen, "KAVU-2026-0001");
        QVERIFY(dialog && dialog->member());
        auto* label = child<ElidedLabel>(dialog, "memberName");
        QCOMPARE(label->fullText(), name);
        QCOMPARE(label->accessibleName(), name);
        // Lets the dialog lay out before checking: elision depends on the label's final width.
        QCoreApplication::processEvents();
        QVERIFY(label->isElided());
        QCOMPARE(label->toolTip(), name);
        QVERIFY(dialog->width() <= dialog->maximumWidth());
        // The label is narrower than the full name's pixel width, so the text really was cut and
        // not merely flagged.
        QVERIFY(label->width() < label->fontMetrics().horizontalAdvance(name));
    }

    void saveNeedsALookUp()
    {
        UiFixture fx;
        addMember(fx, "KAVU-2026-0001", "PLUS_1", 100000);
        ContributionsScreen* screen = openScreen(fx);
        PaymentDialog* dialog = dialogWithMember(screen, "KAVU-2026-0001");
        QVERIFY(dialog->member());
        // A failed look-up after a good one forgets the member.
        child<AppTextBox>(dialog, "memberId")->setText("KAVU-2026-9999");
        QTest::mouseClick(child<QPushButton>(dialog, "lookUp"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([dialog] { return !dialog->member(); }));
        child<AppTextBox>(dialog, "amount")->setText("5000");
        QTest::mouseClick(child<QPushButton>(dialog, "savePayment"), Qt::LeftButton);
        // The amount is valid, yet saving is refused because the failed look-up left no member.
        QCOMPARE(dialog->errorMessage(), QStringLiteral("Look up a valid member first."));
    }

    void activationBarPrintsTheReceipt()
    {
        UiFixture fx;
        // MEMBER_ONLY's annual contribution is 135,000. With 100,000 paid, the prefilled 35,000
        // clears the year and activates cover.
        addMember(fx, "KAVU-2026-0001", "MEMBER_ONLY", 100000);
        ContributionsScreen* screen = openScreen(fx);
        int previews = 0;
        // The runner replaces showing the dialog for real, so the print preview is counted and
        // type-checked without blocking the test.
        screen->setDialogRunner([&previews](QDialog& preview) {
            ++previews;
            QVERIFY(qobject_cast<QPrintPreviewDialog*>(&preview));
        });
        QPointer<PaymentDialog> dialog = dialogWithMember(screen, "KAVU-2026-0001");
        QCOMPARE(dialog->amountText(), QStringLiteral("35000"));
        QTest::mouseClick(child<QPushButton>(dialog, "savePayment"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }));
        InfoBar* bar = fx.window().shell()->infoBar();
        QVERIFY(QTest::qWaitFor([bar] { return bar->isVisible(); }));
        // The title ends with the new receipt number, whose sequence part is not fixed, so only
        // its prefix is compared.
        QVERIFY(bar->title().startsWith(
            QString::fromUtf8("\U0001F389 Cover ACTIVATED \u2014 RCP-2026-")));
        QCOMPARE(bar->message(), QStringLiteral("Akiiki Mugisa is now fully covered."));
        QVERIFY(bar->actionButton()->isVisible());
        QTest::mouseClick(bar->actionButton(), Qt::LeftButton);
        QCOMPARE(previews, 1);
        // Pressing the bar's action prints and also dismisses the bar.
        QVERIFY(!bar->isVisible());
    }

    void printReceiptAfterLeavingTheScreen()
    {
        UiFixture fx;
        // Paying 5,000 of MEMBER_ONLY's 135,000 leaves 130,000. That is not a full payment, so the
        // bar reports the balance instead of an activation.
        addMember(fx, "KAVU-2026-0001", "MEMBER_ONLY", 0);
        ContributionsScreen* screen = openScreen(fx);
        int previews = 0;
        screen->setDialogRunner([&previews](QDialog&) { ++previews; });
        QPointer<PaymentDialog> dialog = dialogWithMember(screen, "KAVU-2026-0001");
        child<AppTextBox>(dialog, "amount")->setText("5000");
        QTest::mouseClick(child<QPushButton>(dialog, "savePayment"), Qt::LeftButton);
        InfoBar* bar = fx.window().shell()->infoBar();
        QVERIFY(QTest::qWaitFor([bar] { return bar->isVisible(); }));
        QCOMPARE(bar->message(),
                 QStringLiteral("Akiiki Mugisa \u2014 Balance remaining: UGX 130,000"));
        // The bar stays while the officer moves on; the screen that made it is gone.
        QPointer<ContributionsScreen> gone = screen;
        fx.window().go("/members");
        // Leaving the route destroys the screen. QPointer turning null confirms this before the
        // bar's button is pressed.
        QVERIFY(QTest::qWaitFor([&] { return gone.isNull(); }));
        QTest::mouseClick(bar->actionButton(), Qt::LeftButton);
        // The runner set on the destroyed screen is still reached once, so printing does not
        // depend on the screen staying alive.
        QCOMPARE(previews, 1);
    }

    void anOrphanedPaymentIsNotReadForever()
    {
        UiFixture fx;
        // The payment row points at a member id with no row, so its member cell can never be
        // filled.
        addPayment(fx, 999, "RCP-2026-00001", 1000, fx.state->clock()->now());  // no member 999
        ContributionsScreen* screen = openScreen(fx);
        QVERIFY(screen);
        QVERIFY(QTest::qWaitForWindowExposed(&fx.window()));
        QTRY_VERIFY(screen->model()->memberReads() >= 1);
        // Each repaint asks the model for the member cell again. The count must stay at the single
        // read already made.
        for (int i = 0; i < 20; ++i) {  // repaints keep asking; reads must not follow
            screen->table()->viewport()->repaint();
            QCoreApplication::processEvents();
        }
        QCOMPARE(screen->model()->memberReads(), 1);
        // A member that could not be read keeps the "..." placeholder instead of being looked up
        // again.
        QCOMPARE(screen->model()->index(0, PaymentsTableModel::MemberCol).data().toString(),
                 QStringLiteral("..."));
    }

    void renewalThenTheNewYearsBalance()
    {
        UiFixture fx;
        // Paid in full last year, cover ended 40 days ago: lapsed.
        const QDateTime start = fx.state->clock()->now().addDays(-405);
        addMember(fx, "KAVU-2026-0001", "PLUS_2", tierAnnualContribution("PLUS_2"),
                  MemberStatus::Lapsed, true, start);
        ContributionsScreen* screen = openScreen(fx);
        PaymentDialog* dialog = dialogWithMember(screen, "KAVU-2026-0001");
        // A lapsed but fully paid member has nothing due, so the amount is 0 and the balance line
        // reads "FULLY PAID".
        QCOMPARE(dialog->amountText(), QStringLiteral("0"));
        QCOMPARE(child<QLabel>(dialog, "balanceLine")->text(), QStringLiteral("FULLY PAID"));
        QVERIFY(child<QLabel>(dialog, "coverNote")->text().startsWith("Member cover has lapsed."));
        auto* renew = child<QPushButton>(dialog, "startRenewal");
        QVERIFY(renew->isVisible());
        clickInView(renew);
        // Starting a renewal puts the member back to Pending and makes the whole annual
        // contribution due again. The renewal button is hidden afterwards.
        QVERIFY(QTest::qWaitFor([dialog] {
            return dialog->member() && dialog->member()->status == MemberStatus::Pending;
        }));
        QCOMPARE(dialog->amountText(), QString::number(tierAnnualContribution("PLUS_2"), 'f', 0));
        QVERIFY(!child<QPushButton>(dialog, "startRenewal")->isVisible());
        saveScreen(dialog, "payment_dialog_renewed");
    }

    // A lapsed member pays the whole new year and then renews: the renewal
    // activates at once, and the open list counts that payment as the
    // activation ("Cover Activations", "Cover" column) without a reopening.
    void aRenewalThatActivatesAtOnceShowsAsAnActivation()
    {
        UiFixture fx;
        const QDateTime now = fx.state->clock()->now();
        // Sets paid to 135,000 with a matching payment two days ago, so a full year's money is
        // already held when the renewal starts.
        const qint64 id = addMember(fx, "KAVU-2026-0001", "MEMBER_ONLY", 135000,
                                    MemberStatus::Lapsed, true, now.addDays(-405));
        fx.db([&](AppDatabase& db) {
            recordPayment(db, id, 135000, now.addDays(-2), PaymentMethod::Cash, std::nullopt,
                          "Scheme Officer");
        });
        ContributionsScreen* screen = openScreen(fx);
        QVERIFY(screen);
        const QAbstractItemModel* model = screen->model();
        // Before the renewal that payment is an instalment and no activation is counted.
        QCOMPARE(screen->figures()[2]->value(), QStringLiteral("0"));
        QCOMPARE(model->index(0, PaymentsTableModel::CoverCol).data().toString(),
                 QStringLiteral("Instalment"));
        PaymentDialog* dialog = dialogWithMember(screen, "KAVU-2026-0001");
        QVERIFY(dialog);
        // Renewing with the year already paid moves the member straight to Active, not Pending.
        clickInView(child<QPushButton>(dialog, "startRenewal"));
        QVERIFY(QTest::qWaitFor([dialog] {
            return dialog->member() && dialog->member()->status == MemberStatus::Active;
        }));
        // The figure card and the row update in the open list without reopening the screen. QTRY_
        // waits for that update.
        QTRY_COMPARE(screen->figures()[2]->value(), QStringLiteral("1"));
        QCOMPARE(model->index(0, PaymentsTableModel::CoverCol).data().toString(),
                 QStringLiteral("ACTIVATED"));
        QVERIFY(model->index(0, PaymentsTableModel::CoverCol)
                    .data(PaymentsTableModel::ActivatedRole)
                    .toBool());
    }

    void everyControlIsNamedForScreenReaders()
    {
        UiFixture fx;
        addMember(fx, "KAVU-2026-0001", "PLUS_1", 100000);
        ContributionsScreen* screen = openScreen(fx);
        PaymentDialog* dialog = dialogWithMember(screen, "KAVU-2026-0001");
        QVERIFY(dialog);
        // Only visible widgets that take Tab focus are checked. The failure message names the
        // widget's objectName.
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus))
                continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            QVERIFY(a);
            QVERIFY2(!a->text(QAccessible::Name).isEmpty(), qPrintable(w->objectName()));
        }
        // Pressing "Look Up" through its accessible action looks the member up again.
        QAccessibleInterface* lookUp =
            QAccessible::queryAccessibleInterface(child<QPushButton>(dialog, "lookUp"));
        child<AppTextBox>(dialog, "memberId")->setText("nobody");
        // Pressing through the accessibility action, not a mouse click, with an ID that matches no
        // one must clear the member.
        lookUp->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(QTest::qWaitFor([dialog] { return !dialog->member(); }));
    }

    void screenshots()
    {
        UiFixture fx;
        const qint64 a = addMember(fx, "KAVU-2026-0001", "PLUS_1", 100000);
        const qint64 b = addMember(fx, "KAVU-2026-0002", "MEMBER_ONLY", 135000, "ACTIVE", true);
        const QDateTime now = fx.state->clock()->now();
        addPayment(fx, a, "RCP-2026-00001", 100000, now.addDays(-30));
        addPayment(fx, b, "RCP-2026-00002", 135000, now.addDays(-10), true);
        // Odd i goes to member a and even i to member b. Payment i is 1,000 × i shillings, made 2
        // × i days ago, so the rows mix both members and dates.
        for (int i = 3; i < 12; ++i)
            addPayment(fx, i % 2 ? a : b,
                       QStringLiteral("RCP-2026-%1").arg(i, 5, 10, QLatin1Char('0')), 1000 * i,
                       now.addDays(-i * 2), false);
        ContributionsScreen* screen = openScreen(fx);
        QVERIFY(screen);
        // The size is fixed before capture so screenshots from different runs match.
        fx.window().resize(1366, 768);
        // Waits until the first member cell holds an ID rather than the placeholder, so the
        // capture shows filled rows.
        QTRY_COMPARE(screen->model()
                         ->index(0, PaymentsTableModel::MemberCol)
                         .data()
                         .toString()
                         .startsWith("KAVU"),
                     true);
        QVERIFY(QTest::qWaitForWindowExposed(&fx.window()));
        saveScreen(&fx.window(), "contributions");
        PaymentDialog* dialog = dialogWithMember(screen, "KAVU-2026-0001");
        QVERIFY(dialog->member());
        saveScreen(dialog, "payment_dialog");
    }
};

// Builds main() to run every private slot in order. The class is declared in this .cpp with
// Q_OBJECT, so its moc output is included below.
QTEST_MAIN(TstContributionsScreen)
#include "tst_contributions_screen.moc"
