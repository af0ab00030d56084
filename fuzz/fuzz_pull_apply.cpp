// The desktop's application of a pulled page, through the functions a real
// pull uses: parseReplyObject and pulledPageFrom read the body (on the pool in
// the application), applyPulledPage stores it in one transaction and
// noteMainFileMarks follows it, as SyncExchange does on the database worker.
//
// The database is a real pair of files (kavu.db and its side file) made once
// per process: rows pulled from another desktop, rows made and changed here,
// a payment not yet sent, a held child, a number clash, a tombstone and a
// pull cursor. Every input starts from a fresh copy of that pair, taken into
// the open connection page by page.
//
// Input: byte 0 chooses the call, as the exchange makes it:
//   0 a pull (asked from the stored cursor, payments settled)
//   1 the full download a run merges before its push (payments settled)
//   2 a restore (the full download, nothing settled)
// byte 1 is kept for later use; the rest is the server's answer.
//
// Invariants: nothing but AppError escapes and no transaction is left open;
// an answer that is refused leaves both files exactly as they were; the
// schema of both files and the accounts stay as they were, and no row is
// deleted but a dependant named by a tombstone; both files pass SQLite's
// integrity check; the same page applied a second time changes nothing.
#include "fuzz_input.h"

#include "core/app_error.h"
#include "core/clock.h"
#include "core/contributions/contribution_queries.h"
#include "core/database/app_database.h"
#include "core/database/records.h"
#include "core/database/sqlite.h"
#include "core/database/sync_bookkeeping.h"
#include "core/sync/pull_applier.h"
#include "core/sync/push_queries.h"
#include "core/sync/sync_wire.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>

#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace kavu;
using kavu::fuzz::broken;

namespace {

constexpr qint64 kOwnDevice = 3;

// What another desktop (device 5) sent: a facility, two members with a
// dependant, a payment and a claim each where it fits, the scheme
// configuration, a deleted dependant and the cursor.
const char* const kFirstPull = R"({"records":{
"facilities":[{"id":5000000001,"facility_code":"FAC-001","name":"Bwera Health Centre","district":"Kasese","address":null,"phone":null,"facility_type":"HC_IV","is_active":1,"created_at":1772600000,"updated_at":1772600000,"synced_at":null}],
"members":[
 {"id":5000000001,"member_id":"KAVU-2026-0001","full_name":"Amina Kato","phone":"0772000001","national_id":null,"district":"Kasese","village":null,"tier":"PLUS_2","status":"PENDING","beneficiary_name":"Kato","beneficiary_phone":null,"beneficiary_relation":"SPOUSE","enrolled_at":1772600000,"cover_start_date":1772582400,"cover_end_date":1804118400,"total_paid":50000,"annual_contribution":135000,"cover_activated":0,"registered_by":"officer","group_id":null,"created_at":1772600000,"updated_at":1772600000,"synced_at":null},
 {"id":5000000002,"member_id":"KAVU-2026-0002","full_name":"Baguma Isingoma","phone":null,"national_id":null,"district":"Kabarole","village":"Rwimi","tier":"MEMBER_ONLY","status":"ACTIVE","beneficiary_name":null,"beneficiary_phone":null,"beneficiary_relation":null,"enrolled_at":1772600000,"cover_start_date":1772582400,"cover_end_date":1804118400,"total_paid":135000,"annual_contribution":135000,"cover_activated":1,"registered_by":"officer","group_id":null,"created_at":1772600000,"updated_at":1772600000,"synced_at":null}],
"dependants":[
 {"id":5000000001,"member_id":5000000001,"full_name":"Kato Jr","relationship":"CHILD","dob":1420070400,"gender":"M","created_at":1772600000,"updated_at":1772600000,"synced_at":null},
 {"id":5000000003,"member_id":5000000077,"full_name":"Waiting for a parent","relationship":"CHILD","dob":null,"gender":null,"created_at":1772600000,"updated_at":1772600000,"synced_at":null}],
"contributions":[{"id":5000000001,"member_id":5000000001,"amount":50000,"balance_before":0,"balance_after":50000,"activated_cover":0,"paid_at":1772600000,"receipt_number":"RCP-2026-0001","period_covered":"2026","cover_from":1772582400,"cover_to":1804118400,"payment_method":"CASH","recorded_by":"officer","notes":null,"created_at":1772600000,"updated_at":1772600000,"synced_at":null}],
"claims":[{"id":5000000001,"claim_ref":"CLM-2026-0001","member_id":5000000002,"dependant_id":null,"claim_type":"OPD","facility_id":5000000001,"diagnosis":"Malaria","amount_claimed":20000,"amount_approved":null,"status":"PENDING","rejection_reason":null,"submitted_by":"officer","processed_by":null,"service_date":1772600000,"submitted_at":1772600000,"processed_at":null,"notes":null,"created_at":1772600000,"updated_at":1772600000,"synced_at":null}],
"scheme_settings":[{"key":"scheme_config","value":"{}","updated_at":1772600000,"synced_at":null}]},
"tombstones":{"dependants":[{"id":5000000009,"deleted_at":1772600000}]},
"cursor":40})";

// A member of another desktop that carries the number of a member made here.
const char* const kClashingPull = R"({"records":{"members":[
 {"id":5000000004,"member_id":"KAVU-2026-0100","full_name":"Another desk","district":"Kasese","tier":"MEMBER_ONLY","cover_start_date":1772582400,"cover_end_date":1804118400,"updated_at":1772600000}]},"cursor":40})";

std::shared_ptr<Clock> fixedClock()
{
    auto clock = std::make_shared<Clock>();
    clock->setFixed(QDateTime(QDate(2026, 3, 5), QTime(10, 0, 0)));
    return clock;
}

DatabaseOptions optionsFor(const std::string& settingsPath)
{
    DatabaseOptions options;
    options.clock = fixedClock();
    options.installationSettingsPath = QString::fromStdString(settingsPath);
    options.hashParams = Argon2Params::cheapForTests();
    return options;
}

PulledPage pageOf(const QByteArray& body)
{
    return pulledPageFrom(parseReplyObject(body));
}

ChangeSet localMember(const QString& memberId, const QString& name)
{
    const QDateTime start(QDate(2026, 3, 1), QTime(0, 0));
    return ChangeSet(Member::table())
        .set(QStringLiteral("member_id"), memberId)
        .set(QStringLiteral("full_name"), name)
        .set(QStringLiteral("district"), QStringLiteral("Kasese"))
        .set(QStringLiteral("tier"), QStringLiteral("MEMBER_ONLY"))
        .set(QStringLiteral("cover_start_date"), start)
        .set(QStringLiteral("cover_end_date"), start.addYears(1));
}

// The desktop every input starts from, made with the application's own operations.
void makeTemplate(AppDatabase& db)
{
    setDeviceNumber(db, kOwnDevice, true);
    applyPulledPage(db, pageOf(kFirstPull));

    // Changed here since the server acknowledged it, as the member and
    // payment operations change a row: the phone, and a payment whose
    // addition waits to go up.
    const qint64 amina = 5000000001;
    db.updateWhere(ChangeSet(Member::table())
                       .set(QStringLiteral("phone"), QStringLiteral("0700111222"))
                       .set(QStringLiteral("updated_at"), db.now()),
                   QStringLiteral("id = ?"), {amina});
    recordInstalment(db, amina, 30000.0, db.now(), QStringLiteral("CASH"), std::nullopt,
                     QStringLiteral("officer"));

    // Made here and never sent, in this desktop's block; one of them holds a
    // number that another desktop's member has too.
    const qint64 local = db.insert(localMember(QStringLiteral("KAVU-2026-0100"),
                                               QStringLiteral("Made here")));
    const qint64 dependant =
        db.insert(ChangeSet(Dependant::table())
                      .set(QStringLiteral("member_id"), local)
                      .set(QStringLiteral("full_name"), QStringLiteral("Removed here"))
                      .set(QStringLiteral("relationship"), QStringLiteral("CHILD")));
    {
        auto removal = db.transaction();
        db.deleteWhere(Dependant::table(), QStringLiteral("id = ?"), {dependant});
        recordTombstone(db, QStringLiteral("dependants"), dependant);
        removal->commit();
    }
    db.logAction(QStringLiteral("officer"), QStringLiteral("CREATE"), QStringLiteral("members"),
                 QStringLiteral("Registered KAVU-2026-0100"));
    applyPulledPage(db, pageOf(kClashingPull));
    noteMainFileMarks(db);
}

// ---- reading the files back -------------------------------------------------------------

// Every value of a query, as text with its type, in one string.
std::string dump(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        broken("cannot read back: " + sql, sqlite3_errmsg(db));
    std::string out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            out += char('0' + sqlite3_column_type(st, i));
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            if (text)
                out.append(text, size_t(sqlite3_column_bytes(st, i)));
            out += '\x1f';
        }
        out += '\n';
    }
    sqlite3_finalize(st);
    return out;
}

std::vector<std::string> tablesOf(sqlite3* db, const std::string& schema)
{
    std::vector<std::string> names;
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT name FROM " + schema +
                            ".sqlite_master WHERE type = 'table' ORDER BY name";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return names;
}

// Both files, table by table: every row, or (cheaper) the row counts and the
// rows of the tables that never change by a sync.
struct Contents {
    std::string schema;
    std::map<std::string, std::string> tables;  // "main.members" -> rows
    std::map<std::string, std::string> counts;  // "main.members" -> row count
};

Contents contentsOf(sqlite3* db, bool everyRow)
{
    Contents c;
    c.schema = dump(db, "SELECT type, name, sql FROM main.sqlite_master ORDER BY name") +
               dump(db, "SELECT type, name, sql FROM sync.sqlite_master ORDER BY name") +
               dump(db, "PRAGMA main.user_version");
    for (const std::string schema : {"main", "sync"}) {
        for (const std::string& table : tablesOf(db, schema)) {
            const std::string name = schema + "." + table;
            if (everyRow || name == "main.users" || name == "main.backup_logs")
                c.tables[name] = dump(db, "SELECT * FROM " + name + " ORDER BY rowid");
            c.counts[name] = dump(db, "SELECT COUNT(*) FROM " + name);
        }
    }
    return c;
}

void checkIntegrity(sqlite3* db)
{
    for (const char* schema : {"main", "sync"}) {
        const std::string result =
            dump(db, std::string("PRAGMA ") + schema + ".integrity_check");
        if (result != "3ok\x1f\n")
            broken(std::string("the ") + schema + " file fails its integrity check", result);
    }
}

void checkKept(const Contents& before, const Contents& after, int tombstonesApplied)
{
    if (after.schema != before.schema)
        broken("the schema changed", after.schema);
    // Accounts never travel.
    for (const char* table : {"main.users", "main.backup_logs"}) {
        if (after.tables.at(table) != before.tables.at(table))
            broken(std::string(table) + " changed", after.tables.at(table));
    }
    // Nothing is deleted by a sync but dependants named by tombstones.
    auto count = [](const Contents& c, const std::string& table) {
        return std::atoll(c.counts.at(table).c_str() + 1);
    };
    for (const char* table : {"main.members", "main.contributions", "main.claims",
                              "main.facilities", "main.scheme_settings", "main.audit_logs",
                              "sync.conflicts"}) {
        if (count(after, table) < count(before, table))
            broken(std::string("rows of ") + table + " were deleted");
    }
    if (count(after, "main.dependants") < count(before, "main.dependants") - tombstonesApplied)
        broken("more dependants were deleted than the tombstones named");
}

// The database every input starts from. The files are made once; before each
// input the open connection takes the template's pages back through SQLite's
// backup API, which costs far less than opening a copied file each time (the
// opening alone took most of each input's time).
class Fixture {
public:
    Fixture()
    {
        std::filesystem::create_directories(m_folder.path() / "template");
        std::filesystem::create_directories(m_folder.path() / "work");
        {
            QFile f(QString::fromStdString(m_settings));
            if (!f.open(QIODevice::WriteOnly))
                broken("cannot write the installation settings");
            f.write("initialAdminPassword=fuzz-admin\ninitialOfficerPassword=fuzz-officer\n");
        }
        try {
            AppDatabase made(QString::fromStdString(m_templateMain), optionsFor(m_settings));
            makeTemplate(made);
            made.close();
        } catch (const std::exception& e) {
            broken(std::string("cannot make the template database: ") + e.what());
        }
        if (!kavu::fuzz::copyFile(m_templateMain, m_folder.file("work/kavu.db")) ||
            !kavu::fuzz::copyFile(m_templateSide, m_folder.file("work/kavu-sync.db")))
            broken("cannot copy the template database");
        // Read-only, with the side file under the name the application gives it.
        if (sqlite3_open_v2(m_templateMain.c_str(), &m_template,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
                SQLITE_OK ||
            sqlite3_exec(m_template,
                         ("ATTACH DATABASE 'file:" + m_templateSide + "?mode=ro' AS sync").c_str(),
                         nullptr, nullptr, nullptr) != SQLITE_OK)
            broken("cannot open the template database", sqlite3_errmsg(m_template));
        m_db = std::make_unique<AppDatabase>(QString::fromStdString(m_folder.file("work/kavu.db")),
                                             optionsFor(m_settings));
        m_db->scalar(QStringLiteral("SELECT 1"));  // opens it as the application does
        m_baseline = contentsOf(m_db->connection().handle(), true);
        checkIntegrity(m_db->connection().handle());
    }
    ~Fixture()
    {
        m_db.reset();
        sqlite3_close(m_template);
    }

    // The database as the template has it.
    AppDatabase& fresh()
    {
        sqlite3* handle = m_db->connection().handle();
        for (const char* schema : {"main", "sync"}) {
            sqlite3_backup* copy = sqlite3_backup_init(handle, schema, m_template, schema);
            if (!copy)
                broken("cannot start copying the template", sqlite3_errmsg(handle));
            const int stepped = sqlite3_backup_step(copy, -1);
            if (sqlite3_backup_finish(copy) != SQLITE_OK || stepped != SQLITE_DONE)
                broken("cannot copy the template", sqlite3_errmsg(handle));
        }
        m_db->takeChanges();
        return *m_db;
    }
    const Contents& baseline() const { return m_baseline; }

private:
    kavu::fuzz::ScratchFolder m_folder;
    std::string m_settings = m_folder.file("installation.conf");
    std::string m_templateMain = m_folder.file("template/kavu.db");
    std::string m_templateSide = m_folder.file("template/kavu-sync.db");
    sqlite3* m_template = nullptr;
    std::unique_ptr<AppDatabase> m_db;
    Contents m_baseline;
};

// A pull looks back a little beyond its cursor, so rows come twice as a matter
// of course: the same page applied again must change nothing.
void checkAppliedTwice(AppDatabase& db, const PulledPage& page)
{
    sqlite3* handle = db.connection().handle();
    const Contents once = contentsOf(handle, true);
    try {
        applyPulledPage(db, page);
        noteMainFileMarks(db);
    } catch (const std::exception& e) {
        broken(std::string("a page applied once was refused the second time: ") + e.what());
    }
    const Contents twice = contentsOf(handle, true);
    for (const auto& [table, rows] : once.tables) {
        if (twice.tables.at(table) != rows)
            broken("the same page applied twice changed " + table,
                   "once:\n" + rows + "\ntwice:\n" + twice.tables.at(table));
    }
}

int tombstonedDependants(const PulledPage& page)
{
    return int(page.tombstones.value(QLatin1String("dependants")).toArray().size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Dates are read in the offices' zone, as in the tests.
    setenv("TZ", "Africa/Kampala", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    const kavu::fuzz::Input input(data, size);
    const QByteArray body(input.rest.data(), qsizetype(input.rest.size()));

    AppDatabase& db = fixture.fresh();
    sqlite3* handle = db.connection().handle();
    int tombstones = 0;
    bool refused = false;
    PulledPage page;
    try {
        page = pageOf(body);
        switch (input.choice % 3) {
        case 0:
            page.askedSince = readPullCursor(db);
            page.settlePayments = true;
            break;
        case 1:
            page.settlePayments = true;
            page.fullDownload = true;
            break;
        default:
            page.fullDownload = true;
            break;
        }
        tombstones = tombstonedDependants(page);
        const ApplyReport report = applyPulledPage(db, page);
        noteMainFileMarks(db);
        if (report.stored < 0 || report.skipped < 0 || report.conflicts < 0 ||
            report.waiting < 0 || report.deleted < 0 || report.activated < 0)
            broken("the apply report counts below zero");
        if (report.deleted > tombstones)
            broken("more rows deleted than the page had tombstones");
    } catch (const AppError&) {
        refused = true;
    } catch (const std::exception& e) {
        broken(std::string("an exception other than AppError escaped: ") + e.what());
    }

    if (sqlite3_get_autocommit(handle) == 0)
        broken("a transaction was left open");
    const Contents after = contentsOf(handle, refused);
    if (refused) {
        if (after.tables != fixture.baseline().tables ||
            after.schema != fixture.baseline().schema)
            broken("a refused answer changed the database");
    } else {
        checkKept(fixture.baseline(), after, tombstones);
    }
    checkIntegrity(handle);
    if (!refused)
        checkAppliedTwice(db, page);
    return 0;
}
