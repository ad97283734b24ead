#include "main/commands.h"

namespace qm::commands {

std::vector<CommandRow> memory_insight_command_rows() { return {}; }

}  // namespace qm::commands
