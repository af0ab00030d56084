#pragma once

#include "core/reports/report_reader.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

namespace kavu {

// The rows of one report for a table view. It holds no rows of its own: each
// cell asks the reader, which reads pages on the worker as the view paints
// them; a row not read yet shows empty cells until `rowsReady` says it came.
// It has the header's columns from the start, the first page's rows once the
// reader is ready, and the rest in one insert when the reader has counted them.
class ReportTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ReportTableModel(ReportReader* reader, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void followState();
    void rowsArrived(qint64 first, qint64 last);

    QPointer<ReportReader> m_reader;
    QStringList m_header;
    int m_rows = 0;
};

}  // namespace kavu
