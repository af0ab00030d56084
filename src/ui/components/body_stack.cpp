/*
 * Keeps a stacked widget whose first two pages are fixed: loading at index 0 and the error page at
 * index 1, with content pages from index 2 on. m_names holds one name per page in the same order,
 * so a name's position in it is that page's index. Either constructor adds the loading page first,
 * then the error page, and addPage only appends after them.
 */
#include "ui/components/body_stack.h"

#include "ui/components/progress_ring.h"
#include "ui/theme/app_theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kavu {

BodyStack::BodyStack(const QString& errorName, QWidget* parent) : QStackedWidget(parent)
{
    addLoadingPage();
    m_error = new QLabel(this);
    m_error->setObjectName(errorName);
    m_error->setStyleSheet(QStringLiteral("color: #EF5350; padding: 24px;"));
    m_error->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addWidget(m_error);
    m_names << QStringLiteral("error");
    // The red label gets its own sayer, so showError always goes through m_sayError whichever
    // constructor built the body.
    m_sayError = [label = m_error](const QString& text) { label->setText(text); };
}

BodyStack::BodyStack(QWidget* errorPage, std::function<void(const QString&)> sayError,
                     QWidget* parent)
    : QStackedWidget(parent), m_sayError(std::move(sayError))
{
    addLoadingPage();
    addWidget(errorPage);
    m_names << QStringLiteral("error");
}

void BodyStack::addLoadingPage()
{
    auto* loading = new QWidget(this);
    auto* loadingCol = new QVBoxLayout(loading);
    loadingCol->addWidget(new ProgressRing(loading, 32, AppTheme::darkTheme().accent), 0,
                          Qt::AlignCenter);
    addWidget(loading);
    m_names << QStringLiteral("loading");
}

void BodyStack::addPage(const QString& name, QWidget* page)
{
    // A duplicate name is caught in debug builds only; showPage's indexOf would then always find
    // the earlier page.
    Q_ASSERT(!m_names.contains(name));
    addWidget(page);
    m_names << name;
}

void BodyStack::showLoading()
{
    setCurrentIndex(0);
}

void BodyStack::showError(const QString& text)
{
    // Stored apart from any label, so errorText also works when the error page is the caller's own
    // widget.
    m_errorText = text;
    if (m_sayError)
        m_sayError(text);
    setCurrentIndex(1);
}

void BodyStack::showPage(const QString& name)
{
    const int index = int(m_names.indexOf(name));
    // Index 0 is loading, 1 is error and -1 an unknown name; in release builds none of these is
    // switched to and the current page stays.
    Q_ASSERT(index >= 2);
    if (index >= 2)
        setCurrentIndex(index);
}

QString BodyStack::state() const
{
    // value() gives an empty string when no page is current (index -1).
    return m_names.value(currentIndex());
}

QString BodyStack::errorText() const
{
    // Only while the error page is shown; the text stays stored after the body moves to another
    // page.
    return currentIndex() == 1 ? m_errorText : QString();
}

}  // namespace kavu
