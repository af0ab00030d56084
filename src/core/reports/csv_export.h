#pragma once

#include "core/reports/report_reader.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <functional>

namespace kavu {

class DbWorker;

// A field a spreadsheet would run as a formula (one that starts with "=",
// "+", "-", "@", a tab or a carriage return and is not a plain number such as
// -50000 or -12.5%) gets a leading apostrophe, so a member name typed as a
// formula shows as text instead of running when the file is opened.
QString csvSafeField(const QString& field);

// One CSV record: fields made safe as above, joined with commas, a field holding a comma, a quote,
// a line break or leading/trailing spaces quoted with its quotes doubled; lines
// end in CRLF.
QByteArray csvLine(const QStringList& fields);

// Writes the report as the dialog shows it (header row, then every row) to
// `path` as UTF-8 with a byte-order mark. The rows are read on the database
// worker in pages; `progress(done, total)` is called on the caller's thread.
// The file appears under its name only when it is whole: a failure (a folder
// that is not writable, a full disk) leaves nothing there and fails the future
// with a readable message.
QFuture<void> exportReportCsv(DbWorker& db, ReportKind kind, const QString& path,
                              std::function<void(qint64 done, qint64 total)> progress = {});

}  // namespace kavu
