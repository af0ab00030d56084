#include "ui/members/members_table_model.h"

#include "core/format/formats.h"
#include "core/members/member_vocabulary.h"

#include <cmath>

namespace kavu {

MembersTableModel::MembersTableModel(QObject* parent) : QAbstractTableModel(parent) {}

double MembersTableModel::balanceDue(const MemberListRow& m)
{
    const double annual = std::max(0.0, m.annualContribution);
    return std::clamp(m.annualContribution - m.totalPaid, 0.0, annual);
}

QString MembersTableModel::balanceText(const MemberListRow& m)
{
    const double due = balanceDue(m);
    if (!(due > 0))
        return QStringLiteral("\u2713 PAID");
    return QLatin1Char('-') + QString::number(std::round(due / 1000.0), 'f', 0) + QLatin1Char('k');
}

double MembersTableModel::progress(const MemberListRow& m)
{
    if (!(m.annualContribution > 0))
        return 0.0;
    const double p = m.totalPaid / m.annualContribution;
    return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
}

bool MembersTableModel::expiringSoon(const MemberListRow& m, const QDateTime& now)
{
    if (m.status != QLatin1String("ACTIVE"))
        return false;
    const qint64 days = (m.coverEndSecs - now.toSecsSinceEpoch()) / 86400;  // toward zero
    return days >= 1 && days <= 30;
}

void MembersTableModel::setMembers(std::shared_ptr<const std::vector<MemberListRow>> members, const QDateTime& now)
{
    m_members = std::move(members);
    m_now = now;
    m_keys.clear();
    if (m_members) {
        m_keys.reserve(m_members->size());
        for (const MemberListRow& m : *m_members)
            m_keys.push_back((m.fullName + QChar(0x1F) + m.memberId).toLower());
    }
    refilter();
}

void MembersTableModel::setFilter(const QString& query, const QString& status, const QString& district)
{
    if (query == m_query && status == m_status && district == m_district)
        return;
    m_query = query;
    m_status = status;
    m_district = district;
    refilter();
}

void MembersTableModel::refilter()
{
    beginResetModel();
    m_visible.clear();
    if (m_members) {
        // Used as typed, not trimmed: a single space matches only names that hold one.
        const QString needle = m_query.toLower();
        const bool anyStatus = m_status == QLatin1String("ALL");
        const bool anyDistrict = m_district == QLatin1String("ALL");
        m_visible.reserve(m_members->size());
        for (size_t i = 0; i < m_members->size(); ++i) {
            const MemberListRow& m = (*m_members)[i];
            if (!anyStatus && m.status != m_status)
                continue;
            if (!anyDistrict && m.district != m_district)
                continue;
            if (!needle.isEmpty() && !m_keys[i].contains(needle))
                continue;
            m_visible.push_back(int(i));
        }
    }
    endResetModel();
}

int MembersTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_visible.size());
}

int MembersTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MembersTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const headings[] = {"Member ID", "Full Name", "District",
                                           "Tier", "Contribution", "Cover Ends",
                                           "Status", ""};
    return QString::fromLatin1(headings[section]).toUpper();
}

QVariant MembersTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MemberListRow& m = memberAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case MemberIdCol:
            return m.memberId;
        case FullNameCol:
            return m.fullName;
        case DistrictCol:
            return m.district;
        case TierCol:
            return tierShortLabel(m.tier);
        case ContributionCol:
            return formatUGX(m.totalPaid);
        case CoverEndsCol:
            return formatDate(QDateTime::fromSecsSinceEpoch(m.coverEndSecs));
        case StatusCol:
            return m.status;
        default:
            return {};
        }
    case Qt::AccessibleTextRole:
        if (index.column() == ActionsCol)
            return QStringLiteral("View");
        return data(index, Qt::DisplayRole);
    case BalanceDueRole:
        return balanceDue(m);
    case BalanceTextRole:
        return balanceText(m);
    case ProgressRole:
        return progress(m);
    case ExpiringRole:
        return expiringSoon(m, m_now);
    case RowIdRole:
        return m.id;
    default:
        return {};
    }
}

}  // namespace kavu
