// quillmere-invoke: the command test driver. One JSON request per line on standard input,
// {"cmd": NAME, "args": {...}}, one reply line per request: {"ok": VALUE} or {"error": TEXT}.
// Runs through the same command table as the window; state lasts for the life of the process.
//
// For crash tests, QM_FAULT_STEP names a step of core/fault_point.h at which the driver dies
// (QM_FAULT_ACTION "kill", the default) or the operation fails ("fail").
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/fault_point.h"

#include "main/app_handle.h"
#include "main/commands.h"
#include "main/dispatch.h"

namespace {

std::string fault_step;
bool fault_kills = true;

qm::Status fault_from_environment(std::string_view step) {
  if (step != fault_step) return {};
  if (fault_kills) std::raise(SIGKILL);
  return qm::err("Injected failure at " + std::string(step));
}

void install_fault_from_environment() {
  const char* step = std::getenv("QM_FAULT_STEP");
  if (!step || !*step) return;
  fault_step = step;
  const char* action = std::getenv("QM_FAULT_ACTION");
  fault_kills = !action || std::string_view(action) != "fail";
  qm::fault::install(&fault_from_environment);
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
