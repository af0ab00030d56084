/*
 * Builds one account's card as a widget row: a round avatar, a column holding the name with its
 * role and suspended tags, the username line and the last-login line, then three icon buttons. The
 * constructor lays the widgets out once and ends by calling setUser, which fills every text,
 * colour, tag, tooltip and visibility from a User and the isSelf flag, so the same card can be
 * refilled later. Each button re-emits its click as a request signal carrying the stored m_user.
 * paintEvent reads that same stored user's active flag to draw the card's surface.
 */
#include "ui/settings/user_card.h"

#include "core/format/formats.h"
#include "ui/settings/settings_widgets.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavu {

namespace {

// The avatar's fixed width and height in pixels; Avatar::paintEvent fills its whole rect as one
// circle.
constexpr int kAvatarSize = 40;
// Colours the key icon of the reset-password button.
const QColor kAmber(0xFFB74D);

// The round avatar: the role colour as a tint, the letter in the role colour.
class Avatar : public QWidget {
public:
    explicit Avatar(QWidget* parent) : QWidget(parent) { setFixedSize(kAvatarSize, kAvatarSize); }
    // Stores the letter and colour and calls update(), so the next paint uses them.
    void set(const QString& letter, const QColor& colour)
    {
        m_letter = letter;
        m_colour = colour;
        update();
    }
    QString letter() const { return m_letter; }

protected:
    // Paints the role colour at 20% opacity as a filled circle, then the letter centred over the
    // whole rect in the full colour, 17 px bold.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = m_colour;
        tint.setAlphaF(0.2f);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        // The half-pixel inset keeps the antialiased edge of the circle inside the widget, so it
        // is not clipped at the borders.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        QFont f = font();
        f.setPixelSize(17);
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(m_colour);
        p.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    QString m_letter;
    QColor m_colour;
};

// Returns a flat 32x32 tool button with an 18 px icon whose tooltip doubles as its accessible
// name. The caller sets the icon.
QToolButton* iconButton(const QString& name, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    // StrongFocus lets keyboard users Tab to the button; the stylesheet's focus rule then shows a
    // 1 px green border.
    b->setFocusPolicy(Qt::StrongFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(32, 32);
    // The idle border is transparent rather than absent, so the focus border has the same width
    // and does not shift the icon when it appears.
    b->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: 1px solid "
                                    "transparent; border-radius: 6px; }"
                                    "QToolButton:hover { background: rgba(255, 255, 255, 0.08); }"
                                    "QToolButton:focus { border: 1px solid #4CAF50; }"));
    return b;
}

}  // namespace

QString UserCard::initialOf(const QString& fullName)
{
    if (fullName.isEmpty())
        return QStringLiteral("U");
    // The first character as the reader sees it: a letter with its accents, an
    // emoji made of two code units, never half of one.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, fullName);
    // toNextBoundary gives the offset just past the first grapheme cluster. For an "e" followed by
    // a combining accent, end is 2, so both code units are kept and upper-cased together. If no
    // boundary is reported, one code unit is taken.
    const qsizetype end = graphemes.toNextBoundary();
    return fullName.left(end > 0 ? end : 1).toUpper();
}

UserCard::UserCard(const User& user, bool isSelf, QWidget* parent) : QWidget(parent)
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("userCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(12);
    m_avatar = new Avatar(this);
    // AlignTop keeps the avatar level with the name line when the text column is taller.
    row->addWidget(m_avatar, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    m_name = new ElidedLabel(QString(), this);
    m_name->setObjectName(QStringLiteral("userName"));
    m_name->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: 700;")
                              .arg(theme.lightText.name()));
    // Stretch 0 plus the stretch added after the tags keeps the role and suspended tags right
    // after the name, with the spare width to their right.
    nameRow->addWidget(m_name, 0);
    // The text is left empty here; setUser replaces this tag with one built from the user's role.
    m_role = new CardTag(QString(), theme.accent, this);
    nameRow->addWidget(m_role);
    // This tag's text never changes; setUser only shows or hides it.
    m_suspended = new CardTag(QStringLiteral("SUSPENDED"), StatusColours::Failure, this);
    m_suspended->setObjectName(QStringLiteral("suspendedTag"));
    nameRow->addWidget(m_suspended);
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    m_username = new ElidedLabel(QString(), this);
    m_username->setObjectName(QStringLiteral("userUsername"));
    m_username->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(theme.mutedText.name()));
    texts->addWidget(m_username);
    m_lastLogin = new QLabel(this);
    m_lastLogin->setObjectName(QStringLiteral("userLastLogin"));
    m_lastLogin->setTextFormat(Qt::PlainText);
    m_lastLogin->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px;").arg(theme.mutedText.name()));
    texts->addWidget(m_lastLogin);
    // The text column takes all spare width, so the fixed-size buttons stay at the right edge.
    row->addLayout(texts, 1);

    m_edit = iconButton(QStringLiteral("editUser"), QStringLiteral("Edit user"), this);
    m_edit->setIcon(icons::glyph(U'\u270E', StatusColours::Success, 18));
    // No tooltip yet: setUser picks the tooltip and icon from whether the user is active.
    m_toggle = iconButton(QStringLiteral("toggleUser"), QString(), this);
    m_reset = iconButton(QStringLiteral("resetPassword"), QStringLiteral("Reset password"), this);
    m_reset->setIcon(settings::keyIcon(kAmber, 18));
    for (QToolButton* b : {m_edit, m_toggle, m_reset})
        row->addWidget(b, 0, Qt::AlignVCenter);
    // The lambdas read m_user when clicked, so after setUser a click sends the new user.
    connect(m_edit, &QToolButton::clicked, this, [this] { Q_EMIT editRequested(m_user); });
    connect(m_toggle, &QToolButton::clicked, this, [this] { Q_EMIT toggleRequested(m_user); });
    connect(m_reset, &QToolButton::clicked, this, [this] { Q_EMIT resetRequested(m_user); });

    setUser(user, isSelf);
}

void UserCard::setUser(const User& user, bool isSelf)
{
    m_user = user;
    const QColor colour = settings::roleColour(user.role);
    // The cast holds because the constructor always creates m_avatar as an Avatar.
    static_cast<Avatar*>(m_avatar)->set(initialOf(user.fullName), colour);
    m_name->setText(user.fullName);
    // The tag is made again: a pill's text and colour are fixed when it is made.
    auto* role = new CardTag(user.role, colour, this);
    role->setObjectName(QStringLiteral("roleTag"));
    // layout() is the outer row, and the role tag sits in the nested name row, so the search must
    // be recursive. The new tag takes the old one's slot before the old tag is deleted.
    layout()->replaceWidget(m_role, role, Qt::FindChildrenRecursively);
    delete m_role;
    m_role = role;
    m_suspended->setVisible(!user.isActive);
    m_username->setText(QStringLiteral("@") + user.username);
    // With no last-login time, the text is cleared and the line hidden. The getter below then
    // returns an empty string.
    m_lastLogin->setText(user.lastLoginAt
                             ? QStringLiteral("Last login: ") + formatDateTime(user.lastLoginAt)
                             : QString());
    m_lastLogin->setVisible(user.lastLoginAt.has_value());

    const QString tip =
        user.isActive ? QStringLiteral("Suspend user") : QStringLiteral("Activate user");
    m_toggle->setToolTip(tip);
    m_toggle->setAccessibleName(tip);
    m_toggle->setIcon(user.isActive ? settings::stopIcon(StatusColours::Failure, 18)
                                    : icons::glyph(U'\u2714', StatusColours::Success, 18));
    // The signed-in user cannot suspend their own account from their card.
    m_toggle->setVisible(!isSelf);
    setAccessibleName(user.fullName);
    setAccessibleDescription(QStringLiteral("@") + user.username);
    // Repaints because paintEvent draws the surface from m_user.isActive.
    update();
}

bool UserCard::showsToggle() const
{
    // isVisibleTo(this) asks whether the button would show if the card were shown. So the answer
    // holds even while the card itself is off screen.
    return m_toggle->isVisibleTo(this);
}

QString UserCard::avatarLetter() const
{
    return static_cast<Avatar*>(m_avatar)->letter();
}

QString UserCard::nameText() const
{
    return m_name->text();
}

QString UserCard::usernameText() const
{
    return m_username->text();
}

QString UserCard::lastLoginText() const
{
    return m_lastLogin->isVisibleTo(this) ? m_lastLogin->text() : QString();
}

bool UserCard::showsSuspendedTag() const
{
    return m_suspended->isVisibleTo(this);
}

bool UserCard::isNameElided() const
{
    return m_name->isElided();
}

void UserCard::paintEvent(QPaintEvent*)
{
    // A lighter surface than the card around it; tinted red while suspended.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Active: a faint white fill at alpha 12 of 255 with a slate border. Suspended: the failure
    // colour at 10% fill with a 60% border.
    if (m_user.isActive) {
        p.setPen(QPen(QColor(0x3A3F5C), 1));
        p.setBrush(QColor(255, 255, 255, 12));
    } else {
        QColor border = StatusColours::Failure;
        border.setAlphaF(0.6f);
        QColor tint = StatusColours::Failure;
        tint.setAlphaF(0.10f);
        p.setPen(QPen(border, 1));
        p.setBrush(tint);
    }
    p.drawRoundedRect(r, 8, 8);
}

}  // namespace kavu
