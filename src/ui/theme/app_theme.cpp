/*
 * Builds the application's dark theme and turns it into what Qt applies to the whole program.
 * darkTheme fills the colour fields and text styles, and palette and styleSheet both read those
 * fields. apply installs, in order, the Fusion style, the palette, the body font and the style
 * sheet. The style sheet's rules take over from the palette for the widgets they name.
 */
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QStyleFactory>

namespace kavu {

namespace {
// The families are tried in order. The weight number goes straight into QFont::Weight, so it must
// be on that enum's scale; the styles below use 400, 600 and 700.
QFont baseFont(int pixelSize, int weight)
{
    QFont font;
    // Segoe UI on Windows; the same metrics family elsewhere when it is missing.
    font.setFamilies(
        {QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    // The size is in pixels, not points, like the pixel measures in the style sheet.
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}
}  // namespace

QFont TextStyle::font() const
{
    // The colour is not part of the font, so whoever draws with it must set the style's colour
    // separately.
    return baseFont(pixelSize, weight);
}

AppTheme AppTheme::darkTheme()
{
    AppTheme t;
    // Seven shades run from darkest to lightest. Index 3 equals accent, index 0 fills a disabled
    // primary button in the style sheet, and index 4 is the link colour, so the list needs at
    // least five entries.
    t.accentShades = {QColor(0x1B5E20), QColor(0x2E7D32), QColor(0x388E3C), QColor(0x4CAF50),
                      QColor(0x66BB6A), QColor(0x81C784), QColor(0xA5D6A7)};
    t.accent = QColor(0x4CAF50);
    t.pageBackground = QColor(0x0F1117);
    t.paneBackground = QColor(0x13162A);
    t.paneSelection = QColor(0x4CAF50);
    t.lightText = QColor(0xECEFF1);
    t.mutedText = QColor(0x90A4AE);
    // Fields are light on the dark page, which is why text inside them takes body's dark colour.
    t.fieldBackground = QColor(0xF7F9FC);
    t.fieldBorder = QColor(0xA0AEC0);
    t.cardBackground = QColor(0x1A1D2E);
    t.cardBorder = QColor(0x2A2E45);
    // The text styles' dark colours are for text on the light fields; text on the
    // dark surfaces uses the light text colour, or it could not be read.
    const QColor dark(0x1A202C);
    // Each style is {pixel size, weight, colour}: the title is 28 px bold and body is 14 px
    // normal.
    t.title = {28, 700, dark};
    t.subtitle = {20, 600, dark};
    t.bodyLarge = {16, 400, dark};
    t.body = {14, 400, dark};
    // The caption is the one style with a lighter grey than the shared dark colour.
    t.caption = {12, 400, QColor(0x4A5568)};
    return t;
}

QPalette AppTheme::palette() const
{
    QPalette p;
    // The single-argument setColor calls set a role for every colour group. The Disabled calls at
    // the end then override just that group, so they must stay after them.
    p.setColor(QPalette::Window, pageBackground);
    p.setColor(QPalette::WindowText, lightText);
    p.setColor(QPalette::Base, fieldBackground);
    p.setColor(QPalette::AlternateBase, cardBackground);
    // Text sits on Base, the light field background, so it uses the dark body colour, while
    // WindowText on the dark page uses lightText.
    p.setColor(QPalette::Text, body.colour);
    p.setColor(QPalette::PlaceholderText, fieldBorder);
    p.setColor(QPalette::Button, cardBackground);
    p.setColor(QPalette::ButtonText, lightText);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, cardBackground);
    p.setColor(QPalette::ToolTipText, lightText);
    // at(4) needs at least five shades.
    p.setColor(QPalette::Link, accentShades.at(4));
    p.setColor(QPalette::Disabled, QPalette::WindowText, mutedText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, mutedText);
    p.setColor(QPalette::Disabled, QPalette::Text, mutedText);
    return p;
}

QString AppTheme::styleSheet() const
{
    // name() gives "#rrggbb". A marker such as %5 or %8 is used more than once, so each colour is
    // given once.
    return QStringLiteral(R"(
QMainWindow, QWidget#page { background: %1; }
QLineEdit { background: %2; color: %3; border: 1px solid %4; border-radius: 4px; padding: 6px 8px; }
QLineEdit:focus { border: 1px solid %5; }
QPushButton { background: %6; color: %7; border: 1px solid %8; border-radius: 4px; padding: 6px 14px; }
QPushButton:hover { border-color: %5; }
QPushButton[primary="true"] { background: %5; color: white; border: none; font-weight: 600; }
QPushButton[primary="true"]:disabled { background: %9; color: %10; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: %8; border-radius: 5px; min-height: 30px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle:horizontal { background: %8; border-radius: 5px; min-width: 30px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QComboBox { background: %6; color: %7; border: 1px solid %8; border-radius: 6px; padding: 6px 10px; }
QComboBox QAbstractItemView { background: %6; color: %7; selection-background-color: %5; }
)")
        .arg(pageBackground.name(), fieldBackground.name(), body.colour.name(), fieldBorder.name(),
             accent.name(), cardBackground.name(), lightText.name(), cardBorder.name(),
             accentShades.at(0).name())
        .arg(mutedText.name());
}

void AppTheme::apply(QApplication& app) const
{
    // Fusion is chosen before the palette is set, so the palette is applied to that style.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(palette());
    // The body style becomes the application's default font. Title, caption and the other styles
    // must be set on widgets one by one.
    QFont font = body.font();
    app.setFont(font);
    app.setStyleSheet(styleSheet());
}

}  // namespace kavu
