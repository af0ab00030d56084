#pragma once

#include "worker_hold.h"

// Reading a report through ReportReader the way a dialog does: wait for the
// count and first page, then ask for rows and wait for the ones not read yet.
#include "core/database/db_worker.h"
#include "core/reports/report_reader.h"

#include <QSemaphore>
#include <QTest>

#include <memory>
#include <vector>

namespace kavu::test {

inline bool waitUntilOpen(ReportReader& reader)
{
    return QTest::qWaitFor([&] { return reader.state() != ReportReader::State::Loading; });
}

// Open and counted (the count follows the first page), or failed.
inline bool waitUntilCounted(ReportReader& reader)
{
    return QTest::qWaitFor([&] {
        return reader.state() == ReportReader::State::Error ||
               (reader.state() == ReportReader::State::Ready && reader.isCounted());
    });
}

// The row, read if need be; nullptr when it never came (or the reader failed).
inline const QStringList* waitForRow(ReportReader& reader, qint64 row)
{
    const QStringList* found = reader.rowAt(row);
    if (found)
        return found;
    const bool settled = QTest::qWaitFor([&] {
        found = reader.rowAt(row);
        return found || reader.state() == ReportReader::State::Error;
    });
    return settled ? found : nullptr;
}

// Every row in order. False (with what was read so far) when a row never came.
inline bool readAllRows(ReportReader& reader, std::vector<QStringList>& rows)
{
    rows.clear();
    if (!waitUntilCounted(reader) || reader.state() != ReportReader::State::Ready)
        return false;
    for (qint64 i = 0; i < reader.rowCount(); ++i) {
        const QStringList* row = waitForRow(reader, i);
        if (!row)
            return false;
        rows.push_back(*row);
    }
    return true;
}

}  // namespace kavu::test
