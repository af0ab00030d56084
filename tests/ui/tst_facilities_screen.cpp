// The facilities screen driven as its users would: an officer reads the
// register; an administrator adds, edits, deactivates and reactivates.
#include "core/auth/sign_in.h"
#include "core/auth/user_role.h"
#include "core/facilities/facilities_state.h"
#include "core/facilities/facility_notifier.h"
#include "core/facilities/facility_queries.h"
#include "screens.h"
#include "ui/components/app_page_header.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"
#include "ui/components/info_bar.h"
#include "ui/components/list_table_view.h"
#include "ui/facilities/facilities_screen.h"
#include "ui/facilities/facilities_table_model.h"
#include "ui/facilities/facility_dialog.h"
#include "ui/shell/app_shell.h"
#include "ui_fixture.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

using namespace kavu;
using namespace kavu::test;

namespace {

// Signs in through the same login handler the sign-in screen uses, then routes to the register and
// waits up to five seconds for the body to leave "loading". It returns null if the sign-in is
// refused, if the shell shows another kind of screen, or if loading never ends, so each test's
// QVERIFY(screen) stops at the first failing step.
FacilitiesScreen* openScreen(UiFixture& fx, const QString& user, const QString& password)
{
    if (!QCoro::waitFor(handleLogin(*fx.state, user, password)).signedIn)
        return nullptr;
    fx.window().go("/facilities");
    auto* screen = qobject_cast<FacilitiesScreen*>(fx.window().shell()->screen());
    if (!screen || !QTest::qWaitFor([screen] { return screen->bodyState() != "loading"; }, 5000))
        return nullptr;
    return screen;
}

// Finds a descendant by type and object name. Callers use the result without a null check, so the
// names used here must match the dialog's object names.
template <typename T> T* child(QWidget* w, const char* name)
{
    return w->findChild<T*>(QString::fromLatin1(name));
}

// Reads a cell through data() with the display role, so the test checks what the table shows, such
// as the dash for an empty phone, not the stored value.
QString cell(FacilitiesScreen* screen, int row, int column)
{
    return screen->model()->index(row, column).data().toString();
}

// Gives the box focus and then selects by text. findText returns -1 for an absent text, which in
// the dialog's boxes falls back to the first entry, as dialogFailuresKeepItOpen shows.
void choose(QComboBox* box, const QString& text)
{
    box->setFocus();
    box->setCurrentIndex(box->findText(text));
}

// The dialog on show (a closed one may linger until its deletion is processed).
FacilityDialog* openDialog(FacilitiesScreen* screen)
{
    // Returns the first visible dialog, or null when none is showing; the officer's Enter-key
    // check relies on that null.
    for (FacilityDialog* d : screen->findChildren<FacilityDialog*>()) {
        if (d->isVisible())
            return d;
    }
    return nullptr;
}

// Clicks inside the table's viewport, so the rectangle must be in viewport coordinates, as the
// rectangles from editButtonRect and toggleButtonRect are used.
void clickIn(FacilitiesScreen* screen, const QRect& button)
{
    QTest::mouseClick(screen->table()->viewport(), Qt::LeftButton, {}, button.center());
}

// Reads the record straight from the database and dereferences the optional, so the id must exist.
// This lets the test check what was written separately from what the table shows.
Facility stored(UiFixture& fx, qint64 id)
{
    return fx.db([id](AppDatabase& db) { return *getFacilityById(db, id); });
}

}  // namespace

// Each case builds its own UiFixture and signs in within it. The counts below, five facilities at
// the start, assume every fixture begins with the same stored register.
class TstFacilitiesScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void officerSeesTheRegisterWithoutActions()
    {
        UiFixture fx;
        FacilitiesScreen* screen = openScreen(fx, "officer", kOfficerPass);
        QVERIFY(screen);
        // For the rest of the test, the tester runs Qt's consistency checks on the model after
        // each change it signals, and reports any breach as a QtTest failure.
        QAbstractItemModelTester tester(screen->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto* header = screen->findChild<AppPageHeader*>();
        QCOMPARE(header->title(), QStringLiteral("Empaneled Facilities"));
        QCOMPARE(header->subtitle(), QStringLiteral("Health providers approved under the scheme"));
        QCOMPARE(screen->bodyState(), QStringLiteral("table"));
        // isVisibleTo(screen) tests whether the button would show with the screen, independent of
        // whether the window itself is on screen.
        QVERIFY(!screen->addButton()->isVisibleTo(screen));
        // An officer sees six columns; the administrator case has a seventh, the actions column it
        // queries through ActionsCol.
        QCOMPARE(screen->model()->columnCount(), 6);
        QCOMPARE(spokenHeadings(screen->table()),
                 QStringList({"Code", "Facility Name", "District", "Type", "Phone", "Status"}));
        // These five rows are the starting register. The administrator case relies on the same
        // count when its new facility lands at row 5.
        QCOMPARE(screen->model()->rowCount(), 5);
        QCOMPARE(cell(screen, 0, FacilitiesTableModel::CodeCol), QStringLiteral("FAC-001"));
        QCOMPARE(cell(screen, 1, FacilitiesTableModel::TypeCol), QStringLiteral("HEALTH_CENTRE"));
        // An empty phone shows as an em dash rather than a blank cell.
        QCOMPARE(cell(screen, 0, FacilitiesTableModel::PhoneCol), QStringLiteral("\u2014"));
        QCOMPARE(cell(screen, 0, FacilitiesTableModel::StatusCol), QStringLiteral("ACTIVE"));
        // Without the actions column there is no button rectangle and no row menu, so neither a
        // click nor a context menu has anything to act on.
        QVERIFY(screen->editButtonRect(0).isEmpty());
        QVERIFY(!screen->rowMenu(0));

        // Enter on a row opens nothing for an officer.
        screen->table()->setFocus();
        screen->table()->setCurrentIndex(screen->model()->index(0, 0));
        QTest::keyClick(screen->table(), Qt::Key_Return);
        QVERIFY(!openDialog(screen));

        // Reaching the controller past the hidden buttons changes nothing.
        const Facility before = stored(fx, 1);
        // The refusal comes back asynchronously as the notifier's Failed state, hence the wait.
        // The stored record and the displayed status must both be unchanged afterwards.
        screen->toggleRow(0);
        QVERIFY(QTest::qWaitFor([&] {
            return fx.state->facilities().facilityNotifier().state().get().kind ==
                   ControllerState::Kind::Failed;
        }));
        QCOMPARE(fx.state->facilities().facilityNotifier().state().get().error,
                 QStringLiteral("Only an administrator can do this."));
        QCOMPARE(stored(fx, 1), before);
        QCOMPARE(cell(screen, 0, FacilitiesTableModel::StatusCol), QStringLiteral("ACTIVE"));
        saveScreen(fx.window().shell()->screen(), "facilities_officer");
    }

    void adminAddsEditsDeactivatesAndReactivates()
    {
        UiFixture fx;
        FacilitiesScreen* screen = openScreen(fx, "admin", kAdminPass);
        QVERIFY(screen);
        QAbstractItemModelTester tester(screen->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // For the administrator the button must actually be visible, and the table gains the
        // actions column.
        QVERIFY(screen->addButton()->isVisible());
        QCOMPARE(screen->model()->columnCount(), 7);

        // Add: a blank name is refused in the dialog and nothing is written.
        QTest::mouseClick(screen->addButton(), Qt::LeftButton);
        // QPointer turns null when the dialog is deleted, so the later waits accept either a
        // hidden or a deleted dialog.
        QPointer<FacilityDialog> dialog = openDialog(screen);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Add New Facility"));
        auto* save = child<BusyButton>(dialog, "saveFacility");
        QCOMPARE(save->text(), QStringLiteral("Add Facility"));
        // A new facility starts with the first entry of the district box and of the type box.
        QCOMPARE(child<QComboBox>(dialog, "district")->currentText(), QStringLiteral("Kabarole"));
        QCOMPARE(child<QComboBox>(dialog, "facilityType")->currentText(),
                 QStringLiteral("HOSPITAL"));
        // A name of three blanks counts as empty, so the name is trimmed before the required
        // check. The dialog shows its own error and the database still holds five rows.
        QTest::keyClicks(child<AppTextBox>(dialog, "facilityName"), "   ");
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(dialog->errorMessage(), QStringLiteral("Facility name is required."));
        QCOMPARE(fx.db([](AppDatabase& db) { return getAllFacilities(db).size(); }), size_t(5));

        child<AppTextBox>(dialog, "facilityName")->clear();
        // The name has surrounding blanks plus angle brackets and quotes. The table must show it
        // trimmed and otherwise as typed, with no character interpreted as markup.
        QTest::keyClicks(child<AppTextBox>(dialog, "facilityName"), "  Rwimi <HC> \"III\"  ");
        choose(child<QComboBox>(dialog, "district"), "Kasese");
        choose(child<QComboBox>(dialog, "facilityType"), "HEALTH_CENTRE");
        // A phone of blanks only must be stored as null, as the stored().phone check after saving
        // shows.
        QTest::keyClicks(child<AppTextBox>(dialog, "phone"), "   ");
        QTest::keyClicks(child<AppTextBox>(dialog, "address"), "Rwimi trading centre");
        saveScreen(dialog, "facility_dialog_add");
        QTest::mouseClick(save, Qt::LeftButton);
        // Saving is asynchronous: the dialog closes or is deleted on success, and the table
        // refreshes later, so the row count is polled.
        QVERIFY(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 5000));
        QTRY_COMPARE(screen->model()->rowCount(), 6);
        // With five facilities already present, the sixth gets the code FAC-006.
        QCOMPARE(cell(screen, 5, FacilitiesTableModel::CodeCol), QStringLiteral("FAC-006"));
        QCOMPARE(cell(screen, 5, FacilitiesTableModel::NameCol),
                 QStringLiteral("Rwimi <HC> \"III\""));
        QCOMPARE(cell(screen, 5, FacilitiesTableModel::DistrictCol), QStringLiteral("Kasese"));
        QCOMPARE(cell(screen, 5, FacilitiesTableModel::PhoneCol), QStringLiteral("\u2014"));
        // The new id comes from the model, so the database checks read the same record the table
        // shows.
        const qint64 id = screen->model()->facilityAt(5).id;
        QCOMPARE(stored(fx, id).phone, std::nullopt);

        // Edit through the row's pencil: the dialog starts from the stored values.
        fx.state->clock()->setFixed(fx.state->clock()->now().addSecs(120));
        clickIn(screen, screen->editButtonRect(5));
        dialog = openDialog(screen);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit Facility"));
        QCOMPARE(child<AppTextBox>(dialog, "facilityName")->text(),
                 QStringLiteral("Rwimi <HC> \"III\""));
        QCOMPARE(child<QComboBox>(dialog, "district")->currentText(), QStringLiteral("Kasese"));
        QCOMPARE(child<QComboBox>(dialog, "facilityType")->currentText(),
                 QStringLiteral("HEALTH_CENTRE"));
        // The null phone comes back into the dialog as an empty box, not the dash the table shows.
        QCOMPARE(child<AppTextBox>(dialog, "phone")->text(), QString());
        QCOMPARE(child<AppTextBox>(dialog, "address")->text(),
                 QStringLiteral("Rwimi trading centre"));
        save = child<BusyButton>(dialog, "saveFacility");
        QCOMPARE(save->text(), QStringLiteral("Save Changes"));
        // Selecting all first makes the typed name replace the old one; the phone box is empty, so
        // typing there needs no selection.
        child<AppTextBox>(dialog, "facilityName")->selectAll();
        QTest::keyClicks(child<AppTextBox>(dialog, "facilityName"), "Rwimi HC III");
        QTest::keyClicks(child<AppTextBox>(dialog, "phone"), "0772 100200");
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 5000));
        QTRY_COMPARE(cell(screen, 5, FacilitiesTableModel::NameCol),
                     QStringLiteral("Rwimi HC III"));
        QCOMPARE(cell(screen, 5, FacilitiesTableModel::PhoneCol), QStringLiteral("0772 100200"));
        // The edit leaves the code and the status as they were.
        QCOMPARE(cell(screen, 5, FacilitiesTableModel::CodeCol), QStringLiteral("FAC-006"));
        QCOMPARE(cell(screen, 5, FacilitiesTableModel::StatusCol), QStringLiteral("ACTIVE"));
        QCOMPARE(stored(fx, id).updatedAt, fx.state->clock()->now());

        // Deactivate at once, without a question; the claim lists lose it.
        clickIn(screen, screen->toggleButtonRect(5));
        QTRY_COMPARE(cell(screen, 5, FacilitiesTableModel::StatusCol), QStringLiteral("SUSPENDED"));
        QVERIFY(!screen->findChild<QDialog*>());
        QVERIFY(!screen->model()->index(5, 0).data(FacilitiesTableModel::ActiveRole).toBool());
        QCOMPARE(screen->model()
                     ->index(5, FacilitiesTableModel::ActionsCol)
                     .data(Qt::AccessibleTextRole)
                     .toString(),
                 QStringLiteral("Edit, Reactivate"));
        // Six facilities now exist and one is inactive, so the active list is back to five.
        QCOMPARE(fx.db([](AppDatabase& db) { return getActiveFacilities(db).size(); }), size_t(5));
        QVERIFY(!stored(fx, id).isActive);
        saveScreen(fx.window().shell()->screen(), "facilities_admin");
        // The success bar says so and offers the way back.
        InfoBar* bar = fx.window().shell()->infoBar();
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->title(), QStringLiteral("Facility deactivated"));
        QCOMPARE(bar->message(), stored(fx, id).name);
        QCOMPARE(bar->actionButton()->text(), QStringLiteral("Undo"));
        QTest::mouseClick(bar->actionButton(), Qt::LeftButton);
        QTRY_COMPARE(cell(screen, 5, FacilitiesTableModel::StatusCol), QStringLiteral("ACTIVE"));
        QVERIFY(stored(fx, id).isActive);
        QTRY_COMPARE(bar->title(), QStringLiteral("Facility reactivated"));
        // ...and its own Undo goes back again.
        QTest::mouseClick(bar->actionButton(), Qt::LeftButton);
        QTRY_COMPARE(cell(screen, 5, FacilitiesTableModel::StatusCol), QStringLiteral("SUSPENDED"));
        QVERIFY(!stored(fx, id).isActive);

        // Reactivate with the green check.
        clickIn(screen, screen->toggleButtonRect(5));
        QTRY_COMPARE(cell(screen, 5, FacilitiesTableModel::StatusCol), QStringLiteral("ACTIVE"));
        QVERIFY(stored(fx, id).isActive);

        // From the keyboard: the Menu key offers the row's two buttons.
        screen->table()->setFocus();
        screen->table()->setCurrentIndex(screen->model()->index(5, 0));
        // The platform turns the Menu key into a keyboard context-menu request
        // to the focused widget; the offscreen platform has no keyboard map, so
        // the test hands over that request itself.
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(2, 2), QPoint(2, 2));
        // Row 5 was made current first. The menu's action changes row 5 rather than the row at the
        // event's point, so a keyboard request acts on the current row.
        QApplication::sendEvent(screen->table(), &request);
        QMenu* menu = nullptr;
        QVERIFY(
            QTest::qWaitFor([&] { return (menu = screen->findChild<QMenu*>("facilityMenu")); }));
        // The two actions match the row's two buttons, and the second one's label follows the
        // row's state.
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Edit"));
        QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Deactivate"));
        menu->actions().at(1)->trigger();
        QTRY_COMPARE(cell(screen, 5, FacilitiesTableModel::StatusCol), QStringLiteral("SUSPENDED"));
        // rowMenu(5) builds a fresh menu for the now suspended row, whose second action reads
        // Reactivate. The test schedules that menu's deletion itself.
        menu->close();
        QMenu* again = screen->rowMenu(5);
        QCOMPARE(again->actions().at(1)->text(), QStringLiteral("Reactivate"));
        again->actions().at(1)->trigger();
        QTRY_COMPARE(cell(screen, 5, FacilitiesTableModel::StatusCol), QStringLiteral("ACTIVE"));
        again->deleteLater();

        // Enter on a row opens its dialog too.
        screen->table()->setFocus();
        // Enter on row 2 opens the edit dialog filled with that row's facility.
        screen->table()->setCurrentIndex(screen->model()->index(2, 0));
        QTest::keyClick(screen->table(), Qt::Key_Return);
        dialog = openDialog(screen);
        QVERIFY(dialog);
        QCOMPARE(child<AppTextBox>(dialog, "facilityName")->text(),
                 QStringLiteral("Kasese General Hospital"));
        // Waiting for the QPointer to turn null shows the dialog was deleted, not just hidden, so
        // a later openDialog cannot return it.
        dialog->reject();
        QVERIFY(QTest::qWaitFor([&] { return !dialog; }));

        // A right click offers the buttons of the row under the mouse.
        const QPoint onSecond = screen->table()->visualRect(screen->model()->index(1, 1)).center();
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, onSecond,
                                     screen->table()->viewport()->mapToGlobal(onSecond));
        QApplication::sendEvent(screen->table()->viewport(), &rightClick);
        QMenu* rowMenu = nullptr;
        // Earlier menus with the same object name may still be children of the screen, so only the
        // visible one is taken.
        QVERIFY(QTest::qWaitFor([&] {
            const auto menus = screen->findChildren<QMenu*>("facilityMenu");
            for (QMenu* m : menus) {
                if (m->isVisible())
                    rowMenu = m;
            }
            return rowMenu != nullptr;
        }));
        // The first action, Edit, opens the dialog for row 1.
        rowMenu->actions().at(0)->trigger();
        dialog = openDialog(screen);
        QVERIFY(dialog);
        QCOMPARE(child<AppTextBox>(dialog, "facilityName")->text(),
                 QStringLiteral("Bundibugyo Health Centre IV"));
    }

    void dialogFailuresKeepItOpen()
    {
        UiFixture fx;
        FacilitiesScreen* screen = openScreen(fx, "admin", kAdminPass);
        QVERIFY(screen);
        // The dialog edits the record shown at row 1. The update moves that record from id 2 to id
        // 200, so saving looks up id 2 and finds nothing.
        QPointer<FacilityDialog> dialog = screen->openFacilityDialog(1);
        // The row goes (another desktop's restore, say) while the dialog is open.
        fx.db([](AppDatabase& db) { db.execRaw("UPDATE facilities SET id = 200 WHERE id = 2"); });
        auto* save = child<BusyButton>(dialog, "saveFacility");
        QTest::mouseClick(save, Qt::LeftButton);
        // The error shows inside the dialog, which stays open with Save enabled and no longer
        // busy, so the user can try again.
        QVERIFY(QTest::qWaitFor([&] { return !dialog->errorMessage().isEmpty(); }, 5000));
        QCOMPARE(dialog->errorMessage(), QStringLiteral("Facility not found."));
        QVERIFY(dialog->isVisible());
        QVERIFY(save->isEnabled() && !save->isBusy());

        // Clearing a drop-down falls back to its first value.
        auto* district = child<QComboBox>(dialog, "district");
        auto* type = child<QComboBox>(dialog, "facilityType");
        choose(district, "Other");
        choose(type, "CLINIC");
        // Setting index -1 on a plain combo box leaves no selection and empty text; these boxes
        // put their first entry back instead.
        district->setCurrentIndex(-1);
        type->setCurrentIndex(-1);
        QCOMPARE(district->currentText(), QStringLiteral("Kabarole"));
        QCOMPARE(type->currentText(), QStringLiteral("HOSPITAL"));

        // Signed out while the dialog was open: the controller refuses.
        fx.state->currentUserRoleProvider.set(UserRole::Officer);
        dialog->reject();
        // Called with no row, the screen opens the add dialog.
        dialog = screen->openFacilityDialog();
        QTest::keyClicks(child<AppTextBox>(dialog, "facilityName"), "Late Clinic");
        QTest::mouseClick(child<BusyButton>(dialog, "saveFacility"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !dialog->errorMessage().isEmpty(); }, 5000));
        QCOMPARE(dialog->errorMessage(), QStringLiteral("Only an administrator can do this."));
        QCOMPARE(fx.db([](AppDatabase& db) { return getAllFacilities(db).size(); }), size_t(5));
        // And the screen takes its actions away.
        QVERIFY(!screen->addButton()->isVisibleTo(screen));
        QCOMPARE(screen->model()->columnCount(), 6);
        saveScreen(dialog, "facility_dialog_error");
    }

    // Two fixtures in separate scopes: the first empties the facilities table, the second drops
    // it.
    void emptyAndFailedRegister()
    {
        {
            UiFixture fx;
            // The condition matches every row, so the register is empty but the table still
            // exists.
            fx.db([](AppDatabase& db) { db.deleteWhere(Facility::table(), "1 = 1"); });
            FacilitiesScreen* screen = openScreen(fx, "officer", kOfficerPass);
            QVERIFY(screen);
            QCOMPARE(screen->bodyState(), QStringLiteral("empty"));
            QCOMPARE(child<QLabel>(screen, "emptyMessage")->text(),
                     QStringLiteral("No facilities added yet."));
            QVERIFY(screen->table()->isVisibleTo(screen));  // its header row stays
            saveScreen(fx.window().shell()->screen(), "facilities_empty");
        }
        {
            UiFixture fx;
            // With the table gone the load query fails. The screen shows its error state, with
            // text that starts with "Error: " and carries the database message naming the table.
            fx.db([](AppDatabase& db) { db.execRaw("DROP TABLE facilities"); });
            FacilitiesScreen* screen = openScreen(fx, "officer", kOfficerPass);
            QVERIFY(screen);
            QCOMPARE(screen->bodyState(), QStringLiteral("error"));
            QVERIFY(screen->errorText().startsWith("Error: "));
            QVERIFY2(screen->errorText().contains("facilities"), qPrintable(screen->errorText()));
        }
    }
};

QTEST_MAIN(TstFacilitiesScreen)
#include "tst_facilities_screen.moc"
