// quillmere: the desktop app. Start-up only prepares the graphics environment, assembles the
// shell, has the application context built on a thread of its own and runs the main loop; every
// capsule, registry or API action waits until the interface asks for it.
#include <cstring>
#include <iostream>
#include <optional>

#include "capsule/runtime_state.h"
#include "config/app_handle.h"
#include "config/dgx_compat.h"
#include "context/application_context.h"
#include "main/commands.h"
#include "main/startup.h"
#include "main/window/shell.h"

int main(int argc, char** argv) {
  qm::startup::ignore_file_size_signal();
  qm::config::dgx_compat::apply_before_shell_startup();

  qm::window::ShellOptions options;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  qm::capsule::SharedCapsuleState state;
  const qm::AppHandle app = qm::resolve_app_handle();
  qm::commands::CommandContext commands{state, app};
  const qm::commands::CommandTable& table = qm::commands::app_command_table();

  std::optional<qm::ui::ApplicationContext> context;
  auto run = qm::startup::run_on_thread(qm::startup::kContextThreadName, qm::startup::kContextThreadStack,
                                        [&] { context.emplace(qm::ui::build_application_context()); });
  if (run.outcome == qm::startup::ThreadOutcome::not_started) {
    std::cerr << qm::startup::thread_not_started_message(qm::startup::kContextThreadStack, run.detail) << '\n';
    return qm::startup::kFatalStartupStatus;
  }
  if (run.outcome == qm::startup::ThreadOutcome::failed || !context) {
    std::cerr << qm::startup::context_failed_message(run.detail) << '\n';
    return qm::startup::kFatalStartupStatus;
  }

  std::string error;
  auto status = qm::window::run_shell(*context, table, commands, options, error);
  if (!status) {
    std::cerr << qm::startup::shell_failed_message(error) << '\n';
    return qm::startup::kFatalStartupStatus;
  }
  return *status;
}
