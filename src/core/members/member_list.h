#pragma once

#include "core/members/member_queries.h"
#include "core/row_list.h"

namespace kavu {

// Every member as the members list shows it, in table order, kept up to date
// row by row after registrations, edits, payments and maintenance.
using MemberList = RowList<MemberListRow>;

QString memberSearchKey(const QString& fullName, const QString& memberId);
// A phone number as the search compares it: without spaces, dashes and a
// leading country code or trunk zero ("+256 772-123 456", "256772123456" and
// "0772 123456" all give "772123456"). Applied to the stored number and to
// what is typed.
QString phoneSearchKey(const QString& phone);
// A national ID without spaces, in lower case.
QString nationalIdSearchKey(const QString& nationalId);

// Where the members list reads its rows: the first batch small, so the screen
// shows before the rest of a large table is read.
DbWorker::RowSource<MemberListRow> memberListSource();
std::unique_ptr<MemberList> makeMemberList(DbWorker& db, QObject* parent = nullptr);

}  // namespace kavu
