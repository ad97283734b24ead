#include "main/commands.h"

namespace qm::commands {

std::vector<CommandRow> index_command_rows() { return {}; }

}  // namespace qm::commands
