#pragma once

#include "core/members/member_queries.h"

#include <QAbstractTableModel>
#include <memory>
#include <vector>

namespace kavu {

// The members list's rows. Filtering happens here, over keys lower-cased once
// per delivery, so a keystroke over a hundred thousand members stays cheap.
class MembersTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { MemberIdCol, FullNameCol, DistrictCol, TierCol, ContributionCol, CoverEndsCol, StatusCol, ActionsCol,
                  ColumnCount };
    enum Role { BalanceDueRole = Qt::UserRole + 1, BalanceTextRole, ProgressRole, ExpiringRole, RowIdRole };

    explicit MembersTableModel(QObject* parent = nullptr);

    // A new delivery of the whole table; `now` decides the expiring-soon marks.
    void setMembers(std::shared_ptr<const std::vector<MemberListRow>> members, const QDateTime& now);
    void setFilter(const QString& query, const QString& status, const QString& district);

    int totalCount() const { return m_members ? int(m_members->size()) : 0; }
    const MemberListRow& memberAt(int row) const { return (*m_members)[size_t(m_visible[size_t(row)])]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Per-row figures, shared with the tests.
    static double balanceDue(const MemberListRow& m);
    // "-77k" while a balance is due, "✓ PAID" when none is.
    static QString balanceText(const MemberListRow& m);
    static double progress(const MemberListRow& m);
    static bool expiringSoon(const MemberListRow& m, const QDateTime& now);

private:
    void refilter();

    std::shared_ptr<const std::vector<MemberListRow>> m_members;
    std::vector<QString> m_keys;  // lower-cased "name\x1fidentifier"
    std::vector<int> m_visible;
    QDateTime m_now;
    QString m_query;
    QString m_status = QStringLiteral("ALL");
    QString m_district = QStringLiteral("ALL");
};

}  // namespace kavu
