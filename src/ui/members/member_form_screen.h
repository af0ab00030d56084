#pragma once

#include <QDate>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kavu {

class AppPageHeader;
class AppState;
class AppTextBox;
class BusyButton;
class InfoBar;
class ProgressRing;

// "/members/new" and "/members/edit/:id": registers a member or edits one.
class MemberFormScreen : public QWidget {
    Q_OBJECT
public:
    using Notify = std::function<void(const QString& title, const QString& message, int ms)>;

    MemberFormScreen(AppState& state, std::optional<qint64> memberRowId, std::function<void(const QString&)> go,
                     Notify notify, QWidget* parent = nullptr);

    bool isEditMode() const { return m_rowId.has_value(); }
    QString errorMessage() const;
    QString dependantsTitle() const;
    int dependantRowCount() const { return int(m_rows.size()); }
    QString summaryText() const;  // the summary panel's labels and values, line by line
    QString coverNoteText() const;
    void setCoverStartDate(const QDate& date);
    void openDatePicker();
    void save();

private:
    struct DependantRow {
        QWidget* widget;
        AppTextBox* name;
        QComboBox* relationship;
    };

    QWidget* buildForm();
    QWidget* buildSummary();
    QWidget* section(const QString& title, char32_t icon, QWidget* content, QPushButton* action = nullptr,
                     QLabel** titleLabel = nullptr);
    void addDependantRow(const QString& name = {}, const QString& relationship = QStringLiteral("CHILD"));
    void removeDependantRow(QWidget* row);
    void onTierChanged();
    void refreshDependants();
    void refreshCoverNote();
    void refreshSummary();
    // Refills the group list (the active groups, plus `select` if it is not
    // among them) and selects `select`, or keeps the current choice.
    void refreshGroups(std::optional<QString> select = std::nullopt);
    void setError(const QString& message);
    void setSaving(bool saving);
    void load();

    AppState& m_state;
    std::optional<qint64> m_rowId;
    std::function<void(const QString&)> m_go;
    Notify m_notify;
    std::optional<QDate> m_coverStart;
    std::optional<QDateTime> m_storedCoverStart;  // edit mode: what the member had
    std::vector<DependantRow> m_rows;

    QStackedWidget* m_pages = nullptr;
    QLabel* m_loadMessage = nullptr;
    ProgressRing* m_loadRing = nullptr;
    AppPageHeader* m_header = nullptr;
    BusyButton* m_save = nullptr;
    InfoBar* m_errorBand = nullptr;
    AppTextBox* m_fullName = nullptr;
    AppTextBox* m_phone = nullptr;
    AppTextBox* m_nationalId = nullptr;
    QComboBox* m_district = nullptr;
    AppTextBox* m_village = nullptr;
    QComboBox* m_group = nullptr;
    QComboBox* m_tier = nullptr;
    QPushButton* m_dateField = nullptr;
    QLabel* m_coverNote = nullptr;
    QLabel* m_dependantsTitle = nullptr;
    QPushButton* m_addDependant = nullptr;
    QLabel* m_dependantsNote = nullptr;
    QVBoxLayout* m_dependantsList = nullptr;
    AppTextBox* m_beneficiaryName = nullptr;
    AppTextBox* m_beneficiaryPhone = nullptr;
    QComboBox* m_beneficiaryRelation = nullptr;
    QLabel* m_summaryTier = nullptr;
    QLabel* m_summaryDependants = nullptr;
    QLabel* m_summaryDistrict = nullptr;
    QLabel* m_summaryGroup = nullptr;
    QLabel* m_summaryContribution = nullptr;
    QWidget* m_summaryPanel = nullptr;
    QWidget* m_waitingBox = nullptr;
    QLabel* m_waitingText = nullptr;
    bool m_saving = false;
};

}  // namespace kavu
