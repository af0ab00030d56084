/*
 * Shows and edits the scheme configuration. The screen has a header with a reset button, a band of
 * two warning bars, and a body stack that switches between a loading view and four tabbed pages.
 * All displayed content is redrawn from the notifier's observables: the configuration and the user
 * role drive refresh, the loading flag drives updateBody, and the load warning and save state
 * drive refreshWarnings. Page requests either open a dialog through present, which makes it modal
 * and deletes it on close, or run a notifier change at once through runNow, which reports a
 * failure as a notice. The constructor builds the header, warnings and pages before connecting
 * anything and before the first refresh, since refresh writes into all of them.
 */
#include "ui/scheme_config/scheme_config_screen.h"

#include "core/app_state.h"
#include "core/auth/user_role.h"
#include "core/detach.h"
#include "core/error_text.h"
#include "core/scheme_config/scheme_config_notifier.h"
#include "ui/components/app_page_header.h"
#include "ui/components/body_stack.h"
#include "ui/components/info_bar.h"
#include "ui/scheme_config/scheme_config_dialogs.h"
#include "ui/scheme_config/scheme_config_tabs.h"
#include "ui/scheme_config/scheme_config_widgets.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavu {

using namespace scheme_ui;

// The message shown in the load-warning bar. The actual reason from the notifier goes into the
// bar's tooltip.
const QString SchemeConfigScreen::kLoadWarningText =
    QStringLiteral("The stored scheme configuration could not be read. The defaults are shown; "
                   "saving a change replaces the stored text.");

namespace {
// Wraps a tab page so it scrolls vertically only. The page follows the viewport's width, so wide
// content wraps instead of scrolling sideways.
QScrollArea* scrolling(QWidget* page, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    return scroll;
}

// Resets and, when the screen is still there, says so.
QCoro::Task<> resetAndReport(QPointer<SchemeConfigScreen> screen, SchemeConfigNotifier& notifier,
                             Notify notify)
{
    auto resetting = notifier.resetToDefaults();
    co_await resetting;
    // The screen may have been deleted or hidden while the reset ran, so the notice is only sent
    // while it is still shown and a callback exists.
    if (screen && screen->isVisible() && notify)
        notify(Notice{QStringLiteral("Reset to defaults successfully"), QString()});
}
}  // namespace

SchemeConfigScreen::SchemeConfigScreen(AppState& state, Notify notify, QWidget* parent)
    : QWidget(parent), m_state(state), m_notifier(state.schemeConfigProvider()),
      m_notify(std::move(notify))
{
    setObjectName(QStringLiteral("page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    buildHeader(col);
    auto* warnings = new QWidget(this);
    auto* warningCol = new QVBoxLayout(warnings);
    warningCol->setContentsMargins(metrics::kPagePadding, 12, metrics::kPagePadding, 0);
    warningCol->setSpacing(8);
    m_loadWarning = new InfoBar(warnings);
    m_loadWarning->setObjectName(QStringLiteral("loadWarning"));
    warningCol->addWidget(m_loadWarning);
    m_saveFailure = new InfoBar(warnings);
    m_saveFailure->setObjectName(QStringLiteral("saveFailure"));
    warningCol->addWidget(m_saveFailure);
    col->addWidget(warnings);
    // The bars hide themselves; the band only takes room while one shows.
    const auto fitWarnings = [warnings, this] {
        warnings->setVisible(!m_loadWarning->isHidden() || !m_saveFailure->isHidden());
    };
    connect(m_loadWarning, &InfoBar::closed, this, fitWarnings);
    connect(m_saveFailure, &InfoBar::closed, this, fitWarnings);

    buildPages(col);
    connectPages();
    // A change to the configuration or to the user's role redraws counts, pages and the reset
    // button.
    connect(&m_notifier.state(), &ObservableBase::changed, this, &SchemeConfigScreen::refresh);
    connect(&m_state.currentUserRoleProvider, &ObservableBase::changed, this,
            &SchemeConfigScreen::refresh);
    connect(&m_notifier.loading(), &ObservableBase::changed, this, &SchemeConfigScreen::updateBody);
    // refreshWarnings can show or hide bars without emitting closed, so the band is fitted again
    // after each update.
    connect(&m_notifier.loadWarning(), &ObservableBase::changed, this, [this, fitWarnings] {
        refreshWarnings();
        fitWarnings();
    });
    connect(&m_notifier.saveState(), &ObservableBase::changed, this, [this, fitWarnings] {
        refreshWarnings();
        fitWarnings();
    });

    // Checking the first tab emits toggled, which calls selectTab(0). The first page is therefore
    // current before anything is drawn.
    m_tabs.first()->setChecked(true);
    refresh();
    refreshWarnings();
    fitWarnings();
    // Decides between loading and content at start; afterwards only a change in the loading flag
    // calls this again.
    updateBody();
}

void SchemeConfigScreen::buildPages(QVBoxLayout* col)
{
    // The four tabs over their pages.
    m_body = new BodyStack(QStringLiteral("schemeConfigError"), this);
    auto* content = new QWidget(m_body);
    auto* contentCol = new QVBoxLayout(content);
    contentCol->setContentsMargins(0, 0, 0, 0);
    contentCol->setSpacing(0);

    // The tab strip, along a thin line.
    auto* strip = new QFrame(content);
    strip->setObjectName(QStringLiteral("tabStrip"));
    strip->setStyleSheet(QStringLiteral("QFrame#tabStrip { border: none; border-bottom: 1px solid "
                                        "%1; }")
                             .arg(AppTheme::darkTheme().cardBorder.name()));
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(16, 6, 16, 0);
    stripRow->setSpacing(4);
    // The order of this list must match the page order below and the index constants used in
    // refresh.
    const QList<std::pair<QString, Tab::IconMaker>> tabs = {
        {QStringLiteral("Schemes"), [](const QColor& c) { return shieldIcon(c, 18); }},
        {QStringLiteral("Covered Conditions"),
         [](const QColor& c) { return icons::glyph(U'\u271A', c, 18); }},
        {QStringLiteral("Groups & SACCOs"), [](const QColor& c) { return icons::people(c, 18); }},
        {QStringLiteral("Important Notes"), [](const QColor& c) { return icons::document(c, 18); }},
    };
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        auto* tab = new Tab(tabs[i].first, tabs[i].second, strip);
        // toggled fires both when a tab is checked and when it is unchecked; only checking selects
        // its page.
        connect(tab, &QAbstractButton::toggled, this, [this, i](bool on) {
            if (on)
                selectTab(int(i));
        });
        stripRow->addWidget(tab);
        m_tabs << tab;
    }
    stripRow->addStretch(1);
    contentCol->addWidget(strip);

    m_pages = new QStackedWidget(content);
    // The pages are created without a parent; the scroll area made by scrolling takes ownership of
    // each one.
    m_schemes = new SchemesTab;
    m_conditions = new ConditionsTab;
    m_groups = new GroupsTab;
    m_notes = new NotesTab;
    // Page i sits at index i of the stack, matching tab i.
    for (QWidget* page : {static_cast<QWidget*>(m_schemes), static_cast<QWidget*>(m_conditions),
                          static_cast<QWidget*>(m_groups), static_cast<QWidget*>(m_notes)})
        m_pages->addWidget(scrolling(page, m_pages));
    contentCol->addWidget(m_pages, 1);
    m_body->addPage(QStringLiteral("content"), content);
    col->addWidget(m_body, 1);
}

void SchemeConfigScreen::connectPages()
{
    // What the pages ask for: dialogs, or a change made at once.
    connect(m_schemes, &SchemesTab::addRequested, this, [this] { openSchemeDialog(); });
    connect(m_schemes, &SchemesTab::editLimitsRequested, this,
            [this](const QString& id) { openSchemeDialog(id); });
    connect(m_schemes, &SchemesTab::toggleActiveRequested, this,
            [this](const QString& id) { runNow(m_notifier.toggleSchemeActive(id)); });
    connect(m_schemes, &SchemesTab::conditionToggled, this,
            [this](const QString& id, const QString& condition) {
                runNow(m_notifier.toggleConditionInScheme(id, condition));
            });
    connect(m_conditions, &ConditionsTab::addRequested, this, [this] { openConditionDialog(); });
    connect(m_conditions, &ConditionsTab::editRequested, this,
            [this](const QString& c) { openConditionDialog(c); });
    connect(m_conditions, &ConditionsTab::removeRequested, this,
            [this](const QString& c) { openRemoveCondition(c); });
    connect(m_groups, &GroupsTab::addRequested, this, [this] { openGroupDialog(); });
    connect(m_groups, &GroupsTab::editRequested, this,
            [this](const QString& id) { openGroupDialog(id); });
    connect(m_groups, &GroupsTab::toggleRequested, this,
            [this](const QString& id) { runNow(m_notifier.toggleGroupActive(id)); });
    connect(m_groups, &GroupsTab::deleteRequested, this,
            [this](const QString& id) { openDeleteGroup(id); });
    connect(m_notes, &NotesTab::addRequested, this, [this] { openNoteDialog(); });
    connect(m_notes, &NotesTab::editRequested, this,
            [this](const QString& n) { openNoteDialog(n); });
    connect(m_notes, &NotesTab::removeRequested, this,
            [this](const QString& n) { openRemoveNote(n); });
}

void SchemeConfigScreen::buildHeader(QVBoxLayout* col)
{
    // The title with "Reset to Defaults".
    m_reset = new QPushButton(icons::glyph(U'\u21BA', AppTheme::darkTheme().lightText, 16),
                              QStringLiteral("Reset to Defaults"));
    m_reset->setObjectName(QStringLiteral("resetToDefaults"));
    m_reset->setAccessibleName(m_reset->text());
    m_reset->setAutoDefault(false);
    connect(m_reset, &QPushButton::clicked, this, [this] { openReset(); });
    m_header =
        new AppPageHeader(QStringLiteral("Scheme Configuration"), QString(), {m_reset}, this);
    col->addWidget(m_header);
}

bool SchemeConfigScreen::editable() const
{
    // Only the Admin role can edit; every other role gets read-only pages and no reset button.
    return m_state.currentUserRoleProvider.get() == UserRole::Admin;
}

int SchemeConfigScreen::currentTab() const
{
    return m_pages->currentIndex();
}

void SchemeConfigScreen::selectTab(int index)
{
    // An index outside the tab list is ignored.
    if (index < 0 || index >= m_tabs.size())
        return;
    // The nested call through toggled finds the tab already checked, so the recursion stops after
    // one level.
    if (!m_tabs[index]->isChecked())
        m_tabs[index]->setChecked(true);  // comes back here through toggled
    m_pages->setCurrentIndex(index);
}

QString SchemeConfigScreen::bodyState() const
{
    return m_body->state();
}

void SchemeConfigScreen::updateBody()
{
    // The defaults are not worth a glance while the stored configuration is on its way.
    if (m_notifier.loading().get())
        m_body->showLoading();
    else
        m_body->showPage(QStringLiteral("content"));
}

void SchemeConfigScreen::refresh()
{
    const SchemeConfig& config = m_notifier.state().get();
    // The subtitle counts only active schemes, while the Schemes tab counts all of them. For
    // example, 5 schemes with 2 inactive show "3 active schemes" and a tab count of 5.
    m_header->setSubtitle(QStringLiteral("%1 active schemes  -  %2 conditions  -  %3 groups")
                              .arg(config.activeSchemes().size())
                              .arg(config.allConditions.size())
                              .arg(config.groups.size()));
    m_tabs[SchemesIndex]->setCount(int(config.schemes.size()));
    m_tabs[ConditionsIndex]->setCount(int(config.allConditions.size()));
    m_tabs[GroupsIndex]->setCount(int(config.groups.size()));
    m_tabs[NotesIndex]->setCount(int(config.importantNotes.size()));
    // Read on every refresh, because a role change also calls refresh.
    const bool admin = editable();
    m_reset->setVisible(admin);
    m_schemes->setConfig(config, admin);
    m_conditions->setConfig(config, admin);
    m_groups->setConfig(config, admin);
    m_notes->setConfig(config, admin);
}

void SchemeConfigScreen::refreshWarnings()
{
    // Each bar shows again only for news: one the user closed stays closed
    // while its cause is the same.
    const QString unreadable = m_notifier.loadWarning().get();
    if (unreadable.isEmpty()) {
        m_loadWarning->hide();
        m_loadWarning->setToolTip(QString());
    } else if (unreadable != m_loadWarning->toolTip()) {
        m_loadWarning->show(QString(), kLoadWarningText, InfoBar::Severity::Warning);
        m_loadWarning->setToolTip(unreadable);  // the reason, for whoever mends the text
    }
    const ControllerState saving = m_notifier.saveState().get();
    // Any other kind of save state leaves the failure bar as it is.
    if (saving.kind == ControllerState::Kind::Failed && saving.error != m_shownFailure) {
        m_shownFailure = saving.error;
        m_saveFailure->show(
            QStringLiteral("The last change was not saved"),
            saving.error + QStringLiteral("\nIt is shown here but not stored; the next change that "
                                          "is saved stores it as well."),
            InfoBar::Severity::Error);
    } else if (saving.kind == ControllerState::Kind::Idle) {
        // Clearing the remembered error lets a later failure with identical text show again.
        m_shownFailure.clear();
        m_saveFailure->hide();
    }
}

void SchemeConfigScreen::runNow(QCoro::Task<> task)
{
    QPointer<SchemeConfigScreen> self(this);
    // The handler runs only when the task throws. The QPointer keeps it from using a screen that
    // has already been deleted.
    detach(std::move(task), [self](const std::exception_ptr& error) {
        if (self && self->m_notify)
            self->m_notify(Notice{QStringLiteral("Failed to save"), errorText(error), 10000,
                                  InfoBar::Severity::Error});
    });
}

template <typename D> D* SchemeConfigScreen::present(D* dialog)
{
    // open() shows the dialog modal to its window and returns at once, so the caller gets the
    // pointer while the dialog is still showing. The dialog deletes itself on close.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

AddEditSchemeDialog* SchemeConfigScreen::openSchemeDialog(const QString& schemeId)
{
    // An empty id, or one that matches no scheme, leaves scheme empty and opens the add dialog.
    std::optional<Scheme> scheme;
    for (const Scheme& s : m_notifier.state().get().schemes) {
        if (!schemeId.isEmpty() && s.id == schemeId) {
            scheme = s;
            break;
        }
    }
    return present(new AddEditSchemeDialog(m_notifier, scheme, this));
}

SingleInputDialog* SchemeConfigScreen::openConditionDialog(const QString& condition)
{
    SchemeConfigNotifier* n = &m_notifier;
    // An empty condition opens the add dialog. Otherwise the original name is kept in the closure,
    // so updateCondition knows which entry to rename.
    if (condition.isEmpty())
        return present(new SingleInputDialog(
            QStringLiteral("Add Covered Condition"), QStringLiteral("Condition Name *"),
            QStringLiteral("e.g. Tuberculosis"), QString(),
            [n](const QString& text) { return n->addCondition(text); }, this));
    return present(new SingleInputDialog(
        QStringLiteral("Edit Condition"), QStringLiteral("Condition Name *"),
        QStringLiteral("Condition name"), condition,
        [n, condition](const QString& text) { return n->updateCondition(condition, text); }, this));
}

ConfirmDialog* SchemeConfigScreen::openRemoveCondition(const QString& condition)
{
    SchemeConfigNotifier* n = &m_notifier;
    return present(new ConfirmDialog(
        QStringLiteral("Remove Condition"),
        QStringLiteral("Remove \"") + condition +
            QStringLiteral("\"? It will also be removed from all schemes."),
        QStringLiteral("Remove"), [n, condition] { return n->removeCondition(condition); }, this));
}

GroupDialog* SchemeConfigScreen::openGroupDialog(const QString& groupId)
{
    std::optional<MemberGroup> group;
    // An id that matches no group opens the add dialog.
    if (!groupId.isEmpty()) {
        if (const MemberGroup* g = m_notifier.state().get().groupById(groupId))
            group = *g;
    }
    return present(new GroupDialog(m_notifier, group, this));
}

ConfirmDialog* SchemeConfigScreen::openDeleteGroup(const QString& groupId)
{
    const MemberGroup* group = m_notifier.state().get().groupById(groupId);
    // An unknown group opens nothing, and the caller gets nullptr.
    if (!group)
        return nullptr;
    SchemeConfigNotifier* n = &m_notifier;
    return present(new ConfirmDialog(
        QStringLiteral("Delete Group"),
        QStringLiteral("Delete \"") + group->name +
            QStringLiteral("\"? Members in this group will have their group cleared."),
        QStringLiteral("Delete"), [n, groupId] { return n->deleteGroup(groupId); }, this));
}

SingleInputDialog* SchemeConfigScreen::openNoteDialog(const QString& note)
{
    SchemeConfigNotifier* n = &m_notifier;
    // The note's text doubles as its key: editing and removing pass the original text to the
    // notifier.
    if (note.isEmpty())
        return present(new SingleInputDialog(
            QStringLiteral("Add Important Note"), QStringLiteral("Note Text *"),
            QStringLiteral("e.g. Members must carry their card at all times."), QString(),
            [n](const QString& text) { return n->addNote(text); }, this));
    return present(new SingleInputDialog(
        QStringLiteral("Edit Note"), QStringLiteral("Note Text *"), QStringLiteral("Note text"),
        note, [n, note](const QString& text) { return n->updateNote(note, text); }, this));
}

ConfirmDialog* SchemeConfigScreen::openRemoveNote(const QString& note)
{
    SchemeConfigNotifier* n = &m_notifier;
    return present(new ConfirmDialog(
        QStringLiteral("Remove Note"),
        QStringLiteral("Remove this note?\n\n\"") + note + QLatin1Char('"'),
        QStringLiteral("Remove"), [n, note] { return n->removeNote(note); }, this));
}

ConfirmDialog* SchemeConfigScreen::openReset()
{
    // The closure holds a guarded pointer to the screen and its own copy of the callback, so the
    // reset task does not rely on the screen staying alive.
    QPointer<SchemeConfigScreen> self(this);
    SchemeConfigNotifier* n = &m_notifier;
    const Notify notify = m_notify;
    return present(new ConfirmDialog(
        QStringLiteral("Reset to Defaults"),
        QStringLiteral("This will reset all schemes, conditions and notes to their original "
                       "values. Groups will not be affected. Are you sure?"),
        QStringLiteral("Reset"), [self, n, notify] { return resetAndReport(self, *n, notify); },
        this));
}

}  // namespace kavu
