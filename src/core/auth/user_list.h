#pragma once

#include "core/database/records.h"
#include "core/row_list.h"

namespace kavu {

// Every account, active or suspended, in row-id order, kept up to date row by
// row after each write. The rows carry no password hashes: nothing that shows
// the list needs them.
using UserList = RowList<User>;

DbWorker::RowSource<User> userListSource();
std::unique_ptr<UserList> makeUserList(DbWorker& db, QObject* parent = nullptr);

}  // namespace kavu
