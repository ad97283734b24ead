// The bridge between a transport (the window's script messages, the test driver's lines) and the
// command table: one request text in, one reply envelope out.
#pragma once

#include <string>
#include <string_view>

#include "main/command_table.h"

namespace qm::commands {

// Runs one command whose arguments are JSON text (duplicate keys are told to the decoder) and
// answers "Command NAME not found" for names the table does not hold.
Reply dispatch_command(const CommandTable& table, std::string_view name, std::string_view args_json,
                       CommandContext& ctx);

// `{"ok": VALUE}` or `{"error": TEXT}`, compact.
std::string reply_envelope(const Reply& reply);

// The window's form: dispatch_command's envelope, where a command that throws is answered with
// "Command NAME failed: " and the exception's text, so that its caller still gets a reply and the
// command thread lives on (the open-capsule state is then poisoned if the lock was held).
std::string dispatch_command_envelope(const CommandTable& table, std::string_view name, std::string_view args_json,
                                      CommandContext& ctx);

// Reads `{"cmd": NAME, "args": {...}}` and answers with the envelope, a command that throws as
// dispatch_command_envelope answers it.
std::string dispatch_request_text(const CommandTable& table, std::string_view request, CommandContext& ctx);

}  // namespace qm::commands
