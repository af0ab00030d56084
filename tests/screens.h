#pragma once

// Saves what a widget shows to <build>/screens/<name>.png, for review by eye.
#include <QCoreApplication>
#include <QDir>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

namespace kavu::test {

inline QString saveScreen(QWidget* widget, const QString& name)
{
    const QString dir = QStringLiteral(KAVU_SCREENS_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    // Let pending layouts and deletions settle first, as they would on screen.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    widget->grab().save(path);
    return path;
}

// Clicks `w` as a person would: once the dialog has settled after its last
// change, and scrolled into view when it sits in a dialog taller than the
// screen (the offscreen screen is 800 px tall).
inline void clickInView(QWidget* w)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(p))
            area->ensureWidgetVisible(w);
    }
    QTest::mouseClick(w, Qt::LeftButton);
}

}  // namespace kavu::test
