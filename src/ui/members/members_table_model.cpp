#include "ui/members/members_table_model.h"

#include "core/format/formats.h"
#include "core/members/cover_lifecycle.h"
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
    if (m.status != MemberStatus::Active)
        return false;
    const qint64 days = (m.coverEndSecs - now.toSecsSinceEpoch()) / 86400;  // toward zero
    return days >= 1 && days <= 30;
}

void MembersTableModel::setSource(const MemberList* members, const QDateTime& now)
{
    for (auto& c : m_connections)
        disconnect(c);
    m_now = now;
    beginResetModel();
    m_members = members;
    rebuild();
    endResetModel();
    if (!m_members)
        return;
    m_connections[0] =
        connect(m_members, &RowListBase::aboutToReset, this, [this] { beginResetModel(); });
    m_connections[1] = connect(m_members, &RowListBase::wasReset, this, [this] {
        rebuild();
        endResetModel();
    });
    m_connections[2] =
        connect(m_members, &RowListBase::rowsInserted, this, &MembersTableModel::onInserted);
    m_connections[3] =
        connect(m_members, &RowListBase::rowChanged, this, &MembersTableModel::onChanged);
    m_connections[4] = connect(m_members, &RowListBase::rowAboutToBeRemoved, this,
                               &MembersTableModel::onAboutToRemove);
    m_connections[5] =
        connect(m_members, &RowListBase::rowRemoved, this, &MembersTableModel::onRemoved);
}

void MembersTableModel::setFilter(const QString& query, const QString& status,
                                  const QString& district)
{
    if (query == m_query && status == m_status && district == m_district)
        return;
    m_query = query;
    m_status = status;
    m_district = district;
    beginResetModel();
    rebuild();
    endResetModel();
}

bool MembersTableModel::passes(int i) const
{
    const MemberListRow& m = m_members->at(i);
    if (m_status != QLatin1String("ALL") && m.status != m_status)
        return false;
    if (m_district != QLatin1String("ALL") && m.district != m_district)
        return false;
    return m_needle.isEmpty() || m.searchKey.contains(m_needle);
}

void MembersTableModel::rebuild()
{
    // Used as typed, not trimmed: a single space matches only names that hold one.
    m_needle = m_query.toLower();
    m_visible.clear();
    if (!m_members)
        return;
    const int n = m_members->size();
    m_visible.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        if (passes(i))
            m_visible.push_back(i);
    }
}

int MembersTableModel::visiblePosition(int i) const
{
    return int(std::lower_bound(m_visible.begin(), m_visible.end(), i) - m_visible.begin());
}

void MembersTableModel::shiftFrom(int first, int by)
{
    for (auto it = m_visible.begin() + visiblePosition(first); it != m_visible.end(); ++it)
        *it += by;
}

void MembersTableModel::onInserted(int first, int count)
{
    // Rows already visible move down first, so the model stays consistent
    // while the view is told about the new ones.
    shiftFrom(first, count);
    std::vector<int> added;
    for (int i = first; i < first + count; ++i) {
        if (passes(i))
            added.push_back(i);
    }
    if (added.empty())
        return;
    const int at = visiblePosition(first);
    beginInsertRows({}, at, at + int(added.size()) - 1);
    m_visible.insert(m_visible.begin() + at, added.begin(), added.end());
    endInsertRows();
}

void MembersTableModel::onChanged(int i)
{
    const int at = visiblePosition(i);
    const bool shown = at < int(m_visible.size()) && m_visible[size_t(at)] == i;
    const bool passing = passes(i);
    if (shown && passing) {
        Q_EMIT dataChanged(index(at, 0), index(at, ColumnCount - 1));
    } else if (shown) {
        beginRemoveRows({}, at, at);
        m_visible.erase(m_visible.begin() + at);
        endRemoveRows();
    } else if (passing) {
        beginInsertRows({}, at, at);
        m_visible.insert(m_visible.begin() + at, i);
        endInsertRows();
    }
}

void MembersTableModel::onAboutToRemove(int i)
{
    const int at = visiblePosition(i);
    m_removing = at < int(m_visible.size()) && m_visible[size_t(at)] == i;
    if (m_removing) {
        beginRemoveRows({}, at, at);
        m_visible.erase(m_visible.begin() + at);
    }
}

void MembersTableModel::onRemoved(int i)
{
    shiftFrom(i + 1, -1);
    if (std::exchange(m_removing, false))
        endRemoveRows();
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
    static const char* const headings[] = {"Member ID",    "Full Name",  "District", "Tier",
                                           "Contribution", "Cover Ends", "Status",   ""};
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
