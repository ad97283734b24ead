#include "main/commands.h"

namespace qm::commands {

std::vector<CommandRow> library_command_rows() { return {}; }

}  // namespace qm::commands
