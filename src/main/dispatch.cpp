/*
 * Turns a command name and JSON text into a call on the command table, and the result into JSON
 * text. A request arrives either as a name with separate arguments or as one document holding
 * both. Both text-returning entry points run the command inside answered, so an exception from it
 * becomes an error reply instead of reaching the caller.
 */
#include "main/dispatch.h"

#include <exception>

#include "core/caught.h"

namespace qm::commands {

Reply dispatch_command(const CommandTable& table, std::string_view name, std::string_view args_json,
                       CommandContext& ctx) {
  Payload payload;
  // No text at all counts as no arguments, so the table gets an empty object; text that does not
  // parse is answered with the parser's error and no command runs.
  if (args_json.empty()) {
    payload.object = json::Json::object();
  } else {
    auto parsed = json::parse(args_json, json::Duplicates::mark);
    if (!parsed.ok()) return Reply{false, nullptr, parsed.error()};
    payload.object = std::move(parsed).value();
  }
  auto reply = table.dispatch(name, payload, ctx);
  // An empty result means the table has no such command, which differs from a command that ran and
  // replied with an error.
  if (!reply) return Reply{false, nullptr, command_not_found(name)};
  return std::move(*reply);
}

std::string reply_envelope(const Reply& reply) {
  // The envelope holds either "ok" or "error", never both, so a caller can tell success by which
  // key is present, even when the value is null.
  json::Json envelope = json::Json::object();
  if (reply.ok) envelope["ok"] = reply.value;
  else envelope["error"] = reply.error;
  return json::dump_compact(envelope);
}

namespace {

// The envelope of `run`'s reply; a command that throws is answered with "Command NAME failed: "
// and what ran out or went wrong.
template <class Run>
std::string answered(std::string_view name, Run&& run) {
  std::string failure;
  try {
    // The envelope is built inside the try as well, so a failure while writing out the reply is
    // also answered as a failed command.
    return reply_envelope(run());
  } catch (const std::exception& e) {
    failure = exception_text(e);
  } catch (...) {
    failure = "unknown failure";
  }
  return reply_envelope(Reply{false, nullptr, "Command " + std::string(name) + " failed: " + failure});
}

}  // namespace

std::string dispatch_command_envelope(const CommandTable& table, std::string_view name, std::string_view args_json,
                                      CommandContext& ctx) {
  return answered(name, [&] { return dispatch_command(table, name, args_json, ctx); });
}

std::string dispatch_request_text(const CommandTable& table, std::string_view request, CommandContext& ctx) {
  auto parsed = json::parse(request, json::Duplicates::mark);
  if (!parsed.ok()) return reply_envelope(Reply{false, nullptr, "invalid request: " + parsed.error()});
  const json::Json& doc = parsed.value();
  // The tests run left to right, so doc["cmd"] is read only from an object that has it. A request
  // of {"cmd": 5} fails the last test.
  if (!doc.is_object() || !doc.contains("cmd") || !doc["cmd"].is_string())
    return reply_envelope(Reply{false, nullptr, "invalid request: expected {\"cmd\": NAME, \"args\": {...}}"});
  const std::string name = doc["cmd"].get<std::string>();
  Payload payload;
  auto args = doc.find("args");
  // Missing and null "args" both become an empty object, so {"cmd": "list_runs", "args": null}
  // equals leaving "args" out. Any other value is copied as it stands.
  payload.object = args == doc.end() || args->is_null() ? json::Json::object() : *args;
  return answered(name, [&] {
    auto reply = table.dispatch(name, payload, ctx);
    return reply ? std::move(*reply) : Reply{false, nullptr, command_not_found(name)};
  });
}

}  // namespace qm::commands
