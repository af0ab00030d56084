/*
 * Paints a one-line plain-text label cut to its width with a trailing ellipsis, and keeps the full
 * text as tooltip whenever the cut happens; setText and resizeEvent both refresh that tooltip.
 */
#include "ui/components/elided_label.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace kavu {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    // Names are shown as typed: quotes, angle brackets and all.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setText(text);
}

void ElidedLabel::setText(const QString& text)
{
    QLabel::setText(text);
    updateGeometry();
    updateToolTip();
    update();
}

bool ElidedLabel::isElided() const
{
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    // Caps the minimum width at three letters and an ellipsis, so layouts may squeeze the label
    // down to that.
    size.setWidth(
        std::min(size.width(), fontMetrics().horizontalAdvance(QStringLiteral("Mmm\u2026"))));
    return size;
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = contentsRect();
    // QLabel's own painting is bypassed; the stored text stays whole and only the drawn copy is
    // cut.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    style()->drawItemText(&p, r, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::updateToolTip()
{
    setToolTip(isElided() ? text() : QString());
}

}  // namespace kavu
