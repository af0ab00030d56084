#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

namespace kavu {

class DbWorker;

// The eight reports, in the order of the reports screen.
enum class ReportKind {
    Members,
    Contributions,
    Claims,
    Bereavement,
    Renewals,
    Financial,
    Facilities,
    AuditLog,
};

// A report's dialog title ("Renewals Due (Next 30 Days)") and header row.
QString reportTitle(ReportKind kind);
QStringList reportHeader(ReportKind kind);

// Reads one report on the database worker and hands its rows over by
// position. The count and the first page come first, so a dialog can paint at
// once; any other row is read when it is asked for, a page at a time, so a
// million-row audit log never sits in memory whole. Every row is a list of
// cell texts as the dialog shows them (the contributions total row included).
class ReportReader : public QObject {
    Q_OBJECT
public:
    enum class State { Loading, Ready, Error };

    ReportReader(DbWorker& db, ReportKind kind, QObject* parent = nullptr);
    ~ReportReader() override;

    ReportKind kind() const;
    State state() const;
    QString error() const;
    // Rows after the header (what the dialog counts as records) once counted;
    // before that, the rows of the first page. The first rows come before the
    // count, which over a long table takes many times longer to make.
    qint64 rowCount() const;
    bool isCounted() const;
    // The row's cells, or nullptr when the row is not read yet: the read is
    // started, and `rowsReady` tells when it has arrived.
    const QStringList* rowAt(qint64 row);

Q_SIGNALS:
    void stateChanged();
    // The count is in: rowCount() grew from the first page to the whole report.
    void counted();
    void rowsReady(qint64 first, qint64 last);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace kavu
