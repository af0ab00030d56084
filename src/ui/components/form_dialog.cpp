#include "ui/components/form_dialog.h"

#include "core/detach.h"
#include "core/error_text.h"
#include "ui/components/busy_button.h"
#include "ui/components/detail_card.h"
#include "ui/components/elided_label.h"
#include "ui/components/form_field.h"
#include "ui/components/info_bar.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kavu {

FormDialog::FormDialog(const QString& title, QWidget* parent, int spacing, Frame frame,
                       Heading heading)
    : QDialog(parent)
{
    setWindowTitle(title);
    if (frame == Frame::Scrolled) {
        m_outer = new QVBoxLayout(this);
        m_outer->setContentsMargins(0, 0, 0, 0);
        m_outer->setSpacing(0);
        m_scroll = new QScrollArea(this);
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_form = new QWidget(m_scroll);
        m_column = new QVBoxLayout(m_form);
        QMargins margins = metrics::kDialogMargins;
        margins.setBottom(metrics::kScrolledFormGap);
        m_column->setContentsMargins(margins);
    } else {
        m_form = this;
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(metrics::kDialogMargins);
    }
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
    if (BusyButton::anyBusyIn(this))
        return;
    QDialog::reject();
}

QString FormDialog::errorMessage() const
{
    if (m_errorBox)
        return m_errorBox->isVisibleTo(this) ? m_errorBox->message() : QString();
    if (m_errorLine)
        return m_errorLine->isVisibleTo(this) ? m_errorLine->text() : QString();
    return {};
}

void FormDialog::addButtons(const QList<QPushButton*>& buttons)
{
    QHBoxLayout* row = buttonRow(buttons);
    if (m_scroll) {
        // The scrolled part is finished by now: it goes in above the buttons.
        m_column->addStretch(1);
        m_scroll->setWidget(m_form);
        m_outer->addWidget(m_scroll, 1);
        row->setContentsMargins(metrics::kDialogMargins.left(), metrics::kScrolledFormGap,
                                metrics::kDialogMargins.right(), metrics::kDialogMargins.bottom());
        m_outer->addLayout(row);
    } else {
        m_column->addLayout(row);
    }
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
    lookUp->setAutoDefault(false);
    auto* row = new QWidget(m_form);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(box, 1);
    rowLayout->addWidget(lookUp);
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
    for (qsizetype i = 1; i < widgets.size(); ++i)
        QWidget::setTabOrder(widgets[i - 1], widgets[i]);
}

QHBoxLayout* FormDialog::buttonRow(const QList<QPushButton*>& buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* b : buttons)
        row->addWidget(b);
    return row;
}

void FormDialog::submit(BusyButton* button, std::function<QCoro::Task<>()> work, const char* what)
{
    if (button->isBusy())
        return;
    showError(QString());
    button->setBusy(true);
    auto task = [](QPointer<FormDialog> self, QPointer<BusyButton> button,
                   std::function<QCoro::Task<>()> work) -> QCoro::Task<> {
        QString failure;
        try {
            co_await work();
        } catch (...) {
            failure = errorText(std::current_exception());
        }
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
