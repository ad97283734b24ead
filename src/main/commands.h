// The program's command table: one group of rows per area, each group in its own file.
#pragma once

#include <vector>

#include "main/command_table.h"

namespace qm::commands {

std::vector<CommandRow> capsule_command_rows();
std::vector<CommandRow> credential_command_rows();
std::vector<CommandRow> index_command_rows();
std::vector<CommandRow> library_command_rows();
std::vector<CommandRow> import_command_rows();
std::vector<CommandRow> run_command_rows();
std::vector<CommandRow> memory_command_rows();
std::vector<CommandRow> training_command_rows();

// Every command the interface may invoke; built once.
const CommandTable& app_command_table();

}  // namespace qm::commands
