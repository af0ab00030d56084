#pragma once

#include "core/sync/sync_conflicts.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kavu {

// The rows two desktops disagree on, each with what differs and a button for
// each version a person can keep. The list is rebuilt whenever it is given a
// new set; a button calls `keep` with its conflict and version, and whoever
// settles it reports back through setBusy and setError.
class ConflictList : public QWidget {
    Q_OBJECT
public:
    using Keep = std::function<void(qint64 conflictId, KeepVersion keep)>;

    explicit ConflictList(Keep keep, QWidget* parent = nullptr);

    void setConflicts(const std::vector<SyncConflict>& conflicts);
    // Shows why the last attempt to settle a conflict failed (empty hides it).
    void setError(const QString& text);
    // While one conflict is being settled, no button can be pressed.
    void setBusy(bool busy);

    int count() const { return int(m_conflicts.size()); }
    // The buttons of the conflict at `row`: this desktop's version, then the other.
    QPushButton* keepButton(int row, KeepVersion keep) const;
    // What the row at `row` says, as a person reads it.
    QString rowText(int row) const;

    // "full_name" → "Full name".
    static QString columnLabel(const QString& column);
    // The heading of a conflict: what the row is ("Member KAVU-2026-0004 — Akiiki Mugisa").
    static QString rowTitle(const SyncConflict& conflict);
    // The lines that tell the two versions apart (at most four).
    static QStringList differences(const SyncConflict& conflict);

private:
    Keep m_keep;
    std::vector<SyncConflict> m_conflicts;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_error = nullptr;
    std::vector<std::pair<QPushButton*, QPushButton*>> m_buttons;
    std::vector<QWidget*> m_rowWidgets;
};

}  // namespace kavu
