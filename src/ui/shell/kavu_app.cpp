#include "ui/shell/kavu_app.h"

#include <QStackedWidget>

namespace kavu {

KAVUApp::KAVUApp(AppState& state, QWidget* parent) : QMainWindow(parent), m_state(state)
{
    setWindowTitle(QString::fromLatin1(kTitle));
    resize(1280, 800);
    m_pages = new QStackedWidget(this);
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("page"));
    page->setAccessibleName(QStringLiteral("Sign in"));
    m_pages->addWidget(page);
    setCentralWidget(m_pages);
}

}  // namespace kavu
