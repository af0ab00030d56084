#pragma once

namespace kavu {

struct MemberDetails;

// The rules a member's details must keep before they are stored, checked in
// the order the member form reports them: a full name, a cover start date and
// a beneficiary name (names that are only blanks count as missing). The first
// rule broken is thrown as ValidationError::rule, naming the MemberDetails
// field at fault. The form calls this before it saves and the operations call
// it again, so no caller can store what the form would refuse.
//
// How many dependants a tier covers is the form's concern: the operations keep
// the dependants they are given.
void validateMemberDetails(const MemberDetails& details);

}  // namespace kavu
