/*
 * Draws the dashboard's cards: a reserve card, a notifications panel of alert boxes, and a
 * recent-members list. It also draws two small painted widgets they use: TagPill and FittedText.
 * The cards paint their rounded background in paintEvent through paintCard, and build their text
 * through label(), which sets plain text, font and palette colour. The panel and the members card
 * rebuild their list layouts on every setAlerts or setMembers call, deleting the old widgets
 * first. alertBoxes and rows then pick out the current rows by object name.
 */
#include "ui/dashboard/dashboard_cards.h"

#include "core/format/formats.h"
#include "ui/components/section_header.h"
#include "ui/components/status_badge.h"
#include "ui/components/thin_progress_bar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace kavu {

namespace {

constexpr int kRadius = 12;

// Works on the copy passed in, so the caller's colour keeps its alpha.
QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// The dark rounded card with a thin border that the stat cards have too.
void paintCard(QWidget* w)
{
    const AppTheme theme = AppTheme::darkTheme();
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.cardBorder, 1));
    p.setBrush(theme.cardBackground);
    // The half-pixel inset puts the 1px border on whole pixels inside the widget, so antialiasing
    // does not clip it at the edges.
    p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

QLabel* label(const QString& text, int pixelSize, int weight, const QColor& colour, QWidget* parent,
              const QString& objectName = {})
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);  // names and districts are stored data, never markup
    l->setFont(TextStyle{pixelSize, weight, {}}.font());
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    // The object name is set only when one is given, so unnamed labels keep Qt's empty default.
    if (!objectName.isEmpty())
        l->setObjectName(objectName);
    return l;
}

QLabel* iconLabel(const QIcon& icon, int size, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setPixmap(icon.pixmap(size, size));
    // The fixed size stops the layout from stretching the icon's label.
    l->setFixedSize(size, size);
    return l;
}

QIcon alertIcon(DashboardAlert::Icon icon, const QColor& colour)
{
    switch (icon) {
    case DashboardAlert::Icon::Claims:
        return icons::document(colour, 18);
    case DashboardAlert::Icon::Grace:
        return icons::glyph(U'\u26A0', colour, 18);
    case DashboardAlert::Icon::Renewals:
        return icons::glyph(U'\u21BB', colour, 18);
    case DashboardAlert::Icon::Pending:
        return icons::hourglass(colour, 18);
    case DashboardAlert::Icon::Lapsed:
        return icons::glyph(U'\u2298', colour, 18);
    }
    // Each enumerator listed above returns inside the switch. This empty icon is reached only for
    // any other value.
    return {};
}

// One alert: its icon and title in its colour, the "URGENT" tag, the detail.
class AlertBox : public QWidget {
public:
    // The alert's colour drives the icon, the title, the URGENT tag and the painted frame. The
    // title and detail also become the accessible name and description.
    AlertBox(const DashboardAlert& alert, QWidget* parent) : QWidget(parent), m_colour(alert.colour)
    {
        const AppTheme theme = AppTheme::darkTheme();
        setObjectName(QStringLiteral("alert"));
        setAccessibleName(alert.title);
        setAccessibleDescription(alert.detail);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        row->addWidget(iconLabel(alertIcon(alert.icon, m_colour), 18, this), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* titleLine = new QHBoxLayout;
        titleLine->setSpacing(8);
        auto* title = label(alert.title, 13, 600, m_colour, this, QStringLiteral("alertTitle"));
        title->setWordWrap(true);
        titleLine->addWidget(title, 1);
        // At the end of the title's line, so a long title wraps beside it.
        if (alert.urgent) {
            auto* tag = new TagPill(QStringLiteral("URGENT"), m_colour, 9, this);
            tag->setObjectName(QStringLiteral("urgentTag"));
            titleLine->addWidget(tag, 0, Qt::AlignTop);
        }
        texts->addLayout(titleLine);
        auto* detail =
            label(alert.detail, 11, 400, theme.mutedText, this, QStringLiteral("alertDetail"));
        detail->setWordWrap(true);
        texts->addWidget(detail);
        row->addLayout(texts, 1);
    }

protected:
    // The frame uses the alert's colour at 30% opacity for the border and 8% for the fill.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withAlpha(m_colour, 0.3), 1));
        p.setBrush(withAlpha(m_colour, 0.08));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor m_colour;
};

// A round badge with the member's initial.
class InitialBadge : public QWidget {
public:
    InitialBadge(const QString& initial, QWidget* parent) : QWidget(parent), m_initial(initial)
    {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QColor green = AppTheme::darkTheme().accent;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(green, 0.18));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(AppTheme::darkTheme().accentShades.at(5));
        p.setFont(TextStyle{15, 700, {}}.font());
        p.drawText(rect(), Qt::AlignCenter, m_initial);
    }

private:
    QString m_initial;
};

}  // namespace

// With a fixed size policy, layouts use sizeHint as is, so the pill hugs its text.
TagPill::TagPill(const QString& text, const QColor& colour, int pixelSize, QWidget* parent)
    : QWidget(parent), m_text(text), m_colour(colour)
{
    setFont(TextStyle{pixelSize, 700, {}}.font());
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TagPill::sizeHint() const
{
    const QFontMetrics fm(font());
    // Adds 14px of width, 7 on each side, and 4px of height around the text.
    return {fm.horizontalAdvance(m_text) + 14, fm.height() + 4};
}

void TagPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_colour);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height gives fully round ends.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

// The height is fixed to the font height at the largest size, so a shrunken text never changes the
// row's height.
FittedText::FittedText(const QString& text, const QColor& colour, int largest, int smallest,
                       QWidget* parent)
    : QWidget(parent), m_text(text), m_colour(colour), m_largest(largest), m_smallest(smallest)
{
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(QFontMetrics(TextStyle{largest, 700, {}}.font()).height());
}

int FittedText::widthAt(int pixelSize) const
{
    // The extra pixel keeps text that exactly fills the width from counting as a fit that could
    // clip its last glyph.
    return QFontMetrics(TextStyle{pixelSize, 700, {}}.font()).horizontalAdvance(m_text) + 1;
}

// Steps down one pixel size at a time until the text fits the current width. For example, with 24
// and 15, as the reserve card uses, a narrow card tries 23, 22 and so on. It stops at the first
// size that fits, and never goes below m_smallest, even if the text is still too wide there.
int FittedText::fittedPixelSize() const
{
    int size = m_largest;
    while (size > m_smallest && widthAt(size) > width())
        --size;
    return size;
}

QSize FittedText::sizeHint() const
{
    return {widthAt(m_largest), height()};
}

// The minimum is the width at the smallest size, so layouts may narrow the widget only as far as
// the text can still shrink.
QSize FittedText::minimumSizeHint() const
{
    return {widthAt(m_smallest), height()};
}

void FittedText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(TextStyle{fittedPixelSize(), 700, {}}.font());
    p.setPen(m_colour);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

// The balance shrinks from 24px to 15px to fit a narrow card. The bar and the label beneath it
// both show the retained share.
ReserveCard::ReserveCard(const ReserveFigures& figures, QWidget* parent) : QWidget(parent)
{
    const AppTheme theme = AppTheme::darkTheme();
    const QColor green = StatusColours::Success;
    setObjectName(QStringLiteral("reserveCard"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 18, 18, 16);
    col->setSpacing(4);

    auto* tile = new QLabel(this);
    tile->setObjectName(QStringLiteral("reserveIcon"));
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(
        QStringLiteral("QLabel#reserveIcon { background: rgba(76, 175, 80, 38); border-radius: "
                       "10px; }"));
    tile->setPixmap(icons::wallet(green, 22).pixmap(22, 22));
    col->addWidget(tile);
    col->addSpacing(10);

    col->addWidget(label(QStringLiteral("Reserve Balance"), 13, 400, theme.mutedText, this,
                         QStringLiteral("reserveTitle")));
    m_balance = new FittedText(formatUGX(figures.balance), green, 24, 15, this);
    m_balance->setObjectName(QStringLiteral("reserveBalance"));
    col->addWidget(m_balance);
    col->addSpacing(6);
    m_bar = new ThinProgressBar(this);
    m_bar->setObjectName(QStringLiteral("reserveBar"));
    m_bar->setValue(figures.retainedShare, green);
    col->addWidget(m_bar);
    m_retained = label(retainedLabel(figures.retainedShare), 11, 400, QColor(0x78909C), this,
                       QStringLiteral("reserveRetained"));
    col->addWidget(m_retained);
    col->addStretch(1);

    setAccessibleName(QStringLiteral("Reserve Balance"));
    // The balance and retained texts, joined by a space, form the card's accessible description.
    setAccessibleDescription(m_balance->text() + u' ' + m_retained->text());
}

QString ReserveCard::retainedLabel(double share)
{
    // For example, a share of 0.456 rounds to 46, giving "46% retained". NaN or infinity gives "0%
    // retained".
    const double percent = std::isfinite(share) ? std::round(share * 100) : 0;
    return QString::number(qint64(percent)) + QStringLiteral("% retained");
}

QString ReserveCard::balanceText() const
{
    return m_balance->text();
}

QString ReserveCard::retainedText() const
{
    return m_retained->text();
}

void ReserveCard::paintEvent(QPaintEvent*)
{
    paintCard(this);
}

// The urgent pill starts hidden with no text. The heading row must stay the column's first item,
// because setAlerts finds it by index 0.
NotificationsPanel::NotificationsPanel(QWidget* parent) : QWidget(parent)
{
    const AppTheme theme = AppTheme::darkTheme();
    setObjectName(QStringLiteral("notificationsPanel"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 14, 18, 18);
    col->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(iconLabel(icons::bell(theme.accent, 18), 18, this));
    auto* title = label(QStringLiteral("Notifications"), 17, 600, theme.lightText, this,
                        QStringLiteral("notificationsTitle"));
    heading->addWidget(title);
    m_urgent = new TagPill(QString(), StatusColours::Failure, 11, this);
    m_urgent->setObjectName(QStringLiteral("urgentPill"));
    m_urgent->hide();
    heading->addWidget(m_urgent);
    heading->addStretch(1);
    col->addLayout(heading);
    m_list = new QVBoxLayout;
    m_list->setSpacing(8);
    col->addLayout(m_list);
    col->addStretch(1);
}

void NotificationsPanel::setAlerts(const std::vector<DashboardAlert>& alerts)
{
    const AppTheme theme = AppTheme::darkTheme();
    // Takes items from the front until the layout is empty. Each widget is deleted at once, so
    // later findChild and layout searches see only the new rows.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* w = item->widget())
            delete w;
        delete item;
    }
    qsizetype urgent = 0;
    for (const DashboardAlert& alert : alerts) {
        m_list->addWidget(new AlertBox(alert, this));
        urgent += alert.urgent ? 1 : 0;
    }
    // No alerts gives a single centred "All clear" row in place of alert boxes.
    if (alerts.empty()) {
        auto* clear = new QWidget(this);
        clear->setObjectName(QStringLiteral("allClear"));
        auto* row = new QHBoxLayout(clear);
        row->setContentsMargins(0, 12, 0, 12);
        row->setSpacing(10);
        row->addStretch(1);
        row->addWidget(iconLabel(icons::glyph(U'\u2714', StatusColours::Success, 20), 20, clear));
        row->addWidget(label(QStringLiteral("All clear \u2014 no alerts"), 13, 400, theme.mutedText,
                             clear, QStringLiteral("allClearText")));
        row->addStretch(1);
        m_list->addWidget(clear);
    }
    // A fresh pill, since its size follows its text.
    auto* heading = static_cast<QHBoxLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(0));
    auto* pill = new TagPill(QString::number(urgent) + QStringLiteral(" urgent"),
                             StatusColours::Failure, 11, this);
    pill->setObjectName(QStringLiteral("urgentPill"));
    // For example, three urgent alerts give "3 urgent". Zero hides the pill.
    pill->setVisible(urgent > 0);
    heading->replaceWidget(m_urgent, pill);
    delete m_urgent;
    m_urgent = pill;
}

QString NotificationsPanel::urgentText() const
{
    // isVisibleTo(this) answers for the pill's own setting, whether or not the panel itself is on
    // screen.
    return m_urgent->isVisibleTo(this) ? m_urgent->text() : QString();
}

QList<QWidget*> NotificationsPanel::alertBoxes() const
{
    QList<QWidget*> boxes;
    for (int i = 0; i < m_list->count(); ++i) {
        QWidget* w = m_list->itemAt(i)->widget();
        // Matching on the name "alert" leaves the all-clear row out of the count.
        if (w && w->objectName() == QLatin1String("alert"))
            boxes.append(w);
    }
    return boxes;
}

void NotificationsPanel::paintEvent(QPaintEvent*)
{
    paintCard(this);
}

RecentMembersCard::RecentMembersCard(Navigator go, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("recentMembersCard"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 10, 12, 14);
    col->setSpacing(6);
    // go is moved into the header's callback, so "View All" navigates to "/members".
    m_header = new SectionHeader(
        QStringLiteral("Recent Members"), QStringLiteral("View All"),
        [go = std::move(go)] { go(QStringLiteral("/members")); }, this);
    col->addWidget(m_header);
    m_list = new QVBoxLayout;
    m_list->setSpacing(0);
    col->addLayout(m_list);
    col->addStretch(1);
}

QString RecentMembersCard::initialOf(const QString& fullName)
{
    // An empty name gives "?". Otherwise the first character is upper-cased, so a name starting
    // with "k" gives "K".
    return fullName.isEmpty() ? QStringLiteral("?") : fullName.left(1).toUpper();
}

void RecentMembersCard::setMembers(const std::vector<Member>& members)
{
    const AppTheme theme = AppTheme::darkTheme();
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* w = item->widget())
            delete w;
        delete item;
    }
    // No members gives only the centred message, and no rows.
    if (members.empty()) {
        auto* empty = label(QStringLiteral("No members registered yet."), 13, 400, theme.mutedText,
                            this, QStringLiteral("noMembers"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(0, 24, 0, 24);
        m_list->addWidget(empty);
        return;
    }
    for (const Member& m : members) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("recentMember"));
        row->setAccessibleName(m.fullName);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 7, 6, 7);
        line->setSpacing(12);
        line->addWidget(new InitialBadge(initialOf(m.fullName), row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = label(m.fullName, 14, 600, theme.lightText, row, QStringLiteral("memberName"));
        name->setWordWrap(true);  // a long name takes a second line rather than widening the card
        texts->addWidget(name);
        auto* info = label(m.memberId + QStringLiteral(" \u00B7 ") + m.district, 12, 400,
                           theme.mutedText, row, QStringLiteral("memberInfo"));
        info->setWordWrap(true);
        texts->addWidget(info);
        line->addLayout(texts, 1);
        line->addWidget(new StatusBadgeSmall(m.status, row), 0, Qt::AlignVCenter);
        m_list->addWidget(row);
    }
}

QList<QWidget*> RecentMembersCard::rows() const
{
    QList<QWidget*> rows;
    for (int i = 0; i < m_list->count(); ++i) {
        QWidget* w = m_list->itemAt(i)->widget();
        if (w && w->objectName() == QLatin1String("recentMember"))
            rows.append(w);
    }
    return rows;
}

bool RecentMembersCard::showsEmptyMessage() const
{
    // findChild searches every descendant. This works because setMembers deletes the old message
    // immediately instead of leaving it behind.
    return findChild<QLabel*>(QStringLiteral("noMembers")) != nullptr;
}

void RecentMembersCard::paintEvent(QPaintEvent*)
{
    paintCard(this);
}

}  // namespace kavu
