#include "main/commands.h"

namespace qm::commands {

std::vector<CommandRow> proposal_command_rows() { return {}; }

}  // namespace qm::commands
