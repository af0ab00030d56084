// The scheme configuration screen driven as an administrator would, with the
// mouse and the keyboard, over a real database file: schemes and their limits,
// the condition chips, the master condition list, groups, notes and reset.
#include "core/auth/sign_in.h"
#include "core/scheme_config/scheme_config.h"
#include "core/scheme_config/scheme_config_notifier.h"
#include "member_row.h"
#include "screens.h"
#include "ui/components/app_page_header.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"
#include "ui/components/info_bar.h"
#include "ui/scheme_config/scheme_config_dialogs.h"
#include "ui/scheme_config/scheme_config_screen.h"
#include "ui/scheme_config/scheme_config_tabs.h"
#include "ui/scheme_config/scheme_config_widgets.h"
#include "ui/shell/app_shell.h"
#include "ui_fixture.h"

#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSemaphore>
#include <QToolButton>

using namespace kavu;
using namespace kavu::test;

namespace {

// Signs in, opens the scheme configuration route and waits for the screen to finish loading. It
// returns nullptr at the first step that fails: a refused sign-in, a window that never becomes
// active, a shell screen of another type, or a body that is not "content" within 5000 ms. Every
// caller checks this with QVERIFY(screen). The defaults sign in as the administrator. The officer
// test passes its own name and password.
SchemeConfigScreen* openScreen(UiFixture& fx, const QString& user = QStringLiteral("admin"),
                               const QString& password = kAdminPass)
{
    // QCoro::waitFor runs the sign-in coroutine to completion here. A refused sign-in stops before
    // any navigation, so the route is never opened unauthenticated.
    if (!QCoro::waitFor(handleLogin(*fx.state, user, password)).signedIn)
        return nullptr;
    fx.window().go("/scheme-config");
    // The window must be the active one for QWidget::hasFocus to report true, and the keyboard
    // tests below depend on those focus checks.
    fx.window().activateWindow();
    if (!QTest::qWaitForWindowActive(&fx.window()))
        return nullptr;
    auto* screen = qobject_cast<SchemeConfigScreen*>(fx.window().shell()->screen());
    // bodyState reads "loading" until the stored configuration has been read. Waiting for
    // "content" means every test starts from the values actually loaded, not the defaults shown
    // before.
    if (!screen || !QTest::qWaitFor([screen] { return screen->bodyState() == "content"; }, 5000))
        return nullptr;
    return screen;
}

// Looks up a descendant by objectName, searching recursively. A null parent gives null instead of
// crashing, so a lookup can be chained on a row or card that was not found. A null result is also
// how tests assert that a control is absent, as in the officer test.
template <typename T> T* child(QObject* w, const char* name)
{
    return w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// The dialog of type D on show (a closed one may linger until it is deleted).
template <typename D> D* shownDialog(QWidget* screen)
{
    // Picks the first visible dialog of that type. When none is on show it returns null, so
    // QVERIFY(dialog) fails if a click did not open one.
    for (D* d : screen->findChildren<D*>()) {
        if (d->isVisible())
            return d;
    }
    return nullptr;
}

void click(QAbstractButton* b)
{
    // A missing or hidden button fails here with the button's objectName as the message, since a
    // user could not click it either.
    QVERIFY(b);
    QVERIFY2(b->isVisible(), qPrintable(b->objectName()));
    QTest::mouseClick(b, Qt::LeftButton);
}

// Types like a user: clears the box, then the text key by key; characters
// beyond ASCII go as key events carrying their text.
void type(QLineEdit* box, const QString& text)
{
    // Focus, select-all and Backspace empty the box first. An empty `text` therefore leaves the
    // box empty, which the "empty family" data row relies on.
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    for (const QChar c : text) {
        // ASCII characters are sent as ordinary key presses. Anything else goes as a Key_unknown
        // event whose text the line edit inserts.
        if (c.unicode() < 0x80)
            QTest::keyClick(box, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

template <typename D> bool closes(const QPointer<D>& dialog)
{
    // True once the dialog is hidden or deleted (QPointer turns null on deletion), waiting up to
    // 5000 ms. A closed dialog may linger until it is deleted, so hidden counts as closed.
    return QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 5000);
}

SchemeConfigNotifier& notifierOf(UiFixture& fx)
{
    // The notifier the screen reads from. Its state() is the configuration in memory and its
    // saveState() tracks the write in progress.
    return fx.state->schemeConfigProvider();
}

const SchemeConfig& shown(UiFixture& fx)
{
    // The configuration held in memory. It can differ from the stored text while a write is
    // pending or after a write failed, which is why tests compare shown and stored separately.
    return notifierOf(fx).state().get();
}

// The stored text, once every write handed over has finished.
QString storedText(UiFixture& fx)
{
    // value_or turns "nothing stored" into a null QString. Tests compare against QString() to
    // assert that no configuration row was written.
    return fx.db([](AppDatabase& db) { return getSchemeConfig(db).value_or(QString()); });
}

SchemeConfig stored(UiFixture& fx)
{
    // Parses the stored text the same way the application reads it, so it can be compared with an
    // in-memory SchemeConfig using QCOMPARE.
    return SchemeConfig::fromJsonText(storedText(fx));
}

bool settled(UiFixture& fx)
{
    // Waits up to 5000 ms until the notifier's save state is no longer Busy. Tests call it after
    // an action that saves, before reading the widgets or the stored text.
    return QTest::qWaitFor(
        [&] { return notifierOf(fx).saveState().get().kind != ControllerState::Kind::Busy; }, 5000);
}

// Linear search by id that returns a pointer into `c.schemes`. Callers pass the temporary from
// stored(fx), so they dereference or copy the result within the same expression, while the
// temporary is alive.
const Scheme* schemeById(const SchemeConfig& c, const QString& id)
{
    for (const Scheme& s : c.schemes) {
        if (s.id == id)
            return &s;
    }
    return nullptr;
}

// Rows carry their key as a dynamic property, such as "condition". The first row whose property
// equals `value` is returned, or null when none match.
QWidget* rowWith(const QList<QWidget*>& rows, const char* property, const QString& value)
{
    for (QWidget* r : rows) {
        if (r->property(property).toString() == value)
            return r;
    }
    return nullptr;
}

// Collects the text of every Pill beneath `w`, searching recursively. On a card this is its status
// pill. On a condition row it is the names of the schemes covering that condition.
QStringList pillTexts(QWidget* w)
{
    QStringList out;
    for (Pill* p : w->findChildren<Pill*>())
        out << p->text();
    return out;
}

void selectTab(SchemeConfigScreen* screen, int index)
{
    // The tab changes as soon as the click is handled, so currentTab is checked straight away with
    // no wait.
    click(screen->tab(index));
    QCOMPARE(screen->currentTab(), index);
}

// Scrolls the tab page that holds `w` until `w` is in view.
void scrollTo(QWidget* w)
{
    // Walks up to the nearest QScrollArea, which holds the tab page. If `w` has no such ancestor,
    // nothing is scrolled.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
            // Pending layout events are processed first, so the widget's geometry is current
            // before the scroll area measures it.
            QCoreApplication::processEvents();
            scroll->ensureWidgetVisible(w, 0, 0);
            return;
        }
    }
}

// Everything on show fits the width the screen is given: nothing reaches past
// the right edge of the visible page.
void fitsTheWidth(QWidget* page)
{
    // QScrollArea parents its content widget to its viewport, so the page's grandparent is the
    // scroll area itself.
    auto* scroll = qobject_cast<QScrollArea*>(page->parentWidget()->parentWidget());
    QVERIFY(scroll);
    // The visible width of the page. No widget may end to the right of it.
    const int right = scroll->viewport()->width();
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        // rect.right() is x + width - 1. For example, a label at x = 1150 with width 60 ends at
        // 1209, which fails against a viewport 1200 wide with "... ends at 1209 of 1200". Widgets
        // that are only scrolled out of view vertically are still visible and are still checked.
        const QRect inPage(w->mapTo(page, QPoint(0, 0)), w->size());
        QVERIFY2(inPage.right() <= right,
                 qPrintable(QStringLiteral("%1 (%2) ends at %3 of %4")
                                .arg(w->metaObject()->className(), w->objectName())
                                .arg(inPage.right())
                                .arg(right)));
    }
}

}  // namespace

// Each test slot builds its own UiFixture and opens the screen through it. A slot ending in _data
// supplies rows for the slot of the same name, which then runs once per row.
class TstSchemeConfigScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Checks the default configuration as first shown: four schemes, 28 conditions, no groups and
    // six notes, on the header, the tabs and each tab's contents.
    void headerTabsAndCounts()
    {
        UiFixture fx;
        SchemeConfigScreen* screen = openScreen(fx);
        QVERIFY(screen);
        QCOMPARE(screen->header()->title(), QStringLiteral("Scheme Configuration"));
        // The subtitle joins the three totals with "  -  ". The first total counts active schemes
        // only, as the toggle test later shows it dropping to 3.
        QCOMPARE(screen->header()->subtitle(),
                 QStringLiteral("4 active schemes  -  28 conditions  -  0 groups"));
        QVERIFY(screen->resetButton()->isVisible());
        QCOMPARE(screen->resetButton()->text(), QStringLiteral("Reset to Defaults"));
        QVERIFY(!screen->loadWarningBar()->isVisible());

        const QStringList titles = {"Schemes", "Covered Conditions", "Groups & SACCOs",
                                    "Important Notes"};
        // Expected badge counts per tab, in tab order: schemes, conditions, groups and notes.
        const QList<int> counts = {4, 28, 0, 6};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(screen->tab(i)->title(), titles[i]);
            QCOMPARE(screen->tab(i)->count(), counts[i]);
            // Only the first tab starts checked.
            QCOMPARE(screen->tab(i)->isChecked(), i == 0);
        }
        QCOMPARE(screen->currentTab(), 0);

        QCOMPARE(screen->schemesTab()->countText(), QStringLiteral("4 schemes total"));
        QCOMPARE(screen->schemesTab()->cards().size(), 4);
        SchemeCard* opd = screen->schemesTab()->card("opd");
        QVERIFY(opd);
        QStringList limits;
        // Each limit chip reads label=value. Money is shown with "UGX" and thousands separators.
        // The third chip is the number of conditions the scheme covers.
        for (LimitChip* chip : opd->limitChips())
            limits << chip->label() + "=" + chip->value();
        QCOMPARE(limits,
                 QStringList({"Per Person=UGX 750,000", "Family=UGX 1,500,000", "Conditions=23"}));
        QCOMPARE(pillTexts(opd), QStringList{"ACTIVE"});
        QVERIFY(!opd->isOpen());

        selectTab(screen, SchemeConfigScreen::ConditionsIndex);
        QCOMPARE(screen->conditionsTab()->countText(),
                 QStringLiteral("28 conditions in master list"));
        const QList<QWidget*> rows = screen->conditionsTab()->rows();
        QCOMPARE(rows.size(), 28);
        // Positions are 1-based and follow the order of the master list.
        QCOMPARE(child<QLabel>(rows[0], "position")->text(), QStringLiteral("1"));
        // The first condition is covered by two schemes, so its row shows one pill per covering
        // scheme, named by scheme.
        QCOMPARE(pillTexts(rows[0]),
                 QStringList({"Outpatient Treatment (OPD)", "Hospitalisation (IPD)"}));
        QCOMPARE(pillTexts(rowWith(rows, "condition", "Pneumonia")),
                 QStringList{"Hospitalisation (IPD)"});
        QCOMPARE(pillTexts(rowWith(rows, "condition", "Antenatal Screening")),
                 QStringList{"Antenatal Care"});

        selectTab(screen, SchemeConfigScreen::GroupsIndex);
        QCOMPARE(screen->groupsTab()->countText(), QStringLiteral("0 groups configured"));
        QWidget* empty = screen->groupsTab()->emptyState();
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(child<QLabel>(empty, "emptyText")->text(), QStringLiteral("No groups added yet."));
        QCOMPARE(child<QLabel>(empty, "emptyHint")->text(),
                 QStringLiteral(
                     "Add groups like \"Tamsali Carpenters SACCO\" or \"Women Weavers Group\"."));

        selectTab(screen, SchemeConfigScreen::NotesIndex);
        QCOMPARE(screen->notesTab()->countText(), QStringLiteral("6 notes"));
        QCOMPARE(screen->notesTab()->rows().size(), 6);
        QCOMPARE(child<QLabel>(screen->notesTab()->rows()[5], "noteText")->text(),
                 QStringLiteral("Excluded: fertility treatment, hereditary conditions, organ "
                                "transplants, nutritional supplements."));
        // Opening the screen only reads. The defaults are on show, but no configuration row has
        // been written.
        QCOMPARE(fx.db([](AppDatabase& db) { return getSchemeConfig(db).has_value(); }), false);
    }

    // Until the stored configuration is read the screen shows a progress ring,
    // not the defaults, so nothing can be edited on top of the wrong values.
    void showsLoadingUntilTheStoredConfigurationIsRead()
    {
        UiFixture fx;
        SchemeConfig one = SchemeConfig::defaults();
        // One note instead of the six defaults, so a count of 1 proves the stored text was read
        // rather than the defaults shown.
        one.importantNotes = {"Carry the card."};
        fx.db([one](AppDatabase& db) {
            saveSchemeConfig(db, QString::fromLatin1(kSchemeConfigKey), one.toJson());
        });
        QVERIFY(QCoro::waitFor(handleLogin(*fx.state, "admin", kAdminPass)).signedIn);
        // The database is kept busy, so the screen's read waits behind this work.
        QSemaphore gate;
        // This job holds the database until the semaphore is released. The screen's read, queued
        // after it, cannot run until then.
        auto holding = fx.state->databaseProvider().run([&gate](AppDatabase&) { gate.acquire(); });
        bool released = false;
        // If a check fails and the slot returns early, the guard still releases the semaphore, so
        // the held database job can finish.
        const auto releaseOnFailure = qScopeGuard([&] {
            if (!released)
                gate.release();  // a failed check must not leave the database waiting
        });
        fx.window().go("/scheme-config");
        auto* screen = qobject_cast<SchemeConfigScreen*>(fx.window().shell()->screen());
        QVERIFY(screen);
        // The read is still blocked, so the body must not show content yet.
        QCOMPARE(screen->bodyState(), QStringLiteral("loading"));
        // Set before releasing, so the guard does not release a second time.
        released = true;
        gate.release();
        QVERIFY(QTest::qWaitFor([screen] { return screen->bodyState() == "content"; }, 5000));
        QCOMPARE(screen->notesTab()->countText(), QStringLiteral("1 notes"));
        QCOMPARE(screen->tab(SchemeConfigScreen::NotesIndex)->count(), 1);
        // Waits for the holding job to end before the fixture is torn down.
        holding.waitForFinished();
    }

    // Tabs respond to the arrow keys, Space, Return, Tab and End, and a click on them, and they
    // expose their state to screen readers.
    void tabsWorkFromTheKeyboard()
    {
        UiFixture fx;
        SchemeConfigScreen* screen = openScreen(fx);
        QVERIFY(screen);
        Tab* first = screen->tab(0);
        first->setFocus();
        QVERIFY(QTest::qWaitFor([first] { return first->hasFocus(); }));

        // An arrow key moves the selection and the focus together.
        QTest::keyClick(first, Qt::Key_Right);  // the next tab, selected
        QCOMPARE(screen->currentTab(), 1);
        QVERIFY(screen->tab(1)->hasFocus());
        QTest::keyClick(screen->tab(1), Qt::Key_Left);
        QCOMPARE(screen->currentTab(), 0);
        QVERIFY(first->hasFocus());

        screen->tab(3)->setFocus();
        // Space and Return select the tab that has focus.
        QTest::keyClick(screen->tab(3), Qt::Key_Space);
        QCOMPARE(screen->currentTab(), 3);
        screen->tab(2)->setFocus();
        QTest::keyClick(screen->tab(2), Qt::Key_Return);
        QCOMPARE(screen->currentTab(), 2);
        QVERIFY(screen->tab(2)->isChecked() && !screen->tab(3)->isChecked());

        // Each tab is a stop of the Tab key; the arrows wrap round the strip.
        first->setFocus();
        QTest::keyClick(first, Qt::Key_Tab);
        QVERIFY(screen->tab(1)->hasFocus());
        QCOMPARE(screen->currentTab(), 2);  // focus alone selects nothing
        QTest::keyClick(screen->tab(1), Qt::Key_Tab);
        QTest::keyClick(screen->tab(2), Qt::Key_Tab);
        QVERIFY(screen->tab(3)->hasFocus());
        // Right on the last tab wraps round to the first.
        QTest::keyClick(screen->tab(3), Qt::Key_Right);
        QCOMPARE(screen->currentTab(), 0);
        QVERIFY(first->hasFocus());
        // End selects the last tab.
        QTest::keyClick(first, Qt::Key_End);
        QCOMPARE(screen->currentTab(), 3);
        // A click on the selected tab keeps it selected.
        click(screen->tab(3));
        QVERIFY(screen->tab(3)->isChecked());
        QCOMPARE(screen->currentTab(), 3);
        click(screen->tab(2));
        QCOMPARE(screen->currentTab(), 2);
        int checked = 0;
        for (int i = 0; i < 4; ++i)
            checked += screen->tab(i)->isChecked();
        // Exactly one tab is checked after any sequence of clicks and keys.
        QCOMPARE(checked, 1);

        // Screen readers hear each tab's title, whether it is selected, and its count.
        QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(screen->tab(2));
        QVERIFY(tab);
        QCOMPARE(tab->text(QAccessible::Name), QStringLiteral("Groups & SACCOs"));
        // The accessible description is the tab's count as text. There are no groups, hence "0".
        QCOMPARE(tab->text(QAccessible::Description), QStringLiteral("0"));
        QVERIFY(tab->state().checkable && tab->state().checked);
        QVERIFY(tab->state().focusable);
    }

    // Adds a scheme through the dialog and follows it to its card, the counts, the stored JSON and
    // the id given to a repeated name.
    void addSchemeThroughTheDialog()
    {
        UiFixture fx;
        SchemeConfigScreen* screen = openScreen(fx);
        QVERIFY(screen);
        click(screen->schemesTab()->addButton());
        QPointer<AddEditSchemeDialog> dialog = shownDialog<AddEditSchemeDialog>(screen);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Add New Scheme"));
        QCOMPARE(dialog->saveButton()->text(), QStringLiteral("Create Scheme"));
        QCOMPARE(dialog->nameBox()->placeholderText(), QStringLiteral("e.g. Dental Care, Optical"));
        QCOMPARE(dialog->nameBox()->accessibleName(), QStringLiteral("Scheme Name *"));
        QCOMPARE(dialog->perPersonBox()->accessibleName(),
                 QStringLiteral("Per Person Limit (UGX) *"));
        QCOMPARE(dialog->familyBox()->placeholderText(), QStringLiteral("e.g. 1000000"));

        // The spaces around the name test that it is trimmed. The limits are typed with thousands
        // separators, which the dialog accepts.
        type(dialog->nameBox(), "  Dental Care ");
        type(dialog->perPersonBox(), "1,500,000");
        type(dialog->familyBox(), "3,000,000");
        click(dialog->saveButton());
        QVERIFY(closes(dialog));
        QVERIFY(settled(fx));

        // The id comes from the trimmed name: "Dental Care" becomes "dental_care".
        SchemeCard* card = screen->schemesTab()->card("dental_care");
        QVERIFY(card);
        QCOMPARE(child<ElidedLabel>(card, "schemeName")->fullText(), QStringLiteral("Dental Care"));
        QCOMPARE(card->limitChips()[0]->value(), QStringLiteral("UGX 1,500,000"));
        QCOMPARE(card->limitChips()[1]->value(), QStringLiteral("UGX 3,000,000"));
        // A new scheme covers no conditions.
        QCOMPARE(card->limitChips()[2]->value(), QStringLiteral("0"));
        QCOMPARE(screen->schemesTab()->cards().last(), card);
        QCOMPARE(screen->schemesTab()->countText(), QStringLiteral("5 schemes total"));
        QCOMPARE(screen->tab(0)->count(), 5);
        QVERIFY(screen->header()->subtitle().startsWith("5 active schemes  -  "));
        // The closing "}]" shows the new scheme is the last entry of the stored schemes array. The
        // limits are stored as numbers with ".0".
        QVERIFY2(storedText(fx).contains(R"({"id":"dental_care","name":"Dental Care",)"
                                         R"("perPersonLimit":1500000.0,"familyLimit":3000000.0,)"
                                         R"("isActive":true,"coveredConditions":[]}])"),
                 qPrintable(storedText(fx)));

        // A second scheme of the same name gets its own id.
        click(screen->schemesTab()->addButton());
        dialog = shownDialog<AddEditSchemeDialog>(screen);
        type(dialog->nameBox(), "Dental Care");
        type(dialog->perPersonBox(), "1");
        type(dialog->familyBox(), "2");
        QTest::keyClick(dialog->familyBox(), Qt::Key_Return);  // Enter saves too
        QVERIFY(closes(dialog));
        QVERIFY(settled(fx));
        // The name gives the id "dental_care" again, which is taken, so the new scheme gets
        // "dental_care_2".
        QCOMPARE(stored(fx).schemes.last().id, QStringLiteral("dental_care_2"));
    }

    // Each row breaks at least the field named by its message, so the messages show the order of
    // the checks. "blank name first" also has an invalid per-person limit and an empty family
    // limit, yet the name message wins. "zero per person" also has a zero family limit, yet the
    // per-person message wins. NaN, text, negatives and an overflow to infinity ("1e999") are all
    // refused.
    void schemeDialogChecksInOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("perPerson");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank name first") << "   "
                                          << "0"
                                          << ""
                                          << "Scheme name is required.";
        QTest::newRow("zero per person") << "Dental"
                                         << "0"
                                         << "0"
                                         << "Enter a valid per person limit.";
        QTest::newRow("negative per person") << "Dental"
                                             << "-500"
                                             << "1000"
                                             << "Enter a valid per person limit.";
        QTest::newRow("text per person") << "Dental"
                                         << "five"
                                         << "1000"
                                         << "Enter a valid per person limit.";
        QTest::newRow("NaN per person") << "Dental"
                                        << "NaN"
                                        << "1000"
                                        << "Enter a valid per person limit.";
        QTest::newRow("empty family") << "Dental"
                                      << "500"
                                      << ""
                                      << "Enter a valid family limit.";
        QTest::newRow("infinite family") << "Dental"
                                         << "500"
                                         << "1e999"
                                         << "Enter a valid family limit.";
    }
    void schemeDialogChecksInOrder()
    {
        QFETCH(QString, name);
        QFETCH(QString, perPerson);
        QFETCH(QString, family);
        QFETCH(QString, message);
        UiFixture fx;
        SchemeConfigScreen* screen = openScreen(fx);
        QVERIFY(screen);
        click(screen->schemesTab()->addButton());
        QPointer<AddEditSchemeDialog> dialog = shownDialog<AddEditSchemeDialog>(screen);
        QVERIFY(dialog);
        type(dialog->nameBox(), name);
        type(dialog->perPersonBox(), perPerson);
        type(dialog->familyBox(), family);
        click(dialog->saveButton());
        // A refused save keeps the dialog open and idle, leaves the configuration in memory at the
        // defaults and writes nothing.
        QCOMPARE(dialog->errorMessage(), message);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isSaving());
        QCOMPARE(shown(fx), SchemeConfig::defaults());
        QCOMPARE(storedText(fx), QString());
        // Only the first row saves a screenshot, so there is one picture of the error state.
        if (QTest::currentDataTag() == QByteArray("blank name first"))
            saveScreen(dialog, "scheme_config_scheme_dialog_error");
        click(dialog->cancelButton());
        QVERIFY(closes(dialog));
    }

    // Toggles a scheme off, then edits it and checks that only its name and limits change. It then
    // checks that an unchanged save leaves the configuration equal.
    void editLimitsKeepsIdStateAndConditions()
    {
        UiFixture fx;
        SchemeConfigScreen* screen = openScreen(fx);
        QVERIFY(screen);
        // Deactivated with one click, no question.
        click(child<QPushButton>(screen->schemesTab()->card("antenatal"), "toggleScheme"));
        QVERIFY(settled(fx));
        SchemeCard* card = screen->schemesTab()->card("antenatal");
        QCOMPARE(pillTexts(card), QStringList{"INACTIVE"});
        QCOMPARE(child<QPushButton>(card, "toggleScheme")->text(), QStringLiteral("Activate"));
        QVERIFY(!schemeById(stored(fx), "antenatal")->isActive);
        // Deactivating "antenatal" drops the active count in the subtitle from 4 to 3.
        QVERIFY(screen->header()->subtitle().startsWith("3 active schemes"));

        click(child<QPushButton>(card, "editLimits"));
        QPointer<AddEditSchemeDialog> dialog = shownDialog<AddEditSchemeDialog>(screen);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit Scheme"));
        QCOMPARE(dialog->saveButton()->text(), QStringLiteral("Save Changes"));
        QCOMPARE(dialog->nameBox()->text(), QStringLiteral("Antenatal Care"));
        // The edit dialog is filled with the plain stored number, with no thousands separators.
        QCOMPARE(dialog->perPersonBox()->text(), QStringLiteral("300000"));
        QCOMPARE(dialog->familyBox()->text(), QStringLiteral("300000"));
        type(dialog->nameBox(), "Maternity");
        type(dialog->perPersonBox(), "350,000");
        click(dialog->saveButton());
        QVERIFY(closes(dialog));
        QVERIFY(settled(fx));
        // Copied out while the temporary from stored(fx) is still alive.
        const Scheme antenatal = *schemeById(stored(fx), "antenatal");
        QCOMPARE(
            antenatal,
            (Scheme{"antenatal", "Maternity", 350000.0, 300000.0, false, {"Antenatal Screening"}}));
        QCOMPARE(stored(fx).schemes.indexOf(antenatal), 2);  // in its place

        // Saved without a change: nothing but the stored time moves.
        const SchemeConfig before = shown(fx);
        click(child<QPushButton>(screen->schemesTab()->card("opd"), "editLimits"));
        dialog = shownDialog<AddEditSchemeDialog>(screen);
        QVERIFY(dialog);
        click(dialog->saveButton());
        QVERIFY(closes(dialog));
        QVERIFY(settled(fx));
        // Both the configuration in memory and the stored one still equal the snapshot taken
        // before the dialog opened.
        QCOMPARE(shown(fx), before);
        QCOMPARE(stored(fx), before);
    }

    // Opens a scheme's condition panel and toggles conditions by mouse and by keyboard, checking
    // the stored order after each change.
    void conditionChipsIncludeAndExclude()
    {
        UiFixture fx;
        SchemeConfigScreen* screen = openScreen(fx);
        QVERIFY(screen);
        SchemeCard* card = screen->schemesTab()->card("opd");
        auto* toggle = child<QPushButton>(card, "editConditions");
        click(toggle);
        QVERIFY(card->isOpen());
        QCOMPARE(toggle->text(), QStringLiteral("Hide Conditions"));
        QCOMPARE(child<QLabel>(card, "panelHeading")->text(),
                 QStringLiteral("Conditions for Outpatient Treatment (OPD) \u2014 tap to include "
                                "or exclude"));
        QStringList order;
        int covered = 0;
        for (ConditionChip* chip : card->chips()) {
            order << chip->condition();
            covered += chip->isCovered();
        }
        // Chips follow the order of the master list, not the order of the scheme's own covered
        // list.
        QCOMPARE(order, SchemeConfig::defaults().allConditions);
        QCOMPARE(covered, 23);

        // Pneumonia starts uncovered for OPD. Including it appends it to the end of the covered
        // list and raises the count chip from 23 to 24.
        click(card->chip("Pneumonia"));
        QVERIFY(settled(fx));
        // The card is looked up again after each change, so the checks run against the card the
        // tab holds now.
        card = screen->schemesTab()->card("opd");
        QVERIFY(card->isOpen());  // the panel stays open as the card follows the change
        QVERIFY(card->chip("Pneumonia")->isCovered());
        QCOMPARE(stored(fx).schemes[0].coveredConditions.last(), QStringLiteral("Pneumonia"));
        QCOMPARE(card->limitChips()[2]->value(), QStringLiteral("24"));

        // Twice on a covered chip: the same list, with the condition moved to the end.
        const QStringList before = shown(fx).schemes[0].coveredConditions;
        // Two clicks with no wait in between: the first excludes Malaria and the second includes
        // it again. The net effect is that Malaria moves from its place to the end of the list.
        click(card->chip("Malaria"));
        card = screen->schemesTab()->card("opd");
        QVERIFY(!card->chip("Malaria")->isCovered());
        click(card->chip("Malaria"));
        QVERIFY(settled(fx));
        QStringList expected = before;
        expected.removeAll("Malaria");
        expected << "Malaria";
        QCOMPARE(stored(fx).schemes[0].coveredConditions, expected);

        // From the keyboard: Space on the focused chip, and the focus stays on it.
        card = screen->schemesTab()->card("opd");
        ConditionChip* typhoid = card->chip("Typhoid");
        typhoid->setFocus();
        QVERIFY(QTest::qWaitFor([typhoid] { return typhoid->hasFocus(); }));
        // Space toggles the focused chip. Afterwards the chip for the same condition still has
        // focus, on the card found after the change.
        QTest::keyClick(typhoid, Qt::Key_Space);
        QVERIFY(settled(fx));
        card = screen->schemesTab()->card("opd");
        QVERIFY(!card->chip("Typhoid")->isCovered());
        QVERIFY(card->chip("Typhoid")->hasFocus());
        QAccessibleInterface* chip = QAccessible::queryAccessibleInterface(card->chip("Typhoid"));
        QCOMPARE(chip->text(QAccessible::Name), QStringLiteral("Typhoid"));
        // The accessible state follows coverage: checkable, and unchecked once Typhoid is
        // excluded.
        QVERIFY(chip->state().checkable && !chip->state().checked);

        // Closing the panel.
        click(child<QPushButton>(card, "editConditions"));
        QVERIFY(!card->isOpen());
        QCOMPARE(child<QPushButton>(card, "editConditions")->text(),
                 QStringLiteral("Edit Conditions"));
    }

    // Exercises the master condition list: adding with trimming and duplicates, renaming through
    // the schemes, removing after a confirmation, and the label for a condition no active scheme
    // covers.
    void conditionsAddEditRemove()
    {
        UiFixture fx;
        SchemeConfigScreen* screen = openScreen(fx);
        QVERIFY(screen);
        selectTab(screen, SchemeConfigScreen::ConditionsIndex);
        ConditionsTab* tab = screen->conditionsTab();

        click(tab->addButton());
        QPointer<SingleInputDialog> dialog = shownDialog<SingleInputDialog>(screen);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Add Covered Condition"));
        QCOMPARE(dialog->input()->placeholderText(), QStringLiteral("e.g. Tuberculosis"));
        QCOMPARE(dialog->input()->accessibleName(), QStringLiteral("Condition Name *"));
        QCOMPARE(dialog->saveButton()->text(), QStringLiteral("Save"));
        // Input that is only spaces counts as empty, and the dialog stays open with the error.
        type(dialog->input(), "   ");
        click(dialog->saveButton());
        QCOMPARE(dialog->errorMessage(), QStringLiteral("This field is required."));
        type(dialog->input(), "  Tuberculosis ");
        click(dialog->saveButton());
        QVERIFY(closes(dialog));
        QVERIFY(settled(fx));
        QCOMPARE(tab->countText(), QStringLiteral("29 conditions in master list"));
        QCOMPARE(screen->tab(1)->count(), 29);
        QWidget* tb = tab->rows().last();
        QCOMPARE(tb->property("condition").toString(), QStringLiteral("Tuberculosis"));
        QCOMPARE(child<QLabel>(tb, "position")->text(), QStringLiteral("29"));
        // A new condition is covered by no scheme, so its row carries the "notAssigned" label.
        QVERIFY(child<QLabel>(tb, "notAssigned"));
        QCOMPARE(stored(fx).allConditions.last(), QStringLiteral("Tuberculosis"));

        // One already listed is quietly not added.
        const QString text = storedText(fx);
        click(tab->addButton());
        dialog = shownDialog<SingleInputDialog>(screen);
        type(dialog->input(), "Malaria");
        click(dialog->saveButton());
        QVERIFY(closes(dialog));
        // The dialog closes without an error, but the list still has 29 rows.
        QCOMPARE(tab->rows().size(), 29);
        QCOMPARE(storedText(fx), text);

        // Renamed in the list and in both schemes that cover it, in place.
        click(child<QToolButton>(rowWith(tab->rows(), "condition", "Malaria"), "editCondition"));
        dialog = shownDialog<SingleInputDialog>(screen);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit Condition"));
        QCOMPARE(dialog->input()->placeholderText(), QStringLiteral("Condition name"));
        QCOMPARE(dialog->input()->text(), QStringLiteral("Malaria"));
        type(dialog->input(), "Severe Malaria");
        click(dialog->saveButton());
        QVERIFY(closes(dialog));
        QVERIFY(settled(fx));
        // Malaria is first in the master list and in both the OPD and IPD covered lists. The new
        // name takes its place at the front of each.
        QCOMPARE(stored(fx).allConditions.first(), QStringLiteral("Severe Malaria"));
        QCOMPARE(stored(fx).schemes[0].coveredConditions.first(), QStringLiteral("Severe Malaria"));
        QCOMPARE(stored(fx).schemes[1].coveredConditions.first(), QStringLiteral("Severe Malaria"));

        // Removing asks first; "Cancel" changes nothing.
        QWidget* typhoid = rowWith(tab->rows(), "condition", "Typhoid");
        click(child<QToolButton>(typhoid, "removeCondition"));
        QPointer<ConfirmDialog> confirm = shownDialog<ConfirmDialog>(screen);
        QVERIFY(confirm);
        QCOMPARE(confirm->windowTitle(), QStringLiteral("Remove Condition"));
        QCOMPARE(confirm->text(),
                 QStringLiteral("Remove \"Typhoid\"? It will also be removed from all schemes."));
        QCOMPARE(confirm->saveButton()->text(), QStringLiteral("Remove"));
        // The confirmation opens with focus on Cancel.
        QVERIFY(QTest::qWaitFor([&] { return confirm->cancelButton()->hasFocus(); }));
        click(confirm->cancelButton());
        QVERIFY(closes(confirm));
        QVERIFY(shown(fx).allConditions.contains("Typhoid"));

        click(child<QToolButton>(rowWith(tab->rows(), "condition", "Typhoid"), "removeCondition"));
        confirm = shownDialog<ConfirmDialog>(screen);
        click(confirm->saveButton());
        QVERIFY(closes(confirm));
        QVERIFY(settled(fx));
        const SchemeConfig after = stored(fx);
        QVERIFY(!after.allConditions.contains("Typhoid"));
        for (const Scheme& s : after.schemes)
            QVERIFY(!s.coveredConditions.contains("Typhoid"));
        // 29 conditions after the add, less Typhoid, is 28 again.
        QCOMPARE(tab->countText(), QStringLiteral("28 conditions in master list"));

        // Covered only by an inactive scheme: "Not assigned to any scheme".
        selectTab(screen, SchemeConfigScreen::SchemesIndex);
        // "Antenatal Screening" is covered only by "antenatal". Deactivating that scheme leaves
        // the condition with no active scheme.
        click(child<QPushButton>(screen->schemesTab()->card("antenatal"), "toggleScheme"));
        QVERIFY(settled(fx));
        QWidget* screening = rowWith(tab->rows(), "condition", "Antenatal Screening");
        QVERIFY(child<QLabel>(screening, "notAssigned"));
        QCOMPARE(child<QLabel>(screening, "notAssigned")->text(),
                 QStringLiteral("Not assigned to any scheme"));
        // Pills are shown for active schemes only, so the row has none.
        QVERIFY(pillTexts(screening).isEmpty());
    }

    // Exercises groups: adding with trimming, editing the description away, toggling, and deleting
    // a group that a member belongs to.
    void groupsAddEditToggleDelete()
    {
        UiFixture fx;
        SchemeConfigScreen* screen = openScreen(fx);
        QVERIFY(screen);
        selectTab(screen, SchemeConfigScreen::GroupsIndex);
        GroupsTab* tab = screen->groupsTab();

        click(tab->addButton());
        QPointer<GroupDialog> dialog = shownDialog<GroupDialog>(screen);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Add New Group"));
        QCOMPARE(dialog->saveButton()->text(), QStringLiteral("Add Group"));
        QCOMPARE(dialog->nameBox()->accessibleName(), QStringLiteral("Group / SACCO Name *"));
        QCOMPARE(dialog->descriptionBox()->accessibleName(),
                 QStringLiteral("Description (Optional)"));
        QCOMPARE(dialog->descriptionBox()->placeholderText(),
                 QStringLiteral("e.g. Carpentry cooperative, Kasese district"));
        // With an empty name the dialog refuses to save.
        click(dialog->saveButton());
        QCOMPARE(dialog->errorMessage(), QStringLiteral("Group name is required."));
        type(dialog->nameBox(), " Kasese SACCO ");
        type(dialog->descriptionBox(), "  Carpentry cooperative ");
        click(dialog->saveButton());
        QVERIFY(closes(dialog));
        QVERIFY(settled(fx));
        // The tab's count text has a singular, "1 group", while the header subtitle keeps "1
        // groups".
        QCOMPARE(tab->countText(), QStringLiteral("1 group configured"));
        // emptyState() returns null once at least one group exists.
        QVERIFY(!tab->emptyState());
        QVERIFY(screen->header()->subtitle().endsWith("  -  1 groups"));
        QCOMPARE(stored(fx).groups,
                 (QList<MemberGroup>{{"kasese_sacco", "Kasese SACCO",
                                      QStringLiteral("Carpentry cooperative"), true}}));
        QWidget* row = tab->rows().first();
        QCOMPARE(child<ElidedLabel>(row, "groupName")->fullText(), QStringLiteral("Kasese SACCO"));
        QCOMPARE(child<QLabel>(row, "groupDescription")->text(),
                 QStringLiteral("Carpentry cooperative"));
        QCOMPARE(pillTexts(row), QStringList{"ACTIVE"});

        // Edited: emptying the description removes it.
        click(child<QPushButton>(row, "editGroup"));
        dialog = shownDialog<GroupDialog>(screen);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit Group"));
        QCOMPARE(dialog->saveButton()->text(), QStringLiteral("Save Changes"));
        QCOMPARE(dialog->nameBox()->text(), QStringLiteral("Kasese SACCO"));
        QCOMPARE(dialog->descriptionBox()->text(), QStringLiteral("Carpentry cooperative"));
        type(dialog->descriptionBox(), "   ");
        click(dialog->saveButton());
        QVERIFY(closes(dialog));
        QVERIFY(settled(fx));
        QVERIFY(!stored(fx).groups.first().description);
        // An emptied description is stored as JSON null, and the row then has no description label
        // at all.
        QVERIFY(storedText(fx).contains(R"("description":null)"));
        QVERIFY(!child<QLabel>(tab->rows().first(), "groupDescription"));

        // Switched off and on at once.
        click(child<QPushButton>(tab->rows().first(), "toggleGroup"));
        QVERIFY(settled(fx));
        row = tab->rows().first();
        QCOMPARE(pillTexts(row), QStringList{"INACTIVE"});
        QCOMPARE(child<QPushButton>(row, "toggleGroup")->text(), QStringLiteral("Activate"));
        QVERIFY(!stored(fx).groups.first().isActive);

        click(tab->addButton());
        dialog = shownDialog<GroupDialog>(screen);
        type(dialog->nameBox(), "Women Weavers Group");
        click(dialog->saveButton());
        QVERIFY(closes(dialog));
        QVERIFY(settled(fx));
        QCOMPARE(tab->countText(), QStringLiteral("2 groups configured"));
        QCOMPARE(screen->tab(2)->count(), 2);

        // Deleting asks first and clears the group of its members.
        const qint64 member = fx.db([](AppDatabase& db) {
            return db.insert(memberRow("KAVU-2026-0001")
                                 .set(QStringLiteral("group_id"), QStringLiteral("kasese_sacco")));
        });
        // Rows keep the order in which groups were added, so the first row is still "Kasese
        // SACCO".
        click(child<QToolButton>(tab->rows().first(), "deleteGroup"));
        QPointer<ConfirmDialog> confirm = shownDialog<ConfirmDialog>(screen);
        QVERIFY(confirm);
        QCOMPARE(confirm->windowTitle(), QStringLiteral("Delete Group"));
        QCOMPARE(confirm->text(), QStringLiteral("Delete \"Kasese SACCO\"? Members in this group "
                                                 "will have their group cleared."));
        QCOMPARE(confirm->saveButton()->text(), QStringLiteral("Delete"));
        click(confirm->saveButton());
        QVERIFY(closes(confirm));
        QVERIFY(settled(fx));
        QCOMPARE(tab->countText(), QStringLiteral("1 group configured"));
        // Only the second group remains, with its id derived from its name.
        QCOMPARE(stored(fx).groups.first().id, QStringLiteral("women_weavers_group"));
        QVERIFY(fx.db([member](AppDatabase& db) {
                      // The member's group_id is NULL once its group is deleted.
                      return db.scalar("SELECT group_id FROM members WHERE id = ?", {member});
                  }).isNull());
    }

    // Adds, edits and removes notes, which unlike conditions may repeat. Equal notes are edited
    // and removed together.
    void notesAddEditRemove()
    {
        UiFixture fx;
        // One note to start with: the count has no singular.
        SchemeConfig one = SchemeConfig::defaults();
        one.importantNotes = {"Carry the card."};
        fx.db([one](AppDatabase& db) {
            saveSchemeConfig(db, QString::fromLatin1(kSchemeConfigKey), one.toJson());
        });
        SchemeConfigScreen* screen = openScreen(fx);
        QVERIFY(screen);
        selectTab(screen, SchemeConfigScreen::NotesIndex);
        NotesTab* tab = screen->notesTab();
        QCOMPARE(tab->countText(), QStringLiteral("1 notes"));

        click(tab->addButton());
        QPointer<SingleInputDialog> dialog = shownDialog<SingleInputDialog>(screen);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Add Important Note"));
        QCOMPARE(dialog->input()->placeholderText(),
                 QStringLiteral("e.g. Members must carry their card at all times."));
        QCOMPARE(dialog->input()->accessibleName(), QStringLiteral("Note Text *"));
        // The repeated text is added as a second note after trimming, where the same repeat in the
        // condition list is skipped.
        type(dialog->input(), " Carry the card. ");  // the same again is added
        click(dialog->saveButton());
        QVERIFY(closes(dialog));
        QVERIFY(settled(fx));
        QCOMPARE(tab->countText(), QStringLiteral("2 notes"));
        QCOMPARE(stored(fx).importantNotes, QStringList({"Carry the card.", "Carry the card."}));

        // Edits the last of the two equal notes.
        click(child<QToolButton>(tab->rows().last(), "editNote"));
        dialog = shownDialog<SingleInputDialog>(screen);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit Note"));
        QCOMPARE(dialog->input()->placeholderText(), QStringLiteral("Note text"));
        QCOMPARE(dialog->input()->text(), QStringLiteral("Carry the card."));
        type(dialog->input(), "Renew on time.");
        click(dialog->saveButton());
        QVERIFY(closes(dialog));
        QVERIFY(settled(fx));
        // Every copy of the old text is the new one.
        QCOMPARE(stored(fx).importantNotes, QStringList({"Renew on time.", "Renew on time."}));

        // Removing the first row empties the list, so the count goes from 2 straight to 0: every
        // note equal to that text is removed.
        click(child<QToolButton>(tab->rows().first(), "removeNote"));
        QPointer<ConfirmDialog> confirm = shownDialog<ConfirmDialog>(screen);
        QVERIFY(confirm);
        QCOMPARE(confirm->windowTitle(), QStringLiteral("Remove Note"));
        QCOMPARE(confirm->text(), QStringLiteral("Remove this note?\n\n\"Renew on time.\""));
        click(confirm->saveButton());
        QVERIFY(closes(confirm));
        QVERIFY(settled(fx));
        QCOMPARE(tab->countText(), QStringLiteral("0 notes"));
        QVERIFY(stored(fx).importantNotes.isEmpty());
    }

    // Adds a group and deactivates a scheme, cancels one reset, then confirms another, checking
    // that groups survive and the success bar appears.
    void resetKeepsGroupsAndSaysSo()
    {
        UiFixture fx;
        SchemeConfigScreen* screen = openScreen(fx);
        QVERIFY(screen);
        selectTab(screen, SchemeConfigScreen::GroupsIndex);
        click(screen->groupsTab()->addButton());
        QPointer<GroupDialog> group = shownDialog<GroupDialog>(screen);
        type(group->nameBox(), "Boda Riders");
        click(group->saveButton());
        QVERIFY(closes(group));
        selectTab(screen, SchemeConfigScreen::SchemesIndex);
        // Deactivates "ipd", which is schemes[1], so the cancelled reset can be seen to leave it
        // inactive.
        click(child<QPushButton>(screen->schemesTab()->card("ipd"), "toggleScheme"));
        QVERIFY(settled(fx));

        click(screen->resetButton());
        QPointer<ConfirmDialog> confirm = shownDialog<ConfirmDialog>(screen);
        QVERIFY(confirm);
        QCOMPARE(confirm->windowTitle(), QStringLiteral("Reset to Defaults"));
        QCOMPARE(confirm->text(),
                 QStringLiteral("This will reset all schemes, conditions and notes to their "
                                "original values. Groups will not be affected. Are you sure?"));
        QCOMPARE(confirm->saveButton()->text(), QStringLiteral("Reset"));
        click(confirm->cancelButton());
        QVERIFY(closes(confirm));
        QVERIFY(!shown(fx).schemes[1].isActive);

        click(screen->resetButton());
        confirm = shownDialog<ConfirmDialog>(screen);
        click(confirm->saveButton());
        QVERIFY(closes(confirm));
        QVERIFY(settled(fx));
        const SchemeConfig expected = SchemeConfig::defaults().copyWith(
            with<&SchemeConfig::groups>({{"boda_riders", "Boda Riders", std::nullopt, true}}));
        QCOMPARE(stored(fx), expected);
        QCOMPARE(shown(fx), expected);
        InfoBar* bar = fx.window().shell()->infoBar();
        QVERIFY(QTest::qWaitFor([bar] { return bar->isVisible(); }));
        QCOMPARE(bar->title(), QStringLiteral("Reset to defaults successfully"));
        QCOMPARE(bar->severity(), InfoBar::Severity::Success);
        // The success bar can be dismissed with its close button.
        QVERIFY(bar->closeButton()->isVisible());
        // The reset made "ipd" active again on its card.
        QCOMPARE(pillTexts(screen->schemesTab()->card("ipd")), QStringList{"ACTIVE"});
    }

    // A stored text that cannot be read: the defaults with a warning at the
    // top, and the text left alone until a change is saved.
    void unreadableStoredTextIsShownAsAWarning()
    {
        UiFixture fx;
        // Well-formed JSON that the screen still treats as unreadable, so the test does not rest
        // on a parse error alone.
        const QString broken = R"({"schemes":[],"allConditions":[]})";
        fx.db([broken](AppDatabase& db) {
            saveSchemeConfig(db, QString::fromLatin1(kSchemeConfigKey), broken);
        });
        SchemeConfigScreen* screen = openScreen(fx);
        QVERIFY(screen);
        InfoBar* warning = screen->loadWarningBar();
        QVERIFY(warning->isVisible());
        QCOMPARE(warning->severity(), InfoBar::Severity::Warning);
        QCOMPARE(warning->message(),
                 QStringLiteral("The stored scheme configuration could not be read. The defaults "
                                "are shown; saving a change replaces the stored text."));
        QCOMPARE(shown(fx), SchemeConfig::defaults());
        QCOMPARE(screen->tab(0)->count(), 4);
        // Opening the screen left the unreadable text as it was.
        QCOMPARE(storedText(fx), broken);
        saveScreen(fx.window().shell()->screen(), "scheme_config_unreadable");

        selectTab(screen, SchemeConfigScreen::NotesIndex);
        click(screen->notesTab()->addButton());
        QPointer<SingleInputDialog> dialog = shownDialog<SingleInputDialog>(screen);
        type(dialog->input(), "Bring a referral.");
        click(dialog->saveButton());
        QVERIFY(closes(dialog));
        QVERIFY(settled(fx));
        // Saving the note replaces the stored text with the defaults plus the note, and the
        // warning goes away.
        QVERIFY(!warning->isVisible());
        // The new note is added after the default notes.
        QCOMPARE(stored(fx).importantNotes.last(), QStringLiteral("Bring a referral."));
    }

    // A write that fails: the dialog shows why in red and stays usable; the
    // screen says that what it shows is not stored until a later save.
    void failedSaveIsShownAndCanBeTriedAgain()
    {
        UiFixture fx;
        SchemeConfigScreen* screen = openScreen(fx);
        QVERIFY(screen);
        fx.db([](AppDatabase& db) {
            // This trigger makes every insert into scheme_settings abort with the given message,
            // so the next save fails inside the database.
            db.execRaw("CREATE TRIGGER refuse BEFORE INSERT ON scheme_settings "
                       "BEGIN SELECT RAISE(ABORT, 'the disk is write-protected'); END");
        });
        selectTab(screen, SchemeConfigScreen::NotesIndex);
        click(screen->notesTab()->addButton());
        QPointer<SingleInputDialog> dialog = shownDialog<SingleInputDialog>(screen);
        type(dialog->input(), "Bring a referral.");
        click(dialog->saveButton());
        // The message arrives once the failed write returns, so it is waited for rather than read
        // at once.
        QVERIFY(QTest::qWaitFor([&] { return !dialog->errorMessage().isEmpty(); }, 5000));
        QVERIFY2(dialog->errorMessage().contains("the disk is write-protected"),
                 qPrintable(dialog->errorMessage()));
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isSaving());
        // After the failure both buttons work again, so the user can retry or cancel.
        QVERIFY(dialog->saveButton()->isEnabled() && dialog->cancelButton()->isEnabled());
        // Nothing was stored, because the only write was refused.
        QCOMPARE(storedText(fx), QString());
        InfoBar* failure = screen->saveFailureBar();
        QVERIFY(failure->isVisible());
        QCOMPARE(failure->title(), QStringLiteral("The last change was not saved"));
        QVERIFY(failure->message().contains("the disk is write-protected"));
        saveScreen(dialog, "scheme_config_save_failed_dialog");

        // With the trigger gone, the same dialog's Save is clicked again.
        fx.db([](AppDatabase& db) { db.execRaw("DROP TRIGGER refuse"); });
        click(dialog->saveButton());
        QVERIFY(closes(dialog));
        QVERIFY(settled(fx));
        QVERIFY(!failure->isVisible());
        // The note tried first is stored with the one tried again.
        QCOMPARE(stored(fx).importantNotes.mid(6),
                 QStringList({"Bring a referral.", "Bring a referral."}));
    }

    // Signs in as an officer. Editing controls are hidden or absent, while the condition panel
    // still opens to be read.
    void anOfficerSeesNoEditing()
    {
        UiFixture fx;
        SchemeConfigScreen* screen = openScreen(fx, "officer", kOfficerPass);
        QVERIFY(screen);
        QVERIFY(!screen->resetButton()->isVisible());
        QVERIFY(!screen->schemesTab()->addButton()->isVisible());
        SchemeCard* card = screen->schemesTab()->card("opd");
        // These buttons are not created at all for an officer, so the lookups return null.
        QVERIFY(!child<QPushButton>(card, "editLimits"));
        QVERIFY(!child<QPushButton>(card, "toggleScheme"));
        click(child<QPushButton>(card, "editConditions"));  // still readable
        QVERIFY(card->isOpen());
        // Chips are shown but disabled, so coverage cannot be toggled.
        QVERIFY(!card->chip("Malaria")->isEnabled());
        selectTab(screen, SchemeConfigScreen::ConditionsIndex);
        QVERIFY(!screen->conditionsTab()->addButton()->isVisible());
        QVERIFY(!child<QToolButton>(screen->conditionsTab()->rows().first(), "editCondition"));
        selectTab(screen, SchemeConfigScreen::NotesIndex);
        QVERIFY(!child<QToolButton>(screen->notesTab()->rows().first(), "removeNote"));
    }

    // Names typed by users show as typed, never as markup, and long ones
    // elide or wrap inside the screen's width.
    void textsShowLiterallyAndFit_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1366x768") << 1366 << 768;
        QTest::newRow("1280x800") << 1280 << 800;
    }
    // Loads texts containing markup, a character outside the Basic Multilingual Plane, and runs of
    // 200 'W' characters. It checks they show literally and that each tab's visible widgets fit
    // the viewport width.
    void textsShowLiterallyAndFit()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        UiFixture fx;
        const QString markup = QStringLiteral("<b>Bold</b> \"quoted\" & <i>x</i> \U0001FA7A");
        const QString longName = QString(200, QLatin1Char('W'));
        // Each kind of user text gets the markup string and the long name. The "long" scheme's
        // limits of 1e14 also make the money values wide.
        SchemeConfig c = SchemeConfig::defaults();
        c.schemes << Scheme{"markup", markup, 1000, 2000, true, {markup, longName}}
                  << Scheme{"long", longName + " " + longName, 1e14, 1e14, false, {}};
        c.allConditions << markup << longName;
        c.importantNotes << markup << longName + " " + longName;
        c.groups << MemberGroup{"g1", markup, longName, true}
                 << MemberGroup{"g2", longName, markup, false};
        fx.db([c](AppDatabase& db) {
            saveSchemeConfig(db, QString::fromLatin1(kSchemeConfigKey), c.toJson());
        });
        fx.window().resize(width, height);
        SchemeConfigScreen* screen = openScreen(fx);
        QVERIFY(screen);
        const QString suffix = width == 1366 ? QString() : QStringLiteral("_1280");

        SchemeCard* card = screen->schemesTab()->card("markup");
        auto* name = child<ElidedLabel>(card, "schemeName");
        QCOMPARE(name->fullText(), markup);
        // Qt::PlainText means the tags show as typed instead of being rendered.
        QCOMPARE(name->textFormat(), Qt::PlainText);
        click(child<QPushButton>(card, "editConditions"));
        QVERIFY(card->chip(markup) && card->chip(markup)->isCovered());
        // The long scheme's panel is opened too, so its chips are included in the width check.
        click(child<QPushButton>(screen->schemesTab()->card("long"), "editConditions"));
        QCoreApplication::processEvents();
        fitsTheWidth(screen->schemesTab());
        scrollTo(screen->schemesTab()->card("long"));
        saveScreen(fx.window().shell()->screen(), "scheme_config_long_texts" + suffix);

        selectTab(screen, SchemeConfigScreen::ConditionsIndex);
        QWidget* row = rowWith(screen->conditionsTab()->rows(), "condition", markup);
        QCOMPARE(child<QLabel>(row, "conditionName")->text(), markup);
        QCOMPARE(child<QLabel>(row, "conditionName")->textFormat(), Qt::PlainText);
        QCOMPARE(pillTexts(row), QStringList{markup});
        QCoreApplication::processEvents();
        fitsTheWidth(screen->conditionsTab());
        scrollTo(screen->conditionsTab()->rows().last());
        saveScreen(fx.window().shell()->screen(), "scheme_config_long_conditions" + suffix);

        selectTab(screen, SchemeConfigScreen::GroupsIndex);
        QCOMPARE(child<ElidedLabel>(screen->groupsTab()->rows().first(), "groupName")->fullText(),
                 markup);
        QCoreApplication::processEvents();
        fitsTheWidth(screen->groupsTab());
        saveScreen(fx.window().shell()->screen(), "scheme_config_long_groups" + suffix);

        selectTab(screen, SchemeConfigScreen::NotesIndex);
        // Index 6 is the first note after the six defaults, which is the markup note.
        QCOMPARE(child<QLabel>(screen->notesTab()->rows()[6], "noteText")->text(), markup);
        QCoreApplication::processEvents();
        fitsTheWidth(screen->notesTab());
        scrollTo(screen->notesTab()->rows().last());
        saveScreen(fx.window().shell()->screen(), "scheme_config_long_notes" + suffix);

        // The edit dialog starts from the literal texts.
        selectTab(screen, SchemeConfigScreen::SchemesIndex);
        click(child<QPushButton>(screen->schemesTab()->card("markup"), "editLimits"));
        QPointer<AddEditSchemeDialog> dialog = shownDialog<AddEditSchemeDialog>(screen);
        QVERIFY(dialog);
        QCOMPARE(dialog->nameBox()->text(), markup);
        // The limit 1000 is shown as the plain number.
        QCOMPARE(dialog->perPersonBox()->text(), QStringLiteral("1000"));
        click(dialog->cancelButton());
        QVERIFY(closes(dialog));
    }

    // The four tabs as they look at 1366 x 768, for review by eye.
    void pictures()
    {
        UiFixture fx;
        fx.window().resize(1366, 768);
        SchemeConfigScreen* screen = openScreen(fx);
        QVERIFY(screen);
        // A couple of groups, one switched off, and a scheme switched off.
        auto& n = notifierOf(fx);
        QCoro::waitFor(
            n.addGroup({"tamsali", "Tamsali Carpenters SACCO",
                        QStringLiteral("Carpentry cooperative, Kasese district"), true}));
        QCoro::waitFor(n.addGroup({"weavers", "Women Weavers Group", std::nullopt, true}));
        QCoro::waitFor(n.toggleGroupActive("weavers"));
        QCoro::waitFor(n.toggleSchemeActive("bereavement"));

        click(child<QPushButton>(screen->schemesTab()->card("opd"), "editConditions"));
        QWidget* shell = fx.window().shell()->screen();
        saveScreen(shell, "scheme_config_schemes");
        selectTab(screen, SchemeConfigScreen::ConditionsIndex);
        saveScreen(shell, "scheme_config_conditions");
        selectTab(screen, SchemeConfigScreen::GroupsIndex);
        saveScreen(shell, "scheme_config_groups");
        selectTab(screen, SchemeConfigScreen::NotesIndex);
        saveScreen(shell, "scheme_config_notes");
        // The count includes the group that was switched off.
        QCOMPARE(screen->groupsTab()->countText(), QStringLiteral("2 groups configured"));

        click(screen->resetButton());
        QPointer<ConfirmDialog> confirm = shownDialog<ConfirmDialog>(screen);
        QVERIFY(confirm);
        saveScreen(confirm, "scheme_config_reset_confirm");
        // The reset confirmation is only pictured and then cancelled, so nothing is reset.
        click(confirm->cancelButton());
        QVERIFY(closes(confirm));
    }
};

// QTEST_MAIN creates the application object and runs every private slot in turn. The .moc include
// that follows is needed because this Q_OBJECT class is declared in the .cpp file.
QTEST_MAIN(TstSchemeConfigScreen)
#include "tst_scheme_config_screen.moc"
