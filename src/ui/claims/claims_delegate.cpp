/*
 * Paints each cell of the claims and bereavement tables. The choice of drawing depends on the
 * model's kind, the cell's column and the model's custom roles, since the same column number means
 * different things in the two tables. The three button-rectangle functions are shared with the
 * screen, which uses them to hit-test clicks and to size the action column. Buttons are placed
 * from the whole cell rectangle (option.rect), while text goes into the padded inner rectangle.
 */
#include "ui/claims/claims_delegate.h"

#include "ui/claims/claims_table_model.h"
#include "ui/components/status_badge.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

#include <QPainter>

namespace kavu {

namespace {
const QColor kGreen(0x4CAF50);
const QColor kRed(0xEF5350);
const QColor kGrey(0x9AA5B4);
}  // namespace

// Both claims-row buttons are 26 pixels tall and centred on the cell's middle. View starts 6
// pixels in, and OK starts 6 pixels after View's 50-pixel width. For a cell at left 100 with
// centre y 40, View is (106, 27, 50, 26) and OK is (162, 27, 36, 26).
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

void ClaimsDelegate::paintCell(const Cell& cell) const
{
    const AppTheme theme = AppTheme::darkTheme();
    // The static cast assumes every painted index comes from a ClaimsTableModel.
    const auto* model = static_cast<const ClaimsTableModel*>(cell.index.model());
    const bool claims = model->kind() == ClaimsTableModel::Kind::Claims;
    QPainter* p = cell.p;
    const QRect& r = cell.inner;
    const QFont& font = cell.font;
    const QString& text = cell.text;
    const int c = cell.index.column();
    // DecisionRole already folds in the administrator check, the claim's status and, for
    // bereavement rows, the cleared wait, so the painter draws the decision button only when it is
    // true.
    const bool decides = cell.index.data(ClaimsTableModel::DecisionRole).toBool();
    if (c == 0) {  // the reference, in both tables
        drawText(p, r, text, kGreen, bold(font));
    } else if (claims && c == ClaimsTableModel::ApprovedCol) {
        const bool present = cell.index.data(ClaimsTableModel::PresentRole).toBool();
        drawText(p, r, text, present ? kGreen : kGrey, present ? bold(font) : font);
    } else if ((claims && c == ClaimsTableModel::StatusCol) ||
               (!claims && c == ClaimsTableModel::BStatusCol)) {
        paintStatusPill(*p, r, text, statusBadgeColour(text), PillLook());
    } else if (claims && c == ClaimsTableModel::ActionsCol) {
        drawButton(p, claimViewButtonRect(cell.option.rect), QStringLiteral("View"), kGreen, font,
                   false);
        if (decides)
            drawButton(p, claimOkButtonRect(cell.option.rect), QStringLiteral("OK"), kGreen, font,
                       true);
    } else if (!claims && c == ClaimsTableModel::BeneficiaryCol) {
        const QString relation = cell.index.data(ClaimsTableModel::SubTextRole).toString();
        if (relation.isEmpty()) {
            drawText(p, r, text, theme.lightText, font);
        } else {
            // With a relation, the name and relation stack as two lines, 20 and 18 pixels tall,
            // starting 8 pixels below the top. The relation is drawn in an 11-pixel font.
            drawText(p, QRect(r.left(), r.top() + 8, r.width(), 20), text, theme.lightText, font);
            drawText(p, QRect(r.left(), r.top() + 28, r.width(), 18), relation, theme.mutedText,
                     sized(font, 11));
        }
    } else if (!claims && c == ClaimsTableModel::WaitCol) {
        const bool cleared = cell.index.data(ClaimsTableModel::ClearedRole).toBool();
        const QColor colour = cleared ? kGreen : kRed;
        icons::glyph(cleared ? U'\u2714' : U'\u2716', colour, 14)
            .paint(p, QRect(r.left(), r.center().y() - 7, 14, 14));
        // The glyph is 14 pixels wide, so the text is shifted 20 pixels right, leaving a 6-pixel
        // gap.
        drawText(p, r.adjusted(20, 0, 0, 0), text, colour, font);
    } else if (!claims && c == ClaimsTableModel::BActionCol) {
        if (decides)
            drawButton(p, bereavementApproveButtonRect(cell.option.rect), QStringLiteral("Approve"),
                       kGreen, font, true);
    } else {
        drawText(p, r, text, theme.lightText, font);
    }
}

}  // namespace kavu
