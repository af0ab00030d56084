#pragma once

#include "ui/shell/routes.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kavu {

class AppPageHeader;
class AppState;
class BodyStack;
class DashboardStatsHolder;
class NotificationsPanel;
class RecentMembersCard;
class ReserveCard;
class StatCard;
struct DashboardStats;

// "/dashboard": the office at a glance. The figures come from the dashboard
// holder, which computes them when first read and keeps them until "Refresh",
// so leaving and coming back shows the same figures; this screen never asks
// for a new computation by itself. The recent members are read whenever the
// screen is made and on "Refresh".
class DashboardScreen : public QWidget {
    Q_OBJECT
public:
    DashboardScreen(AppState& state, Navigator go, QWidget* parent = nullptr);

    // "loading", "error" or "figures".
    QString bodyState() const;
    QString errorText() const;
    AppPageHeader* header() const { return m_header; }
    QLabel* dateChipText() const { return m_dateText; }
    QPushButton* refreshButton() const { return m_refresh; }
    // The figures on show, in screen order; empty unless the body shows them.
    QList<StatCard*> statCards() const;
    StatCard* statCard(const QString& label) const;
    ReserveCard* reserveCard() const;
    NotificationsPanel* notificationsPanel() const { return m_notifications; }
    RecentMembersCard* recentMembersCard() const { return m_recent; }

    void refresh();

private:
    void updateBody();
    void updateUser();
    void showFigures(const DashboardStats& stats);
    void loadRecentMembers();

    AppState& m_state;
    Navigator m_go;
    DashboardStatsHolder& m_stats;
    AppPageHeader* m_header = nullptr;
    QLabel* m_dateText = nullptr;
    QPushButton* m_refresh = nullptr;
    BodyStack* m_body = nullptr;
    QVBoxLayout* m_content = nullptr;
    QWidget* m_firstRow = nullptr;
    QWidget* m_secondRow = nullptr;
    NotificationsPanel* m_notifications = nullptr;
    RecentMembersCard* m_recent = nullptr;
};

}  // namespace kavu
