#pragma once

#include "core/members/member_list.h"
#include "core/members/members_state.h"

#include "ui/components/filtered_list_model.h"

#include <QDateTime>
#include <memory>
#include <vector>

namespace kavu {

// The members list's rows, over the application's member list. Filtering
// happens here, over keys lower-cased once as each row is read, so a keystroke over a
// hundred thousand members stays cheap; a change to one member moves, adds or
// removes that one row and resets nothing.
class MembersTableModel : public FilteredListModel {
    Q_OBJECT
public:
    enum Column {
        MemberIdCol,
        FullNameCol,
        DistrictCol,
        TierCol,
        ContributionCol,
        CoverEndsCol,
        StatusCol,
        ActionsCol,
        ColumnCount
    };
    enum Role {
        BalanceDueRole = Qt::UserRole + 1,
        BalanceTextRole,
        ProgressRole,
        ExpiringRole,
        RowIdRole
    };

    explicit MembersTableModel(QObject* parent = nullptr);

    // Follows `members` (which must outlive this model, or be replaced first);
    // `now` decides the expiring-soon marks.
    void setSource(const MemberList* members, const QDateTime& now);
    void setFilter(const QString& query, const QString& status, const QString& district,
                   MemberSearchField field = MemberSearchField::NameOrId);

    // The rows read so far, whatever the filters.
    int loadedCount() const { return m_members ? m_members->size() : 0; }
    const MemberListRow& memberAt(int row) const { return m_members->at(sourceRow(row)); }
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
    bool passes(int sourceRow) const override;
    void prepareFilter() override;

    const MemberList* m_members = nullptr;
    QString m_needle;
    QDateTime m_now;
    QString m_query;
    QString m_status = QStringLiteral("ALL");
    QString m_district = QStringLiteral("ALL");
    MemberSearchField m_field = MemberSearchField::NameOrId;
};

}  // namespace kavu
