#pragma once

// Saves what a widget shows to <build>/screens/<name>.png, for review by eye.
#include <QCoreApplication>
#include <QDir>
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

}  // namespace kavu::test
