#pragma once

#include "core/reports/report_reader.h"

#include <QColor>
#include <QIcon>
#include <QWidget>

class QLabel;
class QPushButton;

namespace kavu {

class AppState;
class ReportViewDialog;

// One report on the reports screen: its icon on a tile tinted with the accent,
// the title, the description in at most two lines, and "View" in the accent.
class ReportCard : public QWidget {
    Q_OBJECT
public:
    ReportCard(const QIcon& icon, const QString& title, const QString& description,
               const QColor& accent, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString description() const { return m_description; }
    QColor accent() const { return m_accent; }
    QPushButton* viewButton() const { return m_view; }

Q_SIGNALS:
    void viewRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_description;
    QColor m_accent;
    QPushButton* m_view = nullptr;
};

// "/reports": the eight reports in a grid of three columns. "View" opens the
// report's dialog at once; the dialog reads the report on the worker.
class ReportsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ReportsScreen(AppState& state, QWidget* parent = nullptr);

    QList<ReportCard*> cards() const { return m_cards; }
    // Opens the report's dialog (modal, deleted when closed) and returns it.
    ReportViewDialog* openReport(ReportKind kind);

private:
    AppState& m_state;
    QList<ReportCard*> m_cards;
};

}  // namespace kavu
