#include "main/commands.h"

namespace qm::commands {

std::vector<CommandRow> run_command_rows() { return {}; }

}  // namespace qm::commands
