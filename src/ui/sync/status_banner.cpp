/*
 * Shows one sync state as a rounded panel: an icon, a title in the status colour, a detail line,
 * and a count of rows waiting to upload that appears only while some wait. setState works out
 * every text, colour and accessible name from the state and stores the colour in m_colour.
 * paintEvent reads m_colour to draw the tinted fill and the border. titleOf, detailOf and colourOf
 * are static, so other code can get the same texts and colour without a banner.
 */
#include "ui/sync/status_banner.h"

#include "core/format/formats.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kavu {

namespace {
// The banner's grey is lighter than the shell's: it has to read on the tint.
const QColor kNeverGrey(0x9A, 0xA5, 0xB4);

// Word-wrapped, so a long error detail makes the banner taller rather than wider.
QLabel* plainLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);  // error texts come from outside
    l->setWordWrap(true);
    return l;
}

// Syncing and error each have their own glyph. Every other status, never included, shows the cloud
// in the status colour.
QIcon iconOf(SyncStatus status, const QColor& colour)
{
    switch (status) {
    case SyncStatus::syncing:
        return icons::glyph(U'\u21BB', colour, 28);
    case SyncStatus::error:
        return icons::glyph(U'\u26A0', colour, 28);
    default:
        return icons::cloud(colour, 28);
    }
}
}  // namespace

StatusBanner::StatusBanner(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("statusBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(14);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(28, 28);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    m_title = plainLabel(this);
    m_title->setObjectName(QStringLiteral("bannerTitle"));
    m_detail = plainLabel(this);
    m_detail->setObjectName(QStringLiteral("bannerDetail"));
    m_pending = plainLabel(this);
    m_pending->setObjectName(QStringLiteral("bannerPending"));
    col->addWidget(m_title);
    col->addWidget(m_detail);
    col->addWidget(m_pending);
    row->addLayout(col, 1);
    // Starts from a default SyncState, so the labels and the colour are set before the first real
    // state arrives.
    setState(SyncState{});
}

// never leaves the switch and reaches the final return, as does any value the switch does not
// list.
QString StatusBanner::titleOf(SyncStatus status)
{
    switch (status) {
    case SyncStatus::connected:
        return QStringLiteral("Connected and syncing");
    case SyncStatus::syncing:
        return QStringLiteral("Syncing now...");
    case SyncStatus::offline:
        return QStringLiteral("Offline - working locally");
    case SyncStatus::error:
        return QStringLiteral("Sync error");
    case SyncStatus::never:
        break;
    }
    return QStringLiteral("Sync not configured");
}

// A connected state with no lastSyncAt reads "Last sync: Never". An error with no stored message
// reads "Unknown error".
QString StatusBanner::detailOf(const SyncState& state)
{
    switch (state.status) {
    case SyncStatus::connected:
        return QStringLiteral("Last sync: ") +
               (state.lastSyncAt ? formatDateTime(state.lastSyncAt) : QStringLiteral("Never"));
    case SyncStatus::syncing:
        return QStringLiteral("Pushing and pulling records from VPS");
    case SyncStatus::offline:
        return QStringLiteral(
            "VPS unreachable. Data saved locally and will sync when connection returns.");
    case SyncStatus::error:
        return state.lastError.value_or(QStringLiteral("Unknown error"));
    case SyncStatus::never:
        break;
    }
    return QStringLiteral("Enter server URL and API key below to enable sync.");
}

// Never, and any value not listed, get the neutral colour.
QColor syncStatusColour(SyncStatus status)
{
    switch (status) {
    case SyncStatus::connected:
        return StatusColours::Success;
    case SyncStatus::syncing:
        return StatusColours::Information;
    case SyncStatus::offline:
        return StatusColours::Warning;
    case SyncStatus::error:
        return StatusColours::Failure;
    case SyncStatus::never:
        break;
    }
    return StatusColours::Neutral;
}

// The banner of a machine that never synced is a lighter grey than the pane's.
QColor StatusBanner::colourOf(SyncStatus status)
{
    return status == SyncStatus::never ? kNeverGrey : syncStatusColour(status);
}

// The title and the pending count take the status colour. The detail line takes the theme's light
// text colour.
void StatusBanner::setState(const SyncState& state)
{
    const AppTheme theme = AppTheme::darkTheme();
    m_colour = colourOf(state.status);
    m_icon->setPixmap(iconOf(state.status, m_colour).pixmap(28, 28));
    m_title->setText(titleOf(state.status));
    m_title->setStyleSheet(
        QStringLiteral("color: %1; font-size: 16px; font-weight: 700;").arg(m_colour.name()));
    m_detail->setText(detailOf(state));
    m_detail->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(theme.lightText.name()));
    // A count of zero or less empties and hides the line, so pendingText() returns empty. A count
    // of 3 gives "3 records pending upload".
    m_pending->setText(state.pendingCount > 0 ? QString::number(state.pendingCount) +
                                                    QStringLiteral(" records pending upload")
                                              : QString());
    m_pending->setVisible(state.pendingCount > 0);
    m_pending->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(m_colour.name()));
    // The widget's accessible name is the title. Its description is the detail, with the pending
    // count added after a full stop.
    setAccessibleName(m_title->text());
    setAccessibleDescription(m_detail->text() +
                             (m_pending->text().isEmpty() ? QString() : ". " + m_pending->text()));
    // The painted fill depends on m_colour, which changes no label, so the widget has to be
    // repainted here.
    update();
}

QString StatusBanner::title() const
{
    return m_title->text();
}
QString StatusBanner::detail() const
{
    return m_detail->text();
}
QString StatusBanner::pendingText() const
{
    return m_pending->text();
}

void StatusBanner::paintEvent(QPaintEvent*)
{
    // The tint is drawn by hand: the status colour at 12% opacity for the fill and at 45% for a
    // 1-pixel border.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_colour;
    fill.setAlphaF(0.12f);
    QColor edge = m_colour;
    edge.setAlphaF(0.45f);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    // The rectangle is inset by half a pixel so the 1-pixel border falls on whole pixels instead
    // of being cut off at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace kavu
