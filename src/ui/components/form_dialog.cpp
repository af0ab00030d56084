/*
 * Builds a dialog whose fields sit in a column inside a frameless scroll area, with the button row
 * placed outside that area so it never scrolls away. The form widget is watched for layout
 * requests. Each burst of requests queues one fitToScreen on a later event-loop turn, which caps
 * the scroll area's height by the screen and moves the frame back onto it. Enter goes to the first
 * visible, enabled enter button unless the focused field carries the keepEnter property. submit
 * runs a coroutine while a busy button is shown, then either accepts the dialog or shows the
 * failure.
 */
#include "ui/components/form_dialog.h"

#include "core/detach.h"
#include "core/error_text.h"
#include "ui/components/busy_button.h"
#include "ui/components/detail_card.h"
#include "ui/components/elided_label.h"
#include "ui/components/form_field.h"
#include "ui/components/info_bar.h"
#include "ui/theme/app_theme.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kavu {

namespace {
// Dynamic property set by keepEnter. keyPressEvent reads it from the focus widget.
const char* const kKeepsEnter = "kavuKeepsEnter";
}  // namespace

FormDialog::FormDialog(const QString& title, QWidget* parent, int spacing, Frame frame,
                       Heading heading)
    : QDialog(parent)
{
    setWindowTitle(title);
    // Every form scrolls when the screen is too short for it; the buttons
    // stay outside the scrolled part.
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from field to field, and the area follows the focus.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_form = new QWidget(m_scroll);
    // The filter lets eventFilter see the form's LayoutRequest events when fields appear, vanish
    // or change size.
    m_form->installEventFilter(this);
    m_column = new QVBoxLayout(m_form);
    QMargins margins = metrics::kDialogMargins;
    // Only the Scrolled frame leaves a gap under the column. The button row's top margin applies
    // in both frames.
    margins.setBottom(frame == Frame::Scrolled ? metrics::kScrolledFormGap : 0);
    m_column->setContentsMargins(margins);
    m_scroll->setWidget(m_form);
    m_outer->addWidget(m_scroll, 1);
    m_column->setSpacing(spacing);
    if (!title.isEmpty()) {
        const QString style =
            QStringLiteral("font-size: %1px; font-weight: 700;").arg(metrics::kDialogTitlePx);
        if (heading == Heading::Elided) {
            m_heading = new ElidedLabel(title, m_form);
            m_heading->setStyleSheet(style);
        } else {
            m_heading = DetailCard::text(title, style, m_form);
        }
        m_heading->setObjectName(QStringLiteral("dialogTitle"));
        m_column->addWidget(m_heading);
    }
}

QWidget* FormDialog::addErrorLine(const QString& objectName, ErrorLook look)
{
    // Each call sets one of the two error widgets. If both exist, showError and errorMessage use
    // the box.
    QWidget* line = nullptr;
    if (look == ErrorLook::Box) {
        m_errorBox = new InfoBar(m_form);
        line = m_errorBox;
    } else {
        m_errorLine = DetailCard::text(
            QString(), QStringLiteral("color: %1;").arg(StatusColours::Failure.name()), m_form);
        m_errorLine->setWordWrap(true);
        m_errorLine->hide();
        line = m_errorLine;
    }
    line->setObjectName(objectName);
    m_column->addWidget(line);
    return line;
}

void FormDialog::showError(const QString& message)
{
    // With no error widget added, the message is dropped and errorMessage stays empty.
    if (m_errorBox) {
        if (message.isEmpty())
            m_errorBox->hide();
        else
            m_errorBox->show(QString(), message, InfoBar::Severity::Error);
    } else if (m_errorLine) {
        m_errorLine->setText(message);
        m_errorLine->setVisible(!message.isEmpty());
    }
}

void FormDialog::reject()
{
    // While BusyButton::anyBusyIn holds, the dialog stays open, so submit's coroutine still has a
    // dialog to accept or to show its failure in.
    if (BusyButton::anyBusyIn(this))
        return;
    QDialog::reject();
}

QString FormDialog::errorMessage() const
{
    // isVisibleTo(this) rather than isVisible, so a message set before the dialog is shown still
    // counts.
    if (m_errorBox)
        return m_errorBox->isVisibleTo(this) ? m_errorBox->message() : QString();
    if (m_errorLine)
        return m_errorLine->isVisibleTo(this) ? m_errorLine->text() : QString();
    return {};
}

void FormDialog::addButtons(const QList<QPushButton*>& buttons)
{
    m_buttonRow = buttonRow(buttons);
    // The stretch keeps the fields at the top when the dialog is taller than they need.
    m_column->addStretch(1);
    // The row lives in m_outer, outside the column's margins, so it carries the dialog margins
    // itself.
    m_buttonRow->setContentsMargins(metrics::kDialogMargins.left(), metrics::kScrolledFormGap,
                                    metrics::kDialogMargins.right(),
                                    metrics::kDialogMargins.bottom());
    m_outer->addLayout(m_buttonRow);
    // Example: addButtons({cancel, save}) makes Enter press save, unless setEnterButtons was
    // called first.
    if (m_enterButtons.isEmpty() && !buttons.isEmpty())
        setEnterButtons({buttons.back()});
}

void FormDialog::keepEnter(QLineEdit* field)
{
    field->setProperty(kKeepsEnter, true);
}

void FormDialog::setEnterButtons(const QList<QPushButton*>& buttons)
{
    // Held as QPointer, so a deleted button is skipped instead of clicked.
    m_enterButtons.clear();
    for (QPushButton* b : buttons)
        m_enterButtons << b;
}

void FormDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only a bare Enter, or the keypad's Enter, is handled here; masking out KeypadModifier lets
    // the keypad key through. Shift+Enter and similar go to QDialog.
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Accepted before any check, so QDialog's default-button handling never sees this Enter, even
    // when no button qualifies.
    event->accept();
    // A field with an Enter action of its own (a member lookup) has done it.
    if (QWidget* f = focusWidget(); f && f->property(kKeepsEnter).toBool())
        return;
    // Example: with {save, next} and save hidden, next is clicked. With no candidate, nothing
    // happens.
    for (const QPointer<QPushButton>& b : std::as_const(m_enterButtons)) {
        if (b && b->isVisible() && b->isEnabled()) {
            b->click();
            return;
        }
    }
}

void FormDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs after the base show, once the dialog has a screen and a frame to measure.
    fitToScreen();
}

bool FormDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The fields grew or shrank (a message, a result, a row): fit again once
    // the layout has settled.
    if (watched == m_form && event->type() == QEvent::LayoutRequest && isVisible() &&
        !m_fitQueued) {
        // The flag merges every layout request before the timer fires into a single fit.
        m_fitQueued = true;
        QTimer::singleShot(0, this, &FormDialog::fitWhenSettled);
    }
    return QDialog::eventFilter(watched, event);
}

void FormDialog::fitWhenSettled()
{
    // Never under a pressed mouse button: the button pressed would move away
    // from the pointer before it is released.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        // Retries every 50 ms until all buttons are released. m_fitQueued stays true meanwhile, so
        // no further timers are queued.
        QTimer::singleShot(50, this, &FormDialog::fitWhenSettled);
        return;
    }
    m_fitQueued = false;
    fitToScreen();
}

void FormDialog::fitToScreen()
{
    // Until addButtons has run there is no row to keep on the screen, so fitting waits.
    if (!m_buttonRow)
        return;
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    constexpr int kScreenMargin = 12;
    const QRect room = s->availableGeometry().adjusted(0, kScreenMargin, 0, -kScreenMargin);
    // Frame height minus client height is the window decoration. It is 0 before the window has a
    // frame.
    const int decoration = std::max(0, frameGeometry().height() - geometry().height());
    const int buttons = m_buttonRow->sizeHint().height();
    // Example: a 1080-pixel work area loses 24 to the margins, giving 1056. With 30 of decoration
    // and a 50-pixel button row, fieldsRoom is 976. It never drops below 120, even on a tiny
    // screen.
    const int fieldsRoom = std::max(120, room.height() - decoration - buttons);
    // The form is measured at the width it will get, which is never less than its minimum.
    const int formWidth = std::max(m_form->minimumSizeHint().width(), m_scroll->width());
    // heightForWidth accounts for word-wrapped labels, whose height depends on the width.
    const int wanted = m_form->hasHeightForWidth() ? m_form->heightForWidth(formWidth)
                                                   : m_form->sizeHint().height();
    // Only what changed is set: each setting lays the dialog out again, and a
    // click must land where it was aimed.
    const int fieldsHeight = std::min(wanted, fieldsRoom);
    if (m_scroll->minimumHeight() != fieldsHeight)
        m_scroll->setMinimumHeight(fieldsHeight);
    if (m_scroll->minimumWidth() != m_form->minimumSizeHint().width())
        m_scroll->setMinimumWidth(m_form->minimumSizeHint().width());
    if (maximumHeight() != room.height() - decoration)
        setMaximumHeight(room.height() - decoration);
    // adjustSize runs only when the height differs or the dialog is too narrow. A dialog already
    // wider than it needs keeps its width.
    const QSize fitted = sizeHint().expandedTo(minimumSizeHint()).boundedTo(maximumSize());
    if (height() != fitted.height() || width() < fitted.width())
        adjustSize();
    // Keep the whole dialog, its buttons included, on the screen.
    QRect frame = frameGeometry();
    // Bottom first, then top: if the frame is still taller than the room, its top stays on the
    // screen.
    if (frame.bottom() > room.bottom())
        frame.moveBottom(room.bottom());
    if (frame.top() < room.top())
        frame.moveTop(room.top());
    if (frame.topLeft() != frameGeometry().topLeft())
        move(frame.topLeft());
}

QWidget* FormDialog::addField(const QString& label, QWidget* control)
{
    QWidget* field = formField(label, control, m_form);
    m_column->addWidget(field);
    return field;
}

QPushButton* FormDialog::addLookUp(const QString& label, QWidget* box)
{
    auto* lookUp = new QPushButton(QStringLiteral("Look Up"), m_form);
    lookUp->setObjectName(QStringLiteral("lookUp"));
    lookUp->setAccessibleName(lookUp->text());
    // Without autoDefault, focusing this button does not make it the dialog default, so Enter
    // stays with keyPressEvent.
    lookUp->setAutoDefault(false);
    auto* row = new QWidget(m_form);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(box, 1);
    rowLayout->addWidget(lookUp);
    // The four-argument formField makes the label name the box rather than the row.
    m_column->addWidget(formField(label, row, box, m_form));
    return lookUp;
}

void FormDialog::addFieldPair(const QString& leftLabel, QWidget* left, const QString& rightLabel,
                              QWidget* right)
{
    auto* pair = new QHBoxLayout;
    pair->setSpacing(metrics::kFieldPairGap);
    pair->addWidget(formField(leftLabel, left, m_form), 1);
    pair->addWidget(formField(rightLabel, right, m_form), 1);
    m_column->addLayout(pair);
}

QPushButton* FormDialog::makeCancelButton(QDialog* dialog)
{
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAccessibleName(cancel->text());
    cancel->setAutoDefault(false);
    // A pointer to the virtual reject still dispatches to an override, so a FormDialog's Cancel
    // gets the busy check.
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return cancel;
}

BusyButton* FormDialog::makeBusyButton(const QString& label, const QString& objectName,
                                       QWidget* parent)
{
    auto* button = new BusyButton(label, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(label);
    button->setAutoDefault(false);
    return button;
}

void FormDialog::chainTabs(const QList<QWidget*>& widgets)
{
    // Pairs each widget with the next one. A list of fewer than two sets nothing.
    for (qsizetype i = 1; i < widgets.size(); ++i)
        QWidget::setTabOrder(widgets[i - 1], widgets[i]);
}

QHBoxLayout* FormDialog::buttonRow(const QList<QPushButton*>& buttons)
{
    auto* row = new QHBoxLayout;
    // The leading stretch pushes the buttons to the right.
    row->addStretch(1);
    for (QPushButton* b : buttons)
        row->addWidget(b);
    return row;
}

void FormDialog::submit(BusyButton* button, std::function<QCoro::Task<>()> work, const char* what)
{
    // A second press while the work runs is ignored.
    if (button->isBusy())
        return;
    // Any earlier failure is cleared before the new attempt.
    showError(QString());
    button->setBusy(true);
    // Everything is passed as parameters, not captures: the temporary lambda dies at the end of
    // this statement, while parameters are copied into the coroutine frame.
    auto task = [](QPointer<FormDialog> self, QPointer<BusyButton> button,
                   std::function<QCoro::Task<>()> work) -> QCoro::Task<> {
        QString failure;
        try {
            co_await work();
        } catch (...) {
            // Any exception is caught and turned into text. If that text is empty, the dialog is
            // accepted as though the work succeeded.
            failure = errorText(std::current_exception());
        }
        // The dialog or the button may have been destroyed while the work ran; then nothing is
        // touched.
        if (!self || !button)
            co_return;
        button->setBusy(false);
        if (!failure.isEmpty()) {
            self->showError(failure);  // refused or failed: the dialog stays open
            co_return;
        }
        self->accept();
    }(QPointer<FormDialog>(this), QPointer<BusyButton>(button), std::move(work));
    detach(std::move(task), what);
}

}  // namespace kavu
