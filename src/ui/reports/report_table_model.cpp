/*
 * Exposes a ReportReader's rows to a table view without copying them: the row count grows by
 * inserts as the reader becomes ready and finishes counting, rowsReady becomes dataChanged for
 * rows already in the model, and each cell is read from the reader when asked. The reader is held
 * through a QPointer, so cells read as empty strings once the reader is gone.
 */
#include "ui/reports/report_table_model.h"

#include <algorithm>
#include <limits>

namespace kavu {

ReportTableModel::ReportTableModel(ReportReader* reader, QObject* parent)
    : QAbstractTableModel(parent), m_reader(reader), m_header(reportHeader(reader->kind()))
{
    // Both signals lead to followState, which inserts only the rows beyond those already shown.
    connect(reader, &ReportReader::stateChanged, this, &ReportTableModel::followState);
    connect(reader, &ReportReader::counted, this, &ReportTableModel::followState);
    connect(reader, &ReportReader::rowsReady, this, &ReportTableModel::rowsArrived);
    followState();
}

// The first page arrives before the count; the rest is added when it is counted.
void ReportTableModel::followState()
{
    if (!m_reader || m_reader->state() != ReportReader::State::Ready)
        return;
    // A view keeps row positions in int; a report longer than that shows its first rows.
    const int rows =
        int(std::min<qint64>(m_reader->rowCount(), std::numeric_limits<int>::max() - 1));
    // The count only grows; a smaller or equal count changes nothing.
    if (rows <= m_rows)
        return;
    beginInsertRows({}, m_rows, rows - 1);
    m_rows = rows;
    endInsertRows();
}

void ReportTableModel::rowsArrived(qint64 first, qint64 last)
{
    // With no rows or no columns there is no range to mark as changed.
    if (m_rows == 0 || columnCount() == 0)
        return;
    const int from = int(std::clamp<qint64>(first, 0, m_rows - 1));
    const int to = int(std::clamp<qint64>(last, 0, m_rows - 1));
    // A range lying wholly past the model's rows is dropped: with 50 rows, rows 60 to 80 would
    // otherwise clamp onto row 49 and mark it as changed.
    if (from > to || first >= m_rows)
        return;
    Q_EMIT dataChanged(index(from, 0), index(to, columnCount() - 1), {Qt::DisplayRole});
}

int ReportTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int ReportTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_header.size());
}

QVariant ReportTableModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole: {
        // Asking the reader for a row it has not read starts that page's read.
        const QStringList* cells = m_reader ? m_reader->rowAt(index.row()) : nullptr;
        // A column past the row's cells reads as an empty string.
        return cells ? cells->value(index.column()) : QString();
    }
    default:
        return {};
    }
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_header.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_header.at(section);
    return {};
}

Qt::ItemFlags ReportTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace kavu
