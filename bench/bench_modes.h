#pragma once

// The benchmark's sections that run on their own (`kavu_bench load ...`,
// `kavu_bench office ...`); each prints its figures and returns the exit code.
#include <QStringList>

namespace kavu::bench {

// 50 simulated desktops against one server, on SQLite and on PostgreSQL:
// args [seconds per store (30)] [sqlite|postgres|both].
int benchLoad(const QStringList& args);

// A large office's first push and a full restore over a 2 Mbit/s link:
// args [members (100000)].
int benchOffice(const QStringList& args);

}  // namespace kavu::bench
