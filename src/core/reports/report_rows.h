#pragma once

#include "core/reports/report_reader.h"

#include <QStringList>
#include <limits>
#include <optional>
#include <vector>

namespace kavu {

class AppDatabase;

// The synchronous reads under ReportReader and the CSV export; they run on
// the database worker. A report is read by keyset: rows in ascending id, a
// stretch at a time from just after a known id, never by skipping n rows.

// What a report's reads are pinned to when it opens: rows appended later
// (ids above `maxId`) stay out of it, and the renewals window and days left
// count from one `now` for every page.
struct ReportWindow {
    qint64 maxId = 0;
    qint64 now = 0;  // Unix seconds
};

struct ReportStart {
    ReportWindow window;
    qint64 count = 0;                     // data rows, the contributions total row not counted
    std::vector<QStringList> firstRows;   // up to the page size
    bool whole = false;                   // firstRows is the whole report (a summary of a few rows)
    std::optional<QStringList> totalRow;  // known when every contribution is in firstRows
};

inline constexpr qint64 kNoRowsYet = std::numeric_limits<qint64>::min();

// The reports that end in a total row.
bool reportHasTotalRow(ReportKind kind);

// Count, window and the first `pageSize` rows in one go.
ReportStart readReportStart(AppDatabase& db, ReportKind kind, int pageSize);

// Up to `limit` rows with ids above `afterId` (and up to the window's
// maxId). `lastId` gets the id of the last row read; `amountSum`, when given,
// has each contribution's amount added in id order.
std::vector<QStringList> readReportRows(AppDatabase& db, ReportKind kind,
                                        const ReportWindow& window, qint64 afterId, int limit,
                                        qint64* lastId, double* amountSum = nullptr);

// A pass over the ids of up to `limit` rows after `afterId`, for the page
// starts: the id of every row whose position (counting from `position`, the
// position of the first row of this stretch) is a multiple of `pageSize`.
struct ReportKeys {
    std::vector<qint64> pageStarts;
    qint64 rows = 0;
    qint64 lastId = kNoRowsYet;
    double amountSum = 0;  // contributions only, in id order
};
ReportKeys readReportKeys(AppDatabase& db, ReportKind kind, const ReportWindow& window,
                          qint64 afterId, qint64 position, int pageSize, int limit);

// The contributions total row for a sum of every amount.
QStringList contributionsTotalRow(double sum);

}  // namespace kavu
