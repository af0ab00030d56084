#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace kavu {

// The card of the form and detail screens: a green icon, a bold title, an
// optional action at the right, a divider, then the card's content. Rows of a
// label in grey and a value beside it are the common content.
class DetailCard : public QWidget {
    Q_OBJECT
public:
    DetailCard(const QString& title, char32_t icon, QWidget* parent = nullptr);

    QVBoxLayout* body() const { return m_body; }
    QLabel* titleLabel() const { return m_title; }
    void setAction(QWidget* action);

    // A label at the left and its value beside it, as plain text (values are
    // stored data). Returns the value's label for later changes.
    QLabel* addRow(const QString& label, const QString& value, const QString& valueStyle = {});
    // A grey note under the last row's value.
    QLabel* addNote(const QString& note);
    void addDivider();
    // Narrow cards (a side column) give the label less room and set values
    // flush right, so amounts stay on one line.
    void setCompact(bool compact) { m_compact = compact; }

    // A plain-text label with the given style sheet.
    static QLabel* text(const QString& s, const QString& style, QWidget* parent = nullptr);

private:
    QLabel* m_title = nullptr;
    QHBoxLayout* m_heading = nullptr;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_lastValueColumn = nullptr;
    bool m_compact = false;
};

}  // namespace kavu
