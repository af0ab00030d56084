/*
 * Provides the dialogs that edit the scheme configuration. ConfigDialog is the shared frame: a
 * column of fields, a hidden red error line, and "Cancel" beside a busy save button. Each subclass
 * builds its boxes, wires the save button to its own save step, checks the input on the spot, and
 * passes a closure that returns the notifier's task to runSave. runSave locks the buttons and runs
 * that task detached. It then closes the dialog on success, or unlocks the buttons and shows the
 * error text. It does this only if the dialog still exists.
 */
#include "ui/scheme_config/scheme_config_dialogs.h"

#include "core/app_error.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/format/formats.h"
#include "core/scheme_config/scheme_config_notifier.h"
#include "core/scheme_config/scheme_validation.h"
#include "ui/components/amount_echo.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"
#include "ui/components/form_field.h"
#include "ui/scheme_config/scheme_config_widgets.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavu {

using namespace scheme_ui;

// ---- ConfigDialog -----------------------------------------------------------------------

ConfigDialog::ConfigDialog(const QString& title, const QString& saveLabel, const QColor& saveColour,
                           QWidget* parent)
    : FormDialog(title, parent, 14)
{
    // The width is capped at 560, so a long error or confirmation wraps onto more lines instead of
    // widening the dialog.
    setMinimumWidth(440);
    setMaximumWidth(560);
    // This layout is what subclasses fill through fields(). It is added to the column before the
    // error line, so the error always appears below every field.
    m_fields = new QVBoxLayout;
    m_fields->setSpacing(metrics::kDialogSpacing);
    column()->addLayout(m_fields);

    m_error = new WrapLabel(QString(), this);
    m_error->setObjectName(QStringLiteral("dialogError"));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(kRed.name()));
    // The error line stays hidden until setError gets non-empty text. errorMessage relies on that
    // visibility to report no error.
    m_error->hide();
    column()->addWidget(m_error);

    m_cancel = makeCancelButton(this);
    m_save = makeBusyButton(saveLabel, QStringLiteral("save"), this);
    // With kGreen the busy button keeps its own look. Any other colour, such as kRed from
    // ConfirmDialog, gets a flat style in that colour. Its disabled state, shown while saving,
    // uses the same colour darkened by a factor of 1.7.
    if (saveColour != kGreen) {
        m_save->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                           " border-radius: 4px; padding: 6px 14px; font-weight: 600; }"
                           "QPushButton:disabled { background: %2; }")
                .arg(saveColour.name(), saveColour.darker(170).name()));
    }
    addButtons({m_cancel, m_save});
}

QWidget* ConfigDialog::field(const QString& label, QWidget* control)
{
    // The dialog is passed as the parent, so the labelled field is owned by the dialog.
    return formField(label, control, this);
}

QString ConfigDialog::errorMessage() const
{
    // isVisibleTo(this) measures visibility relative to the dialog, so an error set before the
    // dialog is shown still counts. A hidden error line yields an empty string.
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}

bool ConfigDialog::isSaving() const
{
    return m_save->isBusy();
}

void ConfigDialog::setError(const QString& message)
{
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
    // Resizes the dialog as the error line appears or disappears, so the buttons do not jump or
    // leave a gap.
    adjustSize();
}

void ConfigDialog::runSave(std::function<QCoro::Task<>()> work)
{
    // A second click while a save runs is ignored, so the work never runs twice at once.
    if (m_save->isBusy())
        return;
    // Clears the previous failure, so a stale message is not shown during the new attempt.
    setError(QString());
    m_save->setBusy(true);
    // Cancel is disabled so the dialog cannot be dismissed partway through a save.
    m_cancel->setEnabled(false);
    // The pointer and the work are coroutine parameters, not lambda captures. Parameters are
    // copied into the coroutine frame, while captures would live in the temporary lambda, which is
    // gone after the first suspension.
    auto task = [](QPointer<ConfigDialog> self,
                   std::function<QCoro::Task<>()> work) -> QCoro::Task<> {
        QString failure;
        try {
            // Calling work() inside the try means a throw while creating the task, as well as one
            // while awaiting it, becomes failure text.
            auto saving = work();
            co_await saving;
        } catch (...) {
            // The catch-all turns any exception type into a message for the error line.
            failure = errorText(std::current_exception());
        }
        // The dialog may have been deleted while the save ran. The QPointer is then null, and
        // nothing of the dialog is touched.
        if (!self)
            co_return;
        self->m_save->setBusy(false);
        self->m_cancel->setEnabled(true);
        if (!failure.isEmpty()) {
            self->setError(failure);  // the dialog stays open with what was typed
            if (self->m_first)
                self->m_first->setFocus();
            co_return;
        }
        // The dialog only closes as accepted after the save has finished without a throw.
        self->accept();
    }(QPointer<ConfigDialog>(this), std::move(work));
    // The task runs without being awaited here; the text names the work being done.
    detach(std::move(task), "Saving the scheme configuration");
}

// ---- SingleInputDialog ------------------------------------------------------------------

SingleInputDialog::SingleInputDialog(const QString& title, const QString& label,
                                     const QString& hint, const QString& text, Action action,
                                     QWidget* parent)
    : ConfigDialog(title, QStringLiteral("Save"), kGreen, parent), m_action(std::move(action))
{
    setObjectName(QStringLiteral("singleInputDialog"));
    m_input = new AppTextBox(hint, false, {}, this);
    m_input->setObjectName(QStringLiteral("input"));
    m_input->setText(text);
    fields()->addWidget(field(label, m_input));
    // Every attempt to save goes through save(), which checks the text before runSave is called.
    connect(saveButton(), &QPushButton::clicked, this, &SingleInputDialog::save);
    setFirstField(m_input);
    // Tab moves from the text box to Cancel, then to Save.
    QWidget::setTabOrder(m_input, cancelButton());
    QWidget::setTabOrder(cancelButton(), saveButton());
    m_input->setFocus();
}

void SingleInputDialog::save()
{
    // Trimming makes whitespace-only input count as empty, so "   " shows the required-field
    // error.
    const QString text = m_input->text().trimmed();
    if (text.isEmpty()) {
        setError(QStringLiteral("This field is required."));
        return;
    }
    // The action and the text are copied into the closure, so the saving task does not reach back
    // into the dialog's members.
    runSave([action = m_action, text] { return action(text); });
}

// ---- AddEditSchemeDialog ----------------------------------------------------------------

AddEditSchemeDialog::AddEditSchemeDialog(SchemeConfigNotifier& notifier,
                                         std::optional<Scheme> scheme, QWidget* parent)
    : ConfigDialog(scheme ? QStringLiteral("Edit Scheme") : QStringLiteral("Add New Scheme"),
                   scheme ? QStringLiteral("Save Changes") : QStringLiteral("Create Scheme"),
                   kGreen, parent),
      m_notifier(notifier), m_scheme(std::move(scheme))
{
    setObjectName(QStringLiteral("schemeDialog"));
    m_name = new AppTextBox(QStringLiteral("e.g. Dental Care, Optical"), false, {}, this);
    m_name->setObjectName(QStringLiteral("schemeName"));
    fields()->addWidget(field(QStringLiteral("Scheme Name *"), m_name));

    m_perPerson = new AppTextBox(QStringLiteral("e.g. 500000"), false, {}, this);
    m_perPerson->setObjectName(QStringLiteral("perPersonLimit"));
    m_family = new AppTextBox(QStringLiteral("e.g. 1000000"), false, {}, this);
    m_family->setObjectName(QStringLiteral("familyLimit"));
    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    pair->addWidget(field(QStringLiteral("Per Person Limit (UGX) *"), m_perPerson), 1);
    pair->addWidget(field(QStringLiteral("Family Limit (UGX) *"), m_family), 1);
    fields()->addLayout(pair);
    AmountEcho::under(m_perPerson, &parseSchemeLimit);
    AmountEcho::under(m_family, &parseSchemeLimit);

    // In edit mode the boxes are filled from the scheme given at opening. The cursor is set to 0
    // so a long name shows its start.
    if (m_scheme) {
        m_name->setText(m_scheme->name);
        m_name->setCursorPosition(0);
        m_perPerson->setText(formatPlainAmount(m_scheme->perPersonLimit));
        m_family->setText(formatPlainAmount(m_scheme->familyLimit));
    }
    connect(saveButton(), &QPushButton::clicked, this, &AddEditSchemeDialog::save);
    setFirstField(m_name);
    QWidget::setTabOrder(m_name, m_perPerson);
    QWidget::setTabOrder(m_perPerson, m_family);
    QWidget::setTabOrder(m_family, cancelButton());
    QWidget::setTabOrder(cancelButton(), saveButton());
    m_name->setFocus();
}

void AddEditSchemeDialog::save()
{
    // Checking here avoids validating and generating a new id while a save is already running.
    if (isSaving())
        return;
    SchemeInput input;
    try {
        // Validation reports bad input as an AppError whose message goes to the error line. Other
        // exception types are not caught here.
        input = validateSchemeInput(m_name->text(), m_perPerson->text(), m_family->text());
    } catch (const AppError& e) {
        setError(e.message());
        return;
    }
    // The closures capture the notifier by pointer, not through this dialog, which can be deleted
    // before the task ends.
    SchemeConfigNotifier* notifier = &m_notifier;
    if (!m_scheme) {
        // A new scheme gets an id generated from its name, starts active and covers no conditions.
        const Scheme scheme{notifier->generateSchemeId(input.name),
                            input.name,
                            input.perPersonLimit,
                            input.familyLimit,
                            true,
                            {}};
        runSave([notifier, scheme] { return notifier->addScheme(scheme); });
        return;
    }
    // The scheme as it is now, so its active flag and conditions are kept as
    // they stand when the change is made; only the name and limits change.
    Scheme current = *m_scheme;
    // Looks up the scheme's latest version by id. If it is no longer in the state, the copy taken
    // when the dialog opened is used.
    for (const Scheme& s : notifier->state().get().schemes) {
        if (s.id == m_scheme->id) {
            current = s;
            break;
        }
    }
    // Only the name and the two limits are replaced; every other field of the current scheme is
    // carried over.
    const Scheme scheme = current.copyWith(with<&Scheme::name>(input.name),
                                           with<&Scheme::perPersonLimit>(input.perPersonLimit),
                                           with<&Scheme::familyLimit>(input.familyLimit));
    runSave([notifier, scheme] { return notifier->updateScheme(scheme); });
}

// ---- GroupDialog ------------------------------------------------------------------------

GroupDialog::GroupDialog(SchemeConfigNotifier& notifier, std::optional<MemberGroup> group,
                         QWidget* parent)
    : ConfigDialog(group ? QStringLiteral("Edit Group") : QStringLiteral("Add New Group"),
                   group ? QStringLiteral("Save Changes") : QStringLiteral("Add Group"), kGreen,
                   parent),
      m_notifier(notifier), m_group(std::move(group))
{
    setObjectName(QStringLiteral("groupDialog"));
    m_name = new AppTextBox(QStringLiteral("e.g. Tamsali Carpenters SACCO"), false, {}, this);
    m_name->setObjectName(QStringLiteral("groupName"));
    fields()->addWidget(field(QStringLiteral("Group / SACCO Name *"), m_name));
    m_description = new AppTextBox(QStringLiteral("e.g. Carpentry cooperative, Kasese district"),
                                   false, {}, this);
    m_description->setObjectName(QStringLiteral("groupDescription"));
    fields()->addWidget(field(QStringLiteral("Description (Optional)"), m_description));
    if (m_group) {
        m_name->setText(m_group->name);
        // Both cursors are set to 0 so long texts show their beginnings.
        m_name->setCursorPosition(0);
        m_description->setText(m_group->description.value_or(QString()));
        m_description->setCursorPosition(0);
    }
    connect(saveButton(), &QPushButton::clicked, this, &GroupDialog::save);
    setFirstField(m_name);
    QWidget::setTabOrder(m_name, m_description);
    QWidget::setTabOrder(m_description, cancelButton());
    QWidget::setTabOrder(cancelButton(), saveButton());
    m_name->setFocus();
}

void GroupDialog::save()
{
    // Ignores saves while one runs, as in the scheme dialog.
    if (isSaving())
        return;
    QString name;
    try {
        // The validated name returned here, not the raw box text, is what gets stored.
        name = validateGroupName(m_name->text());
    } catch (const AppError& e) {
        setError(e.message());
        return;
    }
    const QString trimmed = m_description->text().trimmed();
    // An empty or whitespace-only box stores no description. For example, "  " becomes nullopt.
    const std::optional<QString> description =
        trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    SchemeConfigNotifier* notifier = &m_notifier;
    if (!m_group) {
        // A new group gets an id generated from its name and starts active.
        const MemberGroup group{notifier->generateGroupId(name), name, description, true};
        runSave([notifier, group] { return notifier->addGroup(group); });
        return;
    }
    // The active flag as it is now; emptying the box removes the description.
    bool active = m_group->isActive;
    // groupById can return null if the group was removed meanwhile. The flag from when the dialog
    // opened is then kept.
    if (const MemberGroup* current = notifier->state().get().groupById(m_group->id))
        active = current->isActive;
    // The id stays the one the dialog was opened with, so the update targets the same group even
    // if its name changes.
    const MemberGroup group{m_group->id, name, description, active};
    runSave([notifier, group] { return notifier->updateGroup(group); });
}

// ---- ConfirmDialog ----------------------------------------------------------------------

ConfirmDialog::ConfirmDialog(const QString& title, const QString& text, const QString& actionLabel,
                             Action action, QWidget* parent)
    : ConfigDialog(title, actionLabel, kRed, parent)
{
    setObjectName(QStringLiteral("confirmDialog"));
    m_text = new WrapLabel(text, this);
    m_text->setObjectName(QStringLiteral("confirmText"));
    // The question uses the theme's light text colour, not the red of the error line.
    m_text->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::darkTheme().lightText.name()));
    m_text->setAccessibleName(text);
    fields()->addWidget(m_text);
    // The action is moved into the connection. Each click hands it to runSave, whose busy check
    // drops repeat clicks.
    connect(saveButton(), &QPushButton::clicked, this,
            [this, action = std::move(action)] { runSave(action); });
    // A question answered by default with "Cancel": Enter does not remove anything.
    setFirstField(cancelButton());
    // Focus starts on Cancel, and a failure returns focus there as well.
    cancelButton()->setFocus();
}

QString ConfirmDialog::text() const
{
    return m_text->text();
}

}  // namespace kavu
