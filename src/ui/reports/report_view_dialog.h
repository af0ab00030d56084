#pragma once

#include "core/reports/report_reader.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace kavu {

class BodyStack;
class DbWorker;
class InfoBar;
class ReportTableModel;
class ThinProgressBar;

// Asks where to save a file, starting from `suggestedPath`, and hands the
// chosen path to `chosen`; nothing when the user cancels. The dialogs use a
// save dialog; tests pass one that answers at once.
using SaveFileChooser = std::function<void(QWidget* parent, const QString& suggestedPath,
                                           std::function<void(const QString& path)> chosen)>;
void chooseSaveFile(QWidget* parent, const QString& suggestedPath,
                    std::function<void(const QString& path)> chosen);

// One report in a modal dialog: a ring while the first rows are read, then
// "<n> records" over the table, which reads further rows as they are scrolled
// to. "Export CSV…" writes the whole report to a file on the worker. The
// dialog is at most 85 % of the window's width and 80 % of its height.
class ReportViewDialog : public QDialog {
    Q_OBJECT
public:
    ReportViewDialog(DbWorker& db, ReportKind kind, QWidget* parent = nullptr);

    ReportKind kind() const { return m_kind; }
    ReportReader* reader() const { return m_reader; }
    ReportTableModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* closeButton() const { return m_close; }
    ThinProgressBar* exportProgress() const { return m_progress; }

    // "loading", "error", "table" (with "No data available." under the header
    // when the report has no rows).
    QString bodyState() const;
    QString recordsText() const;
    bool showsNoData() const;
    QString errorText() const;
    // The outcome of the last export: the note or the error; empty while none.
    QString exportNote() const;
    QString exportError() const;
    bool isExporting() const { return m_exporting; }

    void setFileChooser(SaveFileChooser chooser) { m_chooser = std::move(chooser); }
    // Where the save dialog starts: the title plus ".csv" in the Documents folder.
    QString suggestedExportPath() const;
    void exportCsv();

Q_SIGNALS:
    void exportFinished();

private:
    void followReader();
    void showCount();
    void startExport(QString path);
    // As large as the content wants, at least `minHeight`, within the limits.
    void fitToContent(int minHeight);
    void growForMessages();
    int maxWidth() const;
    int maxHeight() const;

    DbWorker& m_db;
    ReportKind m_kind;
    ReportReader* m_reader = nullptr;
    ReportTableModel* m_model = nullptr;
    BodyStack* m_body = nullptr;
    QVBoxLayout* m_content = nullptr;
    QLabel* m_records = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_noData = nullptr;
    ThinProgressBar* m_progress = nullptr;
    QLabel* m_note = nullptr;
    InfoBar* m_exportError = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_close = nullptr;
    SaveFileChooser m_chooser = chooseSaveFile;
    bool m_exporting = false;
};

}  // namespace kavu
