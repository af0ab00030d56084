#include "ui/components/date_field.h"

#include "core/format/formats.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/icons.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace kavu {

DateField::DateField(const QString& placeholder, const QString& title, QWidget* parent)
    : QPushButton(placeholder, parent), m_title(title), m_fallback(QDate::currentDate())
{
    const AppTheme theme = AppTheme::darkTheme();
    setIcon(icons::glyph(U'\u25A6', theme.mutedText, 16));
    setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; background: %1; color: %2; border: 1px "
                       "solid %3; border-radius: 6px; padding: 8px 10px; }")
            .arg(theme.fieldBackground.name(), theme.body.colour.name(), theme.fieldBorder.name()));
    // Enter belongs to the dialog's main button, never to the calendar: the
    // field opens when clicked, or with Space when it has the focus.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &DateField::openPicker);
}

void DateField::setDate(const QDate& date)
{
    m_date = date;
    setText(formatDate(date));
}

void DateField::openPicker()
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("datePicker"));
    dialog->setWindowTitle(m_title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* col = new QVBoxLayout(dialog);
    auto* heading = new QLabel(m_title, dialog);
    heading->setTextFormat(Qt::PlainText);
    heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    col->addWidget(heading);
    auto* calendar = new QCalendarWidget(dialog);
    if (m_maximum.isValid())
        calendar->setMaximumDate(m_maximum);
    calendar->setSelectedDate(m_date.value_or(m_fallback));
    // The weekday names as dark text on the days' light background (the
    // palette's dark header made them unreadable); weekends in a deep red that
    // reads on it, in the header and in the days alike.
    const AppTheme theme = AppTheme::darkTheme();
    QTextCharFormat header;
    header.setForeground(theme.body.colour);
    header.setBackground(theme.fieldBackground);
    calendar->setHeaderTextFormat(header);
    QTextCharFormat weekend;
    weekend.setForeground(QColor(0xC62828));
    for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday})
        calendar->setWeekdayTextFormat(day, weekend);
    col->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    col->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    connect(dialog, &QDialog::accepted, this, [this, calendar] {
        setDate(calendar->selectedDate());
        Q_EMIT datePicked(calendar->selectedDate());
    });
    dialog->open();
}

}  // namespace kavu
