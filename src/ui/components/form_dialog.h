#pragma once

// The frame every form dialog shares: a title, labelled fields in one column,
// an error line, Cancel and a busy primary button at the bottom right, and a
// tab order that follows the screen. A dialog adds its own fields and work.
//
// The fields scroll when they are taller than the screen allows, and the
// buttons stay below them, on the screen. Enter in a field with no Enter
// action of its own presses the dialog's main button (the last one added,
// unless the dialog names others).
#include "ui/theme/metrics.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <functional>

class QHBoxLayout;
class QKeyEvent;
class QLineEdit;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kavu {

class BusyButton;
class InfoBar;

class FormDialog : public QDialog {
    Q_OBJECT
public:
    // The failure on show, or empty while none is.
    QString errorMessage() const;
    // Escape and Cancel close the dialog, except while it saves.
    void reject() override;

    // Cancel: closes the dialog; named for screen readers; never the default.
    static QPushButton* makeCancelButton(QDialog* dialog);
    // A busy button that Enter in a field does not press by itself.
    static BusyButton* makeBusyButton(const QString& label, const QString& objectName,
                                      QWidget* parent);
    // Tab moves through `widgets` in this order.
    static void chainTabs(const QList<QWidget*>& widgets);
    // The buttons at the bottom right of a form, in this order.
    static QHBoxLayout* buttonRow(const QList<QPushButton*>& buttons);

protected:
    // Both frames scroll the fields when the screen is too short for them;
    // Scrolled also parts the fields from the buttons a little further.
    enum class Frame { Plain, Scrolled };
    // How a failure shows: red text, or a red-tinted box with an icon.
    enum class ErrorLook { Line, Box };
    // A title that may carry a stored name is cut with "…" (Elided) rather
    // than widen the dialog.
    enum class Heading { Plain, Elided };

    // A dialog whose column holds the title `title` (no title when empty) and
    // then what the dialog adds, `spacing` apart.
    FormDialog(const QString& title, QWidget* parent, int spacing = metrics::kDialogSpacing,
               Frame frame = Frame::Plain, Heading heading = Heading::Plain);

    // Where the fields go (inside the scrolled part of a scrolled dialog).
    QVBoxLayout* column() const { return m_column; }
    QWidget* form() const { return m_form; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QLabel* heading() const { return m_heading; }
    // A control under its label, which also names it for screen readers.
    QWidget* addField(const QString& label, QWidget* control);
    // An identifier box with a "Look Up" button beside it, under its label;
    // the button is returned for the dialog to connect.
    QPushButton* addLookUp(const QString& label, QWidget* box);
    // Two controls side by side, each under its label.
    void addFieldPair(const QString& leftLabel, QWidget* left, const QString& rightLabel,
                      QWidget* right);

    // The error line (hidden while empty), added at the current end of the column.
    QWidget* addErrorLine(const QString& objectName, ErrorLook look = ErrorLook::Line);
    // Shows `message` in the error line, or hides it when empty.
    void showError(const QString& message);
    // The buttons at the bottom right, in this order: below the column, or
    // below the scrolled part.
    void addButtons(const QList<QPushButton*>& buttons);
    // Runs the dialog's one piece of work with `button` busy (`what` names it
    // in the log should nobody wait for it): the dialog closes once it
    // succeeds, and shows the failure and stays open when it fails.
    void submit(BusyButton* button, std::function<QCoro::Task<>()> work, const char* what);
    // `field` does something of its own on Enter (looks a member up), so Enter
    // there presses no button.
    static void keepEnter(QLineEdit* field);
    // The buttons Enter presses: the first one shown and enabled.
    void setEnterButtons(const QList<QPushButton*>& buttons);
    // Sizes the dialog to its fields within the available screen area and
    // keeps it, buttons included, on the screen. Runs by itself when the
    // dialog shows and whenever its fields change size.
    void fitToScreen();

    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitWhenSettled();

    QVBoxLayout* m_outer = nullptr;  // the frame around the scroll area and the buttons
    QHBoxLayout* m_buttonRow = nullptr;
    QList<QPointer<QPushButton>> m_enterButtons;
    bool m_fitQueued = false;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_form = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_errorLine = nullptr;
    InfoBar* m_errorBox = nullptr;
};

}  // namespace kavu
