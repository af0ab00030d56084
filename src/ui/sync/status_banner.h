#pragma once

#include "core/sync/sync_state.h"

#include <QColor>
#include <QWidget>

class QLabel;

namespace kavu {

// The colour of a sync status wherever it is shown (the banner, the pane's
// cloud): green connected, blue syncing, amber offline, red error, and the
// neutral grey-blue for a machine that never synced.
QColor syncStatusColour(SyncStatus status);

// The box at the top of the sync screen: the status icon, its title and detail
// line, and, while rows wait to go up, their count, all tinted in the status colour.
class StatusBanner : public QWidget {
    Q_OBJECT
public:
    explicit StatusBanner(QWidget* parent = nullptr);

    void setState(const SyncState& state);

    QString title() const;
    QString detail() const;
    // Empty while nothing waits.
    QString pendingText() const;
    QColor colour() const { return m_colour; }

    static QString titleOf(SyncStatus status);
    static QString detailOf(const SyncState& state);
    static QColor colourOf(SyncStatus status);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QLabel* m_pending = nullptr;
};

}  // namespace kavu
