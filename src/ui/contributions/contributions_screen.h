#pragma once

#include "ui/components/print_preview.h"
#include "ui/shell/routes.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QTableView;

namespace kavu {

class AppPageHeader;
class AppState;
class BodyStack;
struct InstalmentResult;
struct Member;
class PaymentDialog;
class PaymentsTableModel;
class StatCard;
class WatchHandle;

// "/contributions": every payment ever recorded, newest first, with three
// figures; prints any payment's receipt and opens the payment dialog.
class ContributionsScreen : public QWidget {
    Q_OBJECT
public:
    ContributionsScreen(AppState& state, Notify notify = {}, QWidget* parent = nullptr);
    ~ContributionsScreen() override;

    PaymentsTableModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    QString subtitle() const;
    // "loading", "error", "table" or "empty".
    QString bodyState() const;
    QList<StatCard*> figures() const { return m_figures; }
    // Opens the payment dialog (as "Record Payment" does) and returns it.
    PaymentDialog* openPaymentDialog();
    // How print previews are run; tests drive them without a blocking loop.
    void setDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }
    void printReceiptOfRow(int row);
    // The bar after a payment: "Payment recorded — <receipt>" (or the cover
    // activated) with "Print Receipt", which prints over `parent` while it is
    // there and needs nothing else of the screen that asked.
    static Notice paymentNotice(const InstalmentResult& result, const Member& member,
                                QPointer<QWidget> parent, const DialogRunner& run,
                                const Notify& notify);

private:
    void updateBody();
    void updateFigures();
    void printReceipt(const ReceiptInputs& inputs);
    // Prints with `parent` for the preview, or none when the screen has gone.
    static void printReceiptWith(QWidget* parent, const ReceiptInputs& inputs,
                                 const DialogRunner& run, const Notify& notify);

    AppState& m_state;
    Notify m_notify;
    DialogRunner m_runDialog = runModal;
    AppPageHeader* m_header = nullptr;
    BodyStack* m_body = nullptr;
    QTableView* m_table = nullptr;
    QWidget* m_tablePage = nullptr;
    QWidget* m_emptyPage = nullptr;
    PaymentsTableModel* m_model = nullptr;
    QList<StatCard*> m_figures;
    std::unique_ptr<WatchHandle> m_renewalActivations;
};

}  // namespace kavu
