#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

class QTextStream;


namespace kavu {

class AppState;

// What `kavu --sync` and `kavu --restore` do, without a window.
struct HeadlessRequest {
    enum class Mode { sync, restore } mode = Mode::sync;
    bool confirmed = false;  // --yes: the restore asks no question
};

// Exit codes of the headless modes.
inline constexpr int kHeadlessConnected = 0;
inline constexpr int kHeadlessFailed = 1;  // an error, no settings, or a restore declined
inline constexpr int kHeadlessOffline = 2;

// Runs one sync (or one full restore) with the saved settings of `state`,
// prints the outcome to `out` (status, pending count, any failure text) and
// returns the exit code. A restore reads the confirmation ("yes") from `in`
// unless the request is already confirmed.
QCoro::Task<int> runHeadless(AppState& state, HeadlessRequest request, QTextStream& in,
                             QTextStream& out);

// The headless request the command line asks for, or nothing for the window.
bool parseHeadlessArguments(const QStringList& arguments, HeadlessRequest& request);

}  // namespace kavu
