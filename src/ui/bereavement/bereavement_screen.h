#pragma once

#include "ui/shell/routes.h"

#include <QList>
#include <QWidget>

class QStackedWidget;
class QTableView;

namespace kavu {

class AppPageHeader;
class AppState;
class BodyStack;
class BereavementClaimDialog;
class ClaimsTableModel;
class StatCard;

// "/bereavement": the bereavement claims with three figures; records a new
// bereavement claim and lets an administrator approve a pending one with one
// click once the member's six-month wait is over.
class BereavementScreen : public QWidget {
    Q_OBJECT
public:
    BereavementScreen(AppState& state, Notify notify = {}, QWidget* parent = nullptr);

    ClaimsTableModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    QList<StatCard*> figures() const { return m_figures; }
    // "loading", "error", "table" or "empty".
    QString bodyState() const;
    QString errorMessage() const;
    // Where the row's "Approve" button is drawn, in viewport coordinates.
    QRect approveButtonAt(int row) const;
    BereavementClaimDialog* openClaimDialog();
    // Approves the row at once with the fixed payout, as its "Approve" does.
    void approveRow(int row);

private:
    void updateBody();
    void updateFigures();
    void layoutColumns();

    AppState& m_state;
    Notify m_notify;
    AppPageHeader* m_header = nullptr;
    BodyStack* m_body = nullptr;
    QStackedWidget* m_lists = nullptr;
    QWidget* m_emptyPage = nullptr;
    QTableView* m_table = nullptr;
    ClaimsTableModel* m_model = nullptr;
    QList<StatCard*> m_figures;
};

}  // namespace kavu
