#pragma once

#include "core/members/member_vocabulary.h"
#include "ui/components/leave_guard.h"

#include <QDate>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kavu {

class DateField;

class AppPageHeader;
class AppState;
class AppTextBox;
class BusyButton;
class InfoBar;
class ProgressRing;
struct MemberDetails;

// "/members/new" and "/members/edit/:id": registers a member or edits one.
class MemberFormScreen : public QWidget, public LeaveGuard {
    Q_OBJECT
public:
    using Notify = std::function<void(const QString& title, const QString& message, int ms)>;

    MemberFormScreen(AppState& state, std::optional<qint64> memberRowId,
                     std::function<void(const QString&)> go, Notify notify,
                     QWidget* parent = nullptr);

    bool isEditMode() const { return m_rowId.has_value(); }
    // "Possible duplicate: KAVU-2026-0001 · Akiiki Mugisa · ACTIVE", or empty.
    QString duplicateHint() const;
    QPushButton* openDuplicateButton() const { return m_openDuplicate; }
    // Asked before "Open" leaves typed input; a message box unless replaced.
    void setLeaveConfirmation(std::function<bool(const QString&)> confirm)
    {
        m_confirmLeave = std::move(confirm);
    }
    QString errorMessage() const;
    QString dependantsTitle() const;
    int dependantRowCount() const { return int(m_rows.size()); }
    // "2 dependants removed" while the removal can be undone, else empty.
    QString removedDependantsText() const;
    QPushButton* undoRemovalButton() const;
    QString summaryText() const;  // the summary panel's labels and values, line by line
    QString coverNoteText() const;
    void setCoverStartDate(const QDate& date);
    void save();

    // True once any field differs from what the form started with: the empty
    // form, or the member as it was read. Never while an edit is still loading.
    bool hasUnsavedChanges() const override;

private:
    struct DependantRow {
        QWidget* widget;
        QLabel* number;
        AppTextBox* name;
        QComboBox* relationship;
        QPushButton* remove;
        // The stored dependant this row shows (an edit keeps its id); none for a new row.
        std::optional<qint64> id;
    };

    // Every field as it stands, text as typed: what "unsaved" is measured against.
    struct FormValues {
        QString fullName;
        QString phone;
        QString nationalId;
        QString district;
        QString village;
        QString groupId;
        QString tier;
        QString beneficiaryName;
        QString beneficiaryPhone;
        QString beneficiaryRelation;
        std::optional<QDate> coverStart;
        QList<std::pair<QString, QString>> dependants;  // name, relationship code
        bool operator==(const FormValues&) const = default;
    };

    QWidget* buildForm();
    // The form's four sections, top to bottom, each added to `sectionCol`.
    void buildPersonalSection(QVBoxLayout* sectionCol);
    void buildCoverSection(QVBoxLayout* sectionCol);
    void buildDependantsSection(QVBoxLayout* sectionCol);
    void buildBeneficiarySection(QVBoxLayout* sectionCol);
    QWidget* buildSummary();
    QWidget* section(const QString& title, char32_t icon, QWidget* content,
                     QPushButton* action = nullptr, QLabel** titleLabel = nullptr);
    void addDependantRow(std::optional<qint64> id = std::nullopt, const QString& name = {},
                         const QString& relationship = kDefaultDependantRelationship);
    void removeDependantRow(QWidget* row);
    void numberDependantRow(const DependantRow& row, int number);
    void updateTabOrder();
    FormValues currentValues() const;
    MemberDetails detailsToSave() const;
    void onTierChanged();
    // Puts back the tier and the dependant rows that the last tier change
    // removed; forgets them at the next change of the form.
    void undoRemovedDependants();
    void forgetRemovedDependants();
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
    void checkDuplicates();
    QWidget* m_duplicate = nullptr;
    QLabel* m_duplicateText = nullptr;
    QPushButton* m_openDuplicate = nullptr;
    qint64 m_duplicateRowId = 0;
    std::function<bool(const QString&)> m_confirmLeave;
    std::function<void(const QString&)> m_go;
    Notify m_notify;
    std::optional<QDate> m_coverStart;
    std::optional<QDateTime> m_storedCoverStart;  // edit mode: what the member had
    std::vector<DependantRow> m_rows;
    // What the last tier change took away, while it may still be undone.
    struct RemovedDependants {
        QString tier;  // the tier before the change
        struct Row {
            std::optional<qint64> id;
            QString name;
            QString relationship;
        };
        std::vector<Row> rows;
    };
    std::optional<RemovedDependants> m_removed;
    QString m_tierBefore;
    QWidget* m_undoBar = nullptr;
    QLabel* m_undoText = nullptr;
    std::optional<FormValues> m_startValues;  // unset while an edit loads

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
    DateField* m_dateField = nullptr;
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
