// quillmere-invoke: the command test driver. One JSON request per line on standard input,
// {"cmd": NAME, "args": {...}}, one reply line per request: {"ok": VALUE} or {"error": TEXT}.
// Runs through the same command table as the window; state lasts for the life of the process.
//
// For crash tests, QM_FAULT_STEP names a step of core/fault_points.h at which the driver dies
// (QM_FAULT_ACTION "kill", the default) or the operation fails ("fail").
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "config/app_handle.h"
#include "core/fault_points.h"
#include "main/commands.h"
#include "main/dispatch.h"

namespace {

void install_fault_from_environment() {
  const char* step = std::getenv("QM_FAULT_STEP");
  if (!step || !*step) return;
  const char* action = std::getenv("QM_FAULT_ACTION");
  const bool kills = !action || std::string_view(action) != "fail";
  qm::fault_points::set_handler([fault_step = std::string(step), kills](std::string_view reached) -> qm::Status {
    if (reached != fault_step) return {};
    if (kills) std::raise(SIGKILL);
    return qm::err("Injected failure at " + fault_step);
  });
}

}  // namespace

int main() {
  install_fault_from_environment();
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
