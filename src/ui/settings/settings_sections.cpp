/*
 * Builds the settings cards. The user accounts card mirrors the users row list: it keeps one
 * UserCard per row at the same index in both m_cards and its layout. It follows the list's reset,
 * insert, change and remove notifications and switches its body between loading, error and list
 * from the list's state. Card buttons forward edit, toggle and reset as the section's own signals,
 * and cardsChanged lets the screen rebuild its tab chain. The other cards show the signed-in name,
 * the storage notice, fixed installation facts with two counts read once from the database, and
 * the keyboard shortcuts.
 */
#include "ui/settings/settings_sections.h"

#include "core/app_state.h"
#include "core/app_version.h"
#include "core/auth/user_admin.h"
#include "core/auth/user_list.h"
#include "core/auth/users_state.h"
#include "core/database/db_worker.h"
#include "core/detach.h"
#include "ui/components/body_stack.h"
#include "ui/settings/user_card.h"
#include "ui/shell/shortcuts.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"
#include "ui/theme/metrics.h"

#include <QCoro/QCoroFuture>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavu {

namespace {
// `icon` with a transparent gap after it, so that a button's label does not
// touch an icon drawn to its edges.
QIcon withGap(const QIcon& icon, int size, int gap)
{
    // Device pixels at ratio 2: for size 16 and gap 4 this is 40 by 32, which is 20 by 16 logical,
    // the icon size set on the change button.
    QPixmap pixmap((size + gap) * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // The icon fills the left size-by-size square, and the gap to its right stays transparent.
    icon.paint(&p, QRect(0, 0, size, size));
    p.end();
    return QIcon(pixmap);
}
}  // namespace

// ---- User Accounts -------------------------------------------------------------

UserManagementSection::UserManagementSection(AppState& state, QWidget* parent)
    : SettingsCard(QStringLiteral("User Accounts"), icons::people(AppTheme::darkTheme().accent, 20),
                   parent),
      m_state(state)
{
    setObjectName(QStringLiteral("userManagementSection"));
    m_add = new QPushButton(icons::glyph(U'+', Qt::white, 16), QStringLiteral("Add User"), this);
    m_add->setObjectName(QStringLiteral("addUser"));
    m_add->setProperty("primary", true);
    m_add->setAccessibleName(m_add->text());
    m_add->setCursor(Qt::PointingHandCursor);
    connect(m_add, &QPushButton::clicked, this, &UserManagementSection::addRequested);
    // Placed at the right end of the card's heading.
    setAction(m_add);

    m_body = new BodyStack(QStringLiteral("usersError"), this);
    m_list = new QWidget(m_body);
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(8);
    // The list is the only page added; updateBody chooses between it and the stack's loading and
    // error views.
    m_body->addPage(QStringLiteral("list"), m_list);
    body()->addWidget(m_body);

    UserList& users = m_state.users().usersStreamProvider();
    // The handlers use the list's row numbers directly as indices into m_cards and the layout,
    // which hold nothing but the cards.
    connect(&users, &RowListBase::wasReset, this, &UserManagementSection::rebuild);
    connect(&users, &RowListBase::rowsInserted, this, &UserManagementSection::insertRows);
    connect(&users, &RowListBase::rowChanged, this, &UserManagementSection::changeRow);
    connect(&users, &RowListBase::rowRemoved, this, &UserManagementSection::removeRow);
    connect(&users, &RowListBase::stateChanged, this, &UserManagementSection::updateBody);
    // A change of signed-in name or id can change which cards are marked as one's own.
    connect(&m_state.currentUserNameProvider, &ObservableBase::changed, this,
            &UserManagementSection::refreshSelf);
    connect(&m_state.currentUserIdProvider, &ObservableBase::changed, this,
            &UserManagementSection::refreshSelf);
    // Fill from whatever the list already holds, then pick the body view.
    rebuild();
    updateBody();
}

bool UserManagementSection::isSelf(const User& user) const
{
    // Either is enough: the row that signed in, or any account that shares
    // its full name (the name is what the rest of the records carry).
    return user.id == m_state.currentUserIdProvider.get() ||
           user.fullName == m_state.currentUserNameProvider.get();
}

UserCard* UserManagementSection::makeCard(const User& user)
{
    // Card signals are passed on unchanged; the screen connects the section's signals to the
    // dialogs.
    auto* card = new UserCard(user, isSelf(user), m_list);
    connect(card, &UserCard::editRequested, this, &UserManagementSection::editRequested);
    connect(card, &UserCard::toggleRequested, this, &UserManagementSection::toggleRequested);
    connect(card, &UserCard::resetRequested, this, &UserManagementSection::resetRequested);
    return card;
}

void UserManagementSection::rebuild()
{
    // Deleting each card also takes it out of the layout, so the column is empty before it is
    // refilled.
    qDeleteAll(m_cards);
    m_cards.clear();
    const UserList& users = m_state.users().usersStreamProvider();
    for (int i = 0; i < users.size(); ++i) {
        UserCard* card = makeCard(users.at(i));
        m_listColumn->addWidget(card);
        m_cards << card;
    }
    Q_EMIT cardsChanged();
}

void UserManagementSection::insertRows(int first, int count)
{
    const UserList& users = m_state.users().usersStreamProvider();
    // For first 2 and count 3, rows 2, 3 and 4 get cards at indices 2 to 4, and the later cards
    // move down three places, as in the list.
    for (int i = first; i < first + count; ++i) {
        UserCard* card = makeCard(users.at(i));
        m_listColumn->insertWidget(i, card);
        m_cards.insert(i, card);
    }
    Q_EMIT cardsChanged();
}

void UserManagementSection::changeRow(int row)
{
    // The card is updated in place and its buttons stay the same widgets, so no cardsChanged is
    // emitted.
    const User& user = m_state.users().usersStreamProvider().at(row);
    m_cards.at(row)->setUser(user, isSelf(user));
}

void UserManagementSection::removeRow(int row)
{
    // takeAt shifts the later cards down one index, just as removing the row shifts the list.
    delete m_cards.takeAt(row);
    Q_EMIT cardsChanged();
}

void UserManagementSection::refreshSelf()
{
    // Keeps each card's user and only works out again whether it is the signed-in account.
    for (UserCard* card : std::as_const(m_cards))
        card->setUser(card->user(), isSelf(card->user()));
}

void UserManagementSection::updateBody()
{
    const UserList& users = m_state.users().usersStreamProvider();
    using State = RowListBase::State;
    // Error takes precedence. An empty list that is not complete still counts as loading, while an
    // empty complete list shows the empty list page.
    if (users.state() == State::Error)
        m_body->showError(QStringLiteral("Error: ") + users.error());
    else if (users.state() == State::Loading || (users.size() == 0 && !users.isComplete()))
        m_body->showLoading();
    else
        m_body->showPage(QStringLiteral("list"));
}

UserCard* UserManagementSection::cardFor(qint64 userId) const
{
    // Linear search by id; returns null when no card holds that account.
    for (UserCard* card : m_cards) {
        if (card->user().id == userId)
            return card;
    }
    return nullptr;
}

QString UserManagementSection::bodyState() const
{
    return m_body->state();
}

QString UserManagementSection::errorText() const
{
    return m_body->errorText();
}

QList<QWidget*> UserManagementSection::focusOrder() const
{
    // The add button comes first, then the edit, toggle and reset buttons of each card in screen
    // order.
    QList<QWidget*> order{m_add};
    for (UserCard* card : m_cards)
        order << card->editButton() << card->toggleButton() << card->resetButton();
    return order;
}

// ---- Change My Password --------------------------------------------------------

ChangePasswordSection::ChangePasswordSection(AppState& state, QWidget* parent)
    : SettingsCard(QStringLiteral("Change My Password"),
                   settings::keyIcon(AppTheme::darkTheme().accent, 20), parent),
      m_state(state)
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("changePasswordSection"));
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    auto* label = new QLabel(QStringLiteral("Logged in as: "), this);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme.mutedText.name()));
    line->addWidget(label);
    m_name = new ElidedLabel(QString(), this);
    m_name->setObjectName(QStringLiteral("signedInName"));
    m_name->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 700;").arg(theme.lightText.name()));
    line->addWidget(m_name, 1);
    body()->addLayout(line);

    m_change = new QPushButton(withGap(settings::keyIcon(theme.lightText, 16), 16, 4),
                               QStringLiteral("Change My Password"), this);
    m_change->setIconSize(QSize(20, 16));
    m_change->setObjectName(QStringLiteral("changeMyPassword"));
    m_change->setAccessibleName(m_change->text());
    m_change->setCursor(Qt::PointingHandCursor);
    // The screen opens the change-password dialog on this signal.
    connect(m_change, &QPushButton::clicked, this, &ChangePasswordSection::changeRequested);
    body()->addWidget(m_change, 0, Qt::AlignLeft);

    // The accessible name reads m_name, so the text is set first.
    const auto showName = [this] {
        m_name->setText(m_state.currentUserNameProvider.get());
        m_name->setAccessibleName(signedInText());
    };
    connect(&m_state.currentUserNameProvider, &ObservableBase::changed, this, showName);
    // Called once so the name shows before the first change.
    showName();
}

QString ChangePasswordSection::signedInText() const
{
    return QStringLiteral("Logged in as: ") + m_name->text();
}

// ---- System --------------------------------------------------------------------

SystemSection::SystemSection(const QString& locationLine, QWidget* parent)
    : SettingsCard(QStringLiteral("System"),
                   icons::glyph(U'\u2699', AppTheme::darkTheme().accent, 20), parent)
{
    setObjectName(QStringLiteral("systemSection"));
    auto* notice = new QWidget(this);
    notice->setObjectName(QStringLiteral("storageNotice"));
    notice->setAttribute(Qt::WA_StyledBackground);
    notice->setStyleSheet(
        QStringLiteral("QWidget#storageNotice { background: rgba(76, 175, 80, 30); "
                       "border: 1px solid rgba(76, 175, 80, 90); "
                       "border-radius: 8px; }"));
    auto* col = new QVBoxLayout(notice);
    col->setContentsMargins(metrics::kBoxPadding);
    col->setSpacing(6);
    const QStringList texts = {
        QStringLiteral("VPS backup is available in a future update. Your data is currently "
                       "stored locally."),
        locationLine};
    // Two labels: the storage message, then the location line passed in.
    for (const QString& text : texts) {
        auto* l = new QLabel(text, notice);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        // Selectable so the text can be selected and copied.
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(AppTheme::darkTheme().lightText.name()));
        col->addWidget(l);
        m_lines << l;
    }
    // The location line is always the last of the two labels.
    m_lines.last()->setObjectName(QStringLiteral("location"));
    body()->addWidget(notice);
}

QStringList SystemSection::lines() const
{
    QStringList out;
    for (const QLabel* l : m_lines)
        out << l->text();
    return out;
}

// ---- System Info ---------------------------------------------------------------

SystemInfoSection::SystemInfoSection(AppState& state, QWidget* parent)
    : SettingsCard(QStringLiteral("System Info"),
                   icons::glyph(U'\u2139', AppTheme::darkTheme().accent, 20), parent)
{
    setObjectName(QStringLiteral("systemInfoSection"));
    // Fixed width, matching the right column's stretch of 0 on the screen.
    setFixedWidth(kWidth);
    addRow(QStringLiteral("App Version"), QStringLiteral("v") + QString::fromLatin1(kAppVersion));
    addRow(QStringLiteral("Organisation"), QStringLiteral("KAVU"));
    addRow(QStringLiteral("Database"), QStringLiteral("SQLite (local)"));
    addRow(QStringLiteral("Developed by"), QStringLiteral("MAROKI"));
    // The two count labels are kept so they can be filled when the database answers.
    m_members = addRow(QStringLiteral("Total Members"), QStringLiteral("0"));
    m_users = addRow(QStringLiteral("Total Users"), QStringLiteral("0"));

    // Counted by SQLite, once; the rows show 0 until then (and if it fails).
    auto task = [](QPointer<SystemInfoSection> self, DbWorker& db) -> QCoro::Task<> {
        // The count runs through the database worker, and the coroutine resumes when it completes.
        auto counting = db.run([](AppDatabase& d) { return systemCounts(d); });
        const SystemCounts counts = co_await counting;
        // The QPointer is null if the section was destroyed while counting, and then nothing is
        // touched.
        if (!self)
            co_return;
        self->m_members->setText(QString::number(counts.members));
        // The accessible description follows the value shown.
        self->m_members->setAccessibleDescription(self->m_members->text());
        self->m_users->setText(QString::number(counts.users));
        self->m_users->setAccessibleDescription(self->m_users->text());
        self->m_countsRead = true;
    }(QPointer<SystemInfoSection>(this), state.databaseProvider());
    // detach lets the task run on without this constructor waiting for it.
    detach(std::move(task), "Counting members and users");
}

QLabel* SystemInfoSection::addRow(const QString& label, const QString& value)
{
    const AppTheme theme = AppTheme::darkTheme();
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* name = new QLabel(label, this);
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("color: %1;").arg(theme.mutedText.name()));
    auto* v = new QLabel(value, this);
    v->setTextFormat(Qt::PlainText);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(theme.lightText.name()));
    // Screen readers get the row's label as its name and its value as its description.
    v->setAccessibleName(label);
    v->setAccessibleDescription(value);
    line->addWidget(name);
    line->addWidget(v, 1);
    body()->addLayout(line);
    // Kept so rows() can report the current texts, counts included.
    m_rows.append(std::make_pair(name, v));
    return v;
}

QList<std::pair<QString, QString>> SystemInfoSection::rows() const
{
    QList<std::pair<QString, QString>> out;
    for (const auto& [name, value] : m_rows)
        out.append(std::make_pair(name->text(), value->text()));
    return out;
}

ShortcutsSection::ShortcutsSection(QWidget* parent)
    : SettingsCard(QStringLiteral("Keyboard shortcuts"),
                   icons::glyph(U'\u2328', AppTheme::darkTheme().accent, 20), parent)
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("shortcutsSection"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    int row = 0;
    for (const ShortcutInfo& shortcut : keyboardShortcuts()) {
        // NativeText renders the sequence the way this platform shows shortcuts.
        auto* keys = new QLabel(shortcut.keys.toString(QKeySequence::NativeText), this);
        keys->setStyleSheet(
            QStringLiteral("color: %1; font-weight: 700;").arg(theme.lightText.name()));
        auto* action = new QLabel(shortcut.action, this);
        action->setWordWrap(true);
        action->setStyleSheet(QStringLiteral("color: %1;").arg(theme.mutedText.name()));
        // Top alignment keeps the keys level with the first line of a wrapped action.
        grid->addWidget(keys, row, 0, Qt::AlignTop);
        grid->addWidget(action, row, 1);
        m_rows.append(std::pair{keys, action});
        ++row;
    }
    // The action column takes the remaining width.
    grid->setColumnStretch(1, 1);
    body()->addLayout(grid);
}

QStringList ShortcutsSection::lines() const
{
    QStringList lines;
    for (const auto& [keys, action] : m_rows)
        lines << keys->text() + QStringLiteral(": ") + action->text();
    return lines;
}

}  // namespace kavu
