#pragma once

#include "core/copy_with.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace kavu {

enum class SyncStatus { connected, syncing, offline, error, never };

// A transfer of more than one page under way: rows done and rows in all.
struct TransferProgress {
    QString what;  // "Sending" or "Receiving"
    qint64 done = 0;
    qint64 total = 0;
    bool operator==(const TransferProgress&) const = default;
};

struct SyncState {
    SyncStatus status = SyncStatus::never;
    std::optional<QDateTime> lastSyncAt;
    std::optional<QString> lastError;
    int pendingCount = 0;
    // Only while a restore or a large sync moves page after page.
    std::optional<TransferProgress> transfer;

    // Fields left out keep the current value:
    // copyWith(with<&SyncState::status>(SyncStatus::offline)).
    template <auto... Fields>
    requires ChangeableFields<SyncState, FieldList<>, Fields...>
        SyncState copyWith(const Change<Fields>&... changes)
    const { return applyChanges(*this, changes...); }
    bool operator==(const SyncState&) const = default;
};

// What the server offers, from the update check.
struct VersionInfo {
    QString version;
    std::optional<QString> downloadUrl;
    std::optional<QString> releaseNotes;
    bool operator==(const VersionInfo&) const = default;
};

}  // namespace kavu
