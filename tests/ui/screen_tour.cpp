// Saves every screen and dialog at 1366×768 over the same small office, so a
// change that should not alter what users see can be checked picture by
// picture. Not a test: run it before and after, then compare.
//     kavu_screen_tour save DIR
//     kavu_screen_tour compare BEFORE_DIR AFTER_DIR
#include "claims_fixture.h"
#include "core/backup/backup_notifier.h"
#include "core/claims/claim_queries.h"
#include "core/contributions/contribution_queries.h"
#include "core/members/member_queries.h"
#include "core/reports/report_reader.h"
#include "ui/auth/login_screen.h"
#include "ui/backup/backup_section.h"
#include "ui/bereavement/bereavement_claim_dialog.h"
#include "ui/bereavement/bereavement_screen.h"
#include "ui/claims/claim_decision_dialogs.h"
#include "ui/claims/claim_detail_screen.h"
#include "ui/claims/claim_query_dialogs.h"
#include "ui/claims/claims_screen.h"
#include "ui/claims/submit_claim_dialog.h"
#include "ui/contributions/contributions_screen.h"
#include "ui/contributions/payment_dialog.h"
#include "ui/facilities/facilities_screen.h"
#include "ui/facilities/facility_dialog.h"
#include "ui/reports/report_view_dialog.h"
#include "ui/reports/reports_screen.h"
#include "ui/scheme_config/scheme_config_dialogs.h"
#include "ui/scheme_config/scheme_config_screen.h"
#include "ui/settings/settings_screen.h"
#include "ui/settings/user_dialogs.h"
#include "ui/shell/app_shell.h"
#include <QCoro/QCoroTask>
#include <QScrollArea>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QTextStream>

#include <cstdio>

using namespace kavu;
using namespace kavu::test;

namespace {

// Every save and every closed dialog goes through this, so each picture is taken after eight
// rounds of 40 ms, at least 320 ms in all.
void settle()
{
    // Screens load on the database worker; a few rounds let every answer land.
    for (int i = 0; i < 8; ++i) {
        QTest::qWait(40);
        // Runs pending deleteLater requests now, so widgets already scheduled for deletion are
        // gone before the next grab instead of lingering into it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Settles first so the picture shows loaded data, renders w into DIR/name.png and prints the name,
// giving one stdout line per picture.
void save(QWidget* w, const QDir& dir, const QString& name)
{
    settle();
    w->grab().save(dir.filePath(name + QStringLiteral(".png")));
    std::printf("%s\n", qPrintable(name));
}

void saveDialog(QDialog* dialog, const QDir& dir, const QString& name)
{
    // A screen that hands back no dialog is reported on stderr and skipped, so the tour carries on
    // and that picture is simply absent from DIR.
    if (!dialog) {
        std::fprintf(stderr, "no dialog for %s\n", qPrintable(name));
        return;
    }
    save(dialog, dir, name);
    // Rejecting closes the dialog without acting on it, and the settle that follows lets it go
    // before the next dialog or screen is opened.
    dialog->reject();
    settle();
}

// Finds the first S anywhere under the main window; callers dereference the result at once, so the
// route just visited must have put that screen up.
template <typename S> S* screen(UiFixture& fx)
{
    return fx.window().findChild<S*>();
}

// Builds the office every run starts from: one member with a 50000 cash payment, a group of
// near-duplicate registrations, an active and an inactive facility, and four claims in different
// states on one member.
void seed(UiFixture& fx)
{
    fx.db([](AppDatabase& db) {
        const QString first =
            registerMember(db, memberDetails(QStringLiteral("Akiiki Mugisa"), {}));
        const qint64 id = getMemberByMemberId(db, first)->id;
        recordPayment(db, id, 50000, db.now(), QStringLiteral("CASH"), std::nullopt,
                      QStringLiteral("Officer Kato"));
        registerMember(db, memberDetails(QStringLiteral("Byaruhanga Tumusiime"), {}));
        // The same person registered at two desks.
        MemberDetails twice = memberDetails(QStringLiteral("Byaruhanga Tumusiime"), {});
        // The last two registrations share this national id and the second swaps the name order,
        // so one person appears three times in differing forms.
        twice.nationalId = QStringLiteral("CM 8801 2345");
        registerMember(db, twice);
        twice.fullName = QStringLiteral("Tumusiime Byaruhanga");
        registerMember(db, twice);
    });
    addFacility(fx, "FAC-901", "Mugusu Health Centre III");
    addFacility(fx, "FAC-902", "Rwimi Health Centre III", false);
    const qint64 member =
        addMember(fx, "KAVU-2025-0100", "ACTIVE", QDateTime(QDate(2025, 6, 1), QTime(0, 0)),
                  "Kyomuhendo Atwooki");
    // A fixed submission time rather than the clock, so the dates shown on the claim pages are the
    // same in the before and after runs.
    const QDateTime when(QDate(2026, 2, 20), QTime(9, 30));
    addClaim(fx, claimRow("CLM-2026-0001", member, "OPD", "PENDING", 45000, when)
                     .set("diagnosis", "Malaria"));
    // Approved for 200000 of the 250000 claimed, so the claims pages show an approval smaller than
    // the claim.
    addClaim(fx, claimRow("CLM-2026-0002", member, "IPD", "APPROVED", 250000, when)
                     .set("diagnosis", "Pneumonia")
                     .set("amount_approved", 200000.0));
    addClaim(fx, claimRow("BRV-2026-0001", member, "BEREAVEMENT", "PENDING", 500000, when));
    const qint64 queried =
        addClaim(fx, claimRow("CLM-2026-0003", member, "IPD", "PENDING", 320000, when)
                         .set("diagnosis", "Malaria"));
    // Querying the fourth claim as the administrator stores the question text that the
    // claim-queried page and its answer dialog then show.
    fx.db([queried](AppDatabase& db) {
        queryClaim(db, queried, QStringLiteral("System Administrator"),
                   QStringLiteral("Please send the discharge summary and the lab results."));
    });
}

// Returns 1 when the admin cannot sign in, otherwise 0 once every page and dialog has been tried;
// a dialog that fails to open does not change the result.
int saveTour(const QString& out)
{
    QDir dir(out);
    // mkpath of "." creates DIR and any missing parents; an existing directory is kept and
    // same-named pictures in it are overwritten.
    dir.mkpath(QStringLiteral("."));
    UiFixture fx;
    seed(fx);
    KAVUApp& w = fx.window();
    w.resize(1366, 768);
    w.go(QStringLiteral("/login"));
    // Saved before signing in; the only other signed-out pictures are the damaged-login ones at
    // the end.
    save(&w, dir, QStringLiteral("login"));
    if (!signIn(fx, QStringLiteral("admin")))
        return 1;
    // The seeded ids are read back here because the detail and edit routes embed them; at(0)
    // expects each reference to exist, which seed provides.
    const qint64 member = fx.db([](AppDatabase& db) {
        return getMemberByMemberId(db, QStringLiteral("KAVU-2025-0100"))->id;
    });
    const qint64 claim = fx.db([](AppDatabase& db) {
        return db.select<Claim>(QStringLiteral("WHERE claim_ref = 'CLM-2026-0001'")).at(0).id;
    });
    const qint64 queried = fx.db([](AppDatabase& db) {
        return db.select<Claim>(QStringLiteral("WHERE claim_ref = 'CLM-2026-0003'")).at(0).id;
    });
    // Each pair is a picture name and a route, visited in this order; 999999 serves as an id
    // expected to match no row, for the not-found pages.
    const QList<QPair<QString, QString>> routes = {
        {"dashboard", "/dashboard"},
        {"members", "/members"},
        {"member-new", "/members/new"},
        {"member-detail", QStringLiteral("/members/detail/%1").arg(member)},
        {"member-edit", QStringLiteral("/members/edit/%1").arg(member)},
        {"member-not-found", "/members/detail/999999"},
        {"duplicates", "/members/duplicates"},
        {"contributions", "/contributions"},
        {"claims", "/claims"},
        {"claim-detail", QStringLiteral("/claims/detail/%1").arg(claim)},
        {"claim-queried", QStringLiteral("/claims/detail/%1").arg(queried)},
        {"claim-not-found", "/claims/detail/999999"},
        {"bereavement", "/bereavement"},
        {"facilities", "/facilities"},
        {"reports", "/reports"},
        {"scheme-config", "/scheme-config"},
        {"settings", "/settings"},
        {"sync", "/sync"},
    };
    // After each page is saved, its dialogs are opened from the screen just shown and closed
    // again; the two claim detail routes differ only in their id, so those are matched by name.
    for (const auto& [name, path] : routes) {
        w.go(path);
        save(&w, dir, name);
        if (path == QLatin1String("/contributions"))
            saveDialog(screen<ContributionsScreen>(fx)->openPaymentDialog(), dir, "dialog-payment");
        if (path == QLatin1String("/claims"))
            saveDialog(screen<ClaimsScreen>(fx)->openSubmitDialog(), dir, "dialog-submit-claim");
        if (name == QLatin1String("claim-detail")) {
            saveDialog(screen<ClaimDetailScreen>(fx)->openApproveDialog(), dir, "dialog-approve");
            saveDialog(screen<ClaimDetailScreen>(fx)->openRejectDialog(), dir, "dialog-reject");
            saveDialog(screen<ClaimDetailScreen>(fx)->openQueryDialog(), dir, "dialog-query");
        }
        if (name == QLatin1String("claim-queried"))
            saveDialog(screen<ClaimDetailScreen>(fx)->openAnswerDialog(), dir, "dialog-answer");
        if (path == QLatin1String("/bereavement"))
            saveDialog(screen<BereavementScreen>(fx)->openClaimDialog(), dir,
                       "dialog-bereavement-claim");
        if (path == QLatin1String("/facilities")) {
            saveDialog(screen<FacilitiesScreen>(fx)->openFacilityDialog(), dir,
                       "dialog-facility-add");
            // The call with an argument is saved as the edit form, the call without as the add
            // form.
            saveDialog(screen<FacilitiesScreen>(fx)->openFacilityDialog(0), dir,
                       "dialog-facility-edit");
        }
        if (path == QLatin1String("/reports")) {
            // Each report kind opens its own view dialog, saved as dialog-report-members,
            // dialog-report-claims and dialog-report-renewals.
            for (auto [kind, label] : {std::pair{ReportKind::Members, "members"},
                                       std::pair{ReportKind::Claims, "claims"},
                                       std::pair{ReportKind::Renewals, "renewals"}})
                saveDialog(screen<ReportsScreen>(fx)->openReport(kind), dir,
                           QStringLiteral("dialog-report-") + QLatin1String(label));
        }
        if (path == QLatin1String("/scheme-config")) {
            auto* s = screen<SchemeConfigScreen>(fx);
            saveDialog(s->openSchemeDialog(), dir, "dialog-scheme-add");
            saveDialog(s->openConditionDialog(), dir, "dialog-condition-add");
            saveDialog(s->openGroupDialog(), dir, "dialog-group-add");
            saveDialog(s->openNoteDialog(), dir, "dialog-note-add");
        }
        if (path == QLatin1String("/settings")) {
            auto* s = screen<SettingsScreen>(fx);
            saveDialog(s->openAddUserDialog(), dir, "dialog-user-add");
            // The seeded officer account is looked up by username so the edit and reset dialogs
            // have a real user to show.
            const User officer = fx.db([](AppDatabase& db) {
                return db.select<User>(QStringLiteral("WHERE username = 'officer'")).at(0);
            });
            saveDialog(s->openEditUserDialog(officer), dir, "dialog-user-edit");
            saveDialog(s->openResetPasswordDialog(officer), dir, "dialog-user-reset");
            saveDialog(s->openChangeOwnPasswordDialog(), dir, "dialog-own-password");
            auto* backups = s->backupSection();
            // Makes a real backup and waits for it, then replaces the restore file chooser with
            // one that returns that copy's path, so the restore dialog opens on an existing file
            // without asking anyone.
            const BackupCopy copy = QCoro::waitFor(fx.state->backups().backupNow());
            backups->setFileChooser([path = copy.path](QWidget*, const QString&) { return path; });
            // The backup section sits inside the settings scroll area; scrolling it into view is
            // what makes settings-backup differ from the plain settings picture.
            s->findChild<QScrollArea*>(QStringLiteral("settingsScroll"))
                ->ensureWidgetVisible(backups);
            save(&w, dir, QStringLiteral("settings-backup"));
            saveDialog(backups->openRestoreDialog(), dir, "dialog-restore");
        }
    }
    // A file SQLite cannot read: the sign-in screen offers the newest good copy.
    fx.state->signOut();
    w.go(QStringLiteral("/login"));
    fx.state->databaseDamageProvider.set(QStringLiteral("file is not a database"));
    save(&w, dir, QStringLiteral("login-damaged"));
    // The restore dialog for a damaged database is saved only if a login screen is found under the
    // window.
    if (auto* login = w.findChild<LoginScreen*>())
        saveDialog(login->openDamagedRestoreDialog(), dir, "dialog-restore-damaged");
    return 0;
}

// Walks the PNG files of BEFORE in name order and looks each one up in AFTER, so files found only
// in AFTER are never reported. Returns 0 when every picture matches and 2 when at least one is
// missing, resized or changed.
int compareTours(const QString& before, const QString& after)
{
    const QDir a(before), b(after);
    int differ = 0;
    for (const QString& name : a.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        const QImage x(a.filePath(name)), y(b.filePath(name));
        if (y.isNull()) {
            std::printf("missing  %s\n", qPrintable(name));
            ++differ;
        } else if (x.size() != y.size()) {
            std::printf("size     %s\n", qPrintable(name));
            ++differ;
        } else {
            // Both images go to one pixel format first, so pixel() compares the same ARGB values
            // however each PNG happened to be stored.
            const QImage p = x.convertToFormat(QImage::Format_ARGB32);
            const QImage q = y.convertToFormat(QImage::Format_ARGB32);
            qint64 pixels = 0;
            // Counts every differing pixel rather than stopping at the first, so the report gives
            // a size to each change: one changed 40×12 label shows as at most 480 pixels.
            for (int row = 0; row < p.height(); ++row)
                for (int col = 0; col < p.width(); ++col)
                    pixels += p.pixel(col, row) != q.pixel(col, row);
            // The label is padded to eight columns to line up with the missing and size lines,
            // e.g. "differ   login.png (312 pixels)" or "same     login.png".
            std::printf("%-8s %s%s\n", pixels ? "differ" : "same", qPrintable(name),
                        pixels ? qPrintable(QStringLiteral(" (%1 pixels)").arg(pixels)) : "");
            // Each changed picture adds one, so three changed files give differ = 3 and the exit
            // code 2.
            differ += pixels != 0;
        }
    }
    return differ == 0 ? 0 : 2;
}

}  // namespace

// The screen file and both environment variables are set before QApplication is built, because the
// platform plugin is chosen when it is constructed; TZ fixes the zone dates are shown in, whatever
// the host's.
int main(int argc, char** argv)
{
    // An officer's screen: 1366 x 768, rather than the offscreen default.
    const QByteArray screenFile = QDir::temp().filePath("kavu-tour-screen.json").toLocal8Bit();
    // If the file cannot be opened, nothing is written and the run goes on with the platform still
    // pointed at that path.
    if (FILE* f = std::fopen(screenFile.constData(), "w")) {
        std::fputs("{\"screens\": [{\"name\": \"officer\", \"x\": 0, \"y\": 0, \"width\": 1366, "
                   "\"height\": 768, \"logicalDpiX\": 96, \"logicalDpiY\": 96, \"dpr\": 1}]}",
                   f);
        std::fclose(f);
    }
    // The offscreen platform reads its virtual screen from this JSON: one 1366×768 screen at 96
    // dpi and device pixel ratio 1, so grabs come out the same pixel size on every machine.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screenFile);
    qputenv("TZ", "Africa/Kampala");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Any other argument count or command prints the usage line and exits with 64.
    if (args.size() == 3 && args[1] == QLatin1String("save"))
        return saveTour(args[2]);
    if (args.size() == 4 && args[1] == QLatin1String("compare"))
        return compareTours(args[2], args[3]);
    std::fprintf(stderr, "usage: kavu_screen_tour save DIR | compare BEFORE AFTER\n");
    return 64;
}
