/*
 * Keeps the one list of signed-in shortcuts that Settings shows, and builds tooltips that put a
 * shortcut's keys in brackets after a label.
 */
#include "ui/shell/shortcuts.h"

namespace kavu {

const QList<ShortcutInfo>& keyboardShortcuts()
{
    // The list is built on the first call and shared after that. Escape is listed here but has no
    // constant of its own.
    static const QList<ShortcutInfo> list = {
        {kFindShortcut, QStringLiteral("Search members (the current screen's search box)")},
        {kRegisterShortcut, QStringLiteral("Register Member")},
        {kPaymentShortcut, QStringLiteral("Record Payment")},
        {kRefreshShortcut, QStringLiteral("Refresh the dashboard")},
        {QKeySequence(Qt::Key_Escape), QStringLiteral("Close a dialog (not while it saves)")},
    };
    return list;
}

QString withShortcut(const QString& text, const QKeySequence& keys)
{
    // NativeText writes the keys in this platform's own notation, not in the portable form.
    return QStringLiteral("%1 (%2)").arg(text, keys.toString(QKeySequence::NativeText));
}

}  // namespace kavu
