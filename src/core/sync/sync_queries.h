#pragma once

namespace kavu {

class AppDatabase;

// Rows waiting to go up in the tables users see counted: members,
// contributions, claims, facilities and dependants. A table whose count fails adds 0.
int countUnsyncedRecords(AppDatabase& db);

}  // namespace kavu
