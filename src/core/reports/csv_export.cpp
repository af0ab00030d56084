#include "core/reports/csv_export.h"

#include "core/app_error.h"
#include "core/database/db_worker.h"
#include "core/detach.h"
#include "core/reports/report_rows.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QSaveFile>

namespace kavu {

namespace {

// Rows per piece of work on the worker: large enough that the hand-overs
// cost little, small enough that other work is not held up behind an export.
constexpr int kExportRows = 5000;

bool needsQuotes(const QString& field)
{
    for (QChar c : field) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r'))
            return true;
    }
    // Spreadsheets trim unquoted spaces at either end.
    return !field.isEmpty() && (field.front().isSpace() || field.back().isSpace());
}

// The file being written. It is made, written, committed and closed on the
// database worker only, so the caller's thread never waits on the disk.
struct ExportFile {
    QString path;
    std::unique_ptr<QSaveFile> file;
    ReportWindow window;
    qint64 lastId = kNoRowsYet;
    double amountSum = 0;
};

AppError writeError(const ExportFile& out, const QString& reason)
{
    return AppError(
        QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(out.path), reason));
}

void write(ExportFile& out, const QByteArray& bytes)
{
    if (out.file->write(bytes) != bytes.size())
        throw writeError(out, out.file->errorString());
}

void writeRows(ExportFile& out, const std::vector<QStringList>& rows)
{
    QByteArray bytes;
    for (const QStringList& row : rows)
        bytes += csvLine(row);
    write(out, bytes);
}

struct Opened {
    qint64 total = 0;  // rows after the header, the total row included
    bool whole = false;
};

DbWorker& workerOf(const QPointer<DbWorker>& db)
{
    if (!db)
        throw AppError(QStringLiteral("The database has been closed."));
    return *db;
}

QCoro::Task<> runExport(QPointer<DbWorker> db, ReportKind kind, QString path,
                        std::function<void(qint64, qint64)> progress,
                        std::shared_ptr<QPromise<void>> promise)
{
    auto out = std::make_shared<ExportFile>();
    out->path = path;
    std::exception_ptr failure;
    try {
        auto opening = workerOf(db).run([out, kind](AppDatabase& d) {
            // Read before the file is made, so a report that cannot be read
            // leaves nothing behind either.
            ReportStart start = readReportStart(d, kind, 0);
            out->window = start.window;
            if (!start.counted)  // for the progress bar
                start.count = countReportRows(d, kind, start.window);
            out->file = std::make_unique<QSaveFile>(out->path);
            if (!out->file->open(QIODevice::WriteOnly))
                throw writeError(*out, out->file->errorString());
            write(*out, QByteArray("\xEF\xBB\xBF") + csvLine(reportHeader(kind)));
            if (start.whole)
                writeRows(*out, start.firstRows);
            return Opened{start.count + (reportHasTotalRow(kind) ? 1 : 0), start.whole};
        });
        const Opened opened = co_await opening;
        qint64 done = opened.whole ? opened.total : 0;
        qint64 told = -1;
        auto tell = [&](qint64 n) {
            if (progress && n != told)
                progress(n, opened.total);
            told = n;
        };
        tell(done);

        bool more = !opened.whole;
        while (more && !promise->isCanceled()) {
            auto chunk = workerOf(db).run([out, kind](AppDatabase& d) {
                const std::vector<QStringList> rows = readReportRows(
                    d, kind, out->window, out->lastId, kExportRows, &out->lastId, &out->amountSum);
                writeRows(*out, rows);
                return qint64(rows.size());
            });
            const qint64 written = co_await chunk;
            more = written == kExportRows;
            done = std::min(done + written, opened.total);
            if (more)
                tell(done);
        }

        if (!promise->isCanceled()) {
            auto closing = workerOf(db).run([out, kind](AppDatabase&) {
                if (reportHasTotalRow(kind))
                    writeRows(*out, {contributionsTotalRow(out->amountSum)});
                // The temporary file takes the name only now, whole.
                if (!out->file->commit())
                    throw writeError(*out, out->file->errorString());
                out->file.reset();
            });
            co_await closing;
            tell(opened.total);
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // A failed or cancelled export drops its temporary file; whatever had the
    // name before keeps it.
    if (db) {
        auto discarding = db->run([out](AppDatabase&) {
            if (out->file)
                out->file->cancelWriting();
            out->file.reset();
        });
        try {
            co_await discarding;
        } catch (...) {
            // The worker closed meanwhile; the file goes with `out`.
        }
    }
    if (failure)
        promise->setException(failure);
    promise->finish();
}

}  // namespace

QString csvSafeField(const QString& field)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?%?$"));
    if (field.isEmpty())
        return field;
    const QChar first = field.front();
    const bool formulaLike = first == QLatin1Char('=') || first == QLatin1Char('+') ||
                             first == QLatin1Char('-') || first == QLatin1Char('@') ||
                             first == QLatin1Char('\t') || first == QLatin1Char('\r');
    if (!formulaLike || number.match(field).hasMatch())
        return field;
    return QLatin1Char('\'') + field;
}

QByteArray csvLine(const QStringList& fields)
{
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        const QString field = csvSafeField(fields.at(i));
        if (needsQuotes(field)) {
            QByteArray quoted = field.toUtf8();
            quoted.replace("\"", "\"\"");
            line += '"' + quoted + '"';
        } else {
            line += field.toUtf8();
        }
    }
    line += "\r\n";
    return line;
}

QFuture<void> exportReportCsv(DbWorker& db, ReportKind kind, const QString& path,
                              std::function<void(qint64 done, qint64 total)> progress)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    detach(runExport(QPointer<DbWorker>(&db), kind, path, std::move(progress), promise),
           [promise](const std::exception_ptr& error) {
               // runExport keeps its own failures; this is only for one it could not.
               promise->setException(error);
               promise->finish();
           });
    return future;
}

}  // namespace kavu
