#pragma once

// Records of configuration and state are immutable values; a change makes a new
// value with copyWith, where a field that is not given keeps its value:
//
//     const Scheme closed = scheme.copyWith(with<&Scheme::isActive>(false));
//     config.copyWith(with<&SchemeConfig::schemes>(schemes), with<&SchemeConfig::groups>(groups));
//
// Each argument names one field by its member pointer and carries the new value,
// converted to the field's own type where it is made. A field that is itself
// optional is emptied by giving it nothing, with<&MemberGroup::description>(std::nullopt),
// which can never be taken for "not given". A field of another record, a field
// named twice and a field the record keeps fixed (its id) do not compile.
//
// A record opts in with one member:
//
//     template <auto... Fields>
//         requires ChangeableFields<Scheme, FieldList<&Scheme::id>, Fields...>
//     Scheme copyWith(const Change<Fields>&... changes) const { return applyChanges(*this,
//     changes...); }

#include <type_traits>
#include <utility>

namespace kavu {

// What a member pointer points into, and the type of the field. Only data
// members are fields.
template <auto Field> struct FieldOf;

template <class Record_, class Value_, Value_ Record_::*Field>
requires std::is_object_v<Value_>
struct FieldOf<Field> {
    using Record = Record_;
    using Value = Value_;
};

// One field given to copyWith, with its new value.
template <auto Field> struct Change {
    typename FieldOf<Field>::Value value;
};

// The value is taken as the field's type, so a braced list or std::nullopt
// reads as it would in an assignment to the field.
template <auto Field> Change<Field> with(typename FieldOf<Field>::Value value)
{
    return Change<Field>{std::move(value)};
}

// The fields that a record's copyWith never changes.
template <auto... Fields> struct FieldList {
};

template <auto A, auto B> constexpr bool sameField()
{
    if constexpr (std::is_same_v<decltype(A), decltype(B)>)
        return A == B;
    else
        return false;
}

namespace detail {
template <auto Field, auto... Others> constexpr int timesNamed()
{
    return (0 + ... + int(sameField<Field, Others>()));
}

template <auto Field, auto... Fixed> constexpr bool isAmong(FieldList<Fixed...>)
{
    return (false || ... || sameField<Field, Fixed>());
}
}  // namespace detail

// Fields are fields of Record, each named once, none of them in Fixed (a FieldList).
template <class Record, class Fixed, auto... Fields>
concept ChangeableFields = (std::is_same_v<typename FieldOf<Fields>::Record, Record> && ...) &&
                           ((detail::timesNamed<Fields, Fields...>() == 1) && ...) &&
                           (!detail::isAmong<Fields>(Fixed{}) && ...);

// A copy of `record` with each given field replaced.
template <class Record, auto... Fields>
Record applyChanges(const Record& record, const Change<Fields>&... changes)
{
    Record out = record;
    ((out.*Fields = changes.value), ...);
    return out;
}

}  // namespace kavu
