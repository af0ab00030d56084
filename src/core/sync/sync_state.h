#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace kavu {

enum class SyncStatus { connected, syncing, offline, error, never };

struct SyncState {
    SyncStatus status = SyncStatus::never;
    std::optional<QDateTime> lastSyncAt;
    std::optional<QString> lastError;
    int pendingCount = 0;

    // Arguments left out keep the current value.
    struct Changes {
        std::optional<SyncStatus> status;
        std::optional<std::optional<QDateTime>> lastSyncAt;
        std::optional<std::optional<QString>> lastError;
        std::optional<int> pendingCount;
    };
    SyncState copyWith(const Changes& c) const
    {
        SyncState s = *this;
        if (c.status)
            s.status = *c.status;
        if (c.lastSyncAt)
            s.lastSyncAt = *c.lastSyncAt;
        if (c.lastError)
            s.lastError = *c.lastError;
        if (c.pendingCount)
            s.pendingCount = *c.pendingCount;
        return s;
    }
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
