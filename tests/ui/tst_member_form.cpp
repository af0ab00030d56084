/*
 * Drives the member registration and edit screen end to end in a signed-in window, the way a user
 * would: clicks, key presses, the date picker dialog and accessibility actions. Each test builds
 * its own UiFixture and signs in as the officer through openForm. It then routes to a members path
 * and finds the form's controls by object name with the helpers in the anonymous namespace. Data
 * is seeded and read back through fx.db, which runs a callback against the database and returns
 * its result, so each test can check what a save really wrote. Several tests also store
 * screenshots with saveScreen along the way.
 */
#include "core/auth/sign_in.h"
#include "core/members/member_list.h"
#include "core/members/member_queries.h"
#include "core/members/members_state.h"
#include "core/scheme_config/scheme_config_notifier.h"
#include "member_row.h"
#include "screens.h"
#include "ui/components/app_text_box.h"
#include "ui/components/info_bar.h"
#include "ui/members/member_form_screen.h"
#include "ui/shell/app_shell.h"
#include "ui_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>

using namespace kavu;
using namespace kavu::test;

namespace {

// Signs in as the officer, blocking until the login coroutine ends, then routes the window to path
// and returns the screen shown there as a member form. It returns null when sign-in fails or when
// the shown screen is not a MemberFormScreen, which is why most tests check the result with
// QVERIFY before using it.
MemberFormScreen* openForm(UiFixture& fx, const QString& path)
{
    // QCoro::waitFor spins an event loop until the coroutine completes, so the route change below
    // already sees a signed-in state.
    const SignInResult r = QCoro::waitFor(handleLogin(*fx.state, "officer", kOfficerPass));
    if (!r.signedIn)
        return nullptr;
    fx.window().go(path);
    return qobject_cast<MemberFormScreen*>(fx.window().shell()->screen());
}

// Looks up a descendant of the form by object name and returns null when none matches. With
// several matches Qt picks one for you, so this helper suits only names that occur once in the
// form; repeated rows use findChildren instead.
template <typename T> T* child(MemberFormScreen* form, const char* name)
{
    return form->findChild<T*>(QString::fromLatin1(name));
}

// Selects the tier whose item data equals the code, such as "PLUS_2". The form reacts to the index
// change as it would to a user's choice, which is what shows, trims or allows dependant rows in
// the tests below.
void chooseTier(MemberFormScreen* form, const QString& code)
{
    auto* tier = child<QComboBox>(form, "tier");
    tier->setCurrentIndex(tier->findData(code));
}

// Picks a date the way a user does: open the picker, choose, press OK.
void pickDate(MemberFormScreen* form, const QDate& date)
{
    // The cover start date is a button, not a text box, so the only way in is to open the
    // datePicker dialog it shows.
    QTest::mouseClick(child<QPushButton>(form, "coverStartDate"), Qt::LeftButton);
    auto* dialog = form->findChild<QDialog*>("datePicker");
    // A failing QVERIFY here returns only from this helper; the failure is still recorded and the
    // calling test is reported as failed.
    QVERIFY(dialog && dialog->isVisible());
    dialog->findChild<QCalendarWidget*>()->setSelectedDate(date);
    // Pressing OK instead of accepting the dialog in code takes the same path a user does, which
    // is what updates the button text and the cover notes checked in coverNotesAndSummary.
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
}

// Fills the three fields validationOrder shows the form checks, in that order: full name, cover
// start date (10 Jan 2026) and beneficiary name, so a save can get past validation.
void fillRequired(MemberFormScreen* form)
{
    QTest::keyClicks(child<AppTextBox>(form, "fullName"), "Akiiki Mugisa");
    pickDate(form, QDate(2026, 1, 10));
    QTest::keyClicks(child<AppTextBox>(form, "beneficiaryName"), "Kato");
}

// Collects the dependant name boxes a user can see, in the order findChildren returns them. Boxes
// that are children of the form but hidden are left out, so the list length matches the rows on
// screen.
QList<AppTextBox*> dependantNames(MemberFormScreen* form)
{
    QList<AppTextBox*> names;
    for (AppTextBox* box : form->findChildren<AppTextBox*>("dependantName")) {
        if (box->isVisibleTo(form))
            names << box;
    }
    return names;
}

// Reads the name a screen reader would announce; an empty string when Qt offers no accessible
// interface for the widget.
QString accessibleName(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// Presses Tab `count` times from `start` on the shown window and lists where
// the focus went: each control's accessible name, and a text box's text after "=".
QStringList tabWalk(QWidget* start, int count)
{
    // Each entry is recorded before Tab is pressed, so the first one is start itself; in
    // tabFollowsTheScreen 19 presses give 19 entries starting with "Save Member".
    start->setFocus(Qt::TabFocusReason);
    QStringList walk;
    for (int i = 0; i < count; ++i) {
        QWidget* focus = QApplication::focusWidget();
        // Stops early when nothing holds focus, so the list can come back shorter than count and
        // the comparison with the expected walk then fails.
        if (!focus)
            break;
        // Only QLineEdit-based boxes add their text after "="; buttons and drop-downs give just
        // their name, and an empty box gives no "=" at all.
        auto* box = qobject_cast<QLineEdit*>(focus);
        walk << accessibleName(focus) +
                    (box && !box->text().isEmpty() ? "=" + box->text() : QString());
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    return walk;
}

// Opens the picker from the date button and returns the first visible dialog named datePicker, so
// a hidden dialog with the same name is never returned; null when none is shown.
QDialog* openPicker(MemberFormScreen* form)
{
    QTest::mouseClick(child<QPushButton>(form, "coverStartDate"), Qt::LeftButton);
    for (QDialog* dialog : form->findChildren<QDialog*>("datePicker")) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The middle of the calendar's cell for `day` of the shown month. Days 14 to 21
// appear once in the six-week grid, never as a neighbouring month's day.
QPoint dayCell(QTableView* view, int day)
{
    // Scans every cell of the calendar's table model and matches its display text against the day
    // number; it returns a default QPoint when no cell shows that day, so callers pick days that
    // are surely in the grid.
    for (int r = 0; r < view->model()->rowCount(); ++r) {
        for (int c = 0; c < view->model()->columnCount(); ++c) {
            const QModelIndex index = view->model()->index(r, c);
            if (index.data(Qt::DisplayRole).toString() == QString::number(day))
                return view->visualRect(index).center();
        }
    }
    return {};
}

}  // namespace

// Each private slot is one test, run in declaration order; a slot ending in _data supplies the
// rows for the slot of the same name, which then runs once per row.
class TstMemberForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows fill different subsets of the three required fields, and each expected message
    // shows which check wins. "all missing" reports only the name, so the name is checked first. A
    // name of three spaces and a beneficiary of two spaces count as missing, so input is trimmed
    // before the check.
    void validationOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("date");
        QTest::addColumn<QString>("beneficiary");
        QTest::addColumn<QString>("error");
        QTest::newRow("all missing") << "" << false << ""
                                     << "Full name is required.";
        QTest::newRow("name of spaces") << "   " << true << "Kato"
                                        << "Full name is required.";
        QTest::newRow("no date") << "Akiiki" << false << ""
                                 << "Cover start date is required.";
        QTest::newRow("no beneficiary") << "Akiiki" << true << "  "
                                        << "Beneficiary name is required.";
    }
    // Whatever the row, a refused save must leave the route at /members/new and write no member at
    // all.
    void validationOrder()
    {
        QFETCH(QString, name);
        QFETCH(bool, date);
        QFETCH(QString, beneficiary);
        QFETCH(QString, error);
        UiFixture fx;
        MemberFormScreen* form = openForm(fx, "/members/new");
        QVERIFY(form);
        // keyClicks with an empty string types nothing, which leaves the box empty for the
        // "missing" rows.
        QTest::keyClicks(child<AppTextBox>(form, "fullName"), name);
        if (date)
            pickDate(form, QDate(2026, 1, 10));
        QTest::keyClicks(child<AppTextBox>(form, "beneficiaryName"), beneficiary);
        QTest::mouseClick(child<QPushButton>(form, "saveMember"), Qt::LeftButton);
        QCOMPARE(form->errorMessage(), error);
        QCOMPARE(child<InfoBar>(form, "errorBand")->severity(),
                 InfoBar::Severity::Error);  // the one error band
        saveScreen(&fx.window(), "member_form_error");
        QCOMPARE(fx.window().location(), QStringLiteral("/members/new"));
        // The lambda runs against the database and its size_t result is compared with size_t(0),
        // so both sides have the same type for QCOMPARE.
        QCOMPARE(fx.db([](AppDatabase& db) { return getAllMembers(db).size(); }), size_t(0));
    }

    // Walks the tiers to check the dependant section: MEMBER_ONLY allows none and hides Add,
    // PLUS_2 allows two, and moving down again trims the rows beyond the new limit.
    void dependantRowsFollowTheTier()
    {
        UiFixture fx;
        MemberFormScreen* form = openForm(fx, "/members/new");
        auto* add = child<QPushButton>(form, "addDependant");
        auto* note = child<QLabel>(form, "dependantsNote");
        // The title reads rows over the tier's limit: "(0/0)" for Member Only, then "(1/2)" and
        // "(2/2)" after adds on PLUS_2.
        QCOMPARE(form->dependantsTitle(), QStringLiteral("Dependants (0/0)"));
        QVERIFY(!add->isVisibleTo(form));
        QCOMPARE(note->text(), QStringLiteral("Member Only tier does not include dependants. "
                                              "Change the cover tier to add family members."));

        chooseTier(form, "PLUS_2");
        QVERIFY(add->isVisibleTo(form));
        QCOMPARE(note->text(),
                 QStringLiteral(
                     "No dependants added. Click \"Add Dependant\" to include family members."));
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(form->dependantsTitle(), QStringLiteral("Dependants (1/2)"));
        // The note disappears as soon as one row exists.
        QVERIFY(!note->isVisibleTo(form));
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(form->dependantsTitle(), QStringLiteral("Dependants (2/2)"));
        // At the limit (2 of 2) the Add button is hidden, so no third row can be added.
        QVERIFY(!add->isVisibleTo(form));
        // A new row's relationship starts as CHILD.
        QCOMPARE(form->findChildren<QComboBox*>("dependantRelationship")
                     .first()
                     ->currentData()
                     .toString(),
                 QStringLiteral("CHILD"));

        // Choosing a smaller tier trims rows at once, with no confirmation: PLUS_1 keeps one row,
        // MEMBER_ONLY none.
        chooseTier(form, "PLUS_1");
        QCOMPARE(form->dependantRowCount(), 1);
        QCOMPARE(form->dependantsTitle(), QStringLiteral("Dependants (1/1)"));
        chooseTier(form, "MEMBER_ONLY");
        QCOMPARE(form->dependantRowCount(), 0);
        QVERIFY(note->isVisibleTo(form));
        QVERIFY(note->text().startsWith("Member Only tier"));
    }

    // Arrowing down the tiers removes the rows beyond each limit, as before,
    // but what was typed is offered back: Undo restores the tier and the rows
    // with their names and relationships. A row left blank offers no undo,
    // and the next change of the form ends the offer.
    void arrowingThroughTiersKeepsTheTyping()
    {
        UiFixture fx;
        MemberFormScreen* form = openForm(fx, "/members/new");
        chooseTier(form, "PLUS_3");
        auto* add = child<QPushButton>(form, "addDependant");
        const QStringList names{"Kato Brian", "Nakato Grace", "Mugisa Paul"};
        for (const QString& name : names) {
            QTest::mouseClick(add, Qt::LeftButton);
            // The newest row's box is taken as the last one findChildren returns, and each name is
            // typed into it right after its Add click.
            QTest::keyClicks(form->findChildren<AppTextBox*>("dependantName").back(), name);
        }
        // The second row is set to SPOUSE so that Undo can be checked to restore relationships as
        // well as names.
        form->findChildren<QComboBox*>("dependantRelationship")
            .at(1)
            ->setCurrentIndex(
                form->findChildren<QComboBox*>("dependantRelationship").at(1)->findData("SPOUSE"));
        auto* tier = child<QComboBox>(form, "tier");
        tier->setFocus();
        // Up the list: +3, +2, +1 one key at a time, as an officer arrows.
        const int plus3 = tier->currentIndex();
        QTest::keyClick(tier, Qt::Key_Up);
        QTest::keyClick(tier, Qt::Key_Up);
        // Two Up presses from the +3 entry land on +1, which allows one dependant, so two rows go.
        QVERIFY(tier->currentIndex() < plus3);
        QCOMPARE(form->dependantRowCount(), 1);
        QCOMPARE(form->dependantsTitle(), QStringLiteral("Dependants (1/1)"));
        QVERIFY(!add->isVisibleTo(form));
        // The two steps are one change: Undo goes back to "+3" with every row.
        QCOMPARE(form->removedDependantsText(), QStringLiteral("2 dependants removed \u2014"));
        // click() fires at once, unlike the accessible press further down.
        form->undoRemovalButton()->click();
        QCOMPARE(form->dependantRowCount(), 3);
        QCOMPARE(tier->currentIndex(), plus3);
        // Once undone, the offer text is gone.
        QVERIFY(form->removedDependantsText().isEmpty());

        // Two separate tier choices in a row also merge: PLUS_1 removes two rows, MEMBER_ONLY the
        // last one, and the text counts all three.
        chooseTier(form, "PLUS_1");
        chooseTier(form, "MEMBER_ONLY");
        QCOMPARE(form->dependantRowCount(), 0);
        QCOMPARE(form->removedDependantsText(), QStringLiteral("3 dependants removed \u2014"));
        QVERIFY(form->undoRemovalButton()->isVisibleTo(form));
        QAccessibleInterface* undo =
            QAccessible::queryAccessibleInterface(form->undoRemovalButton());
        QCOMPARE(undo->text(QAccessible::Name), QStringLiteral("Undo removing dependants"));
        // The press goes through the accessibility action interface, as a screen reader would send
        // it.
        undo->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(tier->currentIndex(), plus3);  // a pressed button clicks a moment later
        QStringList typed;
        for (AppTextBox* box : form->findChildren<AppTextBox*>("dependantName"))
            if (box->isVisibleTo(form))
                typed << box->text();
        // The names come back in their original order, not just in number.
        QCOMPARE(typed, names);
        QCOMPARE(
            form->findChildren<QComboBox*>("dependantRelationship").at(1)->currentData().toString(),
            QStringLiteral("SPOUSE"));

        // The next change ends the offer; blank rows offer none.
        chooseTier(form, "PLUS_2");
        // Going from three rows to PLUS_2 drops a named row, so an offer appears.
        QVERIFY(!form->removedDependantsText().isEmpty());
        // Typing a single letter in another field counts as the next change and ends the offer.
        QTest::keyClicks(child<AppTextBox>(form, "fullName"), "A");
        QVERIFY(form->removedDependantsText().isEmpty());
        chooseTier(form, "PLUS_3");
        QTest::mouseClick(add, Qt::LeftButton);  // a third row, left blank
        QCOMPARE(form->dependantRowCount(), 3);
        // Only the blank third row is trimmed, and with nothing typed to lose there is nothing to
        // undo.
        chooseTier(form, "PLUS_2");
        QCOMPARE(form->dependantRowCount(), 2);
        QVERIFY(form->removedDependantsText().isEmpty());
    }

    // Checks the texts derived from the cover start date and the tier. From 10 Jan 2026, cover
    // ends one year later on 10 Jan 2027. Illness claims start 30 days later, on 9 Feb 2026.
    // Bereavement cover starts 180 days later, on 9 Jul 2026 (21 rest of Jan + 28 + 31 + 30 + 31 +
    // 30 + 9).
    void coverNotesAndSummary()
    {
        UiFixture fx;
        MemberFormScreen* form = openForm(fx, "/members/new");
        // With no date picked yet there is no cover note at all.
        QVERIFY(form->coverNoteText().isEmpty());
        QCOMPARE(child<QPushButton>(form, "coverStartDate")->text(),
                 QStringLiteral("Click to select cover start date"));
        pickDate(form, QDate(2026, 1, 10));
        QCOMPARE(child<QPushButton>(form, "coverStartDate")->text(), QStringLiteral("10 Jan 2026"));
        QCOMPARE(form->coverNoteText(),
                 QStringLiteral("Cover ends: <b>10 Jan 2027</b><br>Illness claims active from: "
                                "9 Feb 2026<br>Bereavement cover active from: 9 Jul 2026"));
        // This contribution is the one for the starting tier, which dependantRowsFollowTheTier
        // shows is Member Only.
        QVERIFY(form->summaryText().contains("Annual Contribution: UGX 135,000"));
        // The summary gives the illness date but states bereavement as six months, while the note
        // above gives its date.
        QVERIFY(form->summaryText().contains(
            "- Illness claims active from: 9 Feb 2026\n- Bereavement cover active 6 "
            "months after cover start."));
        // Raising the tier changes both the tier label and the contribution in the summary,
        // without another date pick.
        chooseTier(form, "PLUS_3");
        QVERIFY(form->summaryText().contains("Cover Tier: Member + 3 Dependants"));
        QVERIFY(form->summaryText().contains("Annual Contribution: UGX 313,500"));
        // Setting the district text is enough for the summary to follow it.
        child<QComboBox>(form, "district")->setCurrentText("Kasese");
        QVERIFY(form->summaryText().contains("District: Kasese"));
    }

    // The same person typed in again: the form names the member it may be,
    // opens it on request, and saves exactly as it would without the hint.
    void aPossibleDuplicateIsShownAsAHint_data()
    {
        // hint holds the exact text expected from duplicateHint(), or empty when no hint should
        // show.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("nationalId");
        QTest::addColumn<QString>("hint");
        // The hint names the member id, the stored full name and the status, separated by middle
        // dots.
        const QString first =
            "Possible duplicate: KAVU-2026-0001 \u00B7 Akiiki Mugisa \u00B7 PENDING";
        // The national ID matches once spaces and case are ignored: "cm 9001 2345abcd" against the
        // stored CM90012345ABCD. The typed name is entirely different and the hint still shows.
        QTest::newRow("same national ID, other spacing and case") << "Someone Else"
                                                                  << ""
                                                                  << "cm 9001 2345abcd" << first;
        // Name and phone match together: extra spaces and mixed case in the name, and "+256
        // 772-123 456" taken as the same number as the stored "0772 123456".
        QTest::newRow("same name and phone, written differently") << "  akiiki   MUGISA "
                                                                  << "+256 772-123 456"
                                                                  << "" << first;
        // A stored name with surplus spaces matches a plainly typed one, and the hint shows the
        // stored name exactly as stored, spaces included.
        QTest::newRow("a stored name with surplus spaces")
            << "Kato Bwambale"
            << "0700111222"
            << ""
            << "Possible duplicate: KAVU-2026-0002 \u00B7   Kato   Bwambale  \u00B7 PENDING";
        // A name alone or a phone alone is not enough for a hint.
        QTest::newRow("same name, other phone") << "Akiiki Mugisa"
                                                << "0772 999 999"
                                                << ""
                                                << "";
        QTest::newRow("same phone, other name") << "Akiiki Kato"
                                                << "0772123456"
                                                << ""
                                                << "";
        // One extra word is enough to break the match, so the whole name has to match and not just
        // its start.
        QTest::newRow("a name that only starts the same") << "Kato Bwambale Jr"
                                                          << "0700111222"
                                                          << ""
                                                          << "";
        QTest::newRow("nothing typed") << ""
                                       << ""
                                       << ""
                                       << "";
    }
    // Seeds two members, waits until the members list has loaded both, types the row's values and
    // compares the hint. Only rows hinting at the member with the 0001 id go on to check the open
    // button. When leaving is refused, the click asks once and stays on the form; when allowed, it
    // routes to that member's detail page.
    void aPossibleDuplicateIsShownAsAHint()
    {
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(QString, nationalId);
        QFETCH(QString, hint);
        const bool hinted = !hint.isEmpty();
        UiFixture fx;
        // existing is the value returned by the second insert, which the detail route below uses
        // as that member's id.
        const qint64 existing = fx.db([](AppDatabase& db) {
            db.insert(memberRow("KAVU-2026-0002")
                          .set("full_name", "  Kato   Bwambale ")
                          .set("phone", "+256 700 111 222"));
            return db.insert(memberRow("KAVU-2026-0001")
                                 .set("full_name", "Akiiki Mugisa")
                                 .set("phone", "0772 123456")
                                 .set("national_id", "CM90012345ABCD"));
        });
        MemberFormScreen* form = openForm(fx, "/members/new");
        QVERIFY(form);
        // The hint is worked out from the loaded members list, so typing before both seeded rows
        // arrive could compare against a shorter list.
        QVERIFY(QTest::qWaitFor([&] { return fx.state->members().membersProvider().size() == 2; }));
        QTest::keyClicks(child<AppTextBox>(form, "fullName"), name);
        QTest::keyClicks(child<AppTextBox>(form, "phone"), phone);
        QTest::keyClicks(child<AppTextBox>(form, "nationalId"), nationalId);
        QCOMPARE(form->duplicateHint(), hint);
        // Rows without a hint, and the row pointing at the 0002 member, end here.
        if (!hinted || !hint.contains("KAVU-2026-0001"))
            return;
        QCOMPARE(form->openDuplicateButton()->accessibleName(), "Open KAVU-2026-0001");
        int asked = 0;
        // The callback gets a message string, ignored here; returning false refuses to leave, and
        // asked counts the prompts.
        form->setLeaveConfirmation([&](const QString&) {
            ++asked;
            return false;
        });
        QTest::mouseClick(form->openDuplicateButton(), Qt::LeftButton);
        QCOMPARE(asked, 1);  // typed input is not dropped without asking
        QCOMPARE(fx.window().location(), QStringLiteral("/members/new"));
        // Allowing the leave lets the same click go through to the detail route.
        form->setLeaveConfirmation([](const QString&) { return true; });
        QTest::mouseClick(form->openDuplicateButton(), Qt::LeftButton);
        QCOMPARE(fx.window().location(), QStringLiteral("/members/detail/%1").arg(existing));
    }

    // Editing a member never names the member itself, and a hinted form saves
    // as usual with no extra audit entry.
    void theHintChangesNothingSaved()
    {
        // In edit mode the form never hints at the member being edited. A new form with the same
        // national ID does hint, yet its save still goes through like any other save.
        UiFixture fx;
        const qint64 id = fx.db([](AppDatabase& db) {
            return db.insert(memberRow("KAVU-2026-0001")
                                 .set("full_name", "Akiiki Mugisa")
                                 .set("national_id", "CM90012345ABCD"));
        });
        MemberFormScreen* edit = openForm(fx, QStringLiteral("/members/edit/%1").arg(id));
        QVERIFY(edit);
        // A filled national ID box shows the stored member has been loaded, so the empty hint
        // below is not just an early read.
        QVERIFY(
            QTest::qWaitFor([&] { return child<AppTextBox>(edit, "nationalId")->text() != ""; }));
        QCOMPARE(edit->duplicateHint(), QString());

        fx.window().go("/members/new");
        auto* form = qobject_cast<MemberFormScreen*>(fx.window().shell()->screen());
        fillRequired(form);
        QTest::keyClicks(child<AppTextBox>(form, "nationalId"), "CM90012345ABCD");
        // The list may still be loading: the form checks again when it has.
        QTRY_VERIFY(!form->duplicateHint().isEmpty());
        // The audit count is read right before the save, so the comparison counts only what this
        // save adds: exactly one entry, so the hint itself logs nothing.
        const qint64 auditBefore = fx.db([](AppDatabase& d) {
            return d.scalar("SELECT count(*) FROM audit_logs").toLongLong();
        });
        QTest::mouseClick(child<QPushButton>(form, "saveMember"), Qt::LeftButton);
        QTRY_COMPARE(fx.window().location(), QStringLiteral("/members"));
        QCOMPARE(fx.db([](AppDatabase& d) {
            return d.scalar("SELECT count(*) FROM audit_logs").toLongLong();
        }),
                 auditBefore + 1);
        QCOMPARE(fx.db([](AppDatabase& d) {
            return d.scalar("SELECT count(*) FROM members").toLongLong();
        }),
                 2);
    }

    // Registers with one named and one blank dependant on PLUS_2 and checks the banner and the
    // stored rows: a blank row is kept when registering.
    void registeringKeepsBlankDependants()
    {
        UiFixture fx;
        MemberFormScreen* form = openForm(fx, "/members/new");
        fillRequired(form);
        // The padded phone is stored trimmed at both ends as "0772 123456"; the inner space stays.
        QTest::keyClicks(child<AppTextBox>(form, "phone"), " 0772 123456 ");
        chooseTier(form, "PLUS_2");
        QTest::mouseClick(child<QPushButton>(form, "addDependant"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(form, "addDependant"), Qt::LeftButton);
        QTest::keyClicks(dependantNames(form).first(), "Child One");
        // The screenshot needs the window exposed first, or it may capture nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&fx.window()));
        saveScreen(&fx.window(), "member_form_new");

        QTest::mouseClick(child<QPushButton>(form, "saveMember"), Qt::LeftButton);
        QTRY_COMPARE(fx.window().location(), QStringLiteral("/members"));
        saveScreen(&fx.window(), "members_after_registration");
        InfoBar* bar = fx.window().shell()->infoBar();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->title(), QStringLiteral("Member registered: KAVU-2026-0001"));
        QCOMPARE(bar->message(),
                 QStringLiteral("Registration successful. Print welcome card if needed."));
        // The banner must fit within 520 pixels of width.
        QVERIFY(bar->width() <= 520);

        // fx.db returns the pair from the lambda, unpacked here by a structured binding.
        const auto [member, deps] = fx.db([](AppDatabase& db) {
            const Member m = getAllMembers(db).front();
            return std::make_pair(m, getDependantsForMember(db, m.id));
        });
        QCOMPARE(member.fullName, QStringLiteral("Akiiki Mugisa"));
        QCOMPARE(member.phone, std::optional<QString>("0772 123456"));
        // A date picked in the dialog is stored at midnight.
        QCOMPARE(member.coverStartDate, QDateTime(QDate(2026, 1, 10), QTime(0, 0)));
        // This is the stored contribution for the PLUS_2 tier.
        QCOMPARE(member.annualContribution, 275250.0);
        QCOMPARE(deps.size(), size_t(2));
        QCOMPARE(deps[0].fullName, QStringLiteral("Child One"));
        QCOMPARE(deps[1].fullName, QString());  // a blank row is registered as it stands
    }

    // Seeds a registered member and then forces status, total paid and cover activation as if
    // payments had been made. The edit clears the last dependant's name, raises the tier to PLUS_3
    // and saves. Status and total paid must survive, the contribution follows the new tier, and,
    // unlike registration, the blank dependant is dropped.
    void editingKeepsStatusAndDropsBlankDependants()
    {
        UiFixture fx;
        const qint64 id = fx.db([](AppDatabase& db) {
            MemberDetails d;
            d.fullName = "Tusiime Allan";
            d.district = "Kasese";
            d.tier = "PLUS_2";
            d.beneficiaryName = "Grace";
            d.beneficiaryRelation = "SPOUSE";
            d.coverStartDate = QDateTime(QDate(2026, 2, 1), QTime(0, 0));
            d.dependants = {{"First", "CHILD"}, {"Second", "SPOUSE"}};
            const QString memberId = registerMember(db, d);
            const Member m = *getMemberByMemberId(db, memberId);
            // The "id = ?" condition with m.id bound limits the update to this one member.
            db.updateWhere(ChangeSet(Member::table())
                               .set("status", "ACTIVE")
                               .set("total_paid", 275250.0)
                               .set("cover_activated", true),
                           "id = ?", {m.id});
            return m.id;
        });
        MemberFormScreen* form = openForm(fx, QStringLiteral("/members/edit/%1").arg(id));
        // The edit form fills in after the route opens, so the test waits until both stored
        // dependants appear as rows.
        QTRY_COMPARE(form->dependantRowCount(), 2);
        saveScreen(&fx.window(), "member_form_edit");
        QCOMPARE(child<AppTextBox>(form, "fullName")->text(), QStringLiteral("Tusiime Allan"));
        QCOMPARE(child<QComboBox>(form, "district")->currentText(), QStringLiteral("Kasese"));
        QCOMPARE(child<QPushButton>(form, "coverStartDate")->text(), QStringLiteral("1 Feb 2026"));
        dependantNames(form).last()->clear();
        chooseTier(form, "PLUS_3");
        QTest::mouseClick(child<QPushButton>(form, "saveMember"), Qt::LeftButton);
        QTRY_COMPARE(fx.window().location(), QStringLiteral("/members"));
        QCOMPARE(fx.window().shell()->infoBar()->title(),
                 QStringLiteral("Member updated: KAVU-2026-0001"));

        const auto [member, deps] = fx.db([id](AppDatabase& db) {
            return std::make_pair(*getMemberById(db, id), getDependantsForMember(db, id));
        });
        QCOMPARE(member.status, QStringLiteral("ACTIVE"));
        // The same PLUS_3 figure that coverNotesAndSummary shows in the summary.
        QCOMPARE(member.annualContribution, 313500.0);
        QCOMPARE(member.totalPaid, 275250.0);
        QCOMPARE(deps.size(), size_t(1));
        QCOMPARE(deps[0].fullName, QStringLiteral("First"));
    }

    // A dependant renamed in the form is the same person: the row keeps its
    // id (claims and other desktops hold it). One removed with another added
    // in its place are two people: the newcomer gets a new id.
    void editingKeepsDependantIds()
    {
        UiFixture fx;
        // The member id and its dependants are captured before the edit so the ids can be compared
        // after saving.
        const auto [id, before] = fx.db([](AppDatabase& db) {
            MemberDetails d;
            d.fullName = "Tusiime Allan";
            d.district = "Kasese";
            d.tier = "PLUS_3";
            d.beneficiaryName = "Grace";
            d.beneficiaryRelation = "SPOUSE";
            d.coverStartDate = QDateTime(QDate(2026, 2, 1), QTime(0, 0));
            d.dependants = {{"First", "CHILD"}, {"Second", "CHILD"}};
            const qint64 member = getMemberByMemberId(db, registerMember(db, d))->id;
            return std::make_pair(member, getDependantsForMember(db, member));
        });
        MemberFormScreen* form = openForm(fx, QStringLiteral("/members/edit/%1").arg(id));
        QTRY_COMPARE(form->dependantRowCount(), 2);
        AppTextBox* first = dependantNames(form).first();
        // Clearing and retyping the first name renames the same person in place.
        first->clear();
        QTest::keyClicks(first, "First Renamed");
        // Removes the last row, the dependant stored as "Second".
        QTest::mouseClick(form->findChildren<QPushButton*>("removeDependant").last(),
                          Qt::LeftButton);
        // A fresh row takes the freed place, so the count stays at two.
        QTest::mouseClick(child<QPushButton>(form, "addDependant"), Qt::LeftButton);
        QTest::keyClicks(dependantNames(form).last(), "Newcomer");
        QTest::mouseClick(child<QPushButton>(form, "saveMember"), Qt::LeftButton);
        QTRY_COMPARE(fx.window().location(), QStringLiteral("/members"));

        const auto after =
            fx.db([id = id](AppDatabase& db) { return getDependantsForMember(db, id); });
        QCOMPARE(after.size(), size_t(2));
        QCOMPARE(after[0].fullName, QStringLiteral("First Renamed"));
        // The renamed dependant keeps its stored id.
        QCOMPARE(after[0].id, before[0].id);
        QCOMPARE(after[1].fullName, QStringLiteral("Newcomer"));
        // The newcomer is a new person, so its id must differ from the removed dependant's.
        QVERIFY(after[1].id != before[1].id);
    }

    // Checks that the group list comes from the saved scheme configuration. The new form offers
    // the "None" entry plus only the active group; the switched-off one is absent. Choosing a
    // group adds a Group line to the summary and saves its id. A member already in a switched-off
    // group keeps it through an unchanged edit.
    void groupsComeFromTheSchemeConfiguration()
    {
        UiFixture fx;
        SchemeConfig config = SchemeConfig::defaults();
        config.groups = {MemberGroup{"g1", "Kagote SACCO", std::nullopt, true},
                         MemberGroup{"g2", "Closed Group", QString("old"), false}};
        // The configuration is saved and awaited before the form opens, so the form reads the new
        // groups.
        QCoro::waitFor(fx.state->schemeConfigProvider().save(config));
        MemberFormScreen* form = openForm(fx, "/members/new");
        auto* group = child<QComboBox>(form, "group");
        QStringList offered;
        for (int i = 0; i < group->count(); ++i)
            offered << group->itemText(i);
        QCOMPARE(offered, QStringList({QString::fromUtf8("None — no group"), "Kagote SACCO"}));
        QVERIFY(!form->summaryText().contains("Group:"));
        // Index 1 is the first group after the "None" entry.
        group->setCurrentIndex(1);
        QVERIFY(form->summaryText().contains("Group: Kagote SACCO"));
        fillRequired(form);
        QTest::mouseClick(child<QPushButton>(form, "saveMember"), Qt::LeftButton);
        QTRY_COMPARE(fx.window().location(), QStringLiteral("/members"));
        QCOMPARE(fx.db([](AppDatabase& db) { return getAllMembers(db).front().groupId; }),
                 std::optional<QString>("g1"));

        // A member in a group that was switched off keeps it through an edit.
        const qint64 id = fx.db([](AppDatabase& db) {
            // The "1 = 1" condition matches every row; only one member exists here, so only it
            // moves to g2.
            db.updateWhere(ChangeSet(Member::table()).set("group_id", "g2"), "1 = 1");
            return getAllMembers(db).front().id;
        });
        fx.window().go(QStringLiteral("/members/edit/%1").arg(id));
        auto* edit = qobject_cast<MemberFormScreen*>(fx.window().shell()->screen());
        // The edit form shows the switched-off group even though a new form never offers it.
        QTRY_COMPARE(child<QComboBox>(edit, "group")->currentText(),
                     QStringLiteral("Closed Group"));
        QTest::mouseClick(child<QPushButton>(edit, "saveMember"), Qt::LeftButton);
        QTRY_COMPARE(fx.window().location(), QStringLiteral("/members"));
        QCOMPARE(fx.db([](AppDatabase& db) { return getAllMembers(db).front().groupId; }),
                 std::optional<QString>("g2"));
    }

    void unchangedEditWritesBackWhatWasRead()
    {
        UiFixture fx;
        // Stored values the form does not offer, more dependants than the tier
        // allows, and a start with a time of day: an untouched save keeps them all.
        const QDateTime start(QDate(2026, 2, 1), QTime(14, 30));
        const qint64 id = fx.db([start](AppDatabase& db) {
            // The tier allows one dependant, yet two are stored, and both use a relationship the
            // form does not offer, as does the beneficiary's.
            const qint64 rowId = db.insert(memberRow("KAVU-2026-0001", start)
                                               .set("full_name", "Kept")
                                               .set("district", "Kasese")
                                               .set("tier", "PLUS_1")
                                               .set("beneficiary_name", "Grace")
                                               .set("beneficiary_relation", "GUARDIAN"));
            for (const char* name : {"One", "Two"})
                db.insert(ChangeSet(Dependant::table())
                              .set("member_id", rowId)
                              .set("full_name", name)
                              .set("relationship", "COUSIN"));
            return rowId;
        });
        MemberFormScreen* form = openForm(fx, QStringLiteral("/members/edit/%1").arg(id));
        QTRY_COMPARE(form->dependantRowCount(), 2);
        // Saving without touching anything is the whole test: nothing stored may change.
        QTest::mouseClick(child<QPushButton>(form, "saveMember"), Qt::LeftButton);
        QTRY_COMPARE(fx.window().location(), QStringLiteral("/members"));
        const auto [member, deps] = fx.db([id](AppDatabase& db) {
            return std::make_pair(*getMemberById(db, id), getDependantsForMember(db, id));
        });
        QCOMPARE(member.tier, QStringLiteral("PLUS_1"));
        QCOMPARE(member.beneficiaryRelation, std::optional<QString>("GUARDIAN"));
        // The 14:30 time of day survives, rather than being reset to midnight as a picked date
        // would be.
        QCOMPARE(member.coverStartDate, start);
        QCOMPARE(deps.size(), size_t(2));
        QCOMPARE(deps[1].relationship, QStringLiteral("COUSIN"));
    }

    // A numeric id with no member shows "Member not found." on the edit route. A non-numeric id
    // opens the form in new-member mode instead, with its fields shown.
    void editRoutesWithoutAMember()
    {
        UiFixture fx;
        MemberFormScreen* form = openForm(fx, "/members/edit/999");
        auto* message = child<QLabel>(form, "loadMessage");
        QTRY_VERIFY(message->isVisibleTo(form));
        QCOMPARE(message->text(), QStringLiteral("Member not found."));

        fx.window().go("/members/edit/abc");
        auto* fresh = qobject_cast<MemberFormScreen*>(fx.window().shell()->screen());
        QVERIFY(!fresh->isEditMode());
        QVERIFY(child<AppTextBox>(fresh, "fullName")->isVisibleTo(fresh));
    }

    void failedSaveKeepsTheForm()
    {
        UiFixture fx;
        // The database refuses new members, as a full disk would.
        fx.db([](AppDatabase& db) {
            // The trigger aborts every insert into members with the given message, which the form
            // shows after "Failed to save: ".
            db.execRaw("CREATE TRIGGER refuse BEFORE INSERT ON members BEGIN SELECT RAISE(ABORT, "
                       "'disk is full'); END");
        });
        MemberFormScreen* form = openForm(fx, "/members/new");
        fillRequired(form);
        QTest::mouseClick(child<QPushButton>(form, "saveMember"), Qt::LeftButton);
        // The save finishes asynchronously, so the test waits for the message to appear before
        // comparing it.
        QTRY_VERIFY(!form->errorMessage().isEmpty());
        QCOMPARE(form->errorMessage(), QStringLiteral("Failed to save: disk is full"));
        QCOMPARE(fx.window().location(), QStringLiteral("/members/new"));
        QCOMPARE(child<AppTextBox>(form, "fullName")->text(), QStringLiteral("Akiiki Mugisa"));
        // After a failure the typed values stay and Save is enabled again, so the user can retry.
        QVERIFY(child<QPushButton>(form, "saveMember")->isEnabled());
    }

    // Shows a long update notice over the form in a 1366 by 768 window and checks that the notice,
    // its two buttons and the form's Save button all lie fully inside the window.
    void formUnderALongUpdateNotice()
    {
        UiFixture fx;
        MemberFormScreen* form = openForm(fx, "/members/new");
        QVERIFY(form);
        KAVUApp& window = fx.window();
        window.resize(1366, 768);
        QString notes;
        // The sentence is repeated until the notes reach 400 characters and then cut to exactly
        // 400.
        while (notes.size() < 400)
            notes += QStringLiteral(
                "This release speeds up reports and makes the member form clearer. ");
        notes.truncate(400);
        // Setting the provider's value is what makes the notice appear.
        fx.state->updateInfoProvider.set(
            VersionInfo{"1.4.0", QString("https://x.org/kavu.exe"), notes});
        QVERIFY(QTest::qWaitFor([&] {
            return fx.find<QWidget>("updateNotice") &&
                   fx.find<QWidget>("updateNotice")->isVisible();
        }));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The notice must not have widened the window beyond 1366.
        QCOMPARE(window.width(), 1366);
        // The notice, its buttons and the form's Save button all stay on the screen.
        for (QWidget* w : {fx.find<QWidget>("updateNotice"),
                           static_cast<QWidget*>(fx.find<QPushButton>("download")),
                           static_cast<QWidget*>(fx.find<QPushButton>("closeNotice")),
                           static_cast<QWidget*>(child<QPushButton>(form, "saveMember"))}) {
            QVERIFY(w);
            // Each widget's rect is mapped into window coordinates so it can be tested against
            // window.rect(); the object name is printed on failure.
            const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
            QVERIFY2(window.rect().contains(r), qPrintable(w->objectName()));
        }
        saveScreen(&window, "member_form_long_update_notice");
    }

    // Checks that the Tab order follows the screen's layout: dependant rows sit between Add
    // Dependant and the beneficiary, rows added later follow earlier ones, and rows are renumbered
    // when one is removed.
    void tabFollowsTheScreen()
    {
        UiFixture fx;
        MemberFormScreen* form = openForm(fx, "/members/new");
        QVERIFY(form);
        // Tab only moves focus in an active window, so the test activates it and waits.
        QApplication::setActiveWindow(&fx.window());
        QVERIFY(QTest::qWaitForWindowActive(&fx.window()));
        chooseTier(form, "PLUS_3");
        auto* add = child<QPushButton>(form, "addDependant");
        QTest::mouseClick(add, Qt::LeftButton);
        QTest::mouseClick(add, Qt::LeftButton);
        QTest::keyClicks(dependantNames(form).at(0), "First");
        QTest::keyClicks(dependantNames(form).at(1), "Second");

        const QStringList head = {"Save Member",
                                  "Full Name *",
                                  "Phone Number",
                                  "National ID (NIN)",
                                  "District *",
                                  "Village / Sub-county",
                                  "Group / SACCO (Optional)",
                                  "Cover Tier *",
                                  "Cover Start Date *",
                                  "Add Dependant"};
        const QStringList beneficiary = {"Beneficiary Full Name *", "Beneficiary Phone *",
                                         "Relationship to Member"};
        const QStringList twoRows =
            head + QStringList{"Dependant 1 full name=First", "Dependant 1 relationship",
                               "Remove dependant 1",          "Dependant 2 full name=Second",
                               "Dependant 2 relationship",    "Remove dependant 2"} +
            beneficiary;
        // 19 presses cover the 10 head stops, 3 stops for each of the two rows and the 3
        // beneficiary stops.
        QCOMPARE(tabWalk(child<QPushButton>(form, "saveMember"), 19), twoRows);
        dependantNames(form).at(1)->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();  // the rows' layout first, then scroll to the end
        form->findChild<QScrollArea*>()->ensureWidgetVisible(
            child<QComboBox>(form, "beneficiaryRelation"));
        saveScreen(&fx.window(), "member_form_new_dependants");

        // A row added later still comes after the rows before it and before the
        // beneficiary; rows are renumbered when one is removed.
        QTest::mouseClick(form->findChildren<QPushButton*>("removeDependant").first(),
                          Qt::LeftButton);
        QTest::mouseClick(add, Qt::LeftButton);
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(form->dependantRowCount(), 3);
        QVERIFY(!add->isVisibleTo(form));  // the tier is full: no longer a tab stop
        const QStringList threeRows =
            QStringList{"Cover Start Date *",       "Dependant 1 full name=Second",
                        "Dependant 1 relationship", "Remove dependant 1",
                        "Dependant 2 full name",    "Dependant 2 relationship",
                        "Remove dependant 2",       "Dependant 3 full name",
                        "Dependant 3 relationship", "Remove dependant 3"} +
            beneficiary;
        // 13 presses from the date button: the date itself, 3 stops for each of three rows and the
        // 3 beneficiary stops, with Add Dependant skipped.
        QCOMPARE(tabWalk(child<QPushButton>(form, "coverStartDate"), 13), threeRows);
    }

    // Leaving the form through the navigation pane asks first when this is true.
    void unsavedChangesOfANewForm()
    {
        UiFixture fx;
        MemberFormScreen* form = openForm(fx, "/members/new");
        QVERIFY(form);
        // The checks run through the LeaveGuard interface, the same one the navigation asks.
        const LeaveGuard& guard = *form;
        QVERIFY(!guard.hasUnsavedChanges());

        auto* name = child<AppTextBox>(form, "fullName");
        auto* district = child<QComboBox>(form, "district");
        auto* relation = child<QComboBox>(form, "beneficiaryRelation");
        auto* add = child<QPushButton>(form, "addDependant");
        // Each change makes the form dirty; putting the value back makes it clean again.
        const QList<std::pair<std::function<void()>, std::function<void()>>> changes = {
            {[&] { QTest::keyClicks(name, "A"); },
             [&] { QTest::keyClick(name, Qt::Key_Backspace); }},
            {[&] { QTest::keyClicks(child<AppTextBox>(form, "village"), " "); },
             [&] { child<AppTextBox>(form, "village")->clear(); }},
            {[&] { district->setCurrentText("Kasese"); },
             [&] { district->setCurrentText("Kabarole"); }},
            {[&] { relation->setCurrentText("PARENT"); },
             [&] { relation->setCurrentText("SPOUSE"); }},
            {[&] { chooseTier(form, "PLUS_1"); }, [&] { chooseTier(form, "MEMBER_ONLY"); }},
        };
        // The failing pair's index is printed so the failing change can be found.
        for (qsizetype i = 0; i < changes.size(); ++i) {
            changes[i].first();
            QVERIFY2(guard.hasUnsavedChanges(), qPrintable(QString::number(i)));
            changes[i].second();
            QVERIFY2(!guard.hasUnsavedChanges(), qPrintable(QString::number(i)));
        }
        // A tier change that trimmed the rows away and came back leaves nothing changed.
        chooseTier(form, "PLUS_1");
        QTest::mouseClick(add, Qt::LeftButton);
        QVERIFY(guard.hasUnsavedChanges());
        chooseTier(form, "MEMBER_ONLY");
        QCOMPARE(form->dependantRowCount(), 0);
        QVERIFY(!guard.hasUnsavedChanges());

        // A picked date has no revert here; it simply leaves the form dirty.
        pickDate(form, QDate(2026, 1, 10));
        QVERIFY(guard.hasUnsavedChanges());
    }

    void unsavedChangesOfAnEdit()
    {
        UiFixture fx;
        const qint64 id = fx.db([](AppDatabase& db) {
            MemberDetails d;
            d.fullName = "Tusiime Allan";
            d.phone = "0772 000000";
            d.district = "Kasese";
            d.tier = "PLUS_2";
            d.beneficiaryName = "Grace";
            d.beneficiaryRelation = "SIBLING";
            d.coverStartDate = QDateTime(QDate(2026, 2, 1), QTime(14, 30));
            d.dependants = {{"First", "CHILD"}, {"Second", "SPOUSE"}};
            return getMemberByMemberId(db, registerMember(db, d))->id;
        });
        // Seeds a member with a phone, two dependants and a start time of day, so an edit has
        // stored values to compare against.
        MemberFormScreen* form = openForm(fx, QStringLiteral("/members/edit/%1").arg(id));
        QVERIFY(form);
        QVERIFY(!form->hasUnsavedChanges());  // still loading: nothing typed yet
        QTRY_COMPARE(form->dependantRowCount(), 2);
        QVERIFY(!form->hasUnsavedChanges());  // filled from the stored member

        auto* second = form->findChildren<QComboBox*>("dependantRelationship").at(1);
        // Changing a dependant's relationship and setting it back leaves the form clean, so the
        // check compares against the loaded values rather than keeping a sticky flag.
        second->setCurrentText("OTHER");
        QVERIFY(form->hasUnsavedChanges());
        second->setCurrentText("SPOUSE");
        QVERIFY(!form->hasUnsavedChanges());

        auto* phone = child<AppTextBox>(form, "phone");
        // Clearing the phone and retyping the same text is clean again for the same reason.
        phone->clear();
        QVERIFY(form->hasUnsavedChanges());
        QTest::keyClicks(phone, "0772 000000");
        QVERIFY(!form->hasUnsavedChanges());

        // Removing a dependant row is a change on its own.
        QTest::mouseClick(form->findChildren<QPushButton*>("removeDependant").first(),
                          Qt::LeftButton);
        QVERIFY(form->hasUnsavedChanges());
    }

    void datePickerPicksOnDoubleClickOrEnter()
    {
        UiFixture fx;
        MemberFormScreen* form = openForm(fx, "/members/new");
        QVERIFY(form);
        auto* field = child<QPushButton>(form, "coverStartDate");

        // QPointer turns null if the dialog is deleted, so the waits below accept either deletion
        // or hiding.
        QPointer<QDialog> dialog = openPicker(form);
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto* view = dialog->findChild<QTableView*>();
        QVERIFY(view);
        // The picker opens on today (5 March 2026 on the test clock). One click
        // only chooses; a double-click on a day picks it and closes the picker.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, dayCell(view, 16));
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->findChild<QCalendarWidget*>()->selectedDate(), QDate(2026, 3, 16));
        // Through the window, as the platform delivers it: press, release, and
        // a second press that becomes the double-click.
        QTest::mouseDClick(dialog->windowHandle(), Qt::LeftButton, {},
                           view->viewport()->mapTo(dialog, dayCell(view, 17)));
        // The double-click on day 17 picks 17 Mar and closes the picker; the cover end follows one
        // year later.
        QVERIFY(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }));
        QCOMPARE(field->text(), QStringLiteral("17 Mar 2026"));
        QVERIFY(form->coverNoteText().startsWith("Cover ends: <b>17 Mar 2027</b>"));

        // Enter picks the day the keyboard moved to; it opens on the chosen date.
        dialog = openPicker(form);
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        view = dialog->findChild<QTableView*>();
        // Reopening starts on the chosen 17 Mar. Right moves to 18 Mar, Down a week on to 25 Mar,
        // and Return picks it.
        QCOMPARE(dialog->findChild<QCalendarWidget*>()->selectedDate(), QDate(2026, 3, 17));
        QTest::keyClick(view, Qt::Key_Right);
        QTest::keyClick(view, Qt::Key_Down);
        QVERIFY(dialog && dialog->isVisible());
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }));
        QCOMPARE(field->text(), QStringLiteral("25 Mar 2026"));

        // Cancel still leaves the date as it was.
        dialog = openPicker(form);
        QVERIFY(dialog);
        // 1 Apr is selected but Cancel discards it, so the button keeps 25 Mar.
        dialog->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2026, 4, 1));
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel),
                          Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }));
        QCOMPARE(field->text(), QStringLiteral("25 Mar 2026"));
    }

    // Screen readers hear each drop-down by its label and the chosen entry as its value.
    void dropDownsAreNamedByTheirLabels()
    {
        UiFixture fx;
        MemberFormScreen* form = openForm(fx, "/members/new");
        QVERIFY(form);
        chooseTier(form, "PLUS_2");
        QTest::mouseClick(child<QPushButton>(form, "addDependant"), Qt::LeftButton);
        QStringList names;
        // Every drop-down in the form must report the combo box role, its current text as its
        // value, and a name.
        for (QComboBox* combo : form->findChildren<QComboBox*>()) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(combo);
            QVERIFY(iface);
            QCOMPARE(iface->role(), QAccessible::ComboBox);
            QCOMPARE(iface->text(QAccessible::Value), combo->currentText());
            names << iface->text(QAccessible::Name);
            // A drop-down with a visible label is named exactly by it.
            for (QLabel* label : form->findChildren<QLabel*>()) {
                if (label->buddy() == combo)
                    QCOMPARE(iface->text(QAccessible::Name), label->text());
            }
        }
        // With one dependant row there are five drop-downs, in the order findChildren returns
        // them.
        QCOMPARE(names, QStringList({"District *", "Group / SACCO (Optional)", "Cover Tier *",
                                     "Dependant 1 relationship", "Relationship to Member"}));

        // Pressing it through the screen reader opens and closes its list.
        auto* district = child<QComboBox>(form, "district");
        QAccessibleActionInterface* actions =
            QAccessible::queryAccessibleInterface(district)->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // The press action opens the district list and a second press closes it.
        actions->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(district->view()->isVisible());
        actions->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(!district->view()->isVisible());
    }
};

// QTEST_MAIN creates the QApplication and runs the slots; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstMemberForm)
#include "tst_member_form.moc"
