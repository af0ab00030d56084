#pragma once

#include "core/members/member_queries.h"
#include "core/row_list.h"

namespace kavu {

// Every member as the members list shows it, in table order, kept up to date
// row by row after registrations, edits, payments and maintenance.
using MemberList = RowList<MemberListRow>;

QString memberSearchKey(const QString& fullName, const QString& memberId);

// Where the members list reads its rows: the first batch small, so the screen
// shows before the rest of a large table is read.
DbWorker::RowSource<MemberListRow> memberListSource();
std::unique_ptr<MemberList> makeMemberList(DbWorker& db, QObject* parent = nullptr);

}  // namespace kavu
