#pragma once

#include <QDate>
#include <QPushButton>

namespace kavu {

// A field that shows a date and opens a calendar to pick one. A double-click
// on a day, or Enter, picks it without a trip to OK; Cancel keeps the date.
class DateField : public QPushButton {
    Q_OBJECT
public:
    // `placeholder` shows until a date is set; `title` heads the calendar.
    DateField(const QString& placeholder, const QString& title, QWidget* parent = nullptr);

    std::optional<QDate> date() const { return m_date; }
    void setDate(const QDate& date);  // shows it; emits nothing
    // The day the calendar opens on while no date is set.
    void setFallbackDate(const QDate& date) { m_fallback = date; }
    // The latest day the calendar offers; none by default.
    void setMaximumDate(const QDate& date) { m_maximum = date; }

Q_SIGNALS:
    void datePicked(const QDate& date);

private:
    void openPicker();

    QString m_title;
    std::optional<QDate> m_date;
    QDate m_fallback;
    QDate m_maximum;
};

}  // namespace kavu
