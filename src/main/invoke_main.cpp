// quillmere-invoke: the command test driver. One JSON request per line on standard input,
// {"cmd": NAME, "args": {...}}, one reply line per request: {"ok": VALUE} or {"error": TEXT}.
// Runs through the same command table as the window; state lasts for the life of the process.
//
// For crash tests, QM_FAULT_STEP names a step of core/fault_points.h at which the driver dies
// (QM_FAULT_ACTION "kill", the default) or the operation fails ("fail"). QM_VERIFIER_ITERATIONS
// gives the capsules it creates verifiers of that many key derivation rounds (at least 1000), so
// tests that are not about the derivation can make and open capsules quickly.
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "capsule/verifier.h"
#include "config/app_handle.h"
#include "core/fault_points.h"
#include "main/commands.h"
#include "main/dispatch.h"
#include "main/startup.h"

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

// Nothing when unset; exits with a message when the count is not one a verifier may name.
std::optional<uint32_t> verifier_iterations_from_environment() {
  const char* text = std::getenv("QM_VERIFIER_ITERATIONS");
  if (!text || !*text) return std::nullopt;
  const std::string_view value(text);
  uint32_t count = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), count);
  if (ec != std::errc() || end != value.data() + value.size() || count < qm::capsule::kMinVerifierIterations ||
      count > qm::capsule::kMaxVerifierIterations) {
    std::cerr << "QM_VERIFIER_ITERATIONS must be a count from " << qm::capsule::kMinVerifierIterations << " to "
              << qm::capsule::kMaxVerifierIterations << '\n';
    std::exit(2);
  }
  return count;
}

}  // namespace

int main() {
  qm::startup::ignore_file_size_signal();
  install_fault_from_environment();
  std::ios::sync_with_stdio(false);
  qm::capsule::SharedCapsuleState state;
  qm::AppHandle app = qm::resolve_app_handle();
  app.verifier_iterations = verifier_iterations_from_environment();
  qm::commands::CommandContext ctx{state, app};
  const auto& table = qm::commands::app_command_table();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::cout << qm::commands::dispatch_request_text(table, line, ctx) << '\n' << std::flush;
  }
  return 0;
}
