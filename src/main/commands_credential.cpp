#include "main/commands.h"

namespace qm::commands {

std::vector<CommandRow> credential_command_rows() { return {}; }

}  // namespace qm::commands
