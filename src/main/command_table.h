// Command rows and their generic adapter.
//
// A command is one row: its name, the camelCase keys of its decoded parameters in declaration
// order, and the function it calls. The adapter reads each parameter in order (the open-capsule
// state and the application handle are passed, everything else is decoded from the payload),
// stops at the first that does not decode with "invalid args `key` for command `name`: detail",
// calls the function and encodes its value (or passes its error text on).
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "capsule/runtime_state.h"
#include "config/app_handle.h"
#include "core/json.h"
#include "core/record.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::commands {

struct CommandContext {
  capsule::SharedCapsuleState& state;
  const AppHandle& app;
};

// An invocation's arguments: a JSON object, or a raw byte payload that no command accepts.
struct Payload {
  std::optional<json::Json> object;  // nullopt: bytes payload
  static Payload bytes() { return Payload{std::nullopt}; }
};

struct Reply {
  bool ok = true;
  json::Json value;   // the command's value when ok
  std::string error;  // the error text otherwise
};

// A field of a record as the interface sees it: its key, the type of its JSON value (TypeScript
// type text), whether a request may leave it out, and its record type or "".
struct FieldShape {
  std::string name;
  std::string type;
  bool optional = false;
  std::string record;
};

// The record types a command row reads and writes, for the manifest: record name → fields.
using RecordFields = std::map<std::string, std::vector<FieldShape>>;

struct CommandRowShape {
  std::vector<std::string_view> keys;    // decoded parameters, in order
  std::vector<std::string> key_records;  // per key, its record type or ""
  std::vector<std::string> key_types;    // per key, the type of its JSON value
  std::vector<bool> key_optional;        // per key, whether it may be left out
  std::string reply_record;              // the reply's record type (or of its elements), or ""
  std::string reply_type;                // the type of the reply's JSON value
};

struct CommandRow {
  std::string_view name;
  std::function<Reply(const Payload&, CommandContext&)> adapter;
  std::function<CommandRowShape(RecordFields&)> shape;
};

namespace detail {

template <class T>
constexpr bool is_result = false;
template <class T>
constexpr bool is_result<Result<T>> = true;

template <class P>
constexpr bool is_injected =
    std::is_same_v<std::decay_t<P>, capsule::SharedCapsuleState> || std::is_same_v<std::decay_t<P>, AppHandle>;

template <class... P>
constexpr size_t decoded_count() {
  return (0 + ... + (is_injected<P> ? 0 : 1));
}

template <class P>
decltype(auto) inject(CommandContext& ctx) {
  if constexpr (std::is_same_v<std::decay_t<P>, capsule::SharedCapsuleState>) return (ctx.state);
  else return (ctx.app);
}

template <class T>
Result<T> decode_argument(const Payload& payload, std::string_view command, std::string_view key) {
  if (!payload.object) {
    return Error{"command " + std::string(command) + " expected a value for key " + std::string(key) +
                 " but the IPC call used a bytes payload"};
  }
  const json::Json& args = *payload.object;
  const json::Json* value = nullptr;
  if (args.is_object()) {
    auto it = args.find(std::string(key));
    if (it != args.end()) value = &*it;
    auto marker = args.find(std::string(json::kDuplicateMarker));
    if (marker != args.end() && marker->get<std::string>() == key)
      return Error{"duplicate field `" + std::string(key) + "`"};
  }
  if (!value) {
    if constexpr (is_optional<T>::value) return T{};
    return Error{"command " + std::string(command) + " missing required key " + std::string(key)};
  }
  return from_json<T>(*value);
}

template <class T>
Reply encode_result(Result<T>&& result) {
  Reply reply;
  if (!result.ok()) {
    reply.ok = false;
    reply.error = result.error();
    return reply;
  }
  if constexpr (!std::is_void_v<T>) reply.value = to_json(result.value());
  return reply;
}

inline Reply encode_result(Result<void>&& result) {
  Reply reply;
  if (!result.ok()) {
    reply.ok = false;
    reply.error = result.error();
  }
  return reply;
}

// An operation that cannot fail.
template <class T>
requires(!is_result<std::remove_cvref_t<T>>) Reply encode_result(T&& value) { return Reply{true, to_json(value), {}}; }

// The record type a value of T is written with (through optional, list and map), or "" when it
// is not written as a plain record. Every record reached through the fields goes into `records`.
template <class T>
struct result_value;
template <class T>
struct result_value<Result<T>> {
  using type = T;
};

template <class T>
std::string record_shape(RecordFields& records);
template <class T>
std::string type_text(RecordFields& records);

template <class Record, class Member>
Member member_type(FieldRef<Record, Member>);

template <class T>
std::string record_shape(RecordFields& records) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_void_v<U>) {
    return "";
  } else if constexpr (is_result<U>) {
    return record_shape<typename result_value<U>::type>(records);
  } else if constexpr (is_optional<U>::value || is_nullable<U>::value || is_vector<U>::value) {
    if constexpr (is_nullable<U>::value) return record_shape<decltype(U::value)>(records);
    else return record_shape<typename U::value_type>(records);
  } else if constexpr (is_string_map<U>::value) {
    return record_shape<typename U::mapped_type>(records);
  } else if constexpr (is_record_v<U> && !has_custom_encoding<U>::value) {
    std::string name(qm_record_name(static_cast<const U*>(nullptr)));
    if (records.contains(name)) return name;
    records[name];  // taken before the fields, so that a record reached again stops here
    std::vector<FieldShape> fields;
    const auto refs = qm_record_fields(static_cast<const U*>(nullptr));
    auto one = [&](const auto& ref) {
      using M = decltype(member_type(ref));
      const bool optional = decode_detail::may_be_absent<M> || decode_detail::takes_default<U>(ref.name);
      fields.push_back(FieldShape{std::string(ref.name), type_text<M>(records), optional, record_shape<M>(records)});
    };
    std::apply([&](const auto&... ref) { (one(ref), ...); }, refs);
    records[name] = std::move(fields);
    return name;
  } else {
    return "";
  }
}

inline std::string element_text(std::string inner) {
  return inner.find(' ') == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
}

// The TypeScript type of the JSON value that T is written as. A type with its own encoding
// (qm_to_json) states that type beside it: constexpr std::string_view qm_type_text(const T*).
template <class T>
std::string type_text(RecordFields& records) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_void_v<U>) {
    return "null";
  } else if constexpr (is_result<U>) {
    return type_text<typename result_value<U>::type>(records);
  } else if constexpr (has_custom_encoding<U>::value) {
    return std::string(qm_type_text(static_cast<const U*>(nullptr)));
  } else if constexpr (std::is_same_v<U, json::Json>) {
    return "unknown";
  } else if constexpr (std::is_same_v<U, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<U>) {
    return "number";
  } else if constexpr (std::is_same_v<U, std::string>) {
    return "string";
  } else if constexpr (is_optional<U>::value) {
    return type_text<typename U::value_type>(records) + " | null";
  } else if constexpr (is_nullable<U>::value) {
    return type_text<decltype(U::value)>(records) + " | null";
  } else if constexpr (is_vector<U>::value) {
    return element_text(type_text<typename U::value_type>(records));
  } else if constexpr (is_tuple<U>::value) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
      std::string out;
      ((out += (I ? ", " : "") + type_text<std::tuple_element_t<I, U>>(records)), ...);
      return "[" + out + "]";
    }
    (std::make_index_sequence<std::tuple_size_v<U>>{});
  } else if constexpr (is_string_map<U>::value) {
    return "Record<string, " + type_text<typename U::mapped_type>(records) + ">";
  } else if constexpr (is_record_v<U>) {
    return record_shape<U>(records);
  } else {
    static_assert(sizeof(U) == 0, "type has no JSON encoding");
  }
}

template <class R, class... P, size_t N>
CommandRowShape row_shape(const std::array<std::string_view, N>& keys, RecordFields& records) {
  CommandRowShape shape{{keys.begin(), keys.end()}, {}, {}, {}, record_shape<R>(records), type_text<R>(records)};
  // Unused for a command without parameters.
  [[maybe_unused]] auto one = [&]<class Param>() {
    if constexpr (!is_injected<Param>) {
      shape.key_records.push_back(record_shape<Param>(records));
      shape.key_types.push_back(type_text<Param>(records));
      shape.key_optional.push_back(is_optional<Param>::value);
    }
  };
  (one.template operator()<std::decay_t<P>>(), ...);
  return shape;
}

}  // namespace detail

// Builds the row of a command: `command("open_capsule", &capsule::open_capsule, {"path", "passphrase"})`;
// the open-capsule state and the application handle take no key.
template <class R, class... P>
CommandRow command(std::string_view name, R (*fn)(P...),
                   std::array<std::string_view, detail::decoded_count<P...>()> keys) {
  return CommandRow{name,
                    [name, fn, keys](const Payload& payload, CommandContext& ctx) -> Reply {
                      size_t next_key = 0;
                      std::string error;
                      std::tuple<std::optional<std::decay_t<P>>...> decoded;
                      auto decode_one = [&](auto& slot) {
                        using Param = typename std::decay_t<decltype(slot)>::value_type;
                        if constexpr (!detail::is_injected<Param>) {
                          std::string_view key = keys[next_key++];
                          if (!error.empty()) return;
                          auto r = detail::decode_argument<Param>(payload, name, key);
                          if (!r.ok()) {
                            error = "invalid args `" + std::string(key) + "` for command `" + std::string(name) +
                                    "`: " + r.error();
                          } else {
                            slot.emplace(std::move(r).value());
                          }
                        }
                      };
                      std::apply([&](auto&... slot) { (decode_one(slot), ...); }, decoded);
                      if (!error.empty()) return Reply{false, nullptr, error};
                      auto call = [&](auto&... slot) {
                        [[maybe_unused]] auto arg = [&](auto& s) -> decltype(auto) {
                          using Param = typename std::decay_t<decltype(s)>::value_type;
                          if constexpr (detail::is_injected<Param>) return detail::inject<Param>(ctx);
                          else return std::move(*s);
                        };
                        return fn(arg(slot)...);
                      };
                      return detail::encode_result(std::apply(call, decoded));
                    },
                    [keys](RecordFields& records) { return detail::row_shape<R, P...>(keys, records); }};
}

namespace detail {

// The database path of the open capsule, copied after the arguments decoded; the lock is released
// before the operation runs.
template <auto Fn>
struct on_open_capsule;
template <class R, class... A, R (*Fn)(const std::filesystem::path&, A...)>
struct on_open_capsule<Fn> {
  static R call(capsule::SharedCapsuleState& state, A... args) {
    auto db_path = capsule::current_db_path(state);
    if (!db_path.ok()) return std::move(db_path).take_error();
    return Fn(db_path.value(), std::forward<A>(args)...);
  }
};

// The same, with a connection of its own to that database, dropped when the operation ends.
template <auto Fn>
struct on_capsule_connection;
template <class R, class... A, R (*Fn)(sqlite::Connection&, A...)>
struct on_capsule_connection<Fn> {
  static R call(capsule::SharedCapsuleState& state, A... args) {
    auto db_path = capsule::current_db_path(state);
    if (!db_path.ok()) return std::move(db_path).take_error();
    auto conn = sqlite::Connection::open(db_path.value());
    if (!conn.ok()) return std::move(conn).take_error();
    return Fn(conn.value(), std::forward<A>(args)...);
  }
};

template <size_t N>
std::array<std::string_view, N> key_array(const std::string_view (&keys)[N]) {
  std::array<std::string_view, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = keys[i];
  return out;
}

}  // namespace detail

// The row of a command that works on the open capsule and whose operation takes the database
// path first ("No open capsule", "Capsule state poisoned" come after every decoding error).
//   capsule_command<&storage::training::get_training_state>("get_training_state", {"stateKey"})
template <auto Fn, size_t N>
CommandRow capsule_command(std::string_view name, const std::string_view (&keys)[N]) {
  return command(name, &detail::on_open_capsule<Fn>::call, detail::key_array(keys));
}
template <auto Fn>
CommandRow capsule_command(std::string_view name) {
  return command(name, &detail::on_open_capsule<Fn>::call, {});
}

// The row of a command whose operation takes a connection to the open capsule's database first.
//   connection_command<&curations::delete_curation>("delete_curation", {"id"})
template <auto Fn, size_t N>
CommandRow connection_command(std::string_view name, const std::string_view (&keys)[N]) {
  return command(name, &detail::on_capsule_connection<Fn>::call, detail::key_array(keys));
}
template <auto Fn>
CommandRow connection_command(std::string_view name) {
  return command(name, &detail::on_capsule_connection<Fn>::call, {});
}

class CommandTable {
 public:
  explicit CommandTable(std::vector<CommandRow> rows);

  // The reply of the matching command, or nothing when no name matches (byte for byte).
  std::optional<Reply> dispatch(std::string_view name, const Payload& payload, CommandContext& ctx) const;

  const std::vector<CommandRow>& rows() const { return rows_; }

 private:
  std::vector<CommandRow> rows_;
  std::unordered_map<std::string_view, size_t> index_;
};

// The table as the interface checks its calls against it: {"commands": [{"name", "keys",
// "keyRecords", "keyTypes", "optionalKeys", "reply", "replyType"}, ...] by name, "records": {name:
// [{"name", "type", "optional", "record"}, ...]}}; a record name is "" (keys, fields) or null (reply)
// where the value is not a plain record. Types are TypeScript type text.
json::Json command_manifest(const CommandTable& table);

// The interface's generated module (ui/src/lib/commands.gen.ts) from a manifest: the union of the
// command names and one interface per record.
std::string command_typescript(const json::Json& manifest);

// What the shell answers for a name that matches no command.
std::string command_not_found(std::string_view name);

}  // namespace qm::commands
