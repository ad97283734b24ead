#include "main/commands.h"

namespace qm::commands {

std::vector<CommandRow> training_command_rows() { return {}; }

}  // namespace qm::commands
