#pragma once

#include "ui/shell/routes.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QPushButton;
class QTableView;

namespace kavu {

class AppPageHeader;
class AppState;
class ApproveClaimDialog;
class BodyStack;
class ClaimsTableModel;
class SubmitClaimDialog;

// "/claims": every claim, newest first, narrowed by status and type; opens the
// submit-claim dialog, leads to each claim's detail screen and lets an
// administrator approve a pending claim from the list.
class ClaimsScreen : public QWidget {
    Q_OBJECT
public:
    ClaimsScreen(AppState& state, Navigator go, Notify notify = {}, QWidget* parent = nullptr);

    ClaimsTableModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    QString subtitle() const;
    // "loading", "error", "table" or "empty".
    QString bodyState() const;
    QString errorMessage() const;
    QPushButton* statusButton(const QString& status) const;
    QComboBox* typeFilter() const { return m_typeFilter; }
    // Where the row's "View" and "OK" buttons are drawn, in viewport coordinates.
    QRect viewButtonAt(int row) const;
    QRect approveButtonAt(int row) const;
    // Opens the submit-claim dialog (as "Submit Claim" does) and returns it.
    SubmitClaimDialog* openSubmitDialog();
    // Opens the approval of the row (as its "OK" button does); none when the
    // row offers no decision.
    ApproveClaimDialog* openApproveDialog(int row);

private:
    void applyFilters();
    void updateBody();
    void updateStatusButtons();

    AppState& m_state;
    Navigator m_go;
    Notify m_notify;
    AppPageHeader* m_header = nullptr;
    QList<QPushButton*> m_statusButtons;
    QComboBox* m_typeFilter = nullptr;
    BodyStack* m_body = nullptr;
    QTableView* m_table = nullptr;
    ClaimsTableModel* m_model = nullptr;
};

}  // namespace kavu
