#pragma once

#include <QWidget>
#include <functional>

class QComboBox;
class QTableView;
class QVBoxLayout;

namespace kavu {

class AppPageHeader;
class AppState;
class AppTextBox;
class BodyStack;
class EmptyState;
class MembersTableModel;

// "/members": every member with payment progress and cover state, narrowed by
// free text, status and district.
class MembersScreen : public QWidget {
    Q_OBJECT
public:
    MembersScreen(AppState& state, std::function<void(const QString&)> go,
                  QWidget* parent = nullptr);

    MembersTableModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    QString subtitle() const;
    // What the body shows: "loading", "error", "table" or "empty".
    QString bodyState() const;
    QString emptyMessage() const;

private:
    // The screen's parts, top to bottom, then what keeps them current.
    void buildHeader(QVBoxLayout* col);
    void buildFilters(QVBoxLayout* col);
    void buildTable(QVBoxLayout* col);
    void followState();
    void applyFilters();
    void updateBody();

    AppState& m_state;
    std::function<void(const QString&)> m_go;
    AppPageHeader* m_header = nullptr;
    AppTextBox* m_search = nullptr;
    QComboBox* m_statusFilter = nullptr;
    QComboBox* m_districtFilter = nullptr;
    QComboBox* m_searchField = nullptr;
    BodyStack* m_body = nullptr;
    EmptyState* m_empty = nullptr;
    QTableView* m_table = nullptr;
    MembersTableModel* m_model = nullptr;
};

}  // namespace kavu
