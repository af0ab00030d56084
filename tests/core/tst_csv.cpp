// The CSV export: records that any RFC 4180 reader takes back as they were,
// the file as a whole (byte-order mark, header, every row as the dialog shows
// it), progress on the caller's thread, and failures that leave no file.
#include "core/database/db_worker.h"
#include "core/reports/csv_export.h"
#include "core/reports/report_reader.h"
#include "db_fixture.h"
#include "report_probe.h"
#include "scheme_rows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QThread>

#include <unistd.h>

using namespace kavu;
using namespace kavu::test;

namespace {

// Blocks until the future finishes and returns its result; for QFuture<void> it only waits. Any
// exception stored in the future is rethrown here.
template <typename T> T await(QFuture<T> f)
{
    f.waitForFinished();
    if constexpr (!std::is_void_v<T>)
        return f.result();
}

// A small RFC 4180 reader: records end in CRLF; a field in double quotes may
// hold commas, line breaks and doubled quotes. Returns false on malformed input.
bool parseCsv(const QString& text, QList<QStringList>& records)
{
    records.clear();
    QStringList record;
    QString field;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // An opening quote is allowed only at the start of a field. Inside the quotes, everything
        // is taken literally until a quote that is not followed by a second one.
        if (text[i] == QLatin1Char('"')) {
            if (!field.isEmpty())
                return false;  // a quote inside an unquoted field
            ++i;
            while (true) {
                if (i >= n)
                    return false;  // unterminated
                if (text[i] == QLatin1Char('"')) {
                    // A doubled quote inside quotes stands for one quote, so the text "say ""hi"""
                    // reads back as say "hi".
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
            // After the closing quote, only a comma, a CR or the end of input may follow. The
            // separator is not consumed here, so the branches below handle it as they would for an
            // unquoted field.
            if (i < n && text[i] != QLatin1Char(',') && text[i] != QLatin1Char('\r'))
                return false;  // text after the closing quote
            continue;
        }
        if (text[i] == QLatin1Char(',')) {
            record << field;
            field.clear();
            ++i;
        } else if (text[i] == QLatin1Char('\r')) {
            // A CR outside quotes must be followed by LF; a lone CR is treated as malformed.
            if (i + 1 >= n || text[i + 1] != QLatin1Char('\n'))
                return false;
            record << field;
            field.clear();
            records << record;
            record.clear();
            i += 2;
        } else if (text[i] == QLatin1Char('\n') || text[i] == QLatin1Char('"')) {
            return false;  // a bare line feed or quote outside quotes
        } else {
            field += text[i++];
        }
    }
    // Input that does not end in CRLF leaves a partial record or field behind, which counts as
    // malformed. Empty input gives zero records and true.
    return record.isEmpty() && field.isEmpty();  // the last record ended in CRLF
}

// What a spreadsheet reads back: every field as shown, formulas kept as text.
QList<QStringList> safe(QList<QStringList> records)
{
    for (QStringList& r : records) {
        for (QString& field : r)
            field = csvSafeField(field);
    }
    return records;
}

// These values hit each quoting rule: commas, quotes and line breaks; non-Latin text; a character
// outside the Basic Multilingual Plane; spaces and a tab at either end; an empty field; a lone
// quote; CRLF inside a field; a formula; and a negative number. initTestCase stores them as member
// names and audit entries.
const QStringList kAwkward = {
    "Nakato, \"Grace\"\nOkello",
    "Ссылка",
    "名前",
    "Biira \U0001F642",
    " leading space",
    "trailing space ",
    "\ttab first",
    "plain",
    "",
    "\"",
    "a\r\nb",
    "=1+2",
    "-50000",
};

QStringList filesIn(const QString& dir)
{
    // Hidden entries are listed too, so the checks for leftovers also see dot-files.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

Q_DECLARE_METATYPE(ReportKind)

class TstCsv : public QObject {
    Q_OBJECT

    std::unique_ptr<DbFixture> m_fx;
    // A single worker is shared by every case, and all exports and seeding go through it.
    std::unique_ptr<DbWorker> m_worker;

    QString exportDir() const { return m_fx->dir.path() + "/exports"; }

    // Runs an export to its end; the failure text, or an empty text.
    QString exportTo(ReportKind kind, const QString& path,
                     std::function<void(qint64, qint64)> progress = {})
    {
        QFuture<void> done = exportReportCsv(*m_worker, kind, path, std::move(progress));
        // qWaitFor keeps the event loop running while it waits, so work posted to this thread,
        // such as progress calls, can run. It returns false if the export does not finish within
        // its default timeout.
        if (!QTest::qWaitFor([&] { return done.isFinished(); }))
            return "the export did not finish";
        try {
            // The future has already finished here; waitForFinished rethrows the export's stored
            // exception, whose text becomes the return value.
            done.waitForFinished();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_fx = std::make_unique<DbFixture>();
        m_worker = std::make_unique<DbWorker>(m_fx->dbPath(), m_fx->options());
        QVERIFY(QDir().mkpath(exportDir()));
        const qint64 now = m_fx->nowSecs();
        // Seeds one member, one payment and one audit entry per awkward value, all in one
        // transaction. Cover ends fall one day apart per member. Payment amounts step by 1000.5
        // (0, 1000.5, 2001, ...). Each audit entry pairs a value with its mirror from the other
        // end of the list.
        await(m_worker->run([now](AppDatabase& db) {
            auto tx = db.transaction();
            for (int i = 0; i < kAwkward.size(); ++i) {
                const qint64 member =
                    addMemberRow(db, "ACTIVE", now + (i + 1) * 86400LL, kAwkward[i]);
                addPaymentRow(db, now, 1000.5 * i, member);
                db.logAction(kAwkward[i], "CREATE", "MEMBERS", kAwkward[kAwkward.size() - 1 - i]);
            }
            tx->commit();
        }));
    }
    void cleanupTestCase()
    {
        // The worker is reset before the fixture that holds its database file.
        m_worker.reset();
        m_fx.reset();
    }

    // Each row gives a list of fields and the exact bytes, including the CRLF, that csvLine must
    // produce for it.
    void lines_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << QStringList{"a", "b c", "1"} << QByteArray("a,b c,1\r\n");
        QTest::newRow("empty fields")
            << QStringList{"", "", "TOTAL:"} << QByteArray(",,TOTAL:\r\n");
        QTest::newRow("comma") << QStringList{"Nakato, Grace"}
                               << QByteArray("\"Nakato, Grace\"\r\n");
        QTest::newRow("quotes doubled")
            << QStringList{"say \"hi\""} << QByteArray("\"say \"\"hi\"\"\"\r\n");
        QTest::newRow("line breaks")
            << QStringList{"a\nb", "c\r\nd"} << QByteArray("\"a\nb\",\"c\r\nd\"\r\n");
        // A space at either end of a field forces quotes; an inner space does not.
        QTest::newRow("spaces at either end")
            << QStringList{" a", "b ", "c d"} << QByteArray("\" a\",\"b \",c d\r\n");
        // A field starting with =, +, -, @ or a tab gets an apostrophe in front. Quoting then
        // applies to the prefixed text as usual, so the embedded quotes are doubled.
        QTest::newRow("formulas as text")
            << QStringList{"=HYPERLINK(\"x\")", "+1+1", "-2+3", "@SUM(A1)", "\tx"}
            << QByteArray("\"'=HYPERLINK(\"\"x\"\")\",'+1+1,'-2+3,'@SUM(A1),'\tx\r\n");
        // A sign before a number is kept as it is, and so is an = sign that is not at the start of
        // the field.
        QTest::newRow("numbers stay numbers") << QStringList{"-50000", "-5000000.0%", "+12", "a=b"}
                                              << QByteArray("-50000,-5000000.0%,+12,a=b\r\n");
        // Non-ASCII text is written as UTF-8 bytes with no quoting.
        QTest::newRow("UTF-8") << QStringList{"名前", "Ссылка"}
                               << QByteArray(
                                      "\xE5\x90\x8D\xE5\x89\x8D,"
                                      "\xD0\xA1\xD1\x81\xD1\x8B\xD0\xBB\xD0\xBA\xD0\xB0\r\n");
    }
    void lines()
    {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, line);
        QCOMPARE(csvLine(fields), line);
    }

    void awkwardFieldsSurviveARoundTrip()
    {
        QByteArray bytes;
        // The set includes a record of two empty fields, which must still read back as two fields
        // rather than none.
        const QList<QStringList> records = {kAwkward, {"one"}, {"", ""}, {kAwkward.first()}};
        for (const QStringList& r : records)
            bytes += csvLine(r);
        QList<QStringList> back;
        // The parser is independent of csvLine, so a quoting rule that the writer got wrong shows
        // up as a parse failure or a differing record.
        QVERIFY(parseCsv(QString::fromUtf8(bytes), back));
        QCOMPARE(back, safe(records));
    }

    // The file holds the byte-order mark, the header and exactly the rows the
    // dialog shows, whatever is in them.
    void exportedFileMatchesTheReport_data()
    {
        QTest::addColumn<ReportKind>("kind");
        for (ReportKind kind :
             {ReportKind::Members, ReportKind::Contributions, ReportKind::Claims,
              ReportKind::Bereavement, ReportKind::Renewals, ReportKind::Financial,
              ReportKind::Facilities, ReportKind::AuditLog})
            QTest::newRow(qPrintable(reportTitle(kind))) << kind;
    }
    void exportedFileMatchesTheReport()
    {
        QFETCH(ReportKind, kind);
        const QString path = exportDir() + "/report.csv";
        QCOMPARE(exportTo(kind, path), QString());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The file starts with the UTF-8 byte-order mark, which is cut off before parsing.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QList<QStringList> records;
        QVERIFY(parseCsv(QString::fromUtf8(bytes.mid(3)), records));

        // The expected content is the report's header plus every row a ReportReader gives for the
        // same kind, read separately from the export.
        ReportReader reader(*m_worker, kind);
        std::vector<QStringList> rows;
        QVERIFY(readAllRows(reader, rows));
        QList<QStringList> expected{reportHeader(kind)};
        expected.append(QList<QStringList>(rows.begin(), rows.end()));
        QCOMPARE(records, safe(expected));
        // Only the finished file is left in the folder; no temporary file stays beside it.
        QCOMPARE(filesIn(exportDir()), QStringList{"report.csv"});
        // The file is removed so that the leftover check in the next data row starts from an empty
        // folder.
        QVERIFY(QFile::remove(path));
    }

    // Longer than one piece of work: told on the caller's thread, in order,
    // up to the whole.
    void progressOnTheCallersThread()
    {
        // 12000 audit rows make the export longer than one piece of work, so progress must be
        // reported at least three times.
        await(m_worker->run([](AppDatabase& db) {
            auto tx = db.transaction();
            for (int i = 0; i < 12000; ++i)
                db.logAction("system", "CREATE", "MEMBERS", QStringLiteral("Entry %1").arg(i));
            tx->commit();
        }));
        // The total counts every audit row, including those seeded in initTestCase.
        const qint64 total = await(m_worker->run([](AppDatabase& db) {
            return db.scalar("SELECT COUNT(*) FROM audit_logs").toLongLong();
        }));
        QList<std::pair<qint64, qint64>> told;
        bool elsewhere = false;
        const QString path = exportDir() + "/audit.csv";
        QCOMPARE(exportTo(ReportKind::AuditLog, path,
                          [&](qint64 done, qint64 of) {
                              // Records whether any call arrived on a thread other than the test
                              // object's own.
                              elsewhere = elsewhere || QThread::currentThread() != thread();
                              told.append({done, of});
                          }),
                 QString());
        QVERIFY(!elsewhere);
        QVERIFY(told.size() >= 3);
        // The first report is 0 of total and the last is total of total. In between, the done
        // count grows strictly and the total never changes.
        QCOMPARE(told.first(), std::make_pair(qint64(0), total));
        QCOMPARE(told.last(), std::make_pair(total, total));
        for (int i = 1; i < told.size(); ++i) {
            QVERIFY(told[i].first > told[i - 1].first);
            QCOMPARE(told[i].second, total);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QStringList> records;
        QVERIFY(parseCsv(QString::fromUtf8(file.readAll().mid(3)), records));
        // One header record plus one record per audit row.
        QCOMPARE(records.size(), total + 1);
        // Column 3 holds the text given to logAction, so the last record carries the last entry
        // logged.
        QCOMPARE(records.last().at(3), QStringLiteral("Entry 11999"));
        QVERIFY(QFile::remove(path));
    }

    // A folder that cannot exist (its parent is a file): a message naming the
    // file, and nothing written.
    void aFolderThatCannotBeWritten()
    {
        // A plain file at this path makes any folder below it impossible to create.
        const QString blocker = exportDir() + "/not-a-folder";
        {
            QFile f(blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        const QString path = blocker + "/report.csv";
        const QString error = exportTo(ReportKind::Members, path);
        // The message names the path with native separators, followed by a colon and a reason.
        QVERIFY2(error.startsWith("Could not write " + QDir::toNativeSeparators(path) + ": "),
                 qPrintable(error));
        // Something follows the colon, so the reason is not empty.
        QVERIFY(error.size() > QString("Could not write " + path + ": ").size());
        QVERIFY(!QFile::exists(path));
        QVERIFY(QFile::remove(blocker));
    }

    void aFolderWithoutWritePermission()
    {
        // Root bypasses file permission checks, so the write would succeed there; the case is
        // skipped.
        if (geteuid() == 0)
            QSKIP("Running as root: permissions do not stop writes; the folder case above "
                  "covers the failure.");
        const QString locked = exportDir() + "/locked";
        QVERIFY(QDir().mkpath(locked));
        // Read and execute only: the folder can be listed, but no file can be created in it.
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        const QString error = exportTo(ReportKind::Members, locked + "/report.csv");
        // Write permission is restored before any check, so the folder can still be removed along
        // with the fixture even if a check below fails.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(error.startsWith("Could not write "), qPrintable(error));
        QCOMPARE(filesIn(locked), QStringList());
    }

    // A failure after the file was begun (the report's table goes between two
    // pieces of work) leaves an earlier file of that name as it was, and no
    // temporary file beside it.
    void anEarlierFileSurvivesAFailure()
    {
        const QString path = exportDir() + "/kept.csv";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the earlier export\r\n");
        }
        QFuture<void> done = exportReportCsv(*m_worker, ReportKind::AuditLog, path);
        // Queued behind the export's first piece of work, ahead of its next.
        auto breaking = m_worker->run(
            [](AppDatabase& db) { db.execRaw("ALTER TABLE audit_logs RENAME TO audit_gone"); });
        // When this wait ends, the rename has already been applied, so the table is gone for the
        // export's next read.
        QVERIFY(QTest::qWaitFor([&] { return done.isFinished(); }));
        QString error;
        try {
            done.waitForFinished();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // The table is renamed back before the checks, so later cases still find it even if one of
        // the checks fails.
        await(m_worker->run(
            [](AppDatabase& db) { db.execRaw("ALTER TABLE audit_gone RENAME TO audit_logs"); }));
        QVERIFY2(error.contains("no such table: audit_logs"), qPrintable(error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The earlier file's bytes are exactly as they were written above.
        QCOMPARE(f.readAll(), QByteArray("the earlier export\r\n"));
        QCOMPARE(filesIn(exportDir()), QStringList{"kept.csv"});
        QVERIFY(QFile::remove(path));
    }

    // The name taken meanwhile by a folder: the finished file cannot take it,
    // and the failure says so; the temporary file goes.
    void aCommitThatCannotTakeTheName()
    {
        const QString path = exportDir() + "/taken.csv";
        QFuture<void> done = exportReportCsv(*m_worker, ReportKind::Members, path);
        // Queued on the worker after the export's first piece of work, so the folder appears while
        // the export is under way.
        auto taking = m_worker->run([path](AppDatabase&) { return QDir().mkdir(path); });
        QVERIFY(QTest::qWaitFor([&] { return done.isFinished(); }));
        // A true result means mkdir created the folder under the export's name.
        QVERIFY(taking.result());
        QString error;
        try {
            done.waitForFinished();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.startsWith("Could not write " + QDir::toNativeSeparators(path) + ": "),
                 qPrintable(error));
        QVERIFY(QFileInfo(path).isDir());
        // The listing is empty because the Files filter leaves out the folder, and no temporary
        // file remains.
        QCOMPARE(filesIn(exportDir()), QStringList());
        QVERIFY(QDir(path).removeRecursively());
    }

    // Cancelling the future stops the export; nothing appears under the name.
    void cancelledExportLeavesNothing()
    {
        const QString path = exportDir() + "/cancelled.csv";
        QFuture<void> done = exportReportCsv(*m_worker, ReportKind::AuditLog, path);
        // Cancelled straight after starting; however much of the work had begun, no file may
        // appear.
        done.cancel();
        QVERIFY(QTest::qWaitFor([&] { return done.isFinished(); }));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(filesIn(exportDir()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TstCsv)
#include "tst_csv.moc"
