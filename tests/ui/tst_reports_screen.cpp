// The reports screen driven as an administrator would: the eight cards, each
// report in its dialog (read on the worker, with its empty and failed cases),
// the table model under the model tester, and the CSV export.
#include "claims_fixture.h"
#include "core/reports/report_reader.h"
#include "screens.h"
#include "ui/components/app_page_header.h"
#include "ui/components/info_bar.h"
#include "ui/components/progress_ring.h"
#include "ui/components/thin_progress_bar.h"
#include "ui/reports/report_table_model.h"
#include "ui/reports/report_view_dialog.h"
#include "ui/reports/reports_screen.h"
#include "ui/shell/app_shell.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTableView>

using namespace kavu;
using namespace kavu::test;

// Drives the reports screen end to end as a signed-in administrator: a filled or empty database is
// set up through the fixture, the screen is opened by route, and each report's dialog is read back
// through its table model, header and state strings. Reports are read on the database worker, so
// most checks first wait for the dialog to leave its "loading" state. WorkerHold parks that worker
// on a semaphore so that loading and exporting states can be inspected before the work runs. File
// choosing is replaced by answerWith, so exports run without a real save dialog. The metatype
// declaration lets ReportKind travel through QTest data columns and QFETCH.
Q_DECLARE_METATYPE(kavu::ReportKind)

namespace {

// Builds a local timestamp; when no time is given it is 09:00, so dates in the expected cells do
// not depend on the hour.
QDateTime at(int y, int m, int d, int h = 9, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

void addPayment(UiFixture& fx, qint64 member, const QString& receipt, double amount,
                const QDateTime& paidAt)
{
    // The insert is captured by value because the lambda may run on the database worker after this
    // function has returned.
    fx.db([=](AppDatabase& db) {
        // Each payment covers the whole of 2026 and is recorded by "Scheme Officer", which is the
        // value the contributions CSV expects in its last column.
        return db.insert(ChangeSet(Contribution::table())
                             .set("member_id", member)
                             .set("amount", amount)
                             .set("paid_at", paidAt)
                             .set("receipt_number", receipt)
                             .set("period_covered", "2026")
                             .set("cover_from", at(2026, 1, 1, 0))
                             .set("cover_to", at(2027, 1, 1, 0))
                             .set("payment_method", "MOBILE MONEY")
                             .set("recorded_by", "Scheme Officer"));
    });
}

void addAudit(UiFixture& fx, const QString& user, const QString& action, const QString& description,
              const QDateTime& when)
{
    fx.db([=](AppDatabase& db) {
        return db.insert(ChangeSet(AuditLog::table())
                             .set("user_id", user)
                             .set("action", action)
                             .set("module", "MEMBERS")
                             .set("description", description)
                             .set("created_at", when));
    });
}

// Three members, two payments this year (one with a fraction), one claim, and
// a few audit entries.
void fillOffice(UiFixture& fx)
{
    // Only the first member gets payments and the claim, so the contributions, claims and
    // financial figures all trace back to it.
    const qint64 first =
        addMember(fx, "KAVU-2026-0001", "ACTIVE", at(2026, 1, 10), "Akiiki Mugisa");
    addMember(fx, "KAVU-2025-0002", "ACTIVE", at(2025, 3, 20), "Bwambale Joseph");
    // A PENDING member still counts in the register, which is why the members report shows 3
    // records.
    addMember(fx, "KAVU-2026-0003", "PENDING", at(2026, 2, 1), "Kabugo Ruth");
    // The fractions are deliberate: 600000.4 shows as "600000", and the two payments sum to
    // 1000000.1, which shows as the total "1000000".
    addPayment(fx, first, "RCP-2026-00001", 600000.4, at(2026, 1, 15));
    addPayment(fx, first, "RCP-2026-00002", 399999.7, at(2026, 2, 10, 14, 5));
    // The claim asks for 600000 and is approved at 544000; the financial reserve of 45.6% matches
    // (1000000.1 - 544000) / 1000000.1.
    addClaim(fx, claimRow("CLM-2026-00001", first, "IPD", "APPROVED", 600000, at(2026, 2, 3))
                     .set("amount_approved", 544000.0)
                     .set("processed_at", at(2026, 2, 4)));
    // There are three audit rows, so the audit report shows "3 records" and its export has a
    // header plus three lines.
    addAudit(fx, "Scheme Officer", "CREATE", "Registered member KAVU-2026-0001 (Akiiki Mugisa)",
             at(2026, 1, 10, 9, 7));
    addAudit(fx, "Scheme Officer", "PAYMENT",
             "Recorded payment RCP-2026-00001 of UGX 600,000 for KAVU-2026-0001, "
             "cover activated for the year",
             at(2026, 1, 15, 11, 30));
    // This is the latest audit entry, and the audit-log data row checks it at index 2 as "4/2/2026
    // 16:45".
    addAudit(fx, "System Administrator", "APPROVE", "Approved claim CLM-2026-00001",
             at(2026, 2, 4, 16, 45));
}

// Returns null when sign-in fails, so every caller QVERIFYs the result before using it.
ReportsScreen* openScreen(UiFixture& fx)
{
    fx.window();
    if (!signIn(fx, "admin"))
        return nullptr;
    fx.window().go("/reports");
    // The cast yields null if the route landed on some other screen, and the caller's QVERIFY
    // catches that.
    return qobject_cast<ReportsScreen*>(fx.window().shell()->screen());
}

bool waitReady(ReportViewDialog* dialog)
{
    // Any state other than "loading" counts as ready, so both "table" and "error" end the wait;
    // the limit is 10 seconds.
    return QTest::qWaitFor([dialog] { return dialog->bodyState() != "loading"; }, 10000);
}

// The cells of a row once they are read.
QStringList rowCells(ReportViewDialog* dialog, int row)
{
    // Rows that have not been read yet show empty cells, so the read is repeated until some cell
    // has text.
    QAbstractItemModel* model = dialog->model();
    const auto read = [&] {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(row, c).data().toString();
        return cells;
    };
    QStringList cells = read();
    // Each poll reassigns cells, so after a timeout the last read is returned. A row such as the
    // contributions total, which has only some empty cells, passes on its first non-empty read.
    if (QTest::qWaitFor([&] { return (cells = read()).join(QString()) != QString(); }, 5000))
        return cells;
    return cells;
}

QStringList headerOf(ReportViewDialog* dialog)
{
    QStringList out;
    // Headers are taken from the model rather than the view, so they can be compared directly with
    // reportHeader(kind).
    for (int c = 0; c < dialog->model()->columnCount(); ++c)
        out << dialog->model()->headerData(c, Qt::Horizontal).toString();
    return out;
}

ReportViewDialog* openReport(ReportsScreen* screen, ReportKind kind)
{
    // Returns null when the dialog is still loading after the wait, so a stuck read fails the test
    // at its QVERIFY instead of later.
    ReportViewDialog* dialog = screen->openReport(kind);
    return waitReady(dialog) ? dialog : nullptr;
}

// Keeps the database worker busy until released, so that a test can look at
// what the screen shows while its work waits behind.
class WorkerHold {
public:
    // Queues a task that blocks on a semaphore with no permits, so every later job on the worker
    // waits behind it until release() is called.
    explicit WorkerHold(UiFixture& fx)
    {
        // The semaphore is shared with the task, so it stays alive even if the task only starts
        // after this object is gone.
        auto holding =
            fx.state->databaseProvider().run([gate = m_gate](AppDatabase&) { gate->acquire(); });
        Q_UNUSED(holding);
    }
    // Releasing in the destructor frees the worker even when a QVERIFY returns early, so the
    // fixture can shut down.
    ~WorkerHold() { release(); }
    void release()
    {
        // std::exchange makes release() idempotent: the one permit is given only once, whether
        // release() is called directly, from the destructor, or both.
        if (!std::exchange(m_released, true))
            m_gate->release();
    }

private:
    // The count starts at zero, so acquire() in the task blocks until release() adds a permit.
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>(0);
    bool m_released = false;
};

bool waitFor(QSignalSpy& spy)
{
    // The emptiness check comes first because the signal may already have fired, and spy.wait
    // would only wait for a later emission.
    return !spy.isEmpty() || spy.wait(10000);
}

// Answers the save dialog at once with `path`, and remembers what it was offered.
SaveFileChooser answerWith(const QString& path, QString* offered = nullptr)
{
    // Calls chosen synchronously, so the export starts inside the click that asked for a file, and
    // the offered name can be checked as soon as mouseClick returns.
    return [path, offered](QWidget*, const QString& suggested,
                           std::function<void(const QString&)> chosen) {
        if (offered)
            *offered = suggested;
        chosen(path);
    };
}

}  // namespace

// Each test builds its own UiFixture, so database contents, the window and the sign-in are not
// shared between tests.
class TstReportsScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Checks titles, descriptions, accents and button labels in card order, then the three-column
    // layout at a fixed window size.
    void eightCardsInOrder()
    {
        UiFixture fx;
        ReportsScreen* screen = openScreen(fx);
        QVERIFY(screen);
        auto* header = screen->findChild<AppPageHeader*>();
        QCOMPARE(header->title(), QStringLiteral("Reports"));
        QCOMPARE(header->subtitle(), QStringLiteral("Generate and view operational reports"));
        QStringList titles, descriptions;
        QList<QColor> accents;
        for (ReportCard* card : screen->cards()) {
            titles << card->title();
            descriptions << card->description();
            accents << card->accent();
            QCOMPARE(card->viewButton()->text(), QStringLiteral("View"));
        }
        QCOMPARE(titles, (QStringList{"Member Register", "Contributions Report", "Claims Report",
                                      "Bereavement Report", "Renewals Due", "Financial Summary",
                                      "Claims by Facility", "Audit Log"}));
        QCOMPARE(descriptions,
                 (QStringList{"Full list of all enrolled members with status and cover details",
                              "All payments received \u2014 amounts, methods, and dates",
                              "All claims submitted, approved, rejected or queried",
                              "All bereavement claims and payouts",
                              "Members whose cover expires within the next 30 days",
                              "Contributions income vs claims paid vs reserve balance",
                              "Claims breakdown by empaneled health facility",
                              "Full record of all system activity and user actions"}));
        QCOMPARE(accents, (QList<QColor>{QColor(0x4CAF50), QColor(0x4CAF50), QColor(0xFFB74D),
                                         QColor(0xEF5350), QColor(0xFFB74D), QColor(0x42A5F5),
                                         QColor(0x66BB6A), QColor(0x546E7A)}));

        // Three columns: the first three cards share a line, the fourth starts the next.
        fx.window().resize(1366, 768);
        // The window is resized to 1366x768 first, so the positions checked below are those of
        // this size.
        saveScreen(&fx.window(), "reports_screen");
        const QList<ReportCard*> cards = screen->cards();
        // Equal y for cards 0 to 2 and a larger y with the same x for card 3 means three per line.
        QCOMPARE(cards.at(1)->y(), cards.at(0)->y());
        QCOMPARE(cards.at(2)->y(), cards.at(0)->y());
        QVERIFY(cards.at(3)->y() > cards.at(0)->y());
        QCOMPARE(cards.at(3)->x(), cards.at(0)->x());
        // No card is squeezed below its minimum size hint at this window size.
        for (ReportCard* card : cards)
            QVERIFY(card->width() >= card->minimumSizeHint().width());
    }

    // The worker is held before the click, so the dialog can be seen in its loading state with
    // export disabled.
    void viewOpensTheReportAtOnce()
    {
        UiFixture fx;
        fillOffice(fx);
        ReportsScreen* screen = openScreen(fx);
        QVERIFY(screen);
        // The dialog opens even while the database is busy with other work.
        WorkerHold busy(fx);
        QTest::mouseClick(screen->cards().at(0)->viewButton(), Qt::LeftButton);
        // The dialog is found as a child of the screen, which shows the screen owns it.
        auto* dialog = screen->findChild<ReportViewDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isModal());
        QCOMPARE(dialog->bodyState(), QStringLiteral("loading"));
        QVERIFY(dialog->findChild<ProgressRing*>()->isVisibleTo(dialog));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Member Register"));
        QVERIFY(!dialog->exportButton()->isEnabled());
        // Releasing the worker lets the queued member read run; the register then shows all 3
        // members.
        busy.release();
        QVERIFY(waitReady(dialog));
        QCOMPARE(dialog->bodyState(), QStringLiteral("table"));
        QCOMPARE(dialog->recordsText(), QStringLiteral("3 records"));
        QVERIFY(!dialog->showsNoData());
        QCOMPARE(headerOf(dialog), (QStringList{"Member ID", "Full Name", "District", "Tier",
                                                "Status", "Cover End"}));
        QCOMPARE(rowCells(dialog, 0), (QStringList{"KAVU-2026-0001", "Akiiki Mugisa", "Kabarole",
                                                   "MEMBER ONLY", "ACTIVE", "10/1/2027"}));
        QCOMPARE(rowCells(dialog, 2).at(1), QStringLiteral("Kabugo Ruth"));

        // Close closes, and the dialog goes with it.
        QPointer<ReportViewDialog> closing = dialog;
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return closing.isNull(); }, 2000));
    }

    // Each row gives a report kind, its dialog title, record count text, one row index and that
    // row's expected cells.
    void eachReportInItsDialog_data()
    {
        QTest::addColumn<ReportKind>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("records");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("cells");
        // There are two payments plus a total row, so the count is 3 and the total sits at index 2
        // with only its last two cells filled.
        QTest::newRow("contributions with the total")
            << ReportKind::Contributions << "Contributions Report"
            << "3 records" << 2 << QStringList{"", "", "", "", "TOTAL:", "1000000"};
        // The third cell is an em dash, which this row shows where it has no value.
        QTest::newRow("claims") << ReportKind::Claims << "Claims Report"
                                << "1 records" << 0
                                << QStringList{"CLM-2026-00001", "IPD",      "\u2014",  "600000",
                                               "544000",         "APPROVED", "3/2/2026"};
        // Only the member who joined in March 2025 appears, with cover ending 20/3/2026; "14" is
        // the last column.
        QTest::newRow("renewals") << ReportKind::Renewals << "Renewals Due (Next 30 Days)"
                                  << "1 records" << 0
                                  << QStringList{"KAVU-2025-0002", "Bwambale Joseph", "Kabarole",
                                                 "\u2014",         "20/3/2026",       "14"};
        // The financial report always has four rows; the last row is the reserve percentage.
        QTest::newRow("financial") << ReportKind::Financial << "Financial Summary"
                                   << "4 records" << 3 << QStringList{"Reserve %", "45.6%"};
        QTest::newRow("audit log")
            << ReportKind::AuditLog << "Audit Log"
            << "3 records" << 2
            << QStringList{"System Administrator", "APPROVE", "MEMBERS",
                           "Approved claim CLM-2026-00001", "4/2/2026 16:45"};
    }
    void eachReportInItsDialog()
    {
        QFETCH(ReportKind, kind);
        QFETCH(QString, title);
        QFETCH(QString, records);
        QFETCH(int, row);
        QFETCH(QStringList, cells);
        UiFixture fx;
        fillOffice(fx);
        ReportsScreen* screen = openScreen(fx);
        QVERIFY(screen);
        ReportViewDialog* dialog = openReport(screen, kind);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), title);
        // The heading label inside the dialog must match the window title.
        QCOMPARE(dialog->findChild<QLabel*>("dialogTitle")->text(), title);
        QCOMPARE(dialog->recordsText(), records);
        QCOMPARE(headerOf(dialog), reportHeader(kind));
        QCOMPARE(rowCells(dialog, row), cells);

        // Never larger than 85 % of the window's width and 80 % of its height.
        QVERIFY(dialog->width() <= fx.window().width() * 85 / 100);
        QVERIFY(dialog->height() <= fx.window().height() * 80 / 100);
        // Every column at least as wide as its header.
        QTableView* table = dialog->table();
        // Widths are measured with the header's own font, so a bolder header font would change the
        // minimum.
        const QFontMetrics bold(table->horizontalHeader()->font());
        for (int c = 0; c < dialog->model()->columnCount(); ++c)
            QVERIFY(table->columnWidth(c) >= bold.horizontalAdvance(reportHeader(kind).at(c)));

        // Only three of the reports get a saved image.
        if (kind == ReportKind::Contributions)
            saveScreen(dialog, "report_contributions");
        else if (kind == ReportKind::Financial)
            saveScreen(dialog, "report_financial");
        else if (kind == ReportKind::AuditLog)
            saveScreen(dialog, "report_audit_log");
    }

    // With no data rows the header stays and the count says 0, with no
    // "No data available." under them (that is for a report without a header
    // row); the contributions report still has its total row.
    void emptyReports_data()
    {
        // dataRows is the model's rowCount, which counts computed rows such as the contributions
        // total and the four financial lines.
        QTest::addColumn<ReportKind>("kind");
        QTest::addColumn<QString>("records");
        QTest::addColumn<int>("dataRows");
        QTest::newRow("members") << ReportKind::Members << "0 records" << 0;
        // On an empty database the contributions report still has its total row, so it shows "1
        // records".
        QTest::newRow("contributions") << ReportKind::Contributions << "1 records" << 1;
        QTest::newRow("financial") << ReportKind::Financial << "4 records" << 4;
    }
    void emptyReports()
    {
        QFETCH(ReportKind, kind);
        QFETCH(QString, records);
        QFETCH(int, dataRows);
        UiFixture fx;
        ReportsScreen* screen = openScreen(fx);
        QVERIFY(screen);
        ReportViewDialog* dialog = openReport(screen, kind);
        QVERIFY(dialog);
        QCOMPARE(dialog->bodyState(), QStringLiteral("table"));
        QCOMPARE(dialog->recordsText(), records);
        QVERIFY(!dialog->showsNoData());
        QVERIFY(dialog->table()->isVisibleTo(dialog));
        QCOMPARE(dialog->model()->rowCount(), dataRows);
        QVERIFY(dialog->table()->horizontalHeader()->isVisibleTo(dialog));
        QCOMPARE(headerOf(dialog), reportHeader(kind));
        if (kind == ReportKind::Contributions)
            QCOMPARE(rowCells(dialog, 0), (QStringList{"", "", "", "", "TOTAL:", "0"}));
        if (dataRows == 0)
            saveScreen(dialog, "report_empty");
    }

    // The table is renamed rather than emptied, so the read truly fails instead of returning no
    // rows.
    void aFailedReadIsSaidInRed()
    {
        UiFixture fx;
        fillOffice(fx);
        ReportsScreen* screen = openScreen(fx);
        QVERIFY(screen);
        // A real failure of the database: the table the report reads is gone.
        fx.db([](AppDatabase& db) { db.execRaw("ALTER TABLE audit_logs RENAME TO audit_away"); });
        ReportViewDialog* dialog = openReport(screen, ReportKind::AuditLog);
        QVERIFY(dialog);
        QCOMPARE(dialog->bodyState(), QStringLiteral("error"));
        // The error text must name the missing table; on failure the message shows what the text
        // was.
        QVERIFY2(dialog->errorText().contains("audit_logs"), qPrintable(dialog->errorText()));
        auto* bar = dialog->findChild<InfoBar*>("reportError");
        QVERIFY(bar->isVisibleTo(dialog));
        QCOMPARE(bar->severity(), InfoBar::Severity::Error);
        QCOMPARE(bar->colour(), InfoBar::colourOf(InfoBar::Severity::Error));
        // Export stays disabled after a failed read, but Close stays enabled so the dialog can
        // still be left.
        QVERIFY(!dialog->exportButton()->isEnabled());
        QVERIFY(dialog->closeButton()->isEnabled());
        saveScreen(dialog, "report_error");
    }

    // Rows are read as they are needed: a row not read yet shows empty cells
    // and fills in when its page arrives. The model keeps Qt's rules all along.
    void aLongReportFillsInAsItIsScrolled()
    {
        UiFixture fx;
        // One transaction for all 1500 inserts keeps the setup to a single commit.
        fx.db([](AppDatabase& db) {
            const auto guard = db.transaction();
            // IDs are zero-padded to four digits, so member 1 is KAVU-2026-0001 and member 1500 is
            // KAVU-2026-1500.
            for (int i = 1; i <= 1500; ++i)
                db.insert(memberRow(QStringLiteral("KAVU-2026-%1").arg(i, 4, 10, QChar('0')))
                              .set("full_name", QStringLiteral("Member %1").arg(i)));
            guard->commit();
        });
        ReportsScreen* screen = openScreen(fx);
        QVERIFY(screen);
        // The tester is attached before the read finishes, so it checks every row insertion and
        // data change along the way.
        ReportViewDialog* dialog = screen->openReport(ReportKind::Members);
        QAbstractItemModelTester tester(dialog->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(waitReady(dialog));
        // The first page shows at once; the rest joins when it is counted.
        QVERIFY(QTest::qWaitFor([&] { return dialog->model()->rowCount() == 1500; }));
        QCOMPARE(dialog->recordsText(), QStringLiteral("1500 records"));
        QCOMPARE(dialog->model()->index(0, 0).data().toString(), QStringLiteral("KAVU-2026-0001"));

        // The spy is attached before scrolling, so any dataChanged raised when later pages arrive
        // is recorded.
        QSignalSpy changed(dialog->model(), &QAbstractItemModel::dataChanged);
        const QModelIndex last = dialog->model()->index(1499, 1);
        // Scrolling to the bottom asks for the last page, which arrives later on the worker.
        dialog->table()->scrollToBottom();
        QVERIFY(QTest::qWaitFor(
            [&] { return last.data().toString() == QLatin1String("Member 1500"); }, 10000));
        QVERIFY(!changed.isEmpty());  // the cells were told, not read again by chance
        // The tester would already have failed the test on any breach; this only confirms the
        // tester still holds the model.
        QVERIFY(tester.model());
        // Fixed row heights, whatever the count.
        QCOMPARE(dialog->table()->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        QCOMPARE(dialog->table()->rowHeight(0), dialog->table()->rowHeight(1499));
    }

    void exportWritesTheWholeReport()
    {
        UiFixture fx;
        fillOffice(fx);
        ReportsScreen* screen = openScreen(fx);
        QVERIFY(screen);
        ReportViewDialog* dialog = openReport(screen, ReportKind::Contributions);
        QVERIFY(dialog);
        // Export is enabled only once the report has loaded as a table.
        QVERIFY(dialog->exportButton()->isEnabled());
        QCOMPARE(dialog->exportButton()->text(), QStringLiteral("Export CSV\u2026"));

        const QString path = fx.dir.filePath("contributions.csv");
        QString offered;
        // The chooser answers at once with a path in the fixture directory and records the
        // suggested path.
        dialog->setFileChooser(answerWith(path, &offered));
        QSignalSpy finished(dialog, &ReportViewDialog::exportFinished);
        // The worker is held after loading, so the export's write queues behind it and the busy
        // state can be checked.
        WorkerHold busy(fx);
        QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
        // The suggested path is the Documents folder plus the report title and ".csv".
        QCOMPARE(offered, QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                              .filePath("Contributions Report.csv"));
        // Busy until the worker is done: no second export meanwhile.
        QVERIFY(dialog->isExporting());
        QVERIFY(!dialog->exportButton()->isEnabled());
        QVERIFY(dialog->exportProgress()->isVisibleTo(dialog));
        saveScreen(dialog, "report_exporting");
        busy.release();
        // After release, the finished signal is awaited; the spy catches it even if it fired
        // first.
        QVERIFY(waitFor(finished));
        QVERIFY(!dialog->isExporting());
        QVERIFY(dialog->exportButton()->isEnabled());
        QVERIFY(!dialog->exportProgress()->isVisibleTo(dialog));
        QCOMPARE(dialog->exportError(), QString());
        // The note must end with the path in native separators.
        QVERIFY2(dialog->exportNote().startsWith("Exported "), qPrintable(dialog->exportNote()));
        QVERIFY(dialog->exportNote().endsWith(QDir::toNativeSeparators(path)));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The file must begin with a fixed three-byte prefix, which mid(3) then skips before the
        // lines are split.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // Lines end in CRLF, so splitting on '\n' leaves each line ending in '\r'.
        const QList<QByteArray> lines = bytes.mid(3).split('\n');
        QCOMPARE(lines.at(0),
                 QByteArray("Receipt No.,Amount (UGX),Method,Period,Date,Recorded By\r"));
        // The amount 600000.4 is written as 600000, the same as the table cell, and the date is
        // day/month/year.
        QCOMPARE(lines.at(1),
                 QByteArray("RCP-2026-00001,600000,MOBILE MONEY,2026,15/1/2026,Scheme Officer\r"));
        QCOMPARE(lines.at(3), QByteArray(",,,,TOTAL:,1000000\r"));
        // There are five parts: header, two payments, total, and an empty part after the final
        // newline.
        QCOMPARE(lines.size(), 5);  // the last line ends the file
        QVERIFY(lines.at(4).isEmpty());
        saveScreen(dialog, "report_exported");
    }

    void anExportThatCannotBeWrittenSaysWhy()
    {
        UiFixture fx;
        fillOffice(fx);
        ReportsScreen* screen = openScreen(fx);
        QVERIFY(screen);
        ReportViewDialog* dialog = openReport(screen, ReportKind::Members);
        QVERIFY(dialog);
        // The folder does not exist, so opening the file fails.
        const QString path = fx.dir.filePath("no-such-folder/members.csv");
        dialog->setFileChooser(answerWith(path));
        QSignalSpy finished(dialog, &ReportViewDialog::exportFinished);
        QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
        QVERIFY(waitFor(finished));
        QVERIFY2(dialog->exportError().contains("no-such-folder"),
                 qPrintable(dialog->exportError()));
        QCOMPARE(dialog->findChild<InfoBar*>("exportError")->severity(), InfoBar::Severity::Error);
        QCOMPARE(dialog->exportNote(), QString());
        // A failed export must leave no file behind, at the given path or as any other .csv in the
        // directory.
        QVERIFY(!QFile::exists(path));
        QVERIFY(QDir(fx.dir.path()).entryList({"*.csv"}, QDir::Files).isEmpty());
        QVERIFY(dialog->exportButton()->isEnabled());  // another try is allowed
        // The report itself is still on show.
        QCOMPARE(dialog->bodyState(), QStringLiteral("table"));
        saveScreen(dialog, "report_export_failed");
    }

    void aCancelledSaveDialogExportsNothing()
    {
        UiFixture fx;
        ReportsScreen* screen = openScreen(fx);
        QVERIFY(screen);
        ReportViewDialog* dialog = openReport(screen, ReportKind::Financial);
        QVERIFY(dialog);
        // This chooser never calls chosen, which is how a cancelled save looks to the dialog.
        dialog->setFileChooser(
            [](QWidget*, const QString&, std::function<void(const QString&)>) {});
        QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
        // Nothing starts without a path: no busy state and no note.
        QVERIFY(!dialog->isExporting());
        QVERIFY(dialog->exportButton()->isEnabled());
        QCOMPARE(dialog->exportNote(), QString());
    }

    void closingDuringAnExportIsSafe()
    {
        UiFixture fx;
        fillOffice(fx);
        ReportsScreen* screen = openScreen(fx);
        QVERIFY(screen);
        // QPointer is used because the dialog is deleted while its export is still waiting on the
        // worker.
        QPointer<ReportViewDialog> dialog = openReport(screen, ReportKind::AuditLog);
        QVERIFY(dialog);
        const QString path = fx.dir.filePath("audit.csv");
        dialog->setFileChooser(answerWith(path));
        // The worker is held so the export is still pending when Close is clicked.
        WorkerHold busy(fx);
        QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
        QVERIFY(dialog->isExporting());
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        // The dialog must be gone before the worker is released, so the write runs with no dialog
        // alive.
        QVERIFY(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
        busy.release();
        // The export goes on without the dialog and the file comes out whole.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(path); }, 10000));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Four newlines are a header and the three audit rows, which shows the file was written in
        // full.
        QCOMPARE(file.readAll().count('\n'), 4);
    }
};

// QTEST_MAIN creates the application object needed for widgets and runs every private slot as a
// test, in order.
QTEST_MAIN(TstReportsScreen)
#include "tst_reports_screen.moc"
