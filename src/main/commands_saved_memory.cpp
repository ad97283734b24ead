#include "main/commands.h"

namespace qm::commands {

std::vector<CommandRow> saved_memory_command_rows() { return {}; }

}  // namespace qm::commands
