/*
 * Implements the member table as a FilteredListModel over the shared MemberList. setFilter stores
 * the query, status, district and search field and refilters only when one of them changed;
 * prepareFilter turns the query into one needle, and passes tests a source row against the two
 * exact-match filters and then the needle. data maps each column to its display text and serves
 * the custom roles the delegate paints from, computing balance, progress and expiry per call from
 * the row. The static helpers use only the row they are given, except expiringSoon, which also
 * takes the time set in setSource.
 */
#include "ui/members/members_table_model.h"

#include "core/format/formats.h"
#include "core/members/cover_lifecycle.h"
#include "core/members/member_vocabulary.h"

#include <cmath>

namespace kavu {

MembersTableModel::MembersTableModel(QObject* parent) : FilteredListModel(parent) {}

// Annual minus paid, kept between 0 and the annual amount, with a negative annual amount counted
// as 0. For example, 240,000 annual and 163,000 paid gives 77,000; 250,000 paid gives 0.
double MembersTableModel::balanceDue(const MemberListRow& m)
{
    const double annual = std::max(0.0, m.annualContribution);
    return std::clamp(m.annualContribution - m.totalPaid, 0.0, annual);
}

QString MembersTableModel::balanceText(const MemberListRow& m)
{
    const double due = balanceDue(m);
    // Written as !(due > 0) so that a due of NaN also reads as paid.
    if (!(due > 0))
        return QStringLiteral("\u2713 PAID");
    // Rounded to whole thousands: 77,000 gives "-77k" and 211,500 gives "-212k".
    return QLatin1Char('-') + QString::number(std::round(due / 1000.0), 'f', 0) + QLatin1Char('k');
}

double MembersTableModel::progress(const MemberListRow& m)
{
    // No positive annual amount means no progress bar to fill.
    if (!(m.annualContribution > 0))
        return 0.0;
    // Paid over annual, for example 60,000 / 240,000 = 0.25; overpayment clamps to 1, and a
    // non-finite ratio counts as 0.
    const double p = m.totalPaid / m.annualContribution;
    return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
}

bool MembersTableModel::expiringSoon(const MemberListRow& m, const QDateTime& now)
{
    if (m.status != MemberStatus::Active)
        return false;
    // Integer division truncates toward zero, so 1.9 days counts as 1 and anything less than a
    // full day ahead counts as 0 and is not marked; a cover already ended gives 0 or fewer days.
    const qint64 days = (m.coverEndSecs - now.toSecsSinceEpoch()) / 86400;  // toward zero
    return days >= 1 && days <= 30;
}

void MembersTableModel::setSource(const MemberList* members, const QDateTime& now)
{
    m_now = now;
    // Both the list and the time are stored before follow(members) is called.
    m_members = members;
    follow(members);
}

void MembersTableModel::setFilter(const QString& query, const QString& status,
                                  const QString& district, MemberSearchField field)
{
    // Unchanged filters return without refiltering, so applyFilters can call this on every state
    // change.
    if (query == m_query && status == m_status && district == m_district && field == m_field)
        return;
    m_query = query;
    m_status = status;
    m_district = district;
    m_field = field;
    refilter();
}

bool MembersTableModel::passes(int sourceRow) const
{
    const MemberListRow& m = m_members->at(sourceRow);
    // Status and district are exact string matches unless they are "ALL".
    if (m_status != QLatin1String("ALL") && m.status != m_status)
        return false;
    if (m_district != QLatin1String("ALL") && m.district != m_district)
        return false;
    // An empty needle keeps every row that passed status and district.
    if (m_needle.isEmpty())
        return true;
    switch (m_field) {
    case MemberSearchField::Phone:
        return m.phoneKey.contains(m_needle);
    case MemberSearchField::NationalId:
        return m.nationalIdKey.contains(m_needle);
    case MemberSearchField::NameOrId:
        break;
    }
    // NameOrId, and any value outside the enum, searches searchKey.
    return m.searchKey.contains(m_needle);
}

void MembersTableModel::prepareFilter()
{
    switch (m_field) {
    case MemberSearchField::Phone:
        // A phone query is trimmed before phoneSearchKey; a national ID query goes to
        // nationalIdSearchKey as typed.
        m_needle = phoneSearchKey(m_query.trimmed());
        break;
    case MemberSearchField::NationalId:
        m_needle = nationalIdSearchKey(m_query);
        break;
    case MemberSearchField::NameOrId:
        // Used as typed, not trimmed: a single space matches only names that hold one.
        m_needle = m_query.toLower();
        break;
    }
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
    // Headings are shown upper-cased; the actions column's heading is empty.
    return QString::fromLatin1(headings[section]).toUpper();
}

QVariant MembersTableModel::data(const QModelIndex& index, int role) const
{
    // Rows past rowCount() return nothing, even for an index that is still valid.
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
            // The column shows the amount paid; the balance and the bar come through the roles
            // below.
            return formatUGX(m.totalPaid);
        case CoverEndsCol:
            return formatDate(QDateTime::fromSecsSinceEpoch(m.coverEndSecs));
        case StatusCol:
            return m.status;
        default:
            return {};
        }
    case Qt::AccessibleTextRole:
        // The actions cell reads "View" to screen readers; every other cell reads its display
        // text.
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
        // Uses the time stored by setSource, not the current time.
        return expiringSoon(m, m_now);
    case RowIdRole:
        return m.id;
    default:
        return {};
    }
}

}  // namespace kavu
