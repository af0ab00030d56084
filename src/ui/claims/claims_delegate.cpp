#include "ui/claims/claims_delegate.h"

#include "ui/claims/claims_table_model.h"
#include "ui/components/list_table_view.h"
#include "ui/components/status_badge.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

#include <QMouseEvent>
#include <QPainter>

namespace kavu {

namespace {
constexpr int kCellPadding = 6;
const QColor kGreen(0x4CAF50);
const QColor kRed(0xEF5350);
const QColor kGrey(0x9AA5B4);

void paintButton(QPainter* p, const QRect& r, const QString& label, const QColor& colour,
                 const QFont& font, bool solid)
{
    QColor fill = colour;
    if (!solid)
        fill.setAlphaF(0.15f);
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(r, 5, 5);
    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    p->setFont(bold);
    p->setPen(solid ? QColor(Qt::white) : colour);
    p->drawText(r, Qt::AlignCenter, label);
}
}  // namespace

QRect claimViewButtonRect(const QRect& cell)
{
    return QRect(cell.left() + 6, cell.center().y() - 13, 50, 26);
}

QRect claimOkButtonRect(const QRect& cell)
{
    return QRect(cell.left() + 62, cell.center().y() - 13, 36, 26);
}

QRect bereavementApproveButtonRect(const QRect& cell)
{
    return QRect(cell.left() + 8, cell.center().y() - 13, 76, 26);
}

void ClaimsDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const
{
    const AppTheme theme = AppTheme::darkTheme();
    const auto* model = static_cast<const ClaimsTableModel*>(index.model());
    const bool claims = model->kind() == ClaimsTableModel::Kind::Claims;
    p->save();
    ListTableView::paintRowBackground(*p, option, index.row(), hoveredRow ? hoveredRow() : -1);
    const QRect r = option.rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
    QFont font = option.font;
    font.setPixelSize(13);
    p->setFont(font);
    const QString text = index.data(Qt::DisplayRole).toString();
    const auto draw = [&](const QRect& where, const QString& s, const QColor& colour,
                          const QFont& f) {
        p->setFont(f);
        p->setPen(colour);
        p->drawText(where, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(f).elidedText(s, Qt::ElideRight, where.width()));
    };
    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    const int c = index.column();
    const bool decides = index.data(ClaimsTableModel::DecisionRole).toBool();
    if (c == 0) {  // the reference, in both tables
        draw(r, text, kGreen, bold);
    } else if (claims && c == ClaimsTableModel::ApprovedCol) {
        const bool present = index.data(ClaimsTableModel::PresentRole).toBool();
        draw(r, text, present ? kGreen : kGrey, present ? bold : font);
    } else if ((claims && c == ClaimsTableModel::StatusCol) ||
               (!claims && c == ClaimsTableModel::BStatusCol)) {
        paintStatusPill(*p, r, text, statusBadgeColour(text), PillLook());
    } else if (claims && c == ClaimsTableModel::ActionsCol) {
        paintButton(p, claimViewButtonRect(option.rect), QStringLiteral("View"), kGreen, font,
                    false);
        if (decides)
            paintButton(p, claimOkButtonRect(option.rect), QStringLiteral("OK"), kGreen, font,
                        true);
    } else if (!claims && c == ClaimsTableModel::BeneficiaryCol) {
        const QString relation = index.data(ClaimsTableModel::SubTextRole).toString();
        if (relation.isEmpty()) {
            draw(r, text, theme.lightText, font);
        } else {
            draw(QRect(r.left(), r.top() + 8, r.width(), 20), text, theme.lightText, font);
            QFont small = font;
            small.setPixelSize(11);
            draw(QRect(r.left(), r.top() + 28, r.width(), 18), relation, theme.mutedText, small);
        }
    } else if (!claims && c == ClaimsTableModel::WaitCol) {
        const bool cleared = index.data(ClaimsTableModel::ClearedRole).toBool();
        const QColor colour = cleared ? kGreen : kRed;
        icons::glyph(cleared ? U'\u2714' : U'\u2716', colour, 14)
            .paint(p, QRect(r.left(), r.center().y() - 7, 14, 14));
        draw(r.adjusted(20, 0, 0, 0), text, colour, font);
    } else if (!claims && c == ClaimsTableModel::BActionCol) {
        if (decides)
            paintButton(p, bereavementApproveButtonRect(option.rect), QStringLiteral("Approve"),
                        kGreen, font, true);
    } else {
        draw(r, text, theme.lightText, font);
    }
    p->restore();
}

bool ClaimsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                 const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* claimsModel = static_cast<const ClaimsTableModel*>(index.model());
        const bool claims = claimsModel->kind() == ClaimsTableModel::Kind::Claims;
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        const bool decides = index.data(ClaimsTableModel::DecisionRole).toBool();
        if (claims && index.column() == ClaimsTableModel::ActionsCol) {
            if (claimViewButtonRect(option.rect).contains(pos) && onView) {
                onView(index.data(ClaimsTableModel::RowIdRole).toLongLong());
                return true;
            }
            if (decides && claimOkButtonRect(option.rect).contains(pos) && onDecide) {
                onDecide(index.row());
                return true;
            }
        }
        if (!claims && index.column() == ClaimsTableModel::BActionCol && decides &&
            bereavementApproveButtonRect(option.rect).contains(pos) && onDecide) {
            onDecide(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace kavu
