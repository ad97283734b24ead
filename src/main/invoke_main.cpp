// quillmere-invoke: the command test driver. One JSON request per line on standard input,
// {"cmd": NAME, "args": {...}}, one reply line per request: {"ok": VALUE} or {"error": TEXT}.
// Runs through the same command table as the window; state lasts for the life of the process.
#include <iostream>
#include <string>

#include "main/app_handle.h"
#include "main/commands.h"
#include "main/dispatch.h"

int main() {
  std::ios::sync_with_stdio(false);
  qm::capsule::SharedCapsuleState state;
  const qm::AppHandle app = qm::resolve_app_handle();
  qm::commands::CommandContext ctx{state, app};
  const auto& table = qm::commands::app_command_table();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::cout << qm::commands::dispatch_request_text(table, line, ctx) << '\n' << std::flush;
  }
  return 0;
}
