#pragma once

#include <memory>

namespace kavu {

class DbWorker;
class ContributionNotifier;
struct ContributionListRow;
template <typename Row> class RowList;
using ContributionList = RowList<ContributionListRow>;

// The contributions feature's holders and controller. AppState makes it on
// first read and keeps it for the whole run.
class ContributionsState {
public:
    explicit ContributionsState(DbWorker& db);
    ~ContributionsState();
    ContributionsState(const ContributionsState&) = delete;
    ContributionsState& operator=(const ContributionsState&) = delete;

    // Every payment, newest paid_at first, kept up to date row by row.
    // Watched from its first read.
    ContributionList& contributionsProvider();
    ContributionNotifier& contributionNotifier();

private:
    DbWorker& m_db;
    std::unique_ptr<ContributionList> m_contributions;
    std::unique_ptr<ContributionNotifier> m_contributionNotifier;
};

}  // namespace kavu
