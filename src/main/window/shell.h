// The desktop shell: one GTK window with one WebKitGTK web view showing the embedded interface
// from app://localhost, the command bridge, the file-open dialog, downloads and printing.
#pragma once

#include <optional>
#include <string>

#include "context/application_context.h"
#include "main/command_table.h"

namespace qm::window {

struct ShellOptions {
  // Test-only: let WebKitWebDriver drive the app; views are made when the driver asks.
  bool automation = false;
};

// Runs the GTK main loop until the window closes and returns the process status. When the shell
// cannot start (no display, for example) it returns nothing and fills `error`.
std::optional<int> run_shell(const ui::ApplicationContext& context, const commands::CommandTable& table,
                             commands::CommandContext& command_context, const ShellOptions& options,
                             std::string& error);

}  // namespace qm::window
