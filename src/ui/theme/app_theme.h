#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QString>

class QApplication;

namespace kavu {

struct TextStyle {
    int pixelSize = 14;
    int weight = 400;
    QColor colour;
    QFont font() const;
};

// The application's only theme: dark, with the green accent.
struct AppTheme {
    QList<QColor> accentShades;  // darkest to lightest; the fourth is the normal accent
    QColor accent;
    QColor pageBackground;
    QColor paneBackground;
    QColor paneSelection;
    QColor lightText;  // the standard light text on dark surfaces
    QColor mutedText;
    QColor fieldBackground;
    QColor fieldBorder;
    QColor cardBackground;
    QColor cardBorder;
    TextStyle title;
    TextStyle subtitle;
    TextStyle bodyLarge;
    TextStyle body;
    TextStyle caption;

    static AppTheme darkTheme();

    QPalette palette() const;
    QString styleSheet() const;
    // Fusion style, the palette, the fonts and the style sheet.
    void apply(QApplication& app) const;
};

namespace StatusColours {
inline const QColor Success{0x4C, 0xAF, 0x50};
inline const QColor Information{0x42, 0xA5, 0xF5};
inline const QColor Warning{0xFF, 0xB7, 0x4D};
inline const QColor Failure{0xEF, 0x53, 0x50};
inline const QColor Neutral{0x54, 0x6E, 0x7A};
}  // namespace StatusColours

// A colour at `alpha` (0 to 1) as a style sheet writes it: "rgba(76, 175, 80, 0.12)".
inline QString cssRgba(const QColor& c, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(alpha);
}

}  // namespace kavu
