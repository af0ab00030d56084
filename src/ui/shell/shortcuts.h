#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

class QWidget;

namespace kavu {

class AppShell;

// The keyboard shortcuts of the signed-in application, in one list: the shell
// installs them, the buttons name them in their tooltips and Settings lists
// them. None exists before sign-in, because the shell does not.
struct ShortcutInfo {
    QKeySequence keys;
    QString action;  // what it does, as Settings lists it
};
const QList<ShortcutInfo>& keyboardShortcuts();

inline const QKeySequence kFindShortcut{QStringLiteral("Ctrl+F")};
inline const QKeySequence kRegisterShortcut{QStringLiteral("Ctrl+N")};
inline const QKeySequence kPaymentShortcut{QStringLiteral("Ctrl+Shift+P")};
inline const QKeySequence kRefreshShortcut{QStringLiteral("F5")};

// "Register Member (Ctrl+N)": a tooltip that names the shortcut.
QString withShortcut(const QString& text, const QKeySequence& keys);

}  // namespace kavu
