#include "ui/components/app_text_box.h"

#include "ui/theme/app_theme.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>

namespace kavu {

AppTextBox::AppTextBox(const QString& placeholder, bool obscure,
                       std::function<void(const QString&)> onChanged, QWidget* parent)
    : QLineEdit(parent)
{
    const AppTheme theme = AppTheme::darkTheme();
    setPlaceholderText(placeholder);
    setAccessibleName(placeholder);
    setFont(TextStyle{14, 400, {}}.font());

    // The placeholder colour comes from the palette; the style sheet cannot set it.
    QPalette pal = palette();
    pal.setColor(QPalette::PlaceholderText, theme.fieldBorder);
    setPalette(pal);

    // Fusion would mask with "●". A widget can choose its mask character only
    // through the style sheet; its rules take effect when the widget is polished,
    // and QLineEdit reads the character again only on a style change.
    setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                       "border-radius: 6px; padding: 7px 10px; selection-background-color: %4; "
                       "selection-color: white; lineedit-password-character: %5; }"
                       "QLineEdit:focus { border: 1px solid %4; }"
                       "QLineEdit:disabled { background: %6; color: %7; }")
            .arg(theme.fieldBackground.name(), theme.body.colour.name(), theme.fieldBorder.name(),
                 theme.accent.name())
            .arg(kMaskCharacter.unicode())
            .arg(QColor(0xE2E8F0).name(), QColor(0x718096).name()));
    ensurePolished();
    QEvent styleChange(QEvent::StyleChange);
    QCoreApplication::sendEvent(this, &styleChange);
    if (obscure)
        setEchoMode(QLineEdit::Password);
    if (onChanged)
        connect(this, &QLineEdit::textEdited, this,
                [onChanged = std::move(onChanged)](const QString& text) {
                    const auto run =
                        onChanged;  // the callback may close the dialog that owns this box
                    run(text);
                });
}

void AppTextBox::setLeadingIcon(const QIcon& icon)
{
    if (m_leadingAction) {
        removeAction(m_leadingAction);
        delete m_leadingAction;
    }
    m_leadingAction = addAction(icon, QLineEdit::LeadingPosition);
}

}  // namespace kavu
