// Record declarations: a record type names its fields once, with QM_RECORD, and gets from that one
// declaration its JSON encoding (an object in field order) and its decoding (an object with
// snake_case keys, or an array in field order), so key order and decoding texts cannot drift.
//
//   struct FinishRunRequest { int64_t run_id; std::string status; std::optional<std::string> note; };
//   QM_RECORD(FinishRunRequest, run_id, status, note)   // in the record's own namespace
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace qm {

// A field that tells "absent" apart from "null" (a request that may clear a column).
template <class T>
struct Nullable {
  // Absent is what a record holds when its key never appeared in the JSON; null is set only by an
  // explicit null. The default of absent lets decode_record tell the two apart without extra code,
  // since it leaves unseen fields untouched.
  enum class State { absent, null, value };
  State state = State::absent;
  // Meaningful only while state is value; in the other two states it stays at T's initial value,
  // so T must be default constructible.
  T value{};

  // True for an explicit null as well as for a value; use has_value() before reading value.
  bool given() const { return state != State::absent; }
  bool is_null() const { return state == State::null; }
  bool has_value() const { return state == State::value; }
};

// Ties a JSON key to a pointer to member, so one list of these serves both reading and writing.
// The name is a view and owns nothing; QM_RECORD gives it a string literal, which lives for the
// whole program.
template <class Record, class Member>
struct FieldRef {
  std::string_view name;
  Member Record::*member;
};

// Deduces both types from the member pointer, so the macro can pass just a name and &Type::field.
template <class Record, class Member>
constexpr FieldRef<Record, Member> field_ref(std::string_view name, Member Record::*member) {
  return {name, member};
}

// Detects a record by asking whether qm_record_fields can be called with a null T pointer.
// Argument-dependent lookup finds that function in T's own namespace, which is why QM_RECORD has
// to be used there and before the first to_json or from_json of the type. The call is never
// evaluated, so the null pointer is harmless. A type derived from a record matches too, with the
// base's fields, because its pointer converts to the base's.
template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(qm_record_fields(static_cast<const T*>(nullptr)))>> : std::true_type {};
template <class T>
inline constexpr bool is_record_v = is_record<T>::value;

// A type whose JSON form is not the plain record form (an enumeration written as a string, a
// request whose absent fields take defaults) declares either hook in its own namespace:
//   json::Json qm_to_json(const T&);
//   Result<T> qm_from_json(const json::Json&, const T*);
template <class T, class = void>
struct has_custom_encoding : std::false_type {};
// Chosen when a qm_to_json overload accepts a const T&; to_json tests this before anything else,
// so a hook also overrides the record form.
template <class T>
struct has_custom_encoding<T, std::void_t<decltype(qm_to_json(std::declval<const T&>()))>> : std::true_type {};
template <class T, class = void>
struct has_custom_decoding : std::false_type {};
// The unused pointer argument carries the wanted type, because C++ cannot overload on a return
// type alone. A type may declare one hook and leave the other direction to the general form.
template <class T>
struct has_custom_decoding<
    T, std::void_t<decltype(qm_from_json(std::declval<const json::Json&>(), static_cast<const T*>(nullptr)))>>
    : std::true_type {};

// Fields that take the record's own initial value when they are absent (from an object, or from
// the end of a shorter array) are named once beside the record:
//   QM_RECORD_DEFAULTS(RetrievalRequest, scope, mode, top_k)
template <class T, class = void>
struct has_record_defaults : std::false_type {};
// A record without QM_RECORD_DEFAULTS has no such function and falls back to the false case above.
template <class T>
struct has_record_defaults<T, std::void_t<decltype(qm_record_defaults(static_cast<const T*>(nullptr)))>>
    : std::true_type {};

// Whether `name` is one of the comma-separated names of a QM_RECORD_DEFAULTS list.
constexpr bool names_field(std::string_view list, std::string_view name) {
  // Walks the list item by item and compares whole names. For "scope, mode, top_k" the items are
  // "scope", " mode" and " top_k"; the loops below strip the blanks, and "top" does not match
  // "top_k".
  while (!list.empty()) {
    const size_t comma = list.find(',');
    // With no comma left, find gives npos and substr takes the whole rest, which is the last item.
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item == name) return true;
    // Needed to end the loop: npos + 1 wraps to 0, so the remove_prefix below would take nothing
    // off and the last item would be tested forever.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// These traits match exact template forms through partial specialization, so that to_json and
// from_json can choose a branch at compile time. References and const must be stripped beforehand,
// as the decay_t calls further down do.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_nullable : std::false_type {};
template <class T>
struct is_nullable<Nullable<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_tuple : std::false_type {};
template <class... T>
struct is_tuple<std::tuple<T...>> : std::true_type {};
// Only maps with std::string keys and the default ordering match, because JSON object keys are
// strings.
template <class T>
struct is_string_map : std::false_type {};
template <class T>
struct is_string_map<std::map<std::string, T>> : std::true_type {};

// ---------------------------------------------------------------------------------------------
// Encoding

template <class T>
json::Json to_json(const T& value);

// Picks one branch at compile time and recurses into members and elements. The order matters:
// hooks come first, and bool and float stand before the integral and floating groups that also
// contain them.
template <class T>
json::Json to_json(const T& value) {
  using json::Json;
  if constexpr (has_custom_encoding<T>::value) {
    return qm_to_json(value);
  } else if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    return Json(value);
  } else if constexpr (std::is_same_v<T, float>) {
    // Float has its own path because plain widening to double would make 0.1f read
    // 0.10000000149011612.
    return json::from_f32(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return Json(static_cast<double>(value));
  } else if constexpr (std::is_integral_v<T>) {
    return Json(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Json(value);
  } else if constexpr (is_optional<T>::value) {
    // An empty optional still produces a null, so its key stays in the encoded record.
    return value ? to_json(*value) : Json(nullptr);
  } else if constexpr (is_nullable<T>::value) {
    // Absent and null both encode as null; the difference between them exists only on the decoding
    // side.
    return value.has_value() ? to_json(value.value) : Json(nullptr);
  } else if constexpr (is_vector<T>::value) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(to_json(element));
    return out;
  } else if constexpr (is_tuple<T>::value) {
    Json out = Json::array();
    // The comma fold runs left to right, which keeps the array in tuple order.
    std::apply([&](const auto&... element) { (out.push_back(to_json(element)), ...); }, value);
    return out;
  } else if constexpr (is_string_map<T>::value) {
    Json out = Json::object();
    for (const auto& [k, v] : value) out[k] = to_json(v);
    return out;
  } else if constexpr (is_record_v<T>) {
    Json out = Json::object();
    // Applies each member pointer to value and stores the result under the field's name. Every
    // declared field is written, in declaration order, even when it is empty.
    std::apply([&](const auto&... f) { ((out[std::string(f.name)] = to_json(value.*(f.member))), ...); },
               qm_record_fields(static_cast<const T*>(nullptr)));
    return out;
  } else {
    // The condition depends on T, so it fails only when this branch is really instantiated for an
    // unsupported type, not whenever the header is included.
    static_assert(sizeof(T) == 0, "type has no JSON encoding");
  }
}

// ---------------------------------------------------------------------------------------------
// Decoding. Texts follow the common decoding wording: "invalid type: string \"x\", expected i64",
// "invalid value: integer `70000`, expected u16", "missing field `run_id`", ...

template <class T>
Result<T> from_json(const json::Json& value);

namespace decode_detail {

// Gives the "expected ..." half of an error text. A type without its own line, such as int16_t,
// reads "a value", so a newly used integer type needs an entry here to get a precise message.
template <class T>
std::string expected_name() {
  if constexpr (std::is_same_v<T, bool>) return "a boolean";
  else if constexpr (std::is_same_v<T, int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, uint64_t>) return "usize";
  else if constexpr (std::is_same_v<T, float>) return "f32";
  else if constexpr (std::is_same_v<T, double>) return "f64";
  else if constexpr (std::is_same_v<T, std::string>) return "a string";
  else if constexpr (is_vector<T>::value) return "a sequence";
  else if constexpr (is_tuple<T>::value) return "a tuple of size " + std::to_string(std::tuple_size_v<T>);
  else if constexpr (is_string_map<T>::value) return "a map";
  else if constexpr (is_record_v<T>) return "struct " + std::string(qm_record_name(static_cast<const T*>(nullptr)));
  else return "a value";
}

// For JSON of the wrong kind, such as a string where a number is wanted.
inline Error invalid_type(const json::Json& found, const std::string& wanted) {
  return Error{"invalid type: " + json::describe_kind(found) + ", expected " + wanted};
}
// For JSON of the right kind whose value does not fit, such as 70000 for a u16.
inline Error invalid_value(const json::Json& found, const std::string& wanted) {
  return Error{"invalid value: " + json::describe_kind(found) + ", expected " + wanted};
}
// For arrays with too few or too many elements; count is the length to report, which decode_record
// may set to a field position instead of the array's size.
inline Error invalid_length(size_t count, const std::string& wanted) {
  return Error{"invalid length " + std::to_string(count) + ", expected " + wanted};
}

// Reads the number in the widest type of its stored signedness, checks it against T's range, and
// only then narrows, so a value is refused and never wrapped.
template <class T>
Result<T> decode_integer(const json::Json& value) {
  const std::string wanted = expected_name<T>();
  // A number stored as floating point is refused even when it is whole: 1.0 is an invalid type
  // here.
  if (!value.is_number_integer()) return invalid_type(value, wanted);
  if (value.is_number_unsigned()) {
    uint64_t u = value.get<uint64_t>();
    // Both sides are unsigned, so no sign conversion can disturb the comparison. For uint16_t the
    // maximum is 65535: 65535 passes and 70000 fails.
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return invalid_value(value, wanted);
    return static_cast<T>(u);
  }
  // Reached for numbers stored as signed, which may be negative but need not be.
  int64_t i = value.get<int64_t>();
  if constexpr (std::is_signed_v<T>) {
    if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        i > static_cast<int64_t>(std::numeric_limits<T>::max()))
      return invalid_value(value, wanted);
  } else {
    // The sign test has to come first: cast to uint64_t, -1 would become the largest value and
    // would pass as a valid uint64_t.
    if (i < 0 || static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
      return invalid_value(value, wanted);
  }
  return static_cast<T>(i);
}

// Declared ahead because from_json calls it for records while its body calls from_json for the
// fields.
template <class Record>
Result<Record> decode_record(const json::Json& value);

// The index sequence supplies the positions that std::get needs as compile-time constants. The
// array must have exactly n elements.
template <class Tuple, size_t... I>
Result<Tuple> decode_tuple(const json::Json& value, std::index_sequence<I...>) {
  constexpr size_t n = sizeof...(I);
  if (!value.is_array()) return invalid_type(value, expected_name<Tuple>());
  // The two length checks differ only in wording. For a pair-sized tuple, one element gives
  // "invalid length 1, expected a tuple of size 2", and three give "invalid length 3, expected
  // fewer elements in array".
  if (value.size() < n) return invalid_length(value.size(), expected_name<Tuple>());
  if (value.size() > n) return invalid_length(value.size(), "fewer elements in array");
  Tuple out;
  // A fold expression cannot return early, so the first failure is kept here and makes the later
  // steps skip. An empty string means success, which requires every decoder, hooks included, to
  // return a non-empty message.
  std::string error;
  auto one = [&](auto& slot, const json::Json& element) {
    if (!error.empty()) return;
    // decay_t turns the slot's reference type into the plain element type that from_json expects.
    auto r = from_json<std::decay_t<decltype(slot)>>(element);
    if (!r.ok()) error = r.error();
    else slot = std::move(r).value();
  };
  (one(std::get<I>(out), value[I]), ...);
  if (!error.empty()) return Error{error};
  return out;
}

}  // namespace decode_detail

// Mirrors to_json branch by branch; a type added to one needs its counterpart in the other to
// survive a round trip. Failures come back as an Error, and nested ones pass up with their text
// unchanged.
template <class T>
Result<T> from_json(const json::Json& value) {
  using namespace decode_detail;
  using json::Json;
  if constexpr (has_custom_decoding<T>::value) {
    return qm_from_json(value, static_cast<const T*>(nullptr));
  } else if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return invalid_type(value, expected_name<T>());
    return value.get<bool>();
  } else if constexpr (std::is_floating_point_v<T>) {
    // Integers are accepted for floating fields, so 3 decodes as 3.0; the reverse does not hold in
    // decode_integer.
    if (!value.is_number()) return invalid_type(value, expected_name<T>());
    return static_cast<T>(value.get<double>());
  } else if constexpr (std::is_integral_v<T>) {
    return decode_integer<T>(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return invalid_type(value, expected_name<T>());
    return value.get<std::string>();
  } else if constexpr (is_optional<T>::value) {
    // Null means "not given" at every level, so an explicit empty value never reaches a command.
    if (value.is_null()) return T{};
    // Only null gives the empty optional; a value of the wrong type is still an error and is not
    // treated as missing.
    auto inner = from_json<typename T::value_type>(value);
    if (!inner.ok()) return std::move(inner).take_error();
    return T{std::move(inner).value()};
  } else if constexpr (is_nullable<T>::value) {
    // Starts as absent but is never returned that way: JSON that is present decodes to null or
    // value. Absent survives only when decode_record finds no key and does not call this.
    T out;
    if (value.is_null()) {
      out.state = T::State::null;
      return out;
    }
    auto inner = from_json<decltype(out.value)>(value);
    if (!inner.ok()) return std::move(inner).take_error();
    out.state = T::State::value;
    out.value = std::move(inner).value();
    return out;
  } else if constexpr (is_vector<T>::value) {
    if (!value.is_array()) return invalid_type(value, expected_name<T>());
    T out;
    out.reserve(value.size());
    for (const auto& element : value) {
      auto r = from_json<typename T::value_type>(element);
      // The first bad element fails the whole vector; no partial result is returned.
      if (!r.ok()) return std::move(r).take_error();
      out.push_back(std::move(r).value());
    }
    return out;
  } else if constexpr (is_tuple<T>::value) {
    return decode_tuple<T>(value, std::make_index_sequence<std::tuple_size_v<T>>{});
  } else if constexpr (is_string_map<T>::value) {
    if (!value.is_object()) return invalid_type(value, expected_name<T>());
    T out;
    for (auto it = value.begin(); it != value.end(); ++it) {
      // An object can carry this marker key, whose string value names a key that occurred twice.
      // In a map every key is data, so any duplicate is an error, whereas decode_record objects
      // only to duplicates of its own fields.
      if (it.key() == json::kDuplicateMarker) return Error{"duplicate key `" + it.value().get<std::string>() + "`"};
      auto r = from_json<typename T::mapped_type>(it.value());
      if (!r.ok()) return std::move(r).take_error();
      out.emplace(it.key(), std::move(r).value());
    }
    return out;
  } else if constexpr (is_record_v<T>) {
    return decode_record<T>(value);
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON decoding");
  }
}

namespace decode_detail {

// Both types start out in a state that already means "not given", so an object may leave them out
// without an error.
template <class M>
constexpr bool may_be_absent = is_optional<M>::value || is_nullable<M>::value;

// The constexpr test is required, not just quicker: without a defaults list there is no
// qm_record_defaults for the type and the call would not compile.
template <class Record>
bool takes_default(std::string_view field) {
  if constexpr (has_record_defaults<Record>::value) {
    return names_field(qm_record_defaults(static_cast<const Record*>(nullptr)), field);
  } else {
    return false;
  }
}

// Accepts an array by position or an object by key. Decoding errors of a field are passed on as
// they are, without the field's name.
template <class Record>
Result<Record> decode_record(const json::Json& value) {
  const auto fields = qm_record_fields(static_cast<const Record*>(nullptr));
  // Strips the const of fields, so that the tuple size is taken from the plain tuple type.
  constexpr size_t n = std::tuple_size_v<std::decay_t<decltype(fields)>>;
  const std::string name(qm_record_name(static_cast<const Record*>(nullptr)));
  // Value-initialized with the record's own member initializers. Fields that the input leaves out
  // are never assigned, so this line is what supplies their defaults.
  Record out{};
  std::string error;

  if (value.is_array()) {
    // Surplus array elements are an error, while unknown keys of an object are ignored.
    if (value.size() > n) return invalid_length(value.size(), "fewer elements in array");
    // The array may stop early only before fields that take a default.
    size_t first_missing = n;
    // First pass, without decoding: it looks for the first field beyond the array's end that has
    // no default. With four fields, two elements and a default only for the third, it stops at
    // index 3 and reports "invalid length 3".
    size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          auto note = [&](const auto& field) {
            // The value n stands for "none found", and testing for it keeps the earliest position.
            // Optional and nullable fields get no exemption here: in an array they need an
            // explicit null unless they are listed among the defaults.
            if (index >= value.size() && first_missing == n && !takes_default<Record>(field.name))
              first_missing = index;
            ++index;
          };
          (note(f), ...);
        },
        fields);
    if (first_missing != n)
      return invalid_length(first_missing, "struct " + name + " with " + std::to_string(n) + " elements");
    // Both passes share the counter, so it has to restart before the second one.
    index = 0;
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& field) {
            // The bound protects the read of value[index]; fields beyond the end have passed the
            // first pass and keep their defaults.
            if (error.empty() && index < value.size()) {
              using M = std::decay_t<decltype(out.*(field.member))>;
              auto r = from_json<M>(value[index]);
              if (!r.ok()) error = r.error();
              else out.*(field.member) = std::move(r).value();
            }
            ++index;
          };
          (one(f), ...);
        },
        fields);
    if (!error.empty()) return Error{error};
    return out;
  }

  // Null and scalars end here, so a whole record cannot be given as null unless it is wrapped in
  // an optional or nullable.
  if (!value.is_object()) return invalid_type(value, "struct " + name);

  // Checked before any field is decoded, so a duplicate is reported ahead of a type error
  // elsewhere in the object.
  if (auto marker = value.find(std::string(json::kDuplicateMarker)); marker != value.end()) {
    const std::string key = marker->get<std::string>();
    bool known = false;
    // Runs over all fields, but once known is true the || skips further comparisons. A repeated
    // key that is no field of the record is let through, just like other unknown keys.
    std::apply([&](const auto&... f) { ((known = known || f.name == key), ...); }, fields);
    if (known) return Error{"duplicate field `" + key + "`"};
  }

  // Fields are read in the order the object gives them, then missing ones are reported.
  for (auto it = value.begin(); it != value.end() && error.empty(); ++it) {
    // Compares each key with every field name, since the fields are only a compile-time tuple. A
    // key that matches none, the duplicate marker among them, assigns nothing.
    std::apply(
        [&](const auto&... f) {
          auto one = [&](const auto& field) {
            // Once a field has failed, the rest are skipped and the outer loop ends, so the
            // message belongs to the first bad key in the object's order.
            if (!error.empty() || field.name != it.key()) return;
            using M = std::decay_t<decltype(out.*(field.member))>;
            auto r = from_json<M>(it.value());
            if (!r.ok()) error = r.error();
            else out.*(field.member) = std::move(r).value();
          };
          (one(f), ...);
        },
        fields);
  }
  if (!error.empty()) return Error{error};
  // Runs in declaration order, so with several fields missing the first one declared is named.
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          using M = std::decay_t<decltype(out.*(field.member))>;
          if (!error.empty() || may_be_absent<M> || takes_default<Record>(field.name)) return;
          // Tests for presence only. An explicit null counts as present and has already been
          // judged by the field's decoder, so null for a plain string fails earlier as an invalid
          // type, even if the field takes a default.
          if (!value.contains(std::string(field.name))) error = "missing field `" + std::string(field.name) + "`";
        };
        (one(f), ...);
      },
      fields);
  if (!error.empty()) return Error{error};
  return out;
}

}  // namespace decode_detail
}  // namespace qm

// ---------------------------------------------------------------------------------------------
// QM_RECORD(Type, field...): up to 40 fields.

#define QM_REC_F(Type, f) ::qm::field_ref(#f, &Type::f)
// End of the chain. A macro cannot expand itself recursively, so there is one per field count:
// each emits its first name and hands the rest to the next lower one, giving a comma-separated
// list of field_ref calls in declaration order.
#define QM_REC_1(T, a) QM_REC_F(T, a)
#define QM_REC_2(T, a, ...) QM_REC_F(T, a), QM_REC_1(T, __VA_ARGS__)
#define QM_REC_3(T, a, ...) QM_REC_F(T, a), QM_REC_2(T, __VA_ARGS__)
#define QM_REC_4(T, a, ...) QM_REC_F(T, a), QM_REC_3(T, __VA_ARGS__)
#define QM_REC_5(T, a, ...) QM_REC_F(T, a), QM_REC_4(T, __VA_ARGS__)
#define QM_REC_6(T, a, ...) QM_REC_F(T, a), QM_REC_5(T, __VA_ARGS__)
#define QM_REC_7(T, a, ...) QM_REC_F(T, a), QM_REC_6(T, __VA_ARGS__)
#define QM_REC_8(T, a, ...) QM_REC_F(T, a), QM_REC_7(T, __VA_ARGS__)
#define QM_REC_9(T, a, ...) QM_REC_F(T, a), QM_REC_8(T, __VA_ARGS__)
#define QM_REC_10(T, a, ...) QM_REC_F(T, a), QM_REC_9(T, __VA_ARGS__)
#define QM_REC_11(T, a, ...) QM_REC_F(T, a), QM_REC_10(T, __VA_ARGS__)
#define QM_REC_12(T, a, ...) QM_REC_F(T, a), QM_REC_11(T, __VA_ARGS__)
#define QM_REC_13(T, a, ...) QM_REC_F(T, a), QM_REC_12(T, __VA_ARGS__)
#define QM_REC_14(T, a, ...) QM_REC_F(T, a), QM_REC_13(T, __VA_ARGS__)
#define QM_REC_15(T, a, ...) QM_REC_F(T, a), QM_REC_14(T, __VA_ARGS__)
#define QM_REC_16(T, a, ...) QM_REC_F(T, a), QM_REC_15(T, __VA_ARGS__)
#define QM_REC_17(T, a, ...) QM_REC_F(T, a), QM_REC_16(T, __VA_ARGS__)
#define QM_REC_18(T, a, ...) QM_REC_F(T, a), QM_REC_17(T, __VA_ARGS__)
#define QM_REC_19(T, a, ...) QM_REC_F(T, a), QM_REC_18(T, __VA_ARGS__)
#define QM_REC_20(T, a, ...) QM_REC_F(T, a), QM_REC_19(T, __VA_ARGS__)
#define QM_REC_21(T, a, ...) QM_REC_F(T, a), QM_REC_20(T, __VA_ARGS__)
#define QM_REC_22(T, a, ...) QM_REC_F(T, a), QM_REC_21(T, __VA_ARGS__)
#define QM_REC_23(T, a, ...) QM_REC_F(T, a), QM_REC_22(T, __VA_ARGS__)
#define QM_REC_24(T, a, ...) QM_REC_F(T, a), QM_REC_23(T, __VA_ARGS__)
#define QM_REC_25(T, a, ...) QM_REC_F(T, a), QM_REC_24(T, __VA_ARGS__)
#define QM_REC_26(T, a, ...) QM_REC_F(T, a), QM_REC_25(T, __VA_ARGS__)
#define QM_REC_27(T, a, ...) QM_REC_F(T, a), QM_REC_26(T, __VA_ARGS__)
#define QM_REC_28(T, a, ...) QM_REC_F(T, a), QM_REC_27(T, __VA_ARGS__)
#define QM_REC_29(T, a, ...) QM_REC_F(T, a), QM_REC_28(T, __VA_ARGS__)
#define QM_REC_30(T, a, ...) QM_REC_F(T, a), QM_REC_29(T, __VA_ARGS__)
#define QM_REC_31(T, a, ...) QM_REC_F(T, a), QM_REC_30(T, __VA_ARGS__)
#define QM_REC_32(T, a, ...) QM_REC_F(T, a), QM_REC_31(T, __VA_ARGS__)
#define QM_REC_33(T, a, ...) QM_REC_F(T, a), QM_REC_32(T, __VA_ARGS__)
#define QM_REC_34(T, a, ...) QM_REC_F(T, a), QM_REC_33(T, __VA_ARGS__)
#define QM_REC_35(T, a, ...) QM_REC_F(T, a), QM_REC_34(T, __VA_ARGS__)
#define QM_REC_36(T, a, ...) QM_REC_F(T, a), QM_REC_35(T, __VA_ARGS__)
#define QM_REC_37(T, a, ...) QM_REC_F(T, a), QM_REC_36(T, __VA_ARGS__)
#define QM_REC_38(T, a, ...) QM_REC_F(T, a), QM_REC_37(T, __VA_ARGS__)
#define QM_REC_39(T, a, ...) QM_REC_F(T, a), QM_REC_38(T, __VA_ARGS__)
#define QM_REC_40(T, a, ...) QM_REC_F(T, a), QM_REC_39(T, __VA_ARGS__)
// Counts the names by pushing the descending numbers to the right. With names a, b, c the number
// 40 lands in position 4 and position 41 holds 3. At least one name is needed.
#define QM_REC_COUNT(...)                                                                                             \
  QM_REC_COUNT_I(__VA_ARGS__, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, \
                 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1)
// Returns its 41st argument. Raising the limit means extending the placeholders here, the numbers
// above and the QM_REC_ chain together.
#define QM_REC_COUNT_I(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, \
                       _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38, _39, _40,  \
                       N, ...)                                                                                         \
  N
// The extra step lets the count expand before pasting, because ## uses its operands unexpanded;
// three fields then give QM_REC_3.
#define QM_REC_CAT(a, b) QM_REC_CAT_I(a, b)
#define QM_REC_CAT_I(a, b) a##b

// Defines two functions overloaded on a pointer to the type, found through its namespace and never
// given a real object. The type is quoted as written, and that spelling appears in messages such
// as "struct FinishRunRequest".
#define QM_RECORD(Type, ...)                                                                   \
  inline auto qm_record_fields(const Type*) {                                                  \
    return std::make_tuple(QM_REC_CAT(QM_REC_, QM_REC_COUNT(__VA_ARGS__))(Type, __VA_ARGS__)); \
  }                                                                                            \
  inline constexpr std::string_view qm_record_name(const Type*) { return #Type; }

// Stores the names as one text, which names_field splits. They are not checked against the fields
// at compile time, so each must be spelt exactly as in QM_RECORD.
#define QM_RECORD_DEFAULTS(Type, ...) \
  inline constexpr std::string_view qm_record_defaults(const Type*) { return #__VA_ARGS__; }
