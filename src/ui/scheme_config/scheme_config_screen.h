#pragma once

#include "ui/shell/routes.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kavu {

class AddEditSchemeDialog;
class AppPageHeader;
class AppState;
class BodyStack;
class ConditionsTab;
class ConfirmDialog;
class GroupDialog;
class GroupsTab;
class InfoBar;
class NotesTab;
class SchemeConfigNotifier;
class SchemesTab;
class SingleInputDialog;
class Tab;

// "/scheme-config": the schemes and their limits, the conditions each scheme
// covers, the master condition list, the member groups and the important
// notes. It shows the watched configuration and every change is saved at
// once through the configuration's controller. An administrator edits; anyone
// else sees the configuration without the editing buttons (the controller
// refuses them anyway).
class SchemeConfigScreen : public QWidget {
    Q_OBJECT
public:
    enum TabIndex { SchemesIndex, ConditionsIndex, GroupsIndex, NotesIndex };

    SchemeConfigScreen(AppState& state, Notify notify, QWidget* parent = nullptr);

    AppPageHeader* header() const { return m_header; }
    QPushButton* resetButton() const { return m_reset; }
    Tab* tab(int index) const { return m_tabs.value(index); }
    int currentTab() const;
    SchemesTab* schemesTab() const { return m_schemes; }
    ConditionsTab* conditionsTab() const { return m_conditions; }
    GroupsTab* groupsTab() const { return m_groups; }
    NotesTab* notesTab() const { return m_notes; }
    // The warning that the stored configuration could not be read.
    InfoBar* loadWarningBar() const { return m_loadWarning; }
    // The warning that the last change could not be saved.
    InfoBar* saveFailureBar() const { return m_saveFailure; }
    // "loading" until the stored configuration has been read, then "content".
    QString bodyState() const;

    // What the buttons open; each returns the dialog on show.
    AddEditSchemeDialog* openSchemeDialog(const QString& schemeId = {});
    SingleInputDialog* openConditionDialog(const QString& condition = {});
    ConfirmDialog* openRemoveCondition(const QString& condition);
    GroupDialog* openGroupDialog(const QString& groupId = {});
    ConfirmDialog* openDeleteGroup(const QString& groupId);
    SingleInputDialog* openNoteDialog(const QString& note = {});
    ConfirmDialog* openRemoveNote(const QString& note);
    ConfirmDialog* openReset();

    static const QString kLoadWarningText;

private:
    // The screen's parts: the header, the tabs and their pages, what the pages ask for.
    void buildHeader(QVBoxLayout* col);
    void buildPages(QVBoxLayout* col);
    void connectPages();
    void selectTab(int index);
    void refresh();
    void refreshWarnings();
    void updateBody();
    bool editable() const;
    // A change made at once, without a dialog; a failure is reported in a notice.
    void runNow(QCoro::Task<> task);
    template <typename D> D* present(D* dialog);

    AppState& m_state;
    SchemeConfigNotifier& m_notifier;
    Notify m_notify;
    AppPageHeader* m_header = nullptr;
    QPushButton* m_reset = nullptr;
    InfoBar* m_loadWarning = nullptr;
    InfoBar* m_saveFailure = nullptr;
    BodyStack* m_body = nullptr;
    QList<Tab*> m_tabs;
    QStackedWidget* m_pages = nullptr;
    SchemesTab* m_schemes = nullptr;
    ConditionsTab* m_conditions = nullptr;
    GroupsTab* m_groups = nullptr;
    NotesTab* m_notes = nullptr;
    QString m_shownFailure;
};

}  // namespace kavu
