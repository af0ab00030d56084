#pragma once

#include "core/scheme_config/scheme_config.h"

#include "ui/components/form_dialog.h"
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kavu {

class AppTextBox;
class BusyButton;
class SchemeConfigNotifier;
class WrapLabel;

// The frame of the scheme configuration's dialogs: a title, the fields, a red
// error line, "Cancel" and a busy button. A save shows its failure in red and
// the dialog stays open and usable; while it runs the dialog cannot be
// cancelled, so what the user sees closing is what was stored.
class ConfigDialog : public FormDialog {
    Q_OBJECT
public:
    QString errorMessage() const;
    bool isSaving() const;
    BusyButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    ConfigDialog(const QString& title, const QString& saveLabel, const QColor& saveColour,
                 QWidget* parent);
    QVBoxLayout* fields() const { return m_fields; }
    // A grey label over `control`, which takes it as its accessible name.
    QWidget* field(const QString& label, QWidget* control);
    void setError(const QString& message);
    // Runs `work` with the button busy: closes when it succeeds, shows its
    // failure otherwise.
    void runSave(std::function<QCoro::Task<>()> work);
    // Where the focus goes when the dialog opens and after a failure.
    void setFirstField(QWidget* w) { m_first = w; }

private:
    QVBoxLayout* m_fields = nullptr;
    WrapLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    BusyButton* m_save = nullptr;
    QWidget* m_first = nullptr;
};

// One labelled text box and "Save": the text, trimmed, is handed to the action.
class SingleInputDialog : public ConfigDialog {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<>(QString text)>;
    SingleInputDialog(const QString& title, const QString& label, const QString& hint,
                      const QString& text, Action action, QWidget* parent = nullptr);
    AppTextBox* input() const { return m_input; }

private:
    void save();

    AppTextBox* m_input = nullptr;
    Action m_action;
};

// "Add New Scheme" or "Edit Scheme": the name and the two limits.
class AddEditSchemeDialog : public ConfigDialog {
    Q_OBJECT
public:
    AddEditSchemeDialog(SchemeConfigNotifier& notifier, std::optional<Scheme> scheme,
                        QWidget* parent = nullptr);
    AppTextBox* nameBox() const { return m_name; }
    AppTextBox* perPersonBox() const { return m_perPerson; }
    AppTextBox* familyBox() const { return m_family; }

private:
    void save();

    SchemeConfigNotifier& m_notifier;
    std::optional<Scheme> m_scheme;
    AppTextBox* m_name = nullptr;
    AppTextBox* m_perPerson = nullptr;
    AppTextBox* m_family = nullptr;
};

// "Add New Group" or "Edit Group": the name and an optional description.
class GroupDialog : public ConfigDialog {
    Q_OBJECT
public:
    GroupDialog(SchemeConfigNotifier& notifier, std::optional<MemberGroup> group,
                QWidget* parent = nullptr);
    AppTextBox* nameBox() const { return m_name; }
    AppTextBox* descriptionBox() const { return m_description; }

private:
    void save();

    SchemeConfigNotifier& m_notifier;
    std::optional<MemberGroup> m_group;
    AppTextBox* m_name = nullptr;
    AppTextBox* m_description = nullptr;
};

// A question before a change that cannot be undone: the text, "Cancel" and a
// red button that runs the action.
class ConfirmDialog : public ConfigDialog {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<>()>;
    ConfirmDialog(const QString& title, const QString& text, const QString& actionLabel,
                  Action action, QWidget* parent = nullptr);
    QString text() const;

private:
    WrapLabel* m_text = nullptr;
};

}  // namespace kavu
