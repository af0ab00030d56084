#pragma once

#include "core/contributions/contribution_queries.h"
#include "core/controller_state.h"
#include "core/database/records.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace kavu {

class DbWorker;

// Records payments and starts renewals; its state tells screens whether one runs.
class ContributionNotifier : public QObject {
    Q_OBJECT
public:
    explicit ContributionNotifier(DbWorker& db, QObject* parent = nullptr);

    Observable<ControllerState>& state() { return m_state; }

    // Records one payment (recordInstalment) and tells what is still due.
    // "Member not found" when there is no such row; failures are rethrown
    // after the state records them.
    QCoro::Task<InstalmentResult> recordPayment(qint64 memberRowId, double amount, QDateTime paidAt,
                                                QString paymentMethod, std::optional<QString> notes,
                                                QString recordedBy);
    // Starts the member's next cover year (renewCover); returns the member as stored.
    QCoro::Task<Member> renewCover(qint64 memberRowId, QString recordedBy);

private:
    DbWorker& m_db;
    Observable<ControllerState> m_state;
};

}  // namespace kavu
