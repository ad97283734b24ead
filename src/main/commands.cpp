/*
 * Gathers the rows of eight command groups into one table that the whole process shares.
 */
#include "main/commands.h"

namespace qm::commands {

const CommandTable& app_command_table() {
  // The first call builds the table, and C++ makes concurrent first callers wait for it. The
  // reference handed out stays valid until static objects are destroyed at exit.
  static const CommandTable table = [] {
    std::vector<CommandRow> rows;
    // The braced list needs every group function to have the same type, so a group that takes
    // arguments would not compile here.
    for (auto group : {capsule_command_rows, credential_command_rows, index_command_rows, library_command_rows,
                       import_command_rows, run_command_rows, memory_command_rows, training_command_rows}) {
      for (auto& row : group()) rows.push_back(std::move(row));
    }
    return CommandTable(std::move(rows));
  }();
  return table;
}

}  // namespace qm::commands
