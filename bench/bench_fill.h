#pragma once

#include <QString>

namespace kavu::bench {

struct FillCounts {
    int members = 0;
    int contributions = 0;
    int claims = 0;
    int audit = 0;
};

// Writes `n` rows into the file at `path` (made and seeded already) in one
// transaction with bare statements: members in every status and district,
// payments, claims of every type in both series, and audit entries.
void fill(const QString& path, const FillCounts& n);

}  // namespace kavu::bench
