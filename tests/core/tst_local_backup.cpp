// Local backups and restore on real files in a temporary folder: the copy of
// the database and its side file, the log, the retention rule, the refusals
// and a restore on a desktop that syncs.
#include "core/auth/password.h"
#include "core/database/local_backup.h"
#include "core/database/sync_bookkeeping.h"
#include "db_fixture.h"
#include "member_row.h"

#include <QFileInfo>

using namespace kavu;
using namespace kavu::test;

namespace {

// Counts rows in members through the given connection; after a restore or a refusal this shows
// which data that same open connection now serves.
qint64 members(AppDatabase& db)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM members")).toLongLong();
}

// Writes bytes over the file from `offset` on.
void scribble(const QString& path, qint64 offset, const QByteArray& bytes)
{
    // The file is opened read-write, not write-only, so it keeps its length and only the bytes
    // from offset to offset plus the buffer's size change. A failed open or seek records the test
    // failure and returns from this helper only.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(offset));
    f.write(bytes);
}

// Opening write-only creates an empty file, or empties one that exists; the QFile closes it when
// it leaves scope. Tests use such empty files where only a name has to exist.
void touch(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

}  // namespace

// Each slot builds its own DbFixture or QTemporaryDir, so no files, rows or clock settings carry
// over from one test to the next.
class TestLocalBackup : public QObject {
    Q_OBJECT
private slots:
    // Nothing writes the log until a backup runs; a backup copies both files,
    // leaves out what an open transaction has not committed, and logs its size.
    void aBackupCopiesBothFilesAtOneMoment()
    {
        DbFixture f;
        auto db = f.openDb();
        QCOMPARE(f.count(QStringLiteral("backup_logs")), 0);
        db->insert(memberRow(QStringLiteral("KAVU-2026-0001")));
        // A row in the attached sync schema's state table, so the copy's side file can later be
        // shown to hold it as well as the main file.
        db->execRaw(QStringLiteral("INSERT INTO sync.state (key, value) VALUES ('probe', 'x')"));

        // The default folder is derived from the database path; only the tail of the derived path
        // is checked.
        const QString folder = defaultBackupFolder(f.dbPath());
        QVERIFY(folder.endsWith(QStringLiteral("/kavu_scheme/backups")));
        // The transaction stays open while the copy is made, so member 0002 is written but not
        // committed at that moment.
        auto open = db->transaction();
        db->insert(memberRow(QStringLiteral("KAVU-2026-0002")));
        // Taken inside the open transaction: the member count of 1 read back from the copy shows
        // it holds committed data only.
        const BackupCopy copy = makeBackupCopy(f.dbPath(), folder, f.clock->now());
        open.reset();  // rolled back

        // The name carries the taken-at time as year-month-day-hhmmss; here the fixture clock
        // reads 2026-03-05 10:00:00, the same moment checked as takenAt.
        QCOMPARE(QFileInfo(copy.path).fileName(), QStringLiteral("kavu-2026-03-05-100000.db"));
        // The reported size is the two files together: the copy plus its side file.
        QCOMPARE(copy.size,
                 QFileInfo(copy.path).size() + QFileInfo(sideFilePath(copy.path)).size());
        const BackupContents contents = inspectBackup(copy.path);
        QCOMPARE(contents.members, 1);
        QCOMPARE(contents.version, 5);
        QCOMPARE(contents.takenAt, f.clock->now());
        // The side file opens as a database of its own, where the table is plain `state`, without
        // the `sync.` schema name used on the live connection.
        SqliteConnection side;
        side.open(sideFilePath(copy.path));
        QCOMPARE(
            side.scalar(QStringLiteral("SELECT value FROM state WHERE key = 'probe'")).toString(),
            QStringLiteral("x"));
        // No `*.part` file is left in the folder once a copy is finished.
        QVERIFY(QDir(folder).entryList({QStringLiteral("*.part")}).isEmpty());

        // A second copy in the same second gets the next second's name.
        const BackupCopy again = makeBackupCopy(f.dbPath(), folder, f.clock->now());
        // The clock has not moved, so 10:00:00 is already taken and the name moves one second on
        // to 10:00:01 rather than overwriting the first copy.
        QCOMPARE(QFileInfo(again.path).fileName(), QStringLiteral("kavu-2026-03-05-100001.db"));
        // backupsIn lists copies newest first by name, so the later-named copy comes before the
        // first one.
        QCOMPARE(backupsIn(folder), (QStringList{again.path, copy.path}));

        // makeBackupCopy logs nothing itself: the log count reaches two only after these two
        // explicit logBackup calls.
        logBackup(*db, QLatin1String(kBackupManual), copy.path, QLatin1String(kBackupSucceeded),
                  byteSizeText(copy.size));
        logBackup(*db, QLatin1String(kBackupAutomatic), folder, QLatin1String(kBackupFailed),
                  QStringLiteral("Cannot create the backup folder."));
        QCOMPARE(f.count(QStringLiteral("backup_logs")), 2);
        // lastGoodBackup returns an optional time; with the succeeded entry logged it holds the
        // clock's now.
        QCOMPARE(lastGoodBackup(*db), f.clock->now());
    }

    void aFolderThatCannotBeMadeIsAFailure()
    {
        DbFixture f;
        auto db = f.openDb();
        // A plain file takes the place of the folder, so no folder can be created below it.
        const QString file = f.dir.filePath(QStringLiteral("not-a-folder"));
        touch(file);
        try {
            makeBackupCopy(f.dbPath(), file + QStringLiteral("/inside"), f.clock->now());
            QFAIL("a folder below a file was accepted");
        } catch (const AppError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("Cannot create the backup folder")),
                     qPrintable(e.message()));
        }
        // A failed copy logs nothing, so there is still no good backup.
        QVERIFY(!lastGoodBackup(*db));
    }

    void sizesReadAsPeopleWriteThem_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(512) << "512 bytes";
        // Units are 1024-based with one decimal: 2560 / 1024 = 2.5 KB and 13002342 / 1048576 ≈
        // 12.40 MB, shown as 12.4 MB.
        QTest::newRow("kilobytes") << qint64(2560) << "2.5 KB";
        QTest::newRow("megabytes") << qint64(13002342) << "12.4 MB";
    }
    void sizesReadAsPeopleWriteThem()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(byteSizeText(bytes), text);
    }

    // 70 days of copies, three a day: the newest of each of the last 14 days
    // and of each of the last 8 weeks stay, with their side files.
    void retentionKeepsDailyAndWeeklyCopies()
    {
        QTemporaryDir dir;
        // The newest day, 17 December 2026, is a Thursday. Seventy days back reaches 9 October
        // 2026, so every date falls in one year and the ISO week numbers cannot repeat.
        const QDateTime newest(QDate(2026, 12, 17), QTime(18, 0));
        // Three copies a day for 70 days: 210 copies, each with a side file, which makes 420
        // files.
        for (int day = 0; day < 70; ++day) {
            for (int hour : {8, 12, 18}) {
                const QDateTime at(newest.date().addDays(-day), QTime(hour, 0));
                touch(dir.filePath(backupFileName(at)));
                touch(sideFilePath(dir.filePath(backupFileName(at))));
            }
        }
        // pruneBackups returns the list of what it removed.
        touch(dir.filePath(QStringLiteral("kavu-notes.db")));  // not a copy's name: left alone
        pruneBackups(dir.path());

        const QStringList kept = backupsIn(dir.path());
        QSet<QDate> days;
        QSet<int> weeks;
        for (const QString& path : kept) {
            const QDateTime at = *backupTimeFromName(QFileInfo(path).fileName());
            // Only the 18:00 copy, the newest of its day, survives on any kept day.
            QCOMPARE(at.time(), QTime(18, 0));
            days.insert(at.date());
            // weekNumber is the ISO week, Monday to Sunday.
            weeks.insert(at.date().weekNumber());
            QVERIFY(QFileInfo::exists(sideFilePath(path)));
        }
        for (int day = 0; day < 14; ++day)
            QVERIFY(days.contains(newest.date().addDays(-day)));
        QCOMPARE(weeks.size(), 8);
        // The 14 days run from Friday 4 December to Thursday 17 December, touching three ISO
        // weeks. Eight weeks in all add five older weekly copies: 14 + 5 = 19 kept.
        QCOMPARE(kept.size(), 14 + (8 - 3));  // the 14 days span three weeks (Fri to Thu)
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("kavu-notes.db"))));
        // Pruned copies take their side files with them: 19 kept copies × 2 files + the notes file
        // = 39.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), kept.size() * 2 + 1);
    }

    void theOnlyCopyIsNeverPruned()
    {
        QTemporaryDir dir;
        // A single copy from 2020, far outside any daily or weekly window, is still kept; the
        // empty result means nothing was removed.
        const QString only =
            dir.filePath(backupFileName(QDateTime(QDate(2020, 1, 1), QTime(9, 0))));
        touch(only);
        QVERIFY(pruneBackups(dir.path()).isEmpty());
        QVERIFY(QFileInfo::exists(only));
    }

    // A restore puts the copy in place, saves the file that was there aside,
    // logs itself, and the same connection goes on with the restored data.
    void aRestorePutsTheCopyInPlace()
    {
        DbFixture f;
        auto db = f.openDb();
        db->insert(memberRow(QStringLiteral("KAVU-2026-0001")));
        // The copy goes to a `usb` folder under the fixture directory and holds member 0001 only.
        const BackupCopy copy = makeBackupCopy(f.dbPath(), f.dir.filePath("usb"), f.clock->now());
        db->insert(memberRow(QStringLiteral("KAVU-2026-0002")));
        // A sync state row written after the copy; its absence after the restore shows the side
        // file is put back as well.
        db->execRaw(QStringLiteral("INSERT INTO sync.state (key, value) VALUES ('later', '1')"));
        // The copy's digest is taken now so it can be shown unchanged after the restore.
        const QByteArray copyDigest = fileDigest(copy.path);

        // One hour on, so the saved-aside name reads 11:00:00 and cannot clash with the 10:00:00
        // copy.
        f.clock->advanceSecs(3600);
        const RestoreOutcome outcome = restoreFromBackup(*db, copy.path);
        QCOMPARE(outcome.contents.members, 1);
        QCOMPARE(members(*db), 1);
        QVERIFY(
            db->scalar(QStringLiteral("SELECT 1 FROM sync.state WHERE key = 'later'")).isNull());
        // The saved-aside name uses the clock time at the restore, not the copy's time.
        QCOMPARE(QFileInfo(outcome.savedAside).fileName(),
                 QStringLiteral("kavu-before-restore-2026-03-05-110000.db"));
        SqliteConnection aside;
        aside.open(outcome.savedAside);
        // The saved-aside file holds both members written before the restore.
        QCOMPARE(aside.scalar(QStringLiteral("SELECT count(*) FROM members")).toLongLong(), 2);
        QVERIFY(QFileInfo::exists(sideFilePath(outcome.savedAside)));
        QCOMPARE(fileDigest(copy.path), copyDigest);  // the chosen file is only read
        // The restore writes exactly one log row, of type `restore` with status `success`.
        QCOMPARE(db->scalar(QStringLiteral("SELECT backup_type || ' ' || status FROM backup_logs"))
                     .toString(),
                 QStringLiteral("restore success"));
        QVERIFY(!lastGoodBackup(*db));  // a restore is not a backup
        // No temporary file matching `*.restor*`, hidden ones included, is left beside the
        // database.
        QCOMPARE(QDir(QFileInfo(f.dbPath()).path())
                     .entryList({QStringLiteral("*.restor*")}, QDir::Files | QDir::Hidden),
                 QStringList());
        // The restored file takes writes as before.
        db->insert(memberRow(QStringLiteral("KAVU-2026-0003")));
        // The restored data holds one member, so one more insert makes two.
        QCOMPARE(members(*db), 2);
    }

    void aCopyOfAnOlderVersionIsBroughtUpToDate()
    {
        DbFixture f;
        auto db = f.openDb();
        const BackupCopy copy = makeBackupCopy(f.dbPath(), f.dir.filePath("usb"), f.clock->now());
        {
            SqliteConnection c;
            c.open(copy.path);
            c.exec(QStringLiteral("PRAGMA user_version = 4"));
        }
        QCOMPARE(inspectBackup(copy.path).version, 4);
        restoreFromBackup(*db, copy.path);
        // After the restore the file in use is at version 5 again.
        QCOMPARE(f.userVersion(), 5);
    }

    void refusedFilesChangeNothing_data()
    {
        // Each kind of chosen file is paired with a fragment that the AppError message must
        // contain.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("text file") << "text"
                                   << "is not a KAVU database";
        QTest::newRow("another program's database") << "foreign"
                                                    << "is not a KAVU database";
        QTest::newRow("empty database") << "empty"
                                        << "is not a KAVU database";
        QTest::newRow("newer version") << "newer"
                                       << "made by a newer version";
        QTest::newRow("damaged page") << "damaged"
                                      << "is damaged and cannot be restored";
        QTest::newRow("damaged sync file") << "damaged side"
                                           << "sync file beside";
        QTest::newRow("missing") << "missing"
                                 << "does not exist";
        QTest::newRow("the file in use") << "itself"
                                         << "This is the database in use";
    }
    void refusedFilesChangeNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        DbFixture f;
        auto db = f.openDb();
        // 300 members give the live database a count that must still read 300 after each refusal.
        for (int i = 0; i < 300; ++i)
            db->insert(memberRow(QStringLiteral("KAVU-2026-%1").arg(i, 4, 10, QLatin1Char('0'))));
        const QString file = f.dir.filePath(QStringLiteral("chosen.db"));
        if (kind == QLatin1String("text")) {
            QFile t(file);
            QVERIFY(t.open(QIODevice::WriteOnly));
            // 4096 bytes of text with no SQLite header.
            t.write(QByteArray(4096, 'k'));
        } else if (kind == QLatin1String("foreign") || kind == QLatin1String("empty")) {
            SqliteConnection c;
            c.open(file);
            if (kind == QLatin1String("foreign"))
                c.exec(QStringLiteral("CREATE TABLE songs (title TEXT)"));
            // `foreign` gets a songs table and user_version 3, `empty` no tables and user_version
            // 0; both must be refused as not a KAVU database.
            c.exec(QStringLiteral("PRAGMA user_version = %1")
                       .arg(kind == QLatin1String("foreign") ? 3 : 0));
        } else if (kind != QLatin1String("missing") && kind != QLatin1String("itself")) {
            const BackupCopy copy =
                makeBackupCopy(f.dbPath(), f.dir.filePath("usb"), f.clock->now());
            QVERIFY(QFile::copy(copy.path, file));
            QVERIFY(QFile::copy(sideFilePath(copy.path), sideFilePath(file)));
            if (kind == QLatin1String("newer")) {
                SqliteConnection c;
                c.open(file);
                // One version above the current 5.
                c.exec(QStringLiteral("PRAGMA user_version = 6"));
            } else if (kind == QLatin1String("damaged")) {
                // The members table's first page overwritten, wherever the
                // layout put it.
                qint64 root = 0, pageSize = 0;
                {
                    SqliteConnection c;
                    c.open(file);
                    // rootpage is the 1-based number of the members table's first page, so its
                    // byte offset is (root − 1) × pageSize. For example, root 3 with 4096-byte
                    // pages gives offset 8192.
                    root =
                        c.scalar(QStringLiteral(
                                     "SELECT rootpage FROM sqlite_master WHERE name = 'members'"))
                            .toLongLong();
                    pageSize = c.scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
                }
                // Page 1 holds the header and schema, so with root above 1 the file still opens
                // and the damage shows only when the members data is read.
                QVERIFY(root > 1);
                scribble(file, (root - 1) * pageSize, QByteArray(600, '\x7f'));
            } else {
                // Offset 100 is just past SQLite's 100-byte file header, so the side file still
                // looks like a database but its content is overwritten.
                scribble(sideFilePath(file), 100, QByteArray(300, '\x55'));
            }
        }
        // `itself` chooses the live database path; `missing` uses chosen.db, which nothing ever
        // created.
        const QString chosen = kind == QLatin1String("itself") ? f.dbPath() : file;
        // A digest of the live file, compared after the refusal to show it is byte for byte
        // unchanged.
        const QByteArray before = fileDigest(f.dbPath());
        try {
            restoreFromBackup(*db, chosen);
            QFAIL("the file was restored");
        } catch (const AppError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        QCOMPARE(fileDigest(f.dbPath()), before);
        QCOMPARE(members(*db), 300);
        // Nothing is saved aside, so the refusal comes before any file moves.
        QCOMPARE(
            QDir(QFileInfo(f.dbPath()).path()).entryList({QStringLiteral("kavu-before-restore*")}),
            QStringList());
    }

    // `kavu --sync` holds the lock for its run; another program reading the
    // file holds SQLite's. Either way the restore is refused and nothing moves.
    void aRestoreWaitsForOtherPrograms_data()
    {
        QTest::addColumn<bool>("syncRunning");
        QTest::newRow("a headless sync") << true;
        QTest::newRow("a reader in a transaction") << false;
    }
    void aRestoreWaitsForOtherPrograms()
    {
        QFETCH(bool, syncRunning);
        DbFixture f;
        auto db = f.openDb();
        const BackupCopy copy = makeBackupCopy(f.dbPath(), f.dir.filePath("usb"), f.clock->now());
        db->insert(memberRow(QStringLiteral("KAVU-2026-0001")));
        // In the sync row this lock is held during the restore attempt and released afterwards.
        DatabaseLock lock(f.dbPath());
        // A second connection to the same file.
        auto reader = f.inspect();
        if (syncRunning) {
            QVERIFY(lock.tryLock());
        } else {
            reader->exec(QStringLiteral("BEGIN"));
            // BEGIN alone takes no SQLite lock; the SELECT takes the shared lock, which lasts
            // until COMMIT.
            reader->scalar(QStringLiteral("SELECT count(*) FROM members"));
        }
        try {
            restoreFromBackup(*db, copy.path);
            QFAIL("restored while another program held the file");
        } catch (const AppError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("in use by another program")),
                     qPrintable(e.message()));
        }
        // Both holders must let go, the reader by committing and the sync lock by unlocking,
        // before the second restore goes through.
        if (!syncRunning)
            reader->exec(QStringLiteral("COMMIT"));
        QCOMPARE(members(*db), 1);
        lock.unlock();
        restoreFromBackup(*db, copy.path);
        // The copy was made before member 0001 was added, so the restored data has no members.
        QCOMPARE(members(*db), 0);
    }

    // On a desktop that syncs, the restored copy takes a new device number
    // without moving rows that may be on the server, gives up its leases and
    // waits for a full download before it pushes.
    void aRestoreOnASyncingDesktopStartsAfresh()
    {
        DbFixture f;
        auto db = f.openDb();
        // Device number 7, marked confirmed.
        setDeviceNumber(*db, 7, true);
        addNumberLease(*db, QStringLiteral("KAVU-2026-"), 1, 20);
        const qint64 inBlock = db->insert(memberRow(QStringLiteral("KAVU-2026-0001")));
        // Ids come from the device's block: the first insert gets 7 × kIdBlockSize + 1.
        QCOMPARE(inBlock, 7 * kIdBlockSize + 1);
        const BackupCopy copy = makeBackupCopy(f.dbPath(), f.dir.filePath("usb"), f.clock->now());
        // Cleared in the live file after the copy, so a flag found set after the restore is not
        // the live file's own.
        clearFullDownloadNeeded(*db);

        restoreFromBackup(*db, copy.path);
        const std::optional<DeviceNumber> device = deviceNumber(*db);
        QVERIFY(device);
        QVERIFY(device->number != 7);
        QVERIFY(!device->confirmed);
        // The row that may already be on the server keeps its id from block 7.
        QCOMPARE(db->scalar(QStringLiteral("SELECT id FROM members")).toLongLong(), inBlock);
        QCOMPARE(leasedNumbersLeft(*db, QStringLiteral("KAVU-2026-")), 0);
        QVERIFY(fullDownloadNeeded(*db));
        QVERIFY(resendingEverything(*db));
        const qint64 next = db->insert(memberRow(QStringLiteral("KAVU-2026-0002")));
        // New rows now come from the new device's block.
        QCOMPARE(next, device->number * kIdBlockSize + 1);
    }

    // A file that SQLite finds damaged says so by its error's kind; its
    // restore asks for an administrator of the copy and keeps the damaged
    // file aside.
    void aDamagedFileIsRestoredByAnAdministratorOfTheCopy()
    {
        DbFixture f;
        auto db = f.openDb();
        db->insert(memberRow(QStringLiteral("KAVU-2026-0001")));
        const BackupCopy copy = makeBackupCopy(f.dbPath(), f.dir.filePath("usb"), f.clock->now());
        db->reopen();
        // The first 100 bytes are the SQLite file header; once it is overwritten, the next query
        // throws DamagedDatabaseError.
        scribble(f.dbPath(), 0, QByteArray(100, 'x'));
        const QByteArray damaged = fileDigest(f.dbPath());
        QVERIFY_THROWS_EXCEPTION(DamagedDatabaseError, db->scalar(QStringLiteral("SELECT 1")));

        // Three refused logins: an officer with the right officer password, `admin` with a wrong
        // password, and an unknown user with the admin password. Each gets the same message and
        // leaves the damaged file as it was.
        for (const auto& [user, password] :
             {std::pair{QStringLiteral("officer"), kOfficerPassword},
              std::pair{QStringLiteral("admin"), QStringLiteral("wrong")},
              std::pair{QStringLiteral("nobody"), kAdminPassword}}) {
            try {
                restoreOverDamaged(*db, copy.path, user, password);
                QFAIL(qPrintable(QStringLiteral("restored for %1").arg(user)));
            } catch (const AppError& e) {
                QVERIFY(
                    e.message().contains(QStringLiteral("not that of an active administrator")));
            }
            QCOMPARE(fileDigest(f.dbPath()), damaged);
        }
        const RestoreOutcome outcome =
            restoreOverDamaged(*db, copy.path, QStringLiteral(" Admin "), kAdminPassword);
        QCOMPARE(members(*db), 1);
        QVERIFY(
            QFileInfo(outcome.savedAside).fileName().startsWith(QStringLiteral("kavu-damaged-")));
        // The damaged file is kept aside byte for byte.
        QCOMPARE(fileDigest(outcome.savedAside), damaged);
        // newestGoodBackup finds the copy in the `usb` folder.
        QCOMPARE(newestGoodBackup(f.dir.filePath("usb")), copy.path);
    }
};

QTEST_GUILESS_MAIN(TestLocalBackup)
#include "tst_local_backup.moc"
