#pragma once

#include <QStackedWidget>
#include <QString>

class QLabel;

namespace kavu {

// The body of a screen or dialog that reads before it shows: a progress ring
// while loading, the failure in red, and the content pages (a table, an empty
// state ...), each under a name that tests and the screen's state report use.
class BodyStack : public QStackedWidget {
    Q_OBJECT
public:
    // `errorName` is the error label's object name ("membersError").
    explicit BodyStack(const QString& errorName, QWidget* parent = nullptr);

    // Adds a content page under `name` ("table", "empty", "figures").
    void addPage(const QString& name, QWidget* page);

    void showLoading();
    // The text as given, never rendered as markup.
    void showError(const QString& text);
    void showPage(const QString& name);

    // "loading", "error" or the shown page's name.
    QString state() const;
    // The error on show, or empty.
    QString errorText() const;
    QLabel* errorLabel() const { return m_error; }

private:
    QLabel* m_error;
    QStringList m_names;
};

}  // namespace kavu
