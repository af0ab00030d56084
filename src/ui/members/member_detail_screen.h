#pragma once

#include "core/members/member_detail.h"
#include "ui/components/print_preview.h"
#include "ui/shell/routes.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kavu {

class PaymentDialog;

class AppPageHeader;
class AppState;
class InfoBar;

// The welcome card of a member, as the print step needs it: inactive
// facilities are left out, missing values read "Not provided".
WelcomeCardInputs welcomeCardInputsFor(const Member& member,
                                       const std::vector<Dependant>& dependants,
                                       const std::vector<Facility>& facilities, const QDate& today);

// The member's statement: every payment and claim, oldest first, with the totals.
StatementInputs statementInputsFor(const Member& member,
                                   const std::vector<Contribution>& contributions,
                                   const std::vector<Claim>& claims, const QDate& today);

// "/members/detail/<row id>": one member on one page, read once when it
// opens: status and payment progress, personal details, cover dates with
// their waiting periods, dependants, beneficiary, payments, claims, and the
// scheme's benefits. Leads back to the list, to the edit form, to a renewal
// and to the printed welcome card.
class MemberDetailScreen : public QWidget {
    Q_OBJECT
public:
    MemberDetailScreen(AppState& state, qint64 memberRowId, std::function<void(const QString&)> go,
                       Notify notify = {}, QWidget* parent = nullptr);

    // What the page shows: "loading", "missing", "error" or "detail".
    QString bodyState() const;
    // The card titled `title`, or none.
    QWidget* card(const QString& title) const;
    // The error band of a failed print or renewal.
    InfoBar* errorBar() const { return m_error; }
    // How print previews are run; tests drive them without a blocking loop.
    void setDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }
    // "Record Payment": the payment dialog with this member looked up.
    PaymentDialog* openPaymentDialog();

Q_SIGNALS:
    // The page has been built from a fresh read (or shows why it cannot be).
    void loaded();

private:
    void load();
    void show(const MemberDetail& detail);
    QWidget* buildLeft(const MemberDetail& detail, const MemberDetailFigures& f);
    // The left column's cards, top to bottom; each adds itself to `col`.
    void addStatusCard(QVBoxLayout* col, QWidget* column, const MemberDetail& detail,
                       const MemberDetailFigures& f);
    void addPersonalCard(QVBoxLayout* col, QWidget* column, const MemberDetail& detail);
    void addCoverCard(QVBoxLayout* col, QWidget* column, const MemberDetail& detail,
                      const MemberDetailFigures& f);
    void addDependantsCard(QVBoxLayout* col, QWidget* column, const MemberDetail& detail);
    void addBeneficiaryCard(QVBoxLayout* col, QWidget* column, const MemberDetail& detail);
    void addPaymentsCard(QVBoxLayout* col, QWidget* column, const MemberDetail& detail);
    void addClaimsCard(QVBoxLayout* col, QWidget* column, const MemberDetail& detail);
    QWidget* buildRight(const MemberDetailFigures& f);
    void printWelcomeCard();
    void printStatement();
    enum class Document { WelcomeCard, Statement };
    void printAfresh(Document document);
    void startRenewal();
    void showError(const QString& message);

    AppState& m_state;
    qint64 m_rowId;
    std::function<void(const QString&)> m_go;
    Notify m_notify;
    AppPageHeader* m_header = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_detailPage = nullptr;
    InfoBar* m_error = nullptr;
    QList<QPushButton*> m_actions;
    std::optional<MemberDetail> m_detail;
    DialogRunner m_runDialog = runModal;
};

}  // namespace kavu
