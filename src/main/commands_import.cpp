#include "main/commands.h"

namespace qm::commands {

std::vector<CommandRow> import_command_rows() { return {}; }

}  // namespace qm::commands
