#pragma once

// The result of a check in a form: a box tinted green (passed) or red, with a
// bold title and a line per error or warning, hidden until there is a result.
#include <QColor>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace kavu {

class ResultPanel : public QWidget {
    Q_OBJECT
public:
    struct Line {
        QString text;
        QColor colour;
    };
    ResultPanel(const QString& objectName, QWidget* parent);

    // Replaces what is shown and shows the panel.
    void showResult(bool passed, const QString& title, const QList<Line>& lines);
    QLabel* title() const { return m_title; }

private:
    QLabel* m_title = nullptr;
    QVBoxLayout* m_lines = nullptr;
};

}  // namespace kavu
