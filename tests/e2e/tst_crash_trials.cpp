// Crash trials. A worker process (kavu_crash_trial) repeats one operation on
// a real database file, and is killed with SIGKILL after a random 20-400 ms;
// the next start opens the file with a new AppDatabase and every operation
// must be whole or absent there, and every operation the worker reported
// done must be there. The backup server is killed the same way during a
// large push, started again on its data folder, and the desktop's next run
// must complete and leave every row it holds on the server.
//
// The seed is printed; KAVU_CRASH_SEED repeats a run. KAVU_CRASH_TRIALS sets
// the trials per operation (default 8), KAVU_SERVER_CRASH_TRIALS those of
// the server (default 2). scripts/crash-trials.sh runs many of each.
#include "core/contributions/contribution_queries.h"
#include "core/database/local_backup.h"
#include "core/members/member_queries.h"
#include "core/sync/sync_state.h"
#include "core/sync_fixture.h"
#include "e2e/crash_trial_checks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <unistd.h>

using namespace kavu;
using namespace kavu::crash;

namespace {

quint32 runSeed()
{
    static const quint32 seed = qEnvironmentVariableIsSet("KAVU_CRASH_SEED")
                                    ? quint32(qEnvironmentVariableIntValue("KAVU_CRASH_SEED"))
                                    : QRandomGenerator::global()->generate();
    return seed;
}

int trialCount(const char* variable, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(variable, &ok);
    return ok && n > 0 ? n : fallback;
}

// One generator per part of the run, so a part repeats with the seed whatever
// the others did.
QRandomGenerator generatorFor(const QString& part)
{
    quint32 salt = 0;
    for (const QChar ch : part)
        salt = salt * 31 + ch.unicode();
    const quint32 words[] = {runSeed(), salt};
    return QRandomGenerator(words, 2);
}

// ---- one database folder and what its last start found -----------------------------------
struct Site {
    QTemporaryDir dir;
    // The copies a restore puts back in turn, with what they hold.
    QStringList copies;
    QList<QByteArray> copyDigests;
    QList<qint64> copyMembers;
    // What the last start found: the content and the figure the operation moves.
    QByteArray digest;
    qint64 measure = 0;
    qint64 members = 0;

    Site()
    {
        QFile settings(settingsPath());
        if (settings.open(QIODevice::WriteOnly))
            settings.write(installationSettingsText());
    }
    QString dbPath() const { return dir.path() + QStringLiteral("/kavu.db"); }
    QString settingsPath() const { return dir.path() + QStringLiteral("/installation.conf"); }
    QString markerPath() const { return dbPath() + QStringLiteral(".restoring"); }
    QStringList stagedPaths() const
    {
        return {dbPath() + QStringLiteral(".restore"), dbPath() + QStringLiteral(".restore-sync")};
    }
    std::unique_ptr<AppDatabase> open() const
    {
        return std::make_unique<AppDatabase>(dbPath(), trialOptions(settingsPath()));
    }
};

// How far the operation of `kind` has got in a database: registered members,
// payments, or the pull cursor (a restore is judged by the whole content).
qint64 measureOf(const QString& kind, SqliteConnection& c)
{
    if (kind == kRegister)
        return registeredMembers(c);
    if (kind == kPayment)
        return payments(c);
    if (kind == kPull)
        return storedCursor(c);
    return 0;
}

void note(Site& site, const QString& kind, SqliteConnection& c)
{
    site.digest = contentDigest(c);
    site.measure = measureOf(kind, c);
    site.members = registeredMembers(c);
}

// A database with 10 registered members and some payments, and two copies
// taken on the way with 4 and 7: a restore puts one of them back.
void prepareCopies(Site& site)
{
    auto db = site.open();
    const QString folder = site.dir.path() + QStringLiteral("/copies");
    int n = 0;
    const auto add = [&](int members) {
        for (int i = 0; i < members; ++i) {
            const QString memberId =
                registerTrialMember(*db, QStringLiteral("Prepared %1").arg(++n));
            if (n % 2 == 0)
                recordPayment(*db, getMemberByMemberId(*db, memberId)->id, 5000.0 * n, db->now(),
                              PaymentMethod::Cash, std::nullopt, QStringLiteral("officer"));
        }
    };
    for (int members : {4, 3}) {
        add(members);
        site.copies << makeBackupCopy(site.dbPath(), folder, db->now()).path;
    }
    add(3);
    for (const QString& copy : site.copies) {
        SqliteConnection c;
        c.open(copy);
        c.exec(QStringLiteral("ATTACH DATABASE ? AS sync"), {sideFilePath(copy)});
        site.copyDigests << contentDigest(c);
        site.copyMembers << registeredMembers(c);
    }
    note(site, kRestore, db->connection());
}

// What the seed of a new file holds: accounts and facilities.
QString seedOf(SqliteConnection& c)
{
    return sample(c, QStringLiteral("SELECT group_concat(name, ';') FROM (SELECT username AS "
                                    "name FROM users UNION ALL SELECT facility_code || ' ' || "
                                    "name FROM facilities ORDER BY 1)"));
}

// ---- one trial ---------------------------------------------------------------------------
struct WorkerRun {
    bool ready = false;  // its loop had started: the kill fell in an operation
    qint64 reported = 0;
    QStringList problems;
};

WorkerRun runWorker(const Site& site, const QString& kind, int delayMs)
{
    WorkerRun run;
    QProcess worker;
    worker.setProcessChannelMode(QProcess::SeparateChannels);
    worker.start(QStringLiteral(KAVU_CRASH_TRIAL_PATH),
                 QStringList{kind, site.dbPath(), site.settingsPath()} + site.copies);
    if (!worker.waitForStarted(10000)) {
        run.problems << QStringLiteral("the worker did not start: ") + worker.errorString();
        return run;
    }
    QTest::qWait(delayMs);
    const bool stillRunning = worker.state() == QProcess::Running;
    worker.kill();
    worker.waitForFinished(10000);
    if (!stillRunning) {
        // A lock file left by the worker killed before names what held it.
        const QFileInfo lock(databaseLockPath(site.dbPath()));
        run.problems << QStringLiteral("the worker stopped by itself (exit %1): %2%3")
                            .arg(worker.exitCode())
                            .arg(QString::fromUtf8(worker.readAllStandardError()).trimmed(),
                                 lock.exists() ? QStringLiteral(" (%1 holds %2 bytes)")
                                                     .arg(lock.fileName())
                                                     .arg(lock.size())
                                               : QString());
    }
    for (const QByteArray& line : worker.readAllStandardOutput().split('\n')) {
        if (line == kReadyLine)
            run.ready = true;
        else if (line.startsWith(kDonePrefix))
            ++run.reported;
    }
    return run;
}

struct Figures {
    int trials = 0;
    int midOperation = 0;  // killed inside its loop (the rest during the start)
    int unreported = 0;    // an operation committed whose line never came
    qint64 operations = 0;
    int strayStaged = 0;  // staged copies of a restore cut short before its marker
    int failures = 0;
};

// The first bytes of a rollback journal that SQLite would play back.
const QByteArray kJournalMagic = QByteArray::fromHex("d9d505f920a163d7");

// The next start after the kill, and everything it must find.
QStringList nextStart(Site& site, const QString& kind, const WorkerRun& run,
                      const QString& expectedSeed, Figures& figures)
{
    QStringList problems;
    const bool restoring = QFileInfo::exists(site.markerPath());
    {
        auto db = site.open();
        try {
            db->scalar(QStringLiteral("SELECT 1"));
        } catch (const std::exception& e) {
            return {QStringLiteral("the next start failed: ") + QString::fromUtf8(e.what())};
        }
        SqliteConnection& c = db->connection();
        problems << checkDatabase(c);
        if (const QString seed = seedOf(c); seed != expectedSeed)
            problems << QStringLiteral("the seed is %1, expected %2").arg(seed, expectedSeed);

        const QByteArray before = site.digest;
        const qint64 measured = site.measure;
        const qint64 membersBefore = site.members;
        note(site, kind, c);
        if (kind == kRestore) {
            // The copies go back in turn from the one the database did not hold.
            const int first = membersBefore != site.copyMembers[0] ? 0 : 1;
            const auto put = [&](qint64 k) { return site.copyDigests[int((first + k - 1) % 2)]; };
            const QByteArray last = run.reported == 0 ? before : put(run.reported);
            const QByteArray next = run.ready ? put(run.reported + 1) : last;
            if (site.digest != last && site.digest != next)
                problems << QStringLiteral("after %1 restores the database is neither as before "
                                           "nor as a copy (%2 members)")
                                .arg(run.reported)
                                .arg(site.members);
            if (site.digest == next && next != last)
                ++figures.unreported;
        } else {
            const qint64 done = site.measure - measured;
            if (done != run.reported && !(run.ready && done == run.reported + 1))
                problems << QStringLiteral("%1 operations reported done, %2 found")
                                .arg(run.reported)
                                .arg(done);
            if (done == run.reported + 1)
                ++figures.unreported;
        }
    }
    // Closed: a cut-short write has been rolled back, not left pending. A
    // journal cut short before its first sync keeps a zeroed header; SQLite
    // ignores it and reuses the file at the next write.
    for (const QString& file : {site.dbPath(), sideFilePath(site.dbPath())}) {
        QFile journal(file + QStringLiteral("-journal"));
        if (journal.open(QIODevice::ReadOnly) && journal.read(8) == kJournalMagic)
            problems
                << QStringLiteral("%1 is left unplayed after the start").arg(journal.fileName());
    }
    if (QFileInfo::exists(site.markerPath()))
        problems << QStringLiteral("the restore marker is left after the start");
    // Staged copies without a marker are of a restore cut short before it
    // was committed: the file in place was never touched, and the start
    // removes them, as it removes those of a restore it finished.
    bool stray = false;
    for (const QString& path : site.stagedPaths()) {
        if (!QFileInfo::exists(path))
            continue;
        problems << QStringLiteral("%1 is left after the start").arg(path);
        stray = !restoring;
    }
    figures.strayStaged += stray ? 1 : 0;
    QFile settings(site.settingsPath());
    if (settings.open(QIODevice::ReadOnly) && settings.readAll().contains("Password="))
        problems << QStringLiteral("the first passwords are still in the installation settings");
    return problems;
}

// ---- the backup server killed during a push ---------------------------------------------
const QStringList kPushedTables = {QStringLiteral("members"), QStringLiteral("dependants"),
                                   QStringLiteral("contributions"), QStringLiteral("audit_logs")};

// The running server process this test started for `dataDir`: a child of
// this process, running the server program with that data folder.
qint64 serverPid(const QString& dataDir)
{
    const QString program = QFileInfo(QStringLiteral(KAVU_BACKUP_SERVER_PATH)).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString proc = QStringLiteral("/proc/") + entry;
        QFile stat(proc + QStringLiteral("/stat"));
        QFile cmdline(proc + QStringLiteral("/cmdline"));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read after its ")".
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1].toLongLong() != ::getpid() ||
            QFileInfo(proc + QStringLiteral("/exe")).symLinkTarget() != program)
            continue;
        if (cmdline.readAll().split('\0').contains(dataDir.toUtf8()))
            return pid;
    }
    return 0;
}

// Every row of `table` in column order, without its sync stamp.
QSet<QString> rowsOf(SqliteConnection& c, const QString& table)
{
    QStringList columns;
    for (const ColumnDef& column : findTable(table)->columns) {
        if (column.name != QLatin1String("synced_at"))
            columns << quoteIdentifier(column.name);
    }
    SqliteStatement st(
        c.handle(), QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QLatin1Char(',')), table));
    QSet<QString> rows;
    while (st.step()) {
        QStringList cells;
        for (int i = 0; i < columns.size(); ++i)
            cells << st.value(i).toString();
        rows.insert(cells.join(QLatin1Char('|')));
    }
    return rows;
}

// The rows the server acknowledged: "table id".
QSet<QString> acknowledged(SqliteConnection& c)
{
    QSet<QString> keys;
    for (const QString& table : kPushedTables) {
        SqliteStatement st(
            c.handle(), QStringLiteral("SELECT id FROM %1 WHERE synced_at IS NOT NULL").arg(table));
        while (st.step())
            keys.insert(table + QLatin1Char(' ') + QString::number(st.int64(0)));
    }
    return keys;
}

struct ServerFigures {
    int trials = 0;
    int duringRun = 0;  // the desktop's run failed: the kill fell inside it
    int failures = 0;
};

constexpr int kOfficeMembers = 2500;
constexpr int kPushPageRows = 400;

QStringList serverTrial(QRandomGenerator& rng, ServerFigures& figures)
{
    QTemporaryDir data;
    const QString store = data.path() + QStringLiteral("/server");
    test::BackupServer server(store);
    if (!server.start())
        return {QStringLiteral("the server did not start")};
    test::Desktop desk(QStringLiteral("desk-crash"));
    desk.connect(server.baseUrl());
    desk.exchange->setPushPageRows(kPushPageRows);
    desk.onDb([](AppDatabase& db) {
        auto tx = db.transaction();
        for (int i = 1; i <= kOfficeMembers; ++i) {
            const QString memberId = registerTrialMember(db, QStringLiteral("Office %1").arg(i));
            if (i % 5 == 0)
                recordPayment(db, getMemberByMemberId(db, memberId)->id, 2000.0 + i, db.now(),
                              PaymentMethod::MobileMoney, std::nullopt, QStringLiteral("officer"));
        }
        tx->commit();
    });

    // The kill falls at a random share of the rows sent, a few ms later; at
    // 0 % it falls early in the run, before or during the first page.
    const qint64 pid = serverPid(store);
    if (pid <= 0)
        return {QStringLiteral("the server process was not found")};
    const int share = int(rng.bounded(100));
    const int delayMs = int(rng.bounded(40));
    bool killed = false;
    const auto killServer = [&] {
        if (!killed)
            ::kill(pid_t(pid), SIGKILL);
        killed = true;
    };
    QObject scope;
    if (share == 0)
        QTimer::singleShot(delayMs, &scope, killServer);
    else
        QObject::connect(
            desk.exchange, &SyncExchange::transferProgress, &scope,
            [&, armed = false](const QString& what, qint64 done, qint64 total) mutable {
                if (armed || what != QLatin1String("Sending") || done * 100 < share * total)
                    return;
                armed = true;
                QTimer::singleShot(delayMs, &scope, killServer);
            });
    const SyncState cut = desk.sync();
    if (killed && cut.status != SyncStatus::connected)
        ++figures.duringRun;
    killServer();
    const QSet<QString> acked = acknowledged(*desk.db.inspect());

    QStringList problems;
    server.stop();
    if (!server.start())
        return {QStringLiteral("the server did not start again on its data folder")};
    {
        SqliteConnection s;
        s.open(store + QStringLiteral("/kavu-backup.sqlite"));
        const QString check = s.scalar(QStringLiteral("PRAGMA integrity_check")).toString();
        if (check != QLatin1String("ok"))
            problems << QStringLiteral("the server's store: integrity_check %1").arg(check);
        QSet<QString> stored;
        SqliteStatement st(s.handle(), QStringLiteral("SELECT table_name, row_key FROM sync_rows"));
        while (st.step())
            stored.insert(st.text(0) + QLatin1Char(' ') + st.text(1));
        const QSet<QString> lost = acked - stored;
        if (!lost.isEmpty())
            problems << QStringLiteral("%1 acknowledged rows are not on the server after its "
                                       "restart, e.g. %2")
                            .arg(lost.size())
                            .arg(QStringList(lost.values().mid(0, 4)).join(QStringLiteral(", ")));
    }

    desk.connect(server.baseUrl());
    const SyncState resumed = desk.sync();
    if (resumed.status != SyncStatus::connected)
        problems << QStringLiteral("the run after the restart ended %1: %2")
                        .arg(int(resumed.status))
                        .arg(resumed.lastError.value_or(QString()));
    auto held = desk.db.inspect();
    for (const QString& table : kPushedTables) {
        const qint64 waiting =
            held->scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE synced_at IS NULL OR "
                                        "updated_at > synced_at")
                             .arg(table))
                .toLongLong();
        if (waiting > 0)
            problems
                << QStringLiteral("%1 rows of %2 still wait to be sent").arg(waiting).arg(table);
    }

    test::Desktop fresh(QStringLiteral("desk-fresh"));
    fresh.connect(server.baseUrl());
    if (!fresh.restore())
        return problems << QStringLiteral("the full download on a new desktop failed");
    auto restored = fresh.db.inspect();
    for (const QString& table : kPushedTables) {
        const QSet<QString> mine = rowsOf(*held, table);
        const QSet<QString> missing = mine - rowsOf(*restored, table);
        if (!missing.isEmpty())
            problems << QStringLiteral("%1 of %2 rows of %3 are not on the server as the desktop "
                                       "holds them, e.g. %4")
                            .arg(missing.size())
                            .arg(mine.size())
                            .arg(table, *missing.begin());
    }
    return problems;
}

}  // namespace

class TstCrashTrials : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qInfo("crash trials: seed %u (KAVU_CRASH_SEED repeats it)", runSeed());
        // A new file started without interruption: what every start must find seeded.
        Site reference;
        auto db = reference.open();
        m_seed = seedOf(db->connection());
        QVERIFY(m_seed.contains(QLatin1String("admin")));
        QVERIFY(m_seed.contains(QLatin1String("officer")));
    }

    // The checks themselves: a database made by the real operations passes,
    // and each way of leaving an operation half written is named.
    void checksFindHalfWrittenOperations_data()
    {
        QTest::addColumn<QStringList>("damage");
        QTest::addColumn<QString>("found");
        const QString lastMember =
            QStringLiteral("(SELECT max(id) FROM members WHERE id < %1)").arg(kPulledBase);
        const QString lastPayment = QStringLiteral("(SELECT max(id) FROM contributions)");
        QTest::newRow("whole") << QStringList() << QString();
        QTest::newRow("dependant missing")
            << QStringList{QStringLiteral("DELETE FROM dependants WHERE member_id = ") +
                           lastMember + QStringLiteral(" AND full_name LIKE '% child 2'")}
            << QStringLiteral("members without their two dependants");
        QTest::newRow("registration without audit entry")
            << QStringList{QStringLiteral("DELETE FROM audit_logs WHERE action = 'CREATE' AND id = "
                                          "(SELECT max(id) FROM audit_logs WHERE action = "
                                          "'CREATE')")}
            << QStringLiteral("registered members without one audit entry");
        QTest::newRow("registration gone but its number")
            << QStringList{QStringLiteral("DELETE FROM dependants WHERE member_id = 5"),
                           QStringLiteral("DELETE FROM audit_logs WHERE description LIKE "
                                          "'%KAVU-2026-0005 %'"),
                           QStringLiteral("DELETE FROM members WHERE id = 5")}
            << QStringLiteral("the numbers KAVU-2026-... run 1 to 6 for 5 rows");
        QTest::newRow("payment without audit entry")
            << QStringList{QStringLiteral("DELETE FROM audit_logs WHERE action = 'PAYMENT' AND id "
                                          "= (SELECT max(id) FROM audit_logs WHERE action = "
                                          "'PAYMENT')")}
            << QStringLiteral("payments without one audit entry");
        QTest::newRow("total without its payment")
            << QStringList{QStringLiteral("UPDATE members SET total_paid = total_paid + 500 WHERE "
                                          "id = 1")}
            << QStringLiteral("members whose total is not the sum of their payments");
        QTest::newRow("balance without the payment before")
            << QStringList{QStringLiteral(
                               "UPDATE contributions SET balance_before = balance_before "
                               "- 1000, balance_after = balance_after - 1000 WHERE id "
                               "= ") +
                           lastPayment}
            << QStringLiteral("payments whose balances do not follow the one before");
        QTest::newRow("cover without its payment")
            << QStringList{QStringLiteral("UPDATE members SET cover_activated = 1 WHERE id = 1")}
            << QStringLiteral("members whose cover does not match their payments");
        QTest::newRow("payment without its increment")
            << QStringList{QStringLiteral("DELETE FROM sync.increments WHERE increment_key = "
                                          "CAST(") +
                           lastPayment + QStringLiteral(" AS TEXT)")}
            << QStringLiteral("payments without their increment in the side file");
        QTest::newRow("increment without its payment")
            << QStringList{QStringLiteral("INSERT INTO sync.increments VALUES ('members', '1', "
                                          "'total_paid', '999', 1000.0)")}
            << QStringLiteral("increments in the side file: 5, expected 4");
        QTest::newRow("page without its cursor")
            << QStringList{QStringLiteral("UPDATE sync.state SET value = '2' WHERE key = "
                                          "'pull_cursor'")}
            << QStringLiteral("pulled members: 150 rows on 3 pages (1 to 3) with the cursor at 2");
        QTest::newRow("cursor without its page")
            << QStringList{QStringLiteral("DELETE FROM dependants WHERE id >= %1")
                               .arg(kPulledBase + 3 * kPageStride),
                           QStringLiteral("DELETE FROM members WHERE id >= %1")
                               .arg(kPulledBase + 3 * kPageStride)}
            << QStringLiteral("pulled members: 100 rows on 2 pages (1 to 2) with the cursor at 3");
        QTest::newRow("page half there")
            << QStringList{QStringLiteral("DELETE FROM dependants WHERE id >= %1")
                               .arg(kPulledBase + 3 * kPageStride + kDependantOffset + 20)}
            << QStringLiteral("pulled dependants: 220, expected 300");
        QTest::newRow("dependant of no member")
            << QStringList{QStringLiteral("INSERT INTO dependants (id, member_id, full_name, "
                                          "relationship) VALUES (900, 424242, 'Nobody child 1', "
                                          "'CHILD')")}
            << QStringLiteral("foreign_key_check of main: dependants/");
    }
    void checksFindHalfWrittenOperations()
    {
        QFETCH(QStringList, damage);
        QFETCH(QString, found);
        Site site;
        {
            auto db = site.open();
            for (int i = 1; i <= 6; ++i) {
                const QString memberId =
                    registerTrialMember(*db, QStringLiteral("Checked %1").arg(i));
                if (i <= 4)
                    recordPayment(*db, getMemberByMemberId(*db, memberId)->id, 1000.0 * i,
                                  db->now(), PaymentMethod::Cash, std::nullopt,
                                  QStringLiteral("officer"));
            }
            for (qint64 page = 1; page <= 3; ++page)
                applyPulledPage(*db, pulledPage(page));
        }
        {
            SqliteConnection c;
            c.open(site.dbPath());
            c.exec(QStringLiteral("ATTACH DATABASE ? AS sync"), {sideFilePath(site.dbPath())});
            for (const QString& sql : damage)
                c.exec(sql);
        }
        auto db = site.open();
        const QStringList problems = checkDatabase(db->connection());
        if (found.isEmpty())
            QCOMPARE(problems, QStringList());
        else
            QVERIFY2(problems.join(QLatin1Char('\n')).contains(found),
                     qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // A restore leaves the file exactly as the copy, and the digest that says
    // so tells a single changed row.
    void restoreDigestMatchesTheCopy()
    {
        Site site;
        prepareCopies(site);
        QCOMPARE(site.members, qint64(10));
        QCOMPARE(site.copyMembers, (QList<qint64>{4, 7}));
        QVERIFY(site.digest != site.copyDigests[0] && site.digest != site.copyDigests[1]);
        auto db = site.open();
        restoreFromBackup(*db, site.copies[1]);
        QCOMPARE(contentDigest(db->connection()), site.copyDigests[1]);
        db->execRaw(
            QStringLiteral("UPDATE dependants SET full_name = full_name || '.' WHERE id = 3"));
        QVERIFY(contentDigest(db->connection()) != site.copyDigests[1]);
    }

    void localTrials_data()
    {
        QTest::addColumn<QString>("kind");
        for (const QString& kind : {kRegister, kPayment, kPull, kRestore})
            QTest::newRow(qPrintable(kind)) << kind;
    }

    // The worker on a new database or on the one the trial before left, killed
    // after 20-400 ms; the next start checked.
    void localTrials()
    {
        QFETCH(QString, kind);
        const int trials = trialCount("KAVU_CRASH_TRIALS", 8);
        QRandomGenerator rng = generatorFor(kind);
        Figures figures;
        QStringList failures;
        std::unique_ptr<Site> site;
        for (int trial = 1; trial <= trials; ++trial) {
            if (!site || rng.bounded(4) == 0) {
                site = std::make_unique<Site>();
                if (kind == kRestore)
                    prepareCopies(*site);
            }
            const int delayMs = 20 + int(rng.bounded(381));
            const WorkerRun run = runWorker(*site, kind, delayMs);
            QStringList problems = run.problems;
            problems << nextStart(*site, kind, run, m_seed, figures);
            ++figures.trials;
            figures.midOperation += run.ready ? 1 : 0;
            figures.operations += run.reported;
            if (!problems.isEmpty()) {
                ++figures.failures;
                failures << QStringLiteral("trial %1 (seed %2, killed after %3 ms, %4 done): %5")
                                .arg(trial)
                                .arg(runSeed())
                                .arg(delayMs)
                                .arg(run.reported)
                                .arg(problems.join(QStringLiteral("; ")));
                qWarning("%s: %s", qPrintable(kind), qPrintable(failures.last()));
                site.reset();  // the next trial starts on a new database
            }
        }
        qInfo("crash trials %s: %d trials, %d killed mid-operation, %d during the start, %d "
              "committed but not reported, %lld operations done, %d stray staged copies, %d "
              "failures",
              qPrintable(kind), figures.trials, figures.midOperation,
              figures.trials - figures.midOperation, figures.unreported, figures.operations,
              figures.strayStaged, figures.failures);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // The backup server killed during a push of a few thousand members.
    void serverTrials()
    {
        const int trials = trialCount("KAVU_SERVER_CRASH_TRIALS", 2);
        QRandomGenerator rng = generatorFor(QStringLiteral("server"));
        ServerFigures figures;
        QStringList failures;
        for (int trial = 1; trial <= trials; ++trial) {
            const QStringList problems = serverTrial(rng, figures);
            ++figures.trials;
            if (!problems.isEmpty()) {
                ++figures.failures;
                failures << QStringLiteral("server trial %1 (seed %2): %3")
                                .arg(trial)
                                .arg(runSeed())
                                .arg(problems.join(QStringLiteral("; ")));
                qWarning("%s", qPrintable(failures.last()));
            }
        }
        qInfo("crash trials server: %d trials, %d killed during the push, %d after it, %d "
              "failures",
              figures.trials, figures.duringRun, figures.trials - figures.duringRun,
              figures.failures);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

private:
    QString m_seed;
};

QTEST_GUILESS_MAIN(TstCrashTrials)
#include "tst_crash_trials.moc"
