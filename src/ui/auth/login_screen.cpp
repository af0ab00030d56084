/*
 * Builds the sign-in screen: a fixed brand panel beside a card holding username and password
 * boxes, a show/hide password toggle, an error bar and a busy sign-in button. The button and
 * Return in either box go to startSignIn, which checks the fields, marks the screen running and
 * detaches the runSignIn coroutine. That coroutine awaits handleLogin, then either moves to
 * "/dashboard" or clears the running mark and shows the error. The card also follows two
 * observables on AppState, the database damage text and the backup restored notice: a damaged
 * database shows an error bar with a restore button, and a finished restore shows a success bar.
 * The message accessors report a bar's text only while that bar is shown.
 */
#include "ui/auth/login_screen.h"

#include "core/app_state.h"
#include "core/app_version.h"
#include "core/auth/sign_in.h"
#include "core/backup/backup_notifier.h"
#include "core/detach.h"
#include "ui/components/app_text_box.h"
#include "ui/components/busy_button.h"
#include "ui/components/info_bar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavu {

namespace {
// Sets the size in pixels, passes the weight straight through as a QFont::Weight value, and
// colours the text through the palette's WindowText role rather than a style sheet.
QLabel* label(const QString& text, int pixelSize, int weight, const QColor& colour, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}
}  // namespace

// The panel and card share the row with stretch factors 5 and 4, so the panel takes five ninths of
// any spare width; zero margins and spacing let the panel's gradient reach the window edges.
LoginScreen::LoginScreen(AppState& state, std::function<void(const QString&)> go, QWidget* parent)
    : QWidget(parent), m_state(state), m_go(std::move(go))
{
    setObjectName(QStringLiteral("page"));
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildBrandPanel(), 5);
    row->addWidget(buildCard(), 4);
}

// Every colour comes from AppTheme::darkTheme(), and the background is a fixed gradient in the
// style sheet.
QWidget* LoginScreen::buildBrandPanel()
{
    const AppTheme theme = AppTheme::darkTheme();
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("brandPanel"));
    // The ID selector keeps the gradient on this panel alone; a selector-less rule would also
    // apply to every child label.
    panel->setStyleSheet(
        QStringLiteral("#brandPanel { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                       "stop:0 #0F2E1A, stop:1 #13162A); }"));
    auto* col = new QVBoxLayout(panel);
    col->setAlignment(Qt::AlignCenter);
    col->setSpacing(10);

    auto* logo = label(QStringLiteral("T"), 40, 700, Qt::white, panel);
    logo->setFixedSize(84, 84);
    logo->setAlignment(Qt::AlignCenter);
    logo->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 18px;").arg(theme.accent.name()));
    col->addWidget(logo, 0, Qt::AlignHCenter);
    col->addSpacing(12);
    auto* title = label(QStringLiteral("TAMSALI BELU CARE "), 30, 700, theme.lightText, panel);
    col->addWidget(title, 0, Qt::AlignHCenter);
    col->addWidget(label(QStringLiteral("Medical & Bereavement Scheme"), 18, 600,
                         theme.accentShades.at(5), panel),
                   0, Qt::AlignHCenter);
    col->addWidget(label(QStringLiteral("Olmera"), 15, 400, theme.mutedText, panel), 0,
                   Qt::AlignHCenter);
    col->addSpacing(18);

    auto* badge = new QWidget(panel);
    badge->setObjectName(QStringLiteral("authorisedBadge"));
    // A plain QWidget does not paint the background and border from its style sheet without this
    // attribute, so the badge would draw nothing.
    badge->setAttribute(Qt::WA_StyledBackground);
    badge->setStyleSheet(
        QStringLiteral("#authorisedBadge { border: 1px solid %1; border-radius: 12px; "
                       "background: rgba(76, 175, 80, 0.12); }")
            .arg(theme.accent.name()));
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(14, 6, 14, 6);
    auto* shield = new QLabel(badge);
    shield->setPixmap(icons::lock(theme.accent, 16).pixmap(16, 16));
    badgeRow->addWidget(shield);
    badgeRow->addWidget(
        label(QStringLiteral("Authorised Personnel Only"), 13, 600, theme.accent, badge));
    col->addWidget(badge, 0, Qt::AlignHCenter);
    return panel;
}

// Creates the fixed-width card centred in its side and wires the sign-in inputs; it also builds
// the damage and restore bars and subscribes them to AppState, so it relies on m_state already
// being set, which the constructor guarantees.
QWidget* LoginScreen::buildCard()
{
    const AppTheme theme = AppTheme::darkTheme();
    auto* side = new QWidget(this);
    auto* outer = new QVBoxLayout(side);
    outer->setAlignment(Qt::AlignCenter);

    auto* card = new QWidget(side);
    card->setObjectName(QStringLiteral("signInCard"));
    card->setFixedWidth(380);
    card->setStyleSheet(
        QStringLiteral("#signInCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(theme.cardBackground.name(), theme.cardBorder.name()));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(28, 28, 28, 24);
    col->setSpacing(8);

    col->addWidget(label(QStringLiteral("Sign In"), 24, 700, theme.lightText, card));
    col->addWidget(label(QStringLiteral("Enter your credentials to continue"), 13, 400,
                         theme.mutedText, card));
    col->addSpacing(14);

    auto* userLabel = label(QStringLiteral("Username"), 13, 600, theme.lightText, card);
    m_username = new AppTextBox(QStringLiteral("Enter username"), false, {}, card);
    m_username->setObjectName(QStringLiteral("username"));
    m_username->setLeadingIcon(icons::person(theme.fieldBorder));
    // The box takes the label's text as its accessible name, and the buddy link ties the label to
    // the box.
    m_username->setAccessibleName(userLabel->text());
    userLabel->setBuddy(m_username);
    col->addWidget(userLabel);
    col->addWidget(m_username);
    col->addSpacing(6);

    auto* passLabel = label(QStringLiteral("Password"), 13, 600, theme.lightText, card);
    m_password = new AppTextBox(QStringLiteral("Enter password"), true, {}, card);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setLeadingIcon(icons::lock(theme.fieldBorder));
    m_password->setAccessibleName(passLabel->text());
    passLabel->setBuddy(m_password);
    // The eye toggle is a trailing action inside the password box; it must exist before
    // setPasswordHidden runs, because that method sets the action's icon and text.
    m_eye = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_eye->setObjectName(QStringLiteral("eye"));
    connect(m_eye, &QAction::triggered, this, [this] { setPasswordHidden(!m_passwordHidden); });
    // Starts masked, and gives the eye action its first icon and text.
    setPasswordHidden(true);
    col->addWidget(passLabel);
    col->addWidget(m_password);
    col->addSpacing(6);

    m_error = new InfoBar(card);  // hidden until a sign-in fails
    m_error->setObjectName(QStringLiteral("errorBox"));
    col->addWidget(m_error);
    col->addSpacing(4);

    m_signIn = new BusyButton(QStringLiteral("Sign In"), card);
    m_signIn->setObjectName(QStringLiteral("signIn"));
    m_signIn->setMinimumHeight(40);
    col->addWidget(m_signIn);
    // All three triggers go to startSignIn, whose m_running check turns away a second trigger
    // while a check is running, such as Return pressed twice.
    connect(m_signIn, &QPushButton::clicked, this, &LoginScreen::startSignIn);
    connect(m_username, &QLineEdit::returnPressed, this, &LoginScreen::startSignIn);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginScreen::startSignIn);

    col->addSpacing(10);
    auto* divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(theme.cardBorder.name()));
    col->addWidget(divider);
    auto* footer =
        label(QStringLiteral("Powered by KAVU \u00B7 v%1").arg(QLatin1String(kAppVersion)), 12, 400,
              theme.mutedText, card);
    col->addWidget(footer, 0, Qt::AlignHCenter);

    // After the sign-in form: a damaged database, and what a restore did.
    m_damage = new InfoBar(card);
    m_damage->setObjectName(QStringLiteral("damageBox"));
    m_damage->closeButton()->hide();  // it stays while the file is damaged
    col->addWidget(m_damage);
    m_restoreDamaged = new QPushButton(QStringLiteral("Restore from Backup\u2026"), card);
    m_restoreDamaged->setObjectName(QStringLiteral("restoreDamaged"));
    m_restoreDamaged->setAccessibleName(m_restoreDamaged->text());
    connect(m_restoreDamaged, &QPushButton::clicked, this, [this] { openDamagedRestoreDialog(); });
    col->addWidget(m_restoreDamaged);
    m_restored = new InfoBar(card);
    m_restored->setObjectName(QStringLiteral("restoredBox"));
    col->addWidget(m_restored);
    // The backup file chooser is taken once and handed to every restore dialog this screen opens.
    m_chooser = systemBackupFileChooser();
    // Each change re-runs the matching update; the direct calls below show whatever state already
    // exists when the card is built.
    connect(&m_state.databaseDamageProvider, &ObservableBase::changed, this,
            &LoginScreen::updateDamage);
    connect(&m_state.backups().restoredNotice(), &ObservableBase::changed, this,
            &LoginScreen::updateRestored);
    updateDamage();
    updateRestored();

    outer->addWidget(card);
    return side;
}

void LoginScreen::updateDamage()
{
    // An empty damage text hides both the bar and the restore button; otherwise the text is quoted
    // in the message, so a text "x" gives "cannot be read (x)".
    const QString damage = m_state.databaseDamageProvider.get();
    if (damage.isEmpty()) {
        m_damage->hide();
        m_restoreDamaged->hide();
        return;
    }
    m_damage->show(QStringLiteral("The database file is damaged"),
                   QStringLiteral("The records on this desktop cannot be read (%1). Restore the "
                                  "newest good backup to go on working; the damaged file is kept.")
                       .arg(damage),
                   InfoBar::Severity::Error);
    m_restoreDamaged->show();
}

void LoginScreen::updateRestored()
{
    // An empty notice hides the success bar; any other text is shown as its message.
    const QString notice = m_state.backups().restoredNotice().get();
    if (notice.isEmpty())
        m_restored->hide();
    else
        m_restored->show(QStringLiteral("Backup restored"), notice, InfoBar::Severity::Success);
}

// Gives an empty string while the bar is hidden, whatever message the bar still holds.
QString LoginScreen::damageMessage() const
{
    return m_damage->isHidden() ? QString() : m_damage->message();
}

QString LoginScreen::restoredMessage() const
{
    return m_restored->isHidden() ? QString() : m_restored->message();
}

// Each call makes a new dialog that deletes itself on close and opens it with QDialog::open, so it
// is window-modal and this call returns at once; acceptance moves focus back to the username box.
DamagedRestoreDialog* LoginScreen::openDamagedRestoreDialog()
{
    auto* dialog = new DamagedRestoreDialog(m_state, m_chooser, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] { m_username->setFocus(); });
    dialog->open();
    return dialog;
}

QString LoginScreen::errorMessage() const
{
    return m_error->isHidden() ? QString() : m_error->message();
}

// Switches the echo mode and updates the eye action's icon and text together, so the toggle always
// describes what a press would do next.
void LoginScreen::setPasswordHidden(bool hidden)
{
    m_passwordHidden = hidden;
    m_password->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    m_eye->setIcon(icons::eye(AppTheme::darkTheme().fieldBorder, !hidden));
    m_eye->setText(hidden ? QStringLiteral("Show password") : QStringLiteral("Hide password"));
    // The box draws the action as a button of its own; screen readers need its name too.
    for (QToolButton* button : m_password->findChildren<QToolButton*>()) {
        // Only the button drawn for m_eye is renamed; any other tool buttons inside the box are
        // left alone.
        if (button->defaultAction() == m_eye)
            button->setAccessibleName(m_eye->text());
    }
}

// An empty message hides the bar; anything else is shown with no title and error severity.
void LoginScreen::setError(const QString& message)
{
    if (message.isEmpty())
        m_error->hide();
    else
        m_error->show(QString(), message, InfoBar::Severity::Error);
}

// m_running is what startSignIn checks, and the busy button shows the same state.
void LoginScreen::setRunning(bool running)
{
    m_running = running;
    m_signIn->setBusy(running);
}

// The screen may be replaced or closed while the check runs, hence the guard.
QCoro::Task<> LoginScreen::runSignIn(QPointer<LoginScreen> self, QString username, QString password)
{
    // The credentials are by-value parameters, so the coroutine frame keeps its own copies across
    // the await.
    AppState& state = self->m_state;
    auto signingIn = handleLogin(state, username, password);
    // Suspends until handleLogin completes; the screen may be closed in the meantime.
    const SignInResult result = co_await signingIn;
    // QPointer turns null when the screen is destroyed, so this test comes before any member is
    // touched after the await.
    if (!self)
        co_return;  // the screen went away while the check ran
    if (result.signedIn) {
        // Clearing the notice on success hides this screen's success bar through its observer and
        // keeps a later login screen from showing it again.
        state.backups().restoredNotice().set(QString());
        self->m_go(QStringLiteral("/dashboard"));  // replaces this screen; the running mark stays
        co_return;
    }
    // On failure the button becomes usable again and result.error is shown; an empty error only
    // hides the bar.
    self->setRunning(false);
    self->setError(result.error);
}

void LoginScreen::startSignIn()
{
    // Drops triggers while a check is already running.
    if (m_running)
        return;
    const QString username = m_username->text();
    const QString password = m_password->text();
    // The username is tested trimmed, so spaces alone count as empty, but the password is tested
    // as typed, so a password of spaces passes; the untrimmed username is what gets sent.
    if (username.trimmed().isEmpty() || password.isEmpty()) {
        setError(QStringLiteral("Please enter your username and password."));
        return;
    }
    // Marking running before starting makes a repeat trigger during the check stop at the test
    // above, and the old error is cleared first.
    setRunning(true);
    setError(QString());
    // Passing this converts to the QPointer that runSignIn checks after its await; detach takes
    // the task without awaiting it, under the label "Sign-in".
    detach(runSignIn(this, username, password), "Sign-in");
}

}  // namespace kavu
