#pragma once

// The sizes every screen shares: margins, gaps and type sizes, in pixels.
// A screen takes them from here rather than writing its own numbers, so a
// change of look is made once and keeps the screens alike.
#include <QMargins>

namespace kavu::metrics {

// ---- pages -------------------------------------------------------------------------
inline constexpr int kPagePadding = 24;  // a page's content from the window's edges
inline constexpr int kPageGap = 16;      // between a page's blocks (figures, filters, table)

// ---- dialogs -----------------------------------------------------------------------
inline constexpr QMargins kDialogMargins{24, 20, 24, 20};
inline constexpr int kDialogSpacing = 12;   // between a dialog's fields
inline constexpr int kDialogTitlePx = 18;   // the bold title at a dialog's top
inline constexpr int kFieldLabelGap = 4;    // a field's label over its control
inline constexpr int kFieldPairGap = 12;    // two fields side by side
inline constexpr int kScrolledFormGap = 8;  // a scrolled form's end and its buttons

// ---- boxes inside a form (the member found, a result) -------------------------------
inline constexpr QMargins kBoxPadding{14, 12, 14, 12};
inline constexpr int kResultSpacing = 4;      // a result's title over its lines
inline constexpr int kResultLineSpacing = 2;  // between a result's lines

// ---- list rows ---------------------------------------------------------------------
inline constexpr int kRowHeight = 56;
inline constexpr int kCellPadding = 6;  // text from a cell's left and right edges
inline constexpr int kCellTextPx = 13;  // a cell's text

}  // namespace kavu::metrics
