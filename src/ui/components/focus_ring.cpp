/*
 * Gives the keyboard-focused button, combo box or item view a painted outline. install hooks the
 * application's focus changes: each change schedules deletion of the previous ring and, for a
 * suitable widget that has a parent, creates a new ring as the widget's sibling. The ring watches
 * its target's move, resize, show and hide events and refits itself around the target's geometry.
 * It then paints a rounded accent outline just inside its own rect.
 */
#include "ui/components/focus_ring.h"

#include "ui/theme/app_theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace kavu {

namespace {
// The latest ring only. As a QPointer it reads as null once that ring is destroyed, for instance
// together with its parent.
QPointer<FocusRing> g_ring;

bool wantsRing(const QWidget* w)
{
    // Controls a person acts on; a text box already marks itself with its border.
    return w && (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
                 qobject_cast<const QAbstractItemView*>(w));
}
}  // namespace

void FocusRing::install(QApplication& app)
{
    QObject::connect(&app, &QApplication::focusChanged, &app, [](QWidget*, QWidget* now) {
        if (g_ring)
            g_ring->deleteLater();
        g_ring = nullptr;
        // The ring is a child of the target's parent and is placed in that parent's coordinates,
        // so a top-level widget gets no ring.
        if (wantsRing(now) && now->parentWidget())
            g_ring = new FocusRing(now);
    });
}

FocusRing* FocusRing::around(const QWidget* target)
{
    // Only the latest ring answers. A ring around another widget, or no ring at all, gives
    // nullptr.
    return g_ring && g_ring->target() == target ? g_ring.data() : nullptr;
}

// Parenting to the target's parent puts the ring in the same coordinates as target->geometry(),
// which follow() copies.
FocusRing::FocusRing(QWidget* target) : QWidget(target->parentWidget()), m_target(target)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    follow();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::follow()
{
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    // Example: kWidth 2 plus kGap 2 gives 4, so a target at (10, 10) sized 100×30 gets a ring at
    // (6, 6) sized 108×38.
    const int out = kWidth + kGap;
    setGeometry(m_target->geometry().adjusted(-out, -out, out, out));
    // Raised above its siblings so the target, laid out later, does not cover the ring.
    raise();
    show();
}

void FocusRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(AppTheme::darkTheme().accentShades.at(4), kWidth);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so insetting by half the width keeps the whole 2-pixel stroke
    // inside the widget.
    const qreal half = kWidth / 2.0;
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 6, 6);
}

}  // namespace kavu
