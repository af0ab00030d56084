/*
 * Builds labelled controls. fieldLabel makes a small muted label, makes it the buddy label of a
 * widget and gives that widget the label text as its accessible name. formField stacks such a
 * label over a control in a margin-free box. The label names either the control itself or a
 * separate widget inside it.
 */
#include "ui/components/form_field.h"

#include "ui/components/detail_card.h"
#include "ui/theme/app_theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kavu {

QLabel* fieldLabel(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* l = DetailCard::text(text,
                               QStringLiteral("color: %1; font-size: 12px; font-weight: 600;")
                                   .arg(AppTheme::darkTheme().mutedText.name()),
                               parent);
    // As buddy, the label's mnemonic, if it has one, moves focus to the named widget.
    l->setBuddy(buddy);
    buddy->setAccessibleName(text);
    return l;
}

QWidget* formField(const QString& label, QWidget* control, QWidget* parent)
{
    return formField(label, control, control, parent);
}

QWidget* formField(const QString& label, QWidget* control, QWidget* named, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    // Four pixels between label and control.
    col->setSpacing(4);
    col->addWidget(fieldLabel(label, named, box));
    col->addWidget(control);
    return box;
}

}  // namespace kavu
