#pragma once

#include "core/claims/claim_queries.h"
#include "core/database/records.h"
#include "ui/shell/routes.h"

#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace kavu {

class AppPageHeader;
class AppState;
class AnswerQueryDialog;
class ApproveClaimDialog;
class QueryClaimDialog;
class RejectClaimDialog;

// A claim with what its detail screen shows beside it, read at once.
struct ClaimDetail {
    Claim claim;
    std::optional<Member> member;          // none when the member no longer exists
    std::optional<Facility> facility;      // none without a facility or when it is gone
    std::vector<ClaimQueryEntry> queries;  // its questions and answers, oldest first
};

// "/claims/detail/<row id>": one claim with its status banner, member, details,
// money, facility and timeline. An administrator may approve or reject it while
// it is pending, or query it; anyone signed in may answer a queried claim.
// After a decision, a query or an answer made here the page reads the claim
// again.
class ClaimDetailScreen : public QWidget {
    Q_OBJECT
public:
    ClaimDetailScreen(AppState& state, qint64 claimId, Navigator go, QWidget* parent = nullptr);

    // "loading", "missing", "error" or "detail".
    QString bodyState() const;
    // The card titled `title`, or none.
    QWidget* card(const QString& title) const;
    QPushButton* approveButton() const { return m_approve; }
    QPushButton* rejectButton() const { return m_reject; }
    QPushButton* queryButton() const { return m_query; }
    QPushButton* answerButton() const { return m_answer; }
    // The timeline's item titles, top to bottom.
    QStringList timelineTitles() const;
    QString bannerTitle() const;
    QString bannerMessage() const;
    ApproveClaimDialog* openApproveDialog();
    RejectClaimDialog* openRejectDialog();
    QueryClaimDialog* openQueryDialog();
    AnswerQueryDialog* openAnswerDialog();

Q_SIGNALS:
    // The page has been built from a fresh read (or shows why it cannot be).
    void loaded();

private:
    void load();
    void show(const ClaimDetail& detail);
    void updateActions();
    bool offersDecision() const;
    bool offersAnswer() const;
    // The question the claim waits on, or empty.
    QString openQuestion() const;
    QWidget* buildLeft(const ClaimDetail& detail);
    QWidget* buildRight(const ClaimDetail& detail);

    AppState& m_state;
    qint64 m_claimId;
    Navigator m_go;
    AppPageHeader* m_header = nullptr;
    QPushButton* m_reject = nullptr;
    QPushButton* m_approve = nullptr;
    QPushButton* m_query = nullptr;
    QPushButton* m_answer = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_detailPage = nullptr;
    QLabel* m_bannerTitle = nullptr;
    QLabel* m_bannerMessage = nullptr;
    QWidget* m_timeline = nullptr;
    std::optional<ClaimDetail> m_detail;
};

}  // namespace kavu
