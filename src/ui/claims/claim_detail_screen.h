#pragma once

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
class ApproveClaimDialog;
class RejectClaimDialog;

// A claim with what its detail screen shows beside it, read at once.
struct ClaimDetail {
    Claim claim;
    std::optional<Member> member;      // none when the member no longer exists
    std::optional<Facility> facility;  // none without a facility or when it is gone
};

// "/claims/detail/<row id>": one claim with its status banner, member, details,
// money, facility and timeline. An administrator may approve or reject it while
// it is pending; after a decision made here the page reads the claim again.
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
    // The timeline's item titles, top to bottom.
    QStringList timelineTitles() const;
    QString bannerTitle() const;
    QString bannerMessage() const;
    ApproveClaimDialog* openApproveDialog();
    RejectClaimDialog* openRejectDialog();

Q_SIGNALS:
    // The page has been built from a fresh read (or shows why it cannot be).
    void loaded();

private:
    void load();
    void show(const ClaimDetail& detail);
    void updateActions();
    bool offersDecision() const;
    QWidget* buildLeft(const ClaimDetail& detail);
    QWidget* buildRight(const ClaimDetail& detail);

    AppState& m_state;
    qint64 m_claimId;
    Navigator m_go;
    AppPageHeader* m_header = nullptr;
    QPushButton* m_reject = nullptr;
    QPushButton* m_approve = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_detailPage = nullptr;
    QLabel* m_bannerTitle = nullptr;
    QLabel* m_bannerMessage = nullptr;
    QWidget* m_timeline = nullptr;
    std::optional<ClaimDetail> m_detail;
};

}  // namespace kavu
