#pragma once

#include <QStackedWidget>
#include <QString>

#include <functional>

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
    // A body that says its failure on a widget of its own (a dialog's
    // information bar): `errorPage` stands where the red label would, and
    // showError() hands the text to `sayError`. errorLabel() is then null.
    BodyStack(QWidget* errorPage, std::function<void(const QString&)> sayError,
              QWidget* parent = nullptr);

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
    void addLoadingPage();

    QLabel* m_error = nullptr;
    std::function<void(const QString&)> m_sayError;
    QString m_errorText;
    QStringList m_names;
};

}  // namespace kavu
